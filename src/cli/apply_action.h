// Carrying the chosen action out on one path or held object, and on every
// object of a tree (walk/tree_walker.h). All read the process-wide settings
// (cli/settings.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "walk/tree_walker.h"
#include "xattr/object_acl.h"

// Opens path once (links followed) and acts on what it holds, as
// apply_action_to_object; st, when given, stands for the path's status,
// else the opened object's is taken ("An error occurred with stat(2) on
// %s." and 1 when the path cannot be opened or stated).
int apply_action(const char* path, const struct stat* st);

// Loads (or, for the set action, makes) the object's ACL, applies the
// action, then prints it in test mode or stores it, every call on object.
// path is what messages and the test-mode header show; type is the
// object's S_IFMT bits. 0 on success; 1 after a reported failure (also
// when test mode cannot print the result); -1 when the store failed, with
// no message (but for an object unreachable without /proc). The JSON action
// ends the process itself on a bad document (65) or an internal failure
// (71).
int apply_action_to_object(const char* path, AclObject object, mode_t type);

// In test mode the header line and acl on standard output (0, or 1 when it
// cannot be printed); otherwise the store on object (0, or -1 with errno,
// warning only for an object unreachable without /proc).
int show_or_store(const char* path, AclObject object, const nfs4_acl* acl);

// ravlen's report of a walk's failure: 1 after the message for a failure
// about one object, -1 (no message) when the walk itself failed.
int report_walk_failure(const WalkFailure& failure);

// The tree walk of start with visitor, serial or with jobs workers, counted
// on a progress meter on standard error with --progress.
int walk_with_progress(const WalkStart& start, WalkVisitor& visitor, unsigned jobs);

// The action on every object of the tree at start, links passed over as
// the walk type says; each failure reported. 0; 1 for a failure reported
// (an object that cannot be examined or listed, an unreadable directory
// after its own action, a path that cannot be shown, a failed action); -1
// when a store or the walk itself failed. With jobs > 1 that many workers
// walk at once (walk/parallel_walker.h); the result is the one of the
// failure first in the serial walk.
int apply_action_to_tree(const WalkStart& start, unsigned jobs = 1);

// Stores the ACL described by the JSON text on path: the store's result, or -1
// without an ACL. Ends the process with status 71 when path cannot be stat(2)ed.
int apply_json_to_path(const char* path, const char* json);
