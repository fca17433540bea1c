// SIGINT and SIGTERM during a parallel walk: the handler only records the
// signal, so that the workers stop taking new objects and the ones in flight
// finish; the run then ends as that signal would have ended it.
#pragma once

// Catches SIGINT and SIGTERM while alive (with SA_RESTART, so that calls in
// flight complete); the dispositions before it come back when it goes.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
};

// The signal caught since the process started (or the last forget), or 0.
int caught_interrupt();

// Clears the record of a caught signal (for tests).
void forget_interrupt();

// Ends the process as signal would: standard output flushed, the default
// disposition restored and the signal raised, so that the caller sees the
// process killed by it (a shell reports 130 for SIGINT, 143 for SIGTERM).
[[noreturn]] void end_as_interrupted(int signal);
