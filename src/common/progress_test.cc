/*
 * Tests the meter against a clock moved by hand and a sink that records its calls, so the exact
 * texts and their timing can be compared without waiting. Single-threaded cases follow the drawing
 * rules for lines and for a terminal; the last one has many threads count, draw and erase
 * together.
 */
#include "common/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr char kClear[] = "\r\033[K";

// A clock the test moves by hand, and a sink that keeps every piece of text
// written and notices two calls at a time.
struct Harness {
  // Atomic because the threads of the last test advance it while others read it through the
  // meter's clock.
  std::atomic<TimePoint::rep> now{0};
  // A plain vector is enough, since the meter calls its sink under its own lock.
  std::vector<std::string> written;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};

  // A meter holds a mutex and cannot be moved; returning it as a temporary builds it directly in
  // the caller's variable. Its lambdas keep this, so the Harness must outlive the meter.
  ProgressMeter meter(bool terminal) {
    ProgressMeter::Options options;
    options.terminal = terminal;
    return ProgressMeter(
        options,
        [this](std::string_view text) {
          // fetch_add gives the value before the addition, so anything but 0 means another call is
          // still inside.
          if (inside.fetch_add(1) != 0) overlapped = true;
          written.emplace_back(text);
          inside.fetch_sub(1);
        },
        [this] { return TimePoint(TimePoint::duration(now.load())); });
  }
  void advance(std::chrono::nanoseconds by) { now += std::chrono::duration_cast<TimePoint::duration>(by).count(); }
};

TEST(Progress, StatusText) {
  struct Case {
    uint64_t objects;
    uint64_t errors;
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0, "0 objects, 0 errors"},
      {1, 1, 0, "1 object, 1 error"},
      {1234, 2, 2, "1234 objects, 617 objects/s, 2 errors"},
      {10, 0, 0.5, "10 objects, 20 objects/s, 0 errors"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressMeter::status_text(c.objects, c.errors, c.seconds), c.text);
}

TEST(Progress, WithoutTerminalOneLineEveryInterval) {
  Harness h;
  ProgressMeter meter = h.meter(false);
  for (int i = 0; i < 10; ++i) meter.object_done();
  EXPECT_TRUE(h.written.empty()) << "nothing before the first interval";

  // Reaches the first due time exactly: 11 objects in 5 s are 2.2 a second, shown as 2. The next
  // line is due at 10 s, so the object at 6 s draws nothing.
  h.advance(seconds(5));
  meter.object_done(true);
  h.advance(seconds(1));
  meter.object_done();
  h.advance(seconds(4));
  meter.object_done();
  meter.erase_line();  // no in-place line to take away
  h.advance(seconds(2));
  meter.finish();
  // A second finish writes nothing, and the object after it raises the count to 14 without a line.
  meter.finish();
  meter.object_done();

  EXPECT_EQ(h.written, (std::vector<std::string>{"11 objects, 2 objects/s, 1 error\n",
                                                 "13 objects, 1 objects/s, 1 error\n",
                                                 "done: 13 objects, 1 objects/s, 1 error in 12.0 s\n"}));
  EXPECT_EQ(meter.objects(), 14u);
  EXPECT_EQ(meter.errors(), 1u);
}

TEST(Progress, OnATerminalTheLineIsRewrittenInPlace) {
  Harness h;
  ProgressMeter meter = h.meter(true);
  meter.object_done();
  // The draw at 200 ms shows 2 objects, 10 a second, and sets the next one for 400 ms; the object
  // at 300 ms is therefore counted but not shown until then.
  h.advance(milliseconds(200));
  meter.object_done();
  h.advance(milliseconds(100));
  meter.object_done();  // too soon for a redraw
  h.advance(milliseconds(100));
  meter.object_done();
  meter.erase_line();
  meter.erase_line();  // already gone
  // Now at 600 ms: 5 objects in 0.6 s are 8.3 a second, shown as 8.
  h.advance(milliseconds(200));
  meter.object_done();
  meter.finish();

  const std::string k(kClear);
  EXPECT_EQ(h.written, (std::vector<std::string>{k + "2 objects, 10 objects/s, 0 errors",
                                                 k + "4 objects, 10 objects/s, 0 errors", k,
                                                 k + "5 objects, 8 objects/s, 0 errors",
                                                 k + "done: 5 objects, 8 objects/s, 0 errors in 0.6 s\n"}));
}

TEST(Progress, FinalLineAfterAnErasedLineStartsClean) {
  Harness h;
  ProgressMeter meter = h.meter(true);
  h.advance(seconds(1));
  meter.object_done();
  // With the line gone, finish must not send the clear sequence again.
  meter.erase_line();
  meter.finish();
  EXPECT_EQ(h.written.back(), "done: 1 object, 1 objects/s, 0 errors in 1.0 s\n");
}

TEST(Progress, CountsFromManyThreadsAndNeverWritesTwoPiecesAtOnce) {
  Harness h;
  ProgressMeter meter = h.meter(true);
  // Past the first interval, so drawing begins with the first objects counted.
  h.advance(seconds(1));
  constexpr int kThreads = 8;
  constexpr int kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&meter, &h, t] {
      for (int i = 0; i < kEach; ++i) {
        h.advance(milliseconds(1));
        // Each t from 0 to 7 matches one i in ten, which makes 500 errors a thread and 4000 in
        // all.
        meter.object_done(i % 10 == t);
        // Erasing waits for the lock and calls the sink from a thread that may not be the one
        // drawing, so both kinds of write compete.
        if (i % 1000 == 0) meter.erase_line();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  meter.finish();

  EXPECT_EQ(meter.objects(), uint64_t{kThreads} * kEach);
  EXPECT_EQ(meter.errors(), uint64_t{kThreads} * (kEach / 10));
  EXPECT_FALSE(h.overlapped) << "two pieces of text were written at the same time";
  // back() below needs at least one element.
  ASSERT_FALSE(h.written.empty());
  EXPECT_NE(h.written.back().find("done: 40000 objects"), std::string::npos) << h.written.back();
}

}  // namespace
