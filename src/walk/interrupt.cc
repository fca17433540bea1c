/*
 * Turns SIGINT and SIGTERM into a stored number that running code can poll, and can later end the
 * process by that same signal. The handler shares nothing but one atomic with the rest.
 */
#include "walk/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <utility>

namespace {

// Lock-free, so the handler may store it; the workers load it.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

std::function<void()>& interrupt_note() {
  static std::function<void()> note;
  return note;
}

// Catches signal unless whoever started the process ignores it.
void catch_unless_ignored(int signal, const struct sigaction& action, struct sigaction* previous) {
  // The first call only reads, so previous is filled for an ignored signal too and the destructor
  // puts SIG_IGN back.
  if (sigaction(signal, nullptr, previous) != 0 || previous->sa_handler == SIG_IGN) return;
  sigaction(signal, &action, nullptr);
}

// Relaxed order is enough, since no other data is handed over with the number.
extern "C" void record_interrupt(int signal) { caught.store(signal, std::memory_order_relaxed); }

}  // namespace

InterruptCatcher::InterruptCatcher() {
  struct sigaction action {};
  action.sa_handler = record_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  catch_unless_ignored(SIGINT, action, &previous_int_);
  catch_unless_ignored(SIGTERM, action, &previous_term_);
}

InterruptCatcher::~InterruptCatcher() {
  sigaction(SIGINT, &previous_int_, nullptr);
  sigaction(SIGTERM, &previous_term_, nullptr);
}

int caught_interrupt() { return caught.load(std::memory_order_relaxed); }

void forget_interrupt() { caught.store(0, std::memory_order_relaxed); }

void set_interrupt_note(std::function<void()> note) { interrupt_note() = std::move(note); }

void end_as_interrupted(int signal) {
  // An empty std::function throws when called, hence the check.
  if (interrupt_note()) interrupt_note()();
  std::fflush(stdout);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // A blocked signal would stay pending after raise instead of ending the process.
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // the signal was ignored by whoever started us
}
