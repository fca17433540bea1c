// Principals as entries name them, for the audits of ravlen-get and the
// tree edits of ravlen. The principals of ravlen-get --who=LIST: comma-separated, each written as
// an entry names it ("user:alice", "group:staff", "user:1234",
// "group:1234", "owner@", "group@", "everyone@"; "u:" and "g:" too), named
// users and groups resolved to their ids once, before any object is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "acl/nfs4_acl.h"

struct AuditPrincipal {
  uint32_t whotype;   // NFS4_WHO_*
  bool is_group;      // a named group (ACE4_IDENTIFIER_GROUP), not a user
  uint32_t id;        // the uid or gid of a named principal
};

// One principal, as one item of the list below; none after a message on
// standard error that starts with option ("--who") and names the text.
std::optional<AuditPrincipal> parse_audit_principal(std::string_view text, const char* option);

// The principals of list, each once; none after a message on standard error
// naming the first that is malformed or unknown (or when memory runs out).
std::optional<std::vector<AuditPrincipal>> parse_audit_principals(const char* list);

// Whether the entry names the principal (the identifier-group flag counts
// only for a named one).
bool names_principal(const nfs4_ace& ace, const AuditPrincipal& principal);
// Whether the entry names one of the principals.
bool names_any(const nfs4_ace& ace, const std::vector<AuditPrincipal>& principals);
