// Whole messages from threads that act on several objects at once. While a
// MessageCapture lives on a thread, what that thread writes through
// messages.h and through message_stdout() is kept, in order, instead of
// written; write_output() then writes it in one piece under one lock, so
// that no two objects' lines interleave. Without a capture nothing changes:
// messages go straight to standard error.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct OutputChunk {
  int fd;  // STDOUT_FILENO or STDERR_FILENO
  std::string text;
};
using CapturedOutput = std::vector<OutputChunk>;

class MessageCapture {
 public:
  // Starts capturing on the calling thread (a capture inside another one
  // takes over until it ends).
  MessageCapture();
  // Stops capturing; what was not taken is dropped.
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  // What was captured since the start or the last take, in order.
  CapturedOutput take();

 private:
  friend FILE* message_stdout();

  friend CapturedOutput take_active_capture();
  friend bool capture_text(int fd, std::string_view text);

  CapturedOutput output_;
  FILE* stdout_stream_ = nullptr;
  MessageCapture* outer_ = nullptr;
};

// Where standard output goes: stdout, or while a capture lives on the
// calling thread, a stream into it.
FILE* message_stdout();

// The whole text to fd: one call, and again for what a short write left
// (EINTR retried). False with errno when a write fails or writes nothing.
bool write_all(int fd, std::string_view text);

// Whether a capture lives on the calling thread.
bool capture_active();

// What the calling thread's capture holds, taken out of it (nothing when
// the thread has none).
CapturedOutput take_active_capture();

// Adds text for fd to the calling thread's capture: false when it has none.
bool capture_text(int fd, std::string_view text);

// Writes the chunks in order under the process's one output lock, each with
// one call, standard output flushed after each of its chunks. 0, or -1 with
// errno from the first write to standard output that failed (the rest is
// still written); a failed write to standard error is ignored, as warnx(3)
// ignores it.
int write_output(const CapturedOutput& output);
