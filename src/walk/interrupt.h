// SIGINT and SIGTERM during a parallel walk: the handler only records the
// signal, so that the workers stop taking new objects and the ones in flight
// finish; the run then ends as that signal would have ended it.
#pragma once

#include <signal.h>

#include <functional>

// Catches SIGINT and SIGTERM while alive (with SA_RESTART, so that calls in
// flight complete); the dispositions before it come back when it goes. A
// signal ignored when it is made stays ignored.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

 private:
  // What each signal did before; catchers may nest.
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
};

// The signal caught since the process started (or the last forget), or 0.
int caught_interrupt();

// Clears the record of a caught signal (for tests).
void forget_interrupt();

// A note end_as_interrupted writes first (how far the run got); an empty
// one removes it. Set before any walk starts.
void set_interrupt_note(std::function<void()> note);

// Ends the process as signal would: the note written, standard output flushed, the default
// disposition restored and the signal raised, so that the caller sees the
// process killed by it (a shell reports 130 for SIGINT, 143 for SIGTERM).
[[noreturn]] void end_as_interrupted(int signal);
