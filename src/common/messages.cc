#include "common/messages.h"

#include <err.h>
#include <errno.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <utility>

#include "common/errno_keeper.h"
#include "common/message_capture.h"

namespace {

OutputGuard& output_guard() {
  static OutputGuard guard;
  return guard;
}

// With a guard set, a message is written whole through it, after what went
// to standard output before (without one, messages go out as they always did).
void write_guarded(const std::string& text) {
  guarded_output([&text] {
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
  });
}

__attribute__((format(printf, 1, 0))) std::string formatted(const char* fmt, va_list ap) {
  va_list measure;
  va_copy(measure, ap);
  const int length = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, ap);
  text.pop_back();
  return text;
}

// The warnx(3) and warn(3) forms, made as those functions make them.
__attribute__((format(printf, 1, 0))) std::string warning(const char* fmt, va_list ap, const int* errnum) {
  std::string line = std::string(program_invocation_short_name) + ": " + formatted(fmt, ap);
  if (errnum) line += std::string(": ") + std::strerror(*errnum);
  return line + "\n";
}

// A process that ends from inside a capture writes what the thread had
// collected first; then it ends at once, since other threads are still at
// work and exit(3) would tear down what they use.
[[noreturn]] void end_captured(int status, const std::string& line) {
  capture_text(STDERR_FILENO, line);
  write_output(take_active_capture());
  std::fflush(stdout);
  _exit(status);
}

}  // namespace

void set_output_guard(OutputGuard guard) { output_guard() = std::move(guard); }

void guarded_output(const std::function<void()>& write) {
  const ErrnoKeeper keep;
  if (const OutputGuard& guard = output_guard()) {
    guard(write);
  } else {
    write();
  }
}

void guarded_standard_output(const std::function<void()>& write) {
  if (output_guard() && isatty(STDOUT_FILENO) == 1) {
    guarded_output(write);
  } else {
    write();
  }
}

void print_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (capture_active()) {
    capture_text(STDERR_FILENO, formatted(fmt, ap));
  } else if (!output_guard()) {
    std::vfprintf(stderr, fmt, ap);
  } else {
    write_guarded(formatted(fmt, ap));
  }
  va_end(ap);
}

void warn_msg(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (capture_active()) {
    capture_text(STDERR_FILENO, warning(fmt, ap, nullptr));
  } else if (!output_guard()) {
    vwarnx(fmt, ap);
  } else {
    write_guarded(warning(fmt, ap, nullptr));
  }
  va_end(ap);
}

void warn_errno_msg(const char* fmt, ...) {
  const int errnum = errno;
  va_list ap;
  va_start(ap, fmt);
  if (capture_active()) {
    capture_text(STDERR_FILENO, warning(fmt, ap, &errnum));
  } else if (!output_guard()) {
    errno = errnum;
    vwarn(fmt, ap);
  } else {
    write_guarded(warning(fmt, ap, &errnum));
  }
  va_end(ap);
}

void exit_msg(int status, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (capture_active()) end_captured(status, warning(fmt, ap, nullptr));
  if (output_guard()) {
    write_guarded(warning(fmt, ap, nullptr));
    std::exit(status);
  }
  verrx(status, fmt, ap);
}

void exit_errno_msg(int status, const char* fmt, ...) {
  const int errnum = errno;
  va_list ap;
  va_start(ap, fmt);
  if (capture_active()) end_captured(status, warning(fmt, ap, &errnum));
  if (output_guard()) {
    write_guarded(warning(fmt, ap, &errnum));
    std::exit(status);
  }
  errno = errnum;
  verr(status, fmt, ap);
}

void internal_check_failed(const char* expr, const char* file, int line, const char* func) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed.\n", program_invocation_short_name, file, line,
               func, expr);
  std::abort();
}
