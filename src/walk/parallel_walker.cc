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
      : walk_(fs, visitor, start.walk_type, *this), pool_(options.workers, admission(options)) {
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
    // A listing that failed part-way is reported after what it gave, as
    // the serial walk does: one more place in the directory's order.
    if (list_error != 0) {
      WalkSequence sequence = child_sequence(parent, index++);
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
    } else {
      write_output(capture.take());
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
    output_failure_ = errno;
    const std::lock_guard lock(result_lock_);
    result_ = -1;
    return false;
  }

  ScheduledWalk walk_;
  WorkPool pool_;
  std::optional<OrderedOutput> output_;
  std::mutex result_lock_;
  int result_ = 0;
  WalkSequence failed_at_;
  int output_failure_ = 0;  // written under the ordered output's lock, read after the run
};

}  // namespace

int walk_tree_parallel(WalkFs& fs, const WalkStart& start, WalkVisitor& visitor, const ParallelWalkOptions& options,
                       int* output_error) {
  const InterruptCatcher catcher;
  forget_interrupt();
  int result = 0;
  {
    ParallelWalk walk(fs, visitor, start, options);
    result = walk.run(start, output_error);
  }
  if (const int signal = caught_interrupt(); signal != 0) end_as_interrupted(signal);
  return result;
}
