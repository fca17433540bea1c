// ravlen-get -R --compare=DUMP TREE: each object whose ACL (ACL flags
// included) differs from the one the dump holds for it, as a restore's test
// mode would find it, with both ACLs' entries; each object of the tree the
// dump does not name; and, after the last tree, each object of the dump
// under a tree walked to its end that no walk met, told once however many
// trees hold it. The dump's
// paths are taken from the current directory, as a restore takes them, and
// so are the paths the walk shows (the operand as typed and the names walked
// below it): both are keyed lexically, symbolic links left as named, so a
// dump made with an operand compares against a walk of the same operand
// from the same directory. A path the dump names more than once differs
// when any of its ACLs does. Objects whose ACL no object can store (no
// entry, too many) are compared too, without the restore's warning.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/object_audit.h"
#include "dump/restore_dump.h"

// The absolute path that path names from directory (both as given, "." and
// empty components dropped); path as it stands when it is absolute.
std::string absolute_path_from(const std::string& directory, const std::string& path);

// Whether path is top or lies below it (both absolute, as absolute_path_from
// gives them).
bool path_is_under(const std::string& path, const std::string& top);

// The audit of the dump in the file named name ("-": standard input), its
// paths taken from the current directory; null after a message when the
// dump cannot be opened or read, or is refused.
std::unique_ptr<ObjectAudit> load_compare_audit(const char* name, bool json, int format_options);

// The audit of the dump's objects, whose paths are taken from cwd.
std::unique_ptr<ObjectAudit> make_compare_audit(std::vector<DumpObject> dump, const std::string& cwd, bool json,
                                                int format_options);
