/*
 * Drives the message helpers with and without a MessageCapture on the thread and compares what the
 * capture hands back, or what reaches standard error, with exact text. The cases cover order
 * across both streams, captures on two threads and nested in one, blocks written by several
 * threads at once, and a process that ends while a capture still lives.
 */
#include "common/message_capture.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/messages.h"

namespace {

// Marks where each chunk starts with its descriptor, so the expected strings pin the chunk borders
// as well as the text: two messages in a row for standard error that share one chunk show a single
// "2:".
std::string joined(const CapturedOutput& output) {
  std::string text;
  for (const OutputChunk& chunk : output) text += std::to_string(chunk.fd) + ":" + chunk.text;
  return text;
}

TEST(MessageCaptureTest, KeepsEveryFormInOrderWithStandardOutputBetween) {
  const std::string prog = program_invocation_short_name;
  MessageCapture capture;
  print_error("Failed to instantiate ACL.\n");
  warn_msg("%s: %s", "/t/a", "No such file");
  // Set directly before the call, because warn_errno_msg takes errno on entry and the earlier
  // helpers may have changed it.
  errno = ENOENT;
  warn_errno_msg("reading %s", "/t/b");
  // This text goes through a stdio stream while the messages around it go in directly, so the "1:"
  // chunk must land between the two "2:" chunks although the stream may buffer.
  std::fprintf(message_stdout(), "A::OWNER@:rwx\n");
  print_error("after the listing\n");
  EXPECT_EQ(joined(capture.take()), "2:Failed to instantiate ACL.\n" + prog + ": /t/a: No such file\n" + prog +
                                        ": reading /t/b: No such file or directory\n"
                                        "1:A::OWNER@:rwx\n"
                                        "2:after the listing\n");
  EXPECT_TRUE(capture.take().empty()) << "a take empties the capture";
}

TEST(MessageCaptureTest, WithoutACaptureMessagesGoStraightToStandardError) {
  EXPECT_FALSE(capture_active());
  EXPECT_EQ(message_stdout(), stdout);
  testing::internal::CaptureStderr();
  print_error("plain %d\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain 1\n");
  EXPECT_FALSE(capture_text(STDERR_FILENO, "lost"));
}

TEST(MessageCaptureTest, CapturesBelongToTheirThreadAndAnInnerOneTakesOver) {
  MessageCapture outer;
  print_error("outer\n");
  // Runs while outer is alive on the first thread, so a capture shared by the process would show
  // up here as an active one.
  std::thread other([] {
    EXPECT_FALSE(capture_active());
    MessageCapture own;
    print_error("other\n");
    EXPECT_EQ(joined(own.take()), "2:other\n");
  });
  other.join();
  {
    // The block ends inner's life before the next message; from then on outer collects again, and
    // its text continues after what it already held.
    MessageCapture inner;
    print_error("inner\n");
    EXPECT_EQ(joined(inner.take()), "2:inner\n");
  }
  print_error("outer again\n");
  EXPECT_EQ(joined(outer.take()), "2:outer\nouter again\n");
}

// Many threads, each writing multi-line objects: every object's lines come
// out together.
TEST(MessageCaptureTest, WholeObjectsNeverInterleaveAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kObjects = 200;
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kObjects; ++i) {
        // One capture for each object: its five lines gather here and leave in a single
        // write_output call, which is what keeps them together.
        MessageCapture capture;
        for (int line = 0; line < 5; ++line) print_error("object %d.%d line %d\n", t, i, line);
        write_output(capture.take());
      }
    });
  }
  // All writers must be done before the captured text is fetched, or late objects would be missing
  // from the count.
  for (std::thread& thread : threads) thread.join();
  const std::string err = testing::internal::GetCapturedStderr();
  size_t at = 0;
  int objects = 0;
  while (at < err.size()) {
    int t = -1, i = -1, line = -1;
    ASSERT_EQ(std::sscanf(err.c_str() + at, "object %d.%d line %d\n", &t, &i, &line), 3) << err.substr(at, 80);
    for (int expected = 0; expected < 5; ++expected) {
      const std::string want = "object " + std::to_string(t) + "." + std::to_string(i) + " line " +
                               std::to_string(expected) + "\n";
      ASSERT_EQ(err.compare(at, want.size(), want), 0) << "interleaved at byte " << at;
      at += want.size();
    }
    ++objects;
  }
  // 8 threads with 200 objects give 1600 blocks, so a lost or doubled block fails even when the
  // rest is in order.
  EXPECT_EQ(objects, kThreads * kObjects);
}

TEST(MessageCaptureDeathTest, AProcessEndingInsideACaptureWritesWhatItHadFirst) {
  // This style runs the child by starting the test binary again instead of going on from a bare
  // fork, which matters in a program whose other tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        MessageCapture capture;
        print_error("before\n");
        exit_msg(65, "bad document");
      },
      testing::ExitedWithCode(65), "before\n.*: bad document\n");
}

}  // namespace
