// The counts a walk leaves on the meter: objects visited, failures, and a
// directory that cannot be listed counted once as an object and once as an
// error; what the counted visitor answers goes back to the walk unchanged.
#include "walk/walk_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

class Answering final : public WalkVisitor {
 public:
  int visit(const WalkObject& object) override { return object.shown == "bad" ? 1 : 0; }
  int fail(const WalkFailure& failure) override { return failure.trouble == WalkTrouble::walk_failed ? -1 : 1; }
};

TEST(ProgressVisitorTest, CountsObjectsAndErrorsAndPassesResultsOn) {
  ProgressMeter meter({}, [](std::string_view) {}, [] { return std::chrono::steady_clock::time_point{}; });
  Answering answering;
  ProgressVisitor visitor(answering, meter);
  const std::string good = "good", bad = "bad", shut = "shut", gone = "gone";
  EXPECT_EQ(visitor.visit({{3, true}, S_IFREG, good, good, 1}), 0);
  EXPECT_EQ(visitor.visit({{3, true}, S_IFREG, bad, bad, 1}), 1);
  EXPECT_EQ(visitor.visit({{3, true}, S_IFDIR, shut, shut, 1}), 0);
  EXPECT_EQ(visitor.fail({WalkTrouble::unreadable, shut, shut, EACCES, 0}), 1);
  EXPECT_EQ(visitor.fail({WalkTrouble::cannot_stat, gone, gone, ENOENT, 0}), 1);
  EXPECT_EQ(visitor.fail({WalkTrouble::walk_failed, gone, gone, EIO, 0}), -1);
  EXPECT_EQ(meter.objects(), 5u);
  EXPECT_EQ(meter.errors(), 4u);
}

}  // namespace
