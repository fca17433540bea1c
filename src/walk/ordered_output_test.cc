/*
 * Checks OrderedOutput against a serial pre-order worked out separately: objects are completed in
 * many orders, and the text reaching the sink must equal what one worker would write. The helpers
 * supply a fixed tree, its serial order and the expected text, each chunk prefixed with its
 * descriptor number so that a chunk on the wrong stream shows. Three tests drive the edge cases by
 * hand on one thread; the last lets pool workers race.
 */
#include "walk/ordered_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "walk/work_pool.h"

namespace {

// The closing slash keeps names distinct: {1, 2} gives /1/2/ and {12} gives /12/.
std::string name_of(const WalkSequence& s) {
  std::string name = "/";
  for (uint32_t i : s) name += std::to_string(i) + "/";
  return name;
}

CapturedOutput output_of(const WalkSequence& s) {
  return {{STDOUT_FILENO, name_of(s) + "\n"}, {STDERR_FILENO, "warning for " + name_of(s) + "\n"}};
}

// A small uneven tree: entries listed by each directory (missing: none).
const std::map<WalkSequence, uint32_t> kTree = {
    {{}, 4}, {{0}, 2}, {{0, 1}, 3}, {{2}, 0}, {{3}, 1}, {{3, 0}, 2},
};

uint32_t entries(const WalkSequence& s) {
  const auto at = kTree.find(s);
  return at == kTree.end() ? 0 : at->second;
}

// Parent before children: {}, {0}, {0, 0}, {0, 1}, {0, 1, 0} and so on to {3, 0, 1}, 13 objects in
// all.
void serial(const WalkSequence& at, std::vector<WalkSequence>* out) {
  out->push_back(at);
  for (uint32_t i = 0; i < entries(at); ++i) serial(child_sequence(at, i), out);
}

std::vector<WalkSequence> serial_order() {
  std::vector<WalkSequence> order;
  serial({}, &order);
  return order;
}

std::string written_text(const std::vector<WalkSequence>& order) {
  std::string text;
  for (const WalkSequence& s : order) {
    for (const OutputChunk& chunk : output_of(s)) text += std::to_string(chunk.fd) + chunk.text;
  }
  return text;
}

// The sink points back at this recorder, which must therefore outlive the OrderedOutput and stay
// in place. text has no lock of its own because the sink runs under the output's lock.
struct Recorder {
  std::string text;
  OrderedOutput::Sink sink() {
    return [this](const CapturedOutput& output) {
      for (const OutputChunk& chunk : output) text += std::to_string(chunk.fd) + chunk.text;
      return true;
    };
  }
};

TEST(OrderedOutputTest, WritesInSerialOrderWhateverOrderObjectsFinishIn) {
  const std::vector<WalkSequence> order = serial_order();
  // Reversed, the top finishes last, so the other 12 objects wait for it and the final complete()
  // writes all 13.
  std::vector<std::vector<WalkSequence>> finishing_orders = {order, {order.rbegin(), order.rend()}};
  std::mt19937 random(7);
  for (int i = 0; i < 20; ++i) {
    std::vector<WalkSequence> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    finishing_orders.push_back(shuffled);
  }
  for (const std::vector<WalkSequence>& finishing : finishing_orders) {
    Recorder recorder;
    OrderedOutput output(order.size(), recorder.sink());
    for (size_t i = 0; i < finishing.size(); ++i) {
      EXPECT_FALSE(output.finished());
      output.complete(finishing[i], output_of(finishing[i]), entries(finishing[i]));
    }
    EXPECT_TRUE(output.finished());
    EXPECT_EQ(recorder.text, written_text(order));
  }
}

TEST(OrderedOutputTest, ATopThatListsNothingIsTheWholeWalk) {
  Recorder recorder;
  OrderedOutput output(4, recorder.sink());
  output.complete({}, {{STDOUT_FILENO, "only\n"}}, 0);
  EXPECT_TRUE(output.finished());
  EXPECT_EQ(recorder.text, "1only\n");
}

TEST(OrderedOutputTest, AFullWindowAdmitsOnlyTheObjectTheWritingWaitsFor) {
  Recorder recorder;
  OrderedOutput output(2, recorder.sink());
  output.complete({}, {}, 3);
  EXPECT_TRUE(output.admits({1}));
  // With {0} still missing, {2} and {1} are both held and fill the window of 2.
  output.complete({2}, {}, 0);
  output.complete({1}, {}, 0);
  EXPECT_FALSE(output.admits({3}));
  EXPECT_TRUE(output.admits({0})) << "the object everything waits for";
  output.complete({0}, {}, 0);
  EXPECT_TRUE(output.finished());
  // {0} goes out without counting as held, so the peak is 2 and not 3.
  EXPECT_EQ(output.peak_held(), 2u);
}

TEST(OrderedOutputTest, AFailedSinkWritesNothingMoreButTheWalkStillEnds) {
  int calls = 0;
  // Accepts the top on call 1 and refuses {0} on call 2; {2} and {1} must then cause no third
  // call.
  OrderedOutput output(8, [&calls](const CapturedOutput&) { return ++calls < 2; });
  output.complete({}, {{STDOUT_FILENO, "top\n"}}, 3);
  output.complete({0}, {{STDOUT_FILENO, "a\n"}}, 0);
  EXPECT_FALSE(output.writing());
  output.complete({2}, {{STDOUT_FILENO, "c\n"}}, 0);
  output.complete({1}, {{STDOUT_FILENO, "b\n"}}, 0);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(output.finished());
}

// The pool and the output together, as a walk uses them: objects finish in
// any order on 8 workers, the output reads as the serial walk's, and what
// waits stays within the window plus one per worker.
TEST(OrderedOutputTest, WithThePoolTheOutputIsTheSerialOneAndStaysInTheWindow) {
  constexpr size_t kWindow = 4;
  constexpr unsigned kWorkers = 8;
  Recorder recorder;
  OrderedOutput output(kWindow, recorder.sink());
  WorkPool pool(kWorkers, [&output](const WalkSequence& next) { return output.admits(next); });
  // A wider tree than kTree: 3 levels of 6.
  const auto fan = [](const WalkSequence& s) { return s.size() < 3 ? uint32_t{6} : uint32_t{0}; };
  // Index 0 sleeps 300 microseconds, index 5 only 100. The arithmetic is unsigned, so an index of
  // 8 would wrap to more than an hour: keep the fan at 8 or less.
  std::function<void(const WalkSequence&)> visit = [&](const WalkSequence& at) {
    // Later objects take less time, so they finish first and must wait.
    std::this_thread::sleep_for(std::chrono::microseconds(300 - 40 * (at.empty() ? 0 : at.back())));
    for (uint32_t i = 0; i < fan(at); ++i) {
      WalkSequence child = child_sequence(at, i);
      // The job outlives this iteration, so child is copied; visit lasts until the pool has run.
      pool.push(child, [&visit, child] { visit(child); });
    }
    // The count must match the children pushed, since the output waits for that many.
    output.complete(at, {{STDOUT_FILENO, name_of(at) + "\n"}}, fan(at));
  };
  pool.push({}, [&visit] { visit({}); });
  pool.run();
  std::string expected;
  std::function<void(const WalkSequence&)> serial_text = [&](const WalkSequence& at) {
    expected += "1" + name_of(at) + "\n";
    for (uint32_t i = 0; i < fan(at); ++i) serial_text(child_sequence(at, i));
  };
  serial_text({});
  EXPECT_TRUE(output.finished());
  EXPECT_EQ(recorder.text, expected);
  // At most 12 of the 259 objects may wait at once.
  EXPECT_LE(output.peak_held(), kWindow + kWorkers);
}

}  // namespace
