#include "walk/parallel_walker.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/message_capture.h"
#include "walk/interrupt.h"
#include "walk/ordered_output.h"
#include "walk/walk_sequence.h"
#include "walk/work_pool.h"

namespace {

// Finished objects that may wait for the ones before them, per worker.
constexpr size_t kWindowPerWorker = 8;

// A listed directory, held open while entries of it wait for a worker.
struct HeldDirectory {
  HeldDirectory(int descriptor, std::string built_path, std::string shown_path, WalkContext context)
      : fd(descriptor), built(std::move(built_path)), shown(std::move(shown_path)), contents(std::move(context)) {}
  ~HeldDirectory() { close(fd); }
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;
  const int fd;
  const std::string built;
  const std::string shown;
  const WalkContext contents;  // what the directory's visit left for its entries
};

// The object a worker is on: its place, and how many entries its listing
// handed out.
struct CurrentObject {
  const WalkSequence& sequence;
  uint32_t entries = 0;
};
thread_local CurrentObject* current = nullptr;

class ParallelWalk final : public EntryScheduler {
 public:
  ParallelWalk(WalkFs& fs, WalkVisitor& visitor, const WalkStart& start, const ParallelWalkOptions& options)
      : walk_(fs, visitor, start.walk_type, *this),
        pool_(options.workers, admission(options)),
        ordered_(options.ordered) {
    if (options.ordered) {
      output_.emplace(kWindowPerWorker * options.workers,
                      [this](const CapturedOutput& output) { return write_in_order(output); });
    }
  }

  int run(const WalkStart& start, int* output_error) {
    pool_.push({}, [this, start] {
      run_object({}, [this, &start] { return walk_.top(start); });
    });
    pool_.run();
    if (output_failure_ != 0 && output_error) *output_error = output_failure_;
    return result_;
  }

  int schedule(int dirfd, std::vector<WalkEntry> entries, int list_error, const std::string& built,
               const std::string& shown, int depth, const WalkContext& contents) override {
    const int held = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (held < 0) return walk_.walk_failure(built, shown, errno);
    const auto directory = std::make_shared<HeldDirectory>(held, built, shown, contents);
    const WalkSequence& parent = current->sequence;
    uint32_t index = 0;
    for (WalkEntry& entry : entries) {
      WalkSequence sequence = child_sequence(parent, index++);
      WorkPool::Job job = [this, directory, sequence, entry = std::move(entry), depth] {
        run_object(sequence, [&] { return walk_.entry(directory->fd, entry, directory->built, directory->shown, depth,
                                              directory->contents);
        });
      };
      pool_.push(std::move(sequence), std::move(job));
    }
    // A listing that failed part-way takes one more place in the
    // directory's order, after what it gave, as in the serial walk.
    if (list_error != 0) {
      WalkSequence sequence = child_sequence(parent, index++);
      if (!ordered_) {
        // Reported at once: a failure that stops the walk stops it before
        // any later object starts, not once the entries before it are done.
        current->entries = index;
        const int result = walk_.listing_failure(directory->built, directory->shown, list_error);
        if (result != 0) fail_at(sequence, result);
        return 0;
      }
      WorkPool::Job job = [this, directory, sequence, list_error] {
        run_object(sequence, [&] { return walk_.listing_failure(directory->built, directory->shown, list_error); });
      };
      pool_.push(std::move(sequence), std::move(job));
    }
    current->entries = index;
    return 0;
  }

 private:
  WorkPool::Admission admission(const ParallelWalkOptions& options) {
    if (!options.ordered) return {};
    return [this](const WalkSequence& next) { return output_->admits(next); };
  }

  // One object on a worker: its messages collected, its result kept, its
  // output written.
  template <class Step>
  void run_object(const WalkSequence& sequence, Step step) {
    MessageCapture capture;
    CurrentObject object{sequence};
    current = &object;
    const int result = step();
    current = nullptr;
    if (result != 0) fail_at(sequence, result);
    if (output_) {
      output_->complete(sequence, capture.take(), object.entries);
      if (!output_->writing()) pool_.stop();
    } else if (write_output(capture.take()) != 0) {
      keep_output_failure(errno);
      pool_.stop();
    }
  }

  void fail_at(const WalkSequence& sequence, int result) {
    {
      const std::lock_guard lock(result_lock_);
      if (result_ == 0 || sequence < failed_at_) {
        result_ = result;
        failed_at_ = sequence;
      }
    }
    pool_.stop();
  }

  // Under the ordered output's lock.
  bool write_in_order(const CapturedOutput& output) {
    if (write_output(output) == 0) return true;
    // The pool is stopped by run_object, outside this lock: the pool's
    // admission takes it under the pool's own.
    keep_output_failure(errno);
    return false;
  }

  // Output that cannot be written ends the walk with -1; the first
  // failure is told.
  void keep_output_failure(int error) {
    const std::lock_guard lock(result_lock_);
    if (output_failure_ == 0) output_failure_ = error;
    result_ = -1;
  }

  ScheduledWalk walk_;
  WorkPool pool_;
  const bool ordered_;
  std::optional<OrderedOutput> output_;
  std::mutex result_lock_;
  int result_ = 0;
  WalkSequence failed_at_;
  int output_failure_ = 0;  // written under result_lock_, read after the run
};

}  // namespace

int walk_tree_parallel(WalkFs& fs, const WalkStart& start, WalkVisitor& visitor, const ParallelWalkOptions& options,
                       int* output_error) {
  const InterruptCatcher catcher;
  int result = 0;
  {
    ParallelWalk walk(fs, visitor, start, options);
    result = walk.run(start, output_error);
  }
  if (const int signal = caught_interrupt(); signal != 0) end_as_interrupted(signal);
  return result;
}
