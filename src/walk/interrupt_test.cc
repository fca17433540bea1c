/*
 * Raises real signals, in the test process to see that a catcher records them, and in death-test
 * children to see that the process dies by them.
 */
#include "walk/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

void (*handler_of(int signal))(int) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

TEST(InterruptTest, TheCatcherOnlyRecordsTheSignalAndPutsTheOldHandlersBack) {
  for (int signal : {SIGINT, SIGTERM}) {
    forget_interrupt();
    {
      const InterruptCatcher catcher;
      raise(signal);  // would end the test program without the catcher
      EXPECT_EQ(caught_interrupt(), signal);
    }
    // The inner scope has ended, so the catcher's destructor has run.
    EXPECT_EQ(handler_of(signal), SIG_DFL);
  }
  forget_interrupt();
  EXPECT_EQ(caught_interrupt(), 0);
}

TEST(InterruptDeathTest, TheRunEndsAsTheSignalWouldHaveEndedIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : {SIGINT, SIGTERM}) {
    // KilledBySignal does not accept a plain exit with status 128 + signal.
    EXPECT_EXIT(
        {
          const InterruptCatcher catcher;
          raise(signal);
          end_as_interrupted(caught_interrupt());
        },
        testing::KilledBySignal(signal), "");
  }
}

}  // namespace
