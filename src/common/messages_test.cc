/*
 * Runs the three message helpers that return over one very long text along the three ways a
 * message can go: straight to standard error, through an output guard, and into a capture. The
 * same expected string is compared each time, so a path that cuts or alters the text stands out.
 */
#include "common/messages.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/message_capture.h"

namespace {

// Far longer than any buffer a formatter might keep, with a conversion at
// each end so that nothing is passed through unformatted.
const std::string kLong = std::string(70000, 'x') + "\n" + std::string(3000, 'y');

// One helper call with its result; print runs three times per case, so it must give the same text
// on each run.
struct HelperCase {
  const char* helper;
  std::function<void()> print;
  std::string expected;  // without the program prefix where the helper adds one
  bool prefixed;
};

std::string with_prefix(const HelperCase& c) {
  return c.prefixed ? std::string(program_invocation_short_name) + ": " + c.expected : c.expected;
}

std::vector<HelperCase> helper_cases() {
  return {
      {"print_error", [] { print_error("<%s|%d>\n", kLong.c_str(), 7); }, "<" + kLong + "|7>\n", false},
      {"warn_msg", [] { warn_msg("<%s|%d>", kLong.c_str(), 7); }, "<" + kLong + "|7>\n", true},
      {"warn_errno_msg",
       [] {
         // Set inside the lambda so that each run starts from ENOENT, whatever the test calls
         // between runs did to errno.
         errno = ENOENT;
         warn_errno_msg("<%s|%d>", kLong.c_str(), 7);
       },
       "<" + kLong + "|7>: No such file or directory\n", true},
  };
}

TEST(MessagesTest, EveryHelperWritesATextOfAnyLengthWhole) {
  for (const HelperCase& c : helper_cases()) {
    SCOPED_TRACE(c.helper);
    testing::internal::CaptureStderr();
    c.print();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), with_prefix(c)) << "straight to standard error";

    int guarded_writes = 0;
    // The guard counts its calls and passes the write on; without the call to write() the message
    // would never come out.
    set_output_guard([&guarded_writes](const std::function<void()>& write) {
      ++guarded_writes;
      write();
    });
    testing::internal::CaptureStderr();
    c.print();
    const std::string guarded = testing::internal::GetCapturedStderr();
    // The guard is shared by the whole process and refers to the local guarded_writes, so it is
    // removed before that variable goes away and before the next case expects an unguarded write.
    set_output_guard({});
    EXPECT_EQ(guarded, with_prefix(c)) << "through the guard";
    EXPECT_EQ(guarded_writes, 1);

    MessageCapture capture;
    c.print();
    const CapturedOutput captured = capture.take();
    // Must hold before captured[0] is read; it also shows that a text of over 73000 bytes stays in
    // one chunk.
    ASSERT_EQ(captured.size(), 1u) << "captured";
    EXPECT_EQ(captured[0].text, with_prefix(c)) << "captured";
  }
}

}  // namespace
