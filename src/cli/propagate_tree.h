// ravlen -R --propagate: every object below a directory gets its inherited
// entries anew from its parent directory's ACL, as recomputed along the way
// (acl/acl_propagation.h), its own entries kept ahead of them, as the
// core's plan says (test mode, workers, progress).
#pragma once

#include "cli/action_core.h"
#include "walk/tree_walker.h"

// Propagates below the directory at start, which keeps its own ACL; in test
// mode every object's new ACL is shown and nothing is stored. An object that
// would be left with no entry (only inherited ones, and the parent passes
// none on) keeps its ACL, with a warning, and passes that on. Results as
// apply_action_to_tree: 0; 1 after a reported failure; -1 when a store or
// the walk itself failed. With more than one job that many workers walk at once; a
// directory's new ACL is settled before anything below it is computed.
int propagate_tree(const ActionCore& core, const WalkStart& start);
