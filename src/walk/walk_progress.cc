#include "walk/walk_progress.h"

#include <utility>

#include "common/messages.h"

int ProgressVisitor::visit(const WalkObject& object) {
  const uint64_t before = reported();
  const int result = counted_.visit(object);
  meter_.object_done(result != 0 || reported() != before);
  return result;
}

int ProgressVisitor::fail(const WalkFailure& failure) {
  const int result = counted_.fail(failure);
  // A directory that cannot be listed was counted by its own visit.
  if (failure.trouble == WalkTrouble::unreadable) {
    meter_.error_found();
  } else {
    meter_.object_done(true);
  }
  return result;
}

int walk_tree_with_meter(WalkFs& fs, const WalkStart& start, WalkVisitor& visitor,
                         ProgressVisitor::Reported reported) {
  const std::unique_ptr<ProgressMeter> meter = ProgressMeter::on_standard_error();
  set_before_message([&meter] { meter->erase_line(); });
  ProgressVisitor counting(visitor, *meter, std::move(reported));
  const int result = walk_tree(fs, start, counting);
  set_before_message(nullptr);
  meter->finish();
  return result;
}
