// A visitor that counts another one's objects on a progress meter: every
// visit is one object (an error when its result is not 0), every failure
// about an entry that was not visited one failed object, and a directory
// whose contents cannot be walked one more error. The results and what the
// visitor gets are passed on unchanged; the visitor and meter stay the caller's.
#pragma once

#include "common/progress.h"
#include "walk/tree_walker.h"

class ProgressVisitor final : public WalkVisitor {
 public:
  ProgressVisitor(WalkVisitor& counted, ProgressMeter& meter) : counted_(counted), meter_(meter) {}

  int visit(const WalkObject& object) override;
  int fail(const WalkFailure& failure) override;

 private:
  WalkVisitor& counted_;
  ProgressMeter& meter_;
};

// walk_tree(fs, start, visitor) counted on a meter on standard error
// (ProgressMeter::on_standard_error), whose line every message takes away
// first (set_before_message) for the length of the walk; the final line
// follows the walk. The walk's result.
int walk_tree_with_meter(WalkFs& fs, const WalkStart& start, WalkVisitor& visitor);
