// Interactive editing of one path's ACL in $EDITOR (default "vi").
#pragma once

#include <sys/stat.h>

#include <cstdio>

#include "acl/nfs4_acl.h"

// A new ACL built from the edited text, owned by the caller, or NULL after
// messages. The given ACL is only read; the new one keeps its acl_flags. The
// editor gets a fresh "/tmp/.ravlen-tmp-XXXXXX" file holding a header comment
// and the ACL's text with every entry flag; after a clean exit the file is read
// back by name, whichever way the editor saved it, provided it is still a
// regular file owned by the effective uid. The temporary file never outlives
// the call, and signals stay blocked from the start of the editor until it
// is gone.
nfs4_acl* edit_acl(const char* path, const struct stat* st, const nfs4_acl* acl);

// Reads the stream with spec_from_file and adds its entries from start: 0, -1
// when the stream yields no text ("Failed to spec_from_file\n"), otherwise the
// result of acl_nfs4_add_from_text.
int add_entries_from_stream(nfs4_acl* acl, FILE* stream, int start);
