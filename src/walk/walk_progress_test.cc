// The counts a walk leaves on the meter: objects visited, failures, and a
// directory that cannot be listed counted once as an object and once as an
// error (but once in all when its visit failed); what the counted visitor
// answers goes back to the walk unchanged.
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

  // A visit that failed and went on is an error, and its directory that
  // cannot be listed no second one.
  class GoingOn final : public WalkVisitor {
   public:
    int visit(const WalkObject&) override { return WALK_FAILED_GO_ON; }
    int fail(const WalkFailure&) override { return 0; }
  } going_on;
  ProgressVisitor counting(going_on, meter);
  EXPECT_EQ(counting.visit({{3, true}, S_IFDIR, shut, shut, 1}), WALK_FAILED_GO_ON);
  EXPECT_EQ(counting.fail({WalkTrouble::unreadable, shut, shut, EACCES, WALK_FAILED_GO_ON}), 0);
  EXPECT_EQ(meter.objects(), 6u);
  EXPECT_EQ(meter.errors(), 5u);
}

}  // namespace
