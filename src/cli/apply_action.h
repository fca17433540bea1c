// Carrying the chosen action out on one path, and the tree walk's callback
// that does so for every object it visits. Both read the process-wide
// settings (cli/settings.h).
#pragma once

#include <ftw.h>
#include <sys/stat.h>

// Loads (or, for the set action, makes) the path's ACL, applies the action,
// then prints it in test mode or stores it. st may be NULL: the path is then
// stat(2)ed. 0 on success; 1 after a reported failure (also when test mode
// cannot print the result); -1 when the store failed, with no message. The
// JSON action ends the process itself on a bad document (65) or an internal
// failure (71).
int apply_action(const char* path, const struct stat* st);

// nftw callback: skips links (and post-order directories) below the top or
// under the physical walk, and acts on every other object under its resolved
// path. Non-zero stops the walk; an unreadable directory is acted on and then
// stops it with 1.
int walk_visit(const char* path, const struct stat* st, int type, struct FTW* position);

// Stores the ACL described by the JSON text on path: the store's result, or -1
// without an ACL. Ends the process with status 71 when path cannot be stat(2)ed.
int apply_json_to_path(const char* path, const char* json);
