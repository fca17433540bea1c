// What ravlen-get --access prints for one object: the user's effective
// access under its ACL, permission by permission with the deciding entry, as
// text or as one JSON line.
#pragma once

#include <optional>
#include <string>

#include "acl/effective_access.h"
#include "acl/nfs4_acl.h"
#include "cli/access_user.h"
#include "xattr/xattr_read.h"


// The report for the object that read loaded (read.acl is set), as JSON or
// as text in the FORMAT_* options: the functions below, with the owner and
// group that the reader's stat gave.
std::optional<std::string> access_report(const char* path, const AclRead& read, const AccessUser& user, bool json,
                                         int format_options);

// "# file: PATH", "# user: ..." with the uid and groups, "allowed: MASK"
// (the fourteen letters of the entry text), then for every permission its
// name, "allowed", "denied" or "not granted", and the deciding entry's
// position and text in the FORMAT_* options; an empty line ends it. None
// with errno when an entry cannot be written (EINVAL) or memory runs out.
std::optional<std::string> access_text_report(const char* path, const nfs4_acl* acl, const ObjectOwner& object,
                                              const AccessUser& user, int format_options);

// {"path", "user": {"name", "uid"}, "groups": [{"name", "gid"}, ...],
//  "allowed": MASK, "bits": [{"name", "allowed", "entry"}, ...]} and a
// newline; a name is null when the database has none, "entry" when no entry
// decided. None with errno: EILSEQ for a path or name that is not UTF-8,
// ENOMEM.
std::optional<std::string> access_json_report(const char* path, const nfs4_acl* acl, const ObjectOwner& object,
                                              const AccessUser& user);
