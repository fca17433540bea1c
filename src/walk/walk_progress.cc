#include "walk/walk_progress.h"

#include <utility>

#include "common/messages.h"

int ProgressVisitor::visit(const WalkObject& object) {
  const uint64_t before = reported();
  const int result = counted_.visit(object);
  if (result == WALK_NOT_BEGUN) return result;
  meter_.object_done(result != 0 || reported() != before);
  return result;
}

int ProgressVisitor::fail(const WalkFailure& failure) {
  const int result = counted_.fail(failure);
  // A directory that cannot be listed was counted as an object by its own
  // visit, and as an error too when that visit failed and went on.
  if (failure.trouble == WalkTrouble::unreadable) {
    if (failure.visit_result != WALK_FAILED_GO_ON && failure.visit_result != WALK_SKIP_CONTENTS) meter_.error_found();
  } else {
    meter_.object_done(true);
  }
  return result;
}

int walk_with_meter(WalkVisitor& visitor, const std::function<int(WalkVisitor&)>& walk,
                    ProgressVisitor::Reported reported) {
  const std::unique_ptr<ProgressMeter> meter = ProgressMeter::on_standard_error();
  set_output_guard([&meter](const std::function<void()>& write) { meter->without_line(write); });
  ProgressVisitor counting(visitor, *meter, std::move(reported));
  const int result = walk(counting);
  set_output_guard(nullptr);
  meter->finish();
  return result;
}
