#include "common/messages.h"

#include "common/errno_keeper.h"

#include <err.h>
#include <errno.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace {

std::function<void()>& before_message() {
  static std::function<void()> hook;
  return hook;
}

// The errno forms print the caller's errno after the hook has written.
void run_before_message() {
  const ErrnoKeeper keep;
  if (const auto& hook = before_message()) hook();
}

}  // namespace

void set_before_message(std::function<void()> hook) { before_message() = std::move(hook); }

void before_standard_output() {
  if (isatty(STDOUT_FILENO) == 1) run_before_message();
}

void print_error(const char* fmt, ...) {
  run_before_message();
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void warn_msg(const char* fmt, ...) {
  run_before_message();
  va_list ap;
  va_start(ap, fmt);
  vwarnx(fmt, ap);
  va_end(ap);
}

void warn_errno_msg(const char* fmt, ...) {
  run_before_message();
  va_list ap;
  va_start(ap, fmt);
  vwarn(fmt, ap);
  va_end(ap);
}

void exit_msg(int status, const char* fmt, ...) {
  run_before_message();
  va_list ap;
  va_start(ap, fmt);
  verrx(status, fmt, ap);
}

void exit_errno_msg(int status, const char* fmt, ...) {
  run_before_message();
  va_list ap;
  va_start(ap, fmt);
  verr(status, fmt, ap);
}

void internal_check_failed(const char* expr, const char* file, int line, const char* func) {
  run_before_message();
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed.\n", program_invocation_short_name, file, line,
               func, expr);
  std::abort();
}
