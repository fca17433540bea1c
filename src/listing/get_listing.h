// What ravlen-get prints for one path: a text listing whose header lines
// are all '#' comments, so that it reads back as a spec file, or the JSON
// document on one line.
#pragma once

#include <jansson.h>

#include <optional>
#include <string>

#include "acl/nfs4_acl.h"
#include "json/acl_to_json.h"

// "# file: PATH", with an owner "# owner: USER" and "# group: GROUP" (names,
// or ids without a name or under FORMAT_NUMERIC_IDS), "# flags: WORDS" when an
// ACL flag is set, the entries in the given FORMAT_* options (the audit flags
// always included, so that the text reads back into the same entries), and an
// empty line. None, with errno, when the entries cannot be written (EINVAL)
// or memory runs out.
std::optional<std::string> acl_text_listing(const char* path, const nfs4_acl* acl, int format_options,
                                            const ObjectOwner* owner = nullptr);

// The "# flags: WORDS" line when an ACL flag is set and the entries, as the
// text listing writes them; none with errno as there.
std::optional<std::string> acl_text_entries(const nfs4_acl* acl, int format_options);

// The JSON document with "path" (and "owner" and "group") on one line, or
// none with errno (see acl_nfs4_to_json).
std::optional<std::string> acl_json_listing(const char* path, const nfs4_acl* acl, JsonPrincipals principals,
                                            const ObjectOwner* owner = nullptr);

// The document on one line (", " and ": " as separators) and a newline, or
// none with errno ENOMEM.
std::optional<std::string> json_line(const json_t* document);

// "# owner: USER" and "# group: GROUP": names, or ids without a name or
// under FORMAT_NUMERIC_IDS.
std::string owner_lines(const ObjectOwner& owner, int format_options);

// "# LABEL: TEXT" and a newline, TEXT written by escape_control_characters
// (common/escape.h), so that no name can end the comment line and put entry
// text after it: "\\" for a backslash; "\n", "\r", "\t"; "\ooo" (three octal
// digits) for the other C0 controls and DEL; "\xhh" (two lower-case hex
// digits) for each byte of a C1 control and each byte outside valid UTF-8.
// Every other byte stands as it is; unescape_control_characters gives TEXT
// back.
std::string header_line(const std::string& label, const char* text);
