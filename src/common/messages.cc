#include "common/messages.h"

#include <err.h>
#include <errno.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/message_capture.h"

namespace {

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

void print_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (capture_active()) {
    capture_text(STDERR_FILENO, formatted(fmt, ap));
  } else {
    std::vfprintf(stderr, fmt, ap);
  }
  va_end(ap);
}

void warn_msg(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (capture_active()) {
    capture_text(STDERR_FILENO, warning(fmt, ap, nullptr));
  } else {
    vwarnx(fmt, ap);
  }
  va_end(ap);
}

void warn_errno_msg(const char* fmt, ...) {
  const int errnum = errno;
  va_list ap;
  va_start(ap, fmt);
  if (capture_active()) {
    capture_text(STDERR_FILENO, warning(fmt, ap, &errnum));
  } else {
    errno = errnum;
    vwarn(fmt, ap);
  }
  va_end(ap);
}

void exit_msg(int status, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (capture_active()) end_captured(status, warning(fmt, ap, nullptr));
  verrx(status, fmt, ap);
}

void exit_errno_msg(int status, const char* fmt, ...) {
  const int errnum = errno;
  va_list ap;
  va_start(ap, fmt);
  if (capture_active()) end_captured(status, warning(fmt, ap, &errnum));
  errno = errnum;
  verr(status, fmt, ap);
}

void internal_check_failed(const char* expr, const char* file, int line, const char* func) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed.\n", program_invocation_short_name, file, line,
               func, expr);
  std::abort();
}
