// The program's messages on standard error, in the two forms it knows:
// fixed lines written as they stand, and warnings prefixed with the program's
// basename and ": " (and ended with a newline) in the manner of warnx(3).
// The process-ending forms exit with the given status; the errno forms append
// ": " and the text of the current errno.
#pragma once

#include <cstdlib>
#include <functional>

// A guard every write of a message below goes through once set (and
// write_output() of message_capture.h, and guarded_standard_output()): it
// calls the write it is given, so that a progress meter takes its line away
// first and draws nothing until the write is done. An empty guard removes it.
using OutputGuard = std::function<void(const std::function<void()>& write)>;
void set_output_guard(OutputGuard guard);
// Runs write through the guard, or directly when none is set; errno kept.
void guarded_output(const std::function<void()>& write);
// The same for text going to standard output, guarded only when standard
// output is a terminal (where the progress line stands).
void guarded_standard_output(const std::function<void()>& write);

// Writes the text as it stands, with no prefix and no added newline.
void print_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "prog: " + text + "\n" (warnx).
void warn_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "prog: " + text + ": " + strerror(errno) + "\n" (warn).
void warn_errno_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "prog: " + text + "\n", then exit(status) (errx).
[[noreturn]] void exit_msg(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// "prog: " + text + ": " + strerror(errno) + "\n", then exit(status) (err).
[[noreturn]] void exit_errno_msg(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// An internal buffer check that no input can reach: on failure it reports
// like assert(3) and aborts, in every build type.
[[noreturn]] void internal_check_failed(const char* expr, const char* file, int line, const char* func);
#define internal_check(expr) \
  ((expr) ? static_cast<void>(0) : internal_check_failed(#expr, __FILE__, __LINE__, __func__))
