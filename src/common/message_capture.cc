#include "common/message_capture.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "common/messages.h"

namespace {

thread_local MessageCapture* active_capture = nullptr;
std::mutex output_lock;

// The cookie stream behind message_stdout(): every write lands in the
// capture as standard output.
ssize_t append_to_stdout_chunk(void*, const char* data, size_t size) {
  capture_text(STDOUT_FILENO, std::string_view(data, size));
  return static_cast<ssize_t>(size);
}

}  // namespace

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

MessageCapture::MessageCapture() : outer_(active_capture) {
  cookie_io_functions_t io{};
  io.write = append_to_stdout_chunk;
  stdout_stream_ = fopencookie(nullptr, "w", io);
  // Unbuffered: each write is in the capture at once, in its place among
  // the messages on standard error.
  if (stdout_stream_) setvbuf(stdout_stream_, nullptr, _IONBF, 0);
  active_capture = this;
}

MessageCapture::~MessageCapture() {
  active_capture = outer_;
  if (stdout_stream_) std::fclose(stdout_stream_);
}

CapturedOutput MessageCapture::take() {
  CapturedOutput taken = std::move(output_);
  output_.clear();
  return taken;
}

FILE* message_stdout() {
  if (!active_capture || !active_capture->stdout_stream_) return stdout;
  return active_capture->stdout_stream_;
}

bool capture_active() { return active_capture != nullptr; }

CapturedOutput take_active_capture() { return active_capture ? active_capture->take() : CapturedOutput{}; }

bool capture_text(int fd, std::string_view text) {
  if (!active_capture) return false;
  CapturedOutput& output = active_capture->output_;
  if (output.empty() || output.back().fd != fd) output.push_back(OutputChunk{fd, {}});
  output.back().text.append(text);
  return true;
}

int write_output(const CapturedOutput& output) {
  int failure = 0;
  const auto write = [&] {
    const std::lock_guard lock(output_lock);
    for (const OutputChunk& chunk : output) {
      if (chunk.fd != STDOUT_FILENO) {
        // What the program wrote to stdout before in the same run goes first.
        std::fflush(stdout);
        write_all(chunk.fd, chunk.text);
        continue;
      }
      if ((std::fwrite(chunk.text.data(), 1, chunk.text.size(), stdout) != chunk.text.size() ||
           std::fflush(stdout) == EOF) &&
          failure == 0) {
        failure = errno != 0 ? errno : EIO;
      }
    }
  };
  // Through the guard, so that a progress line is away while it is written:
  // messages always, a listing when it goes to the terminal.
  bool messages = false;
  for (const OutputChunk& chunk : output) messages = messages || chunk.fd != STDOUT_FILENO;
  if (messages) {
    guarded_output(write);
  } else {
    guarded_standard_output(write);
  }
  if (failure == 0) return 0;
  errno = failure;
  return -1;
}
