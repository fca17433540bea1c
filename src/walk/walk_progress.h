// A visitor that counts another one's objects on a progress meter: every
// visit is one object (an error when its result is not 0, or when the
// visitor's count of reported failures grew meanwhile: a visitor that reports
// and goes on), every failure about an entry that was not visited one failed
// object, and a directory whose contents cannot be walked one more error
// (none more when its visit failed already and went on, tree_walker.h). The
// results and what the visitor gets are passed on unchanged; the visitor and
// meter stay the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "common/progress.h"
#include "walk/tree_walker.h"

class ProgressVisitor final : public WalkVisitor {
 public:
  // reported: the visitor's count of failures reported so far, or empty.
  using Reported = std::function<uint64_t()>;
  ProgressVisitor(WalkVisitor& counted, ProgressMeter& meter, Reported reported = {})
      : counted_(counted), meter_(meter), reported_(std::move(reported)) {}

  int visit(const WalkObject& object) override;
  int fail(const WalkFailure& failure) override;

 private:
  uint64_t reported() const { return reported_ ? reported_() : 0; }

  WalkVisitor& counted_;
  ProgressMeter& meter_;
  const Reported reported_;
};

// Runs walk with a visitor that counts visitor's objects (as ProgressVisitor,
// with reported) on a meter on standard error (ProgressMeter::on_standard_error),
// every message and captured output going through the meter for the length
// of the walk (set_output_guard), so that none lands inside its line; the
// final line follows the walk. The walk's result.
int walk_with_meter(WalkVisitor& visitor, const std::function<int(WalkVisitor&)>& walk,
                    ProgressVisitor::Reported reported = {});
