// A progress meter for tree walks: counts the objects done and the errors
// among them from any number of threads, and shows them on a stream as one
// line rewritten in place on a terminal, or as a line every few seconds
// otherwise, with the objects a second since the start; a final line gives
// the totals. Every piece of text goes out whole in one call of the sink (one
// write(2) for standard error), so it never lands inside another message.
// The meter draws only when an object is counted: a walk that stalls shows
// the last line until it goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class ProgressMeter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Writes the text at once; the meter never calls it from two threads at a time.
  using Sink = std::function<void(std::string_view)>;

  struct Options {
    bool terminal = false;                                 // rewrite one line in place ("\r", cleared)
    std::chrono::milliseconds terminal_interval{200};      // between two redraws on a terminal
    std::chrono::milliseconds line_interval{5000};         // between two lines otherwise
  };

  ProgressMeter(const Options& options, Sink sink, Clock clock);
  // A meter on standard error: in place when it is a terminal, one write(2)
  // per piece of text, the steady clock. RAVLEN_PROGRESS_INTERVAL_MS, meant
  // for tests, sets both intervals in milliseconds.
  static std::unique_ptr<ProgressMeter> on_standard_error();

  // One object done, failed or not; may draw.
  void object_done(bool failed = false);
  // One more error about an object already counted (a directory whose
  // contents cannot be walked after its own visit); draws nothing.
  void error_found();
  // Takes the in-place line away, so that a message starts on a clean line;
  // the next draw puts it back. Nothing to do without a terminal.
  void erase_line();
  // Takes the line away, runs write, and draws nothing until it returns: the
  // way for text to reach the same terminal from any thread.
  void without_line(const std::function<void()>& write);
  // Writes the final line with the totals, once ("done: " + status_text +
  // " in 2.7 s"); counting goes on but draws nothing afterwards.
  void finish();

  uint64_t objects() const { return objects_.load(std::memory_order_relaxed); }
  uint64_t errors() const { return errors_.load(std::memory_order_relaxed); }

  // "1234 objects, 456 objects/s, 2 errors" from the counts and the seconds
  // since the start (no rate before any time has passed).
  static std::string status_text(uint64_t objects, uint64_t errors, double seconds);

 private:
  void draw_locked(std::chrono::steady_clock::time_point now);
  double seconds_since_start(std::chrono::steady_clock::time_point now) const;

  const Options options_;
  const Sink sink_;
  const Clock clock_;
  const std::chrono::steady_clock::time_point start_;
  std::atomic<uint64_t> objects_{0};
  std::atomic<uint64_t> errors_{0};
  std::mutex draw_;  // guards what follows and every call of the sink
  std::chrono::steady_clock::time_point next_draw_;
  bool line_shown_ = false;  // an in-place line is on the terminal
  bool finished_ = false;
};
