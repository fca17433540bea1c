/*
 * Counts objects and errors in atomics that threads raise without waiting, and lets whichever
 * thread finds a draw due write the status through the sink. The mutex draw_ covers the sink calls
 * and the drawing state, so a redraw, an erased line, a foreign write and the final line exclude
 * one another. Once finish() has run, counting goes on but nothing is drawn.
 */
#include "common/progress.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "common/message_capture.h"

namespace {

// Back to the start of the line and clear it.
constexpr std::string_view kClearLine = "\r\033[K";

}  // namespace

// start_ calls clock_, which works because clock_ is declared before it in the class; members are
// initialized in declaration order.
ProgressMeter::ProgressMeter(const Options& options, Sink sink, Clock clock)
    : options_(options), sink_(std::move(sink)), clock_(std::move(clock)), start_(clock_()) {
  next_draw_ = start_ + (options_.terminal ? options_.terminal_interval : options_.line_interval);
}

std::unique_ptr<ProgressMeter> ProgressMeter::on_standard_error() {
  Options options;
  options.terminal = isatty(STDERR_FILENO) == 1;
  if (const char* interval = std::getenv("RAVLEN_PROGRESS_INTERVAL_MS")) {
    char* end = nullptr;
    const long milliseconds = std::strtol(interval, &end, 10);
    // Accepts a whole non-negative number: "250" sets both intervals, while "250ms" leaves the
    // defaults. With 0 a draw is due at each counted object.
    if (end != interval && *end == '\0' && milliseconds >= 0) {
      options.terminal_interval = options.line_interval = std::chrono::milliseconds(milliseconds);
    }
  }
  return std::make_unique<ProgressMeter>(
      options, [](std::string_view text) {
        // Nowhere to show progress is not worth a message.
        write_all(STDERR_FILENO, text);
      },
      [] { return std::chrono::steady_clock::now(); });
}

std::string ProgressMeter::status_text(uint64_t objects, uint64_t errors, double seconds) {
  char text[160];
  const char* object_word = objects == 1 ? "object" : "objects";
  const char* error_word = errors == 1 ? "error" : "errors";
  // Without elapsed time there is no rate, which also avoids a division by zero.
  if (seconds > 0) {
    std::snprintf(text, sizeof text, "%" PRIu64 " %s, %.0f objects/s, %" PRIu64 " %s", objects, object_word,
                  static_cast<double>(objects) / seconds, errors, error_word);
  } else {
    std::snprintf(text, sizeof text, "%" PRIu64 " %s, %" PRIu64 " %s", objects, object_word, errors, error_word);
  }
  return text;
}

double ProgressMeter::seconds_since_start(std::chrono::steady_clock::time_point now) const {
  return std::chrono::duration<double>(now - start_).count();
}

// The counts rise before the lock is tried, so an object is counted even when this thread does not
// draw.
void ProgressMeter::object_done(bool failed) {
  objects_.fetch_add(1, std::memory_order_relaxed);
  if (failed) errors_.fetch_add(1, std::memory_order_relaxed);
  // A thread that finds another one drawing goes on with its work: the next
  // object counted will draw.
  std::unique_lock<std::mutex> lock(draw_, std::try_to_lock);
  // finished_ belongs to draw_, so it is read only after the lock is known to be held.
  if (!lock.owns_lock() || finished_) return;
  const auto now = clock_();
  if (now < next_draw_) return;
  draw_locked(now);
}

void ProgressMeter::error_found() { errors_.fetch_add(1, std::memory_order_relaxed); }

// The caller must hold draw_.
void ProgressMeter::draw_locked(std::chrono::steady_clock::time_point now) {
  const std::string status = status_text(objects(), errors(), seconds_since_start(now));
  if (options_.terminal) {
    sink_(std::string(kClearLine) + status);
    line_shown_ = true;
    // Counted from this draw and not from when it was due, so a long stall is not followed by a
    // burst of redraws.
    next_draw_ = now + options_.terminal_interval;
  } else {
    sink_(status + "\n");
    next_draw_ = now + options_.line_interval;
  }
}

void ProgressMeter::erase_line() {
  without_line([] {});
}

// Unlike object_done, this waits for the lock. It stays held while write runs, so write must not
// call back into this meter's methods that take draw_: the mutex is not recursive.
void ProgressMeter::without_line(const std::function<void()>& write) {
  const std::lock_guard<std::mutex> lock(draw_);
  if (line_shown_) {
    sink_(kClearLine);
    line_shown_ = false;
  }
  write();
}

void ProgressMeter::finish() {
  const std::lock_guard<std::mutex> lock(draw_);
  if (finished_) return;
  // Set under the lock, so a thread that gets draw_ later sees it and leaves the final line as the
  // last.
  finished_ = true;
  const double seconds = seconds_since_start(clock_());
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, " in %.1f s\n", seconds);
  const std::string status = "done: " + status_text(objects(), errors(), seconds) + elapsed;
  // The clear sequence goes in the same sink call as the text, and only when a line is there to
  // replace.
  sink_(line_shown_ ? std::string(kClearLine) + status : status);
  line_shown_ = false;
}
