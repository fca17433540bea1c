#include "walk/walk_progress.h"

int ProgressVisitor::visit(const WalkObject& object) {
  const int result = counted_.visit(object);
  meter_.object_done(result != 0);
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
