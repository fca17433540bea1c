// ACLs built for unit tests, from entry fields or from entry texts, and a
// readable description of one for failure messages. Header-only: a test that
// builds from texts links the entry parser, one that builds from fields need not.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "acl/nfs4_acl.h"
#include "text/ace_from_text.h"

namespace testsupport {

struct AceFields {
  uint32_t type;
  uint32_t flags;
  uint32_t mask;
  uint32_t whotype;
  int32_t who_id = -1;
};

// The entries in order; a test fails if one cannot be made.
inline AclPtr acl_from_fields(int is_directory, const std::vector<AceFields>& entries) {
  AclPtr acl(nfs4_new_acl(is_directory));
  for (const AceFields& e : entries) {
    nfs4_ace* ace = nfs4_new_ace(is_directory, e.type, e.flags, e.mask, e.whotype, e.who_id);
    if (!ace) {
      ADD_FAILURE() << "cannot make an entry with flags 0x" << std::hex << e.flags;
      continue;
    }
    EXPECT_EQ(acl_nfs4_insert_ace(acl.get(), ace, acl->naces), 0);
  }
  return acl;
}

// The entries in order under the given ACL flags.
inline AclPtr acl_from_fields(int is_directory, uint32_t acl_flags, const std::vector<AceFields>& entries) {
  AclPtr acl = acl_from_fields(is_directory, entries);
  acl->acl_flags = acl_flags;
  return acl;
}

// The entries of the texts in order, each parsed on its own.
inline AclPtr acl_from_texts(std::initializer_list<const char*> texts, int is_directory = 1) {
  AclPtr acl(nfs4_new_acl(is_directory));
  for (const char* text : texts) {
    nfs4_ace* ace = acl_nfs4_ace_from_text(is_directory, text);
    if (!ace) {
      ADD_FAILURE() << "cannot parse " << text;
      continue;
    }
    EXPECT_EQ(acl_nfs4_insert_ace(acl.get(), ace, acl->naces), 0);
  }
  return acl;
}

// The entries of one whole ACL text, parsed once as a run parses them (an
// empty list for a text without entries); a test fails if it does not parse.
inline AclPtr entries_of(const char* text) {
  AclPtr entries(acl_nfs4_entries_from_text(text));
  if (!entries) ADD_FAILURE() << "cannot parse " << text;
  return entries;
}

// One entry of a text.
inline AcePtr ace_of(const char* text) {
  AcePtr ace(acl_nfs4_ace_from_text(1, text));
  if (!ace) ADD_FAILURE() << "cannot parse " << text;
  return ace;
}

inline std::string describe(const nfs4_acl* acl) {
  std::ostringstream out;
  out << std::hex;
  for (const nfs4_ace& ace : aces(acl))
    out << "{type " << ace.type << " flags 0x" << ace.flags << " mask 0x" << ace.access_mask << " whotype "
        << ace.whotype << " who " << std::dec << ace.who_id << std::hex << "} ";
  return out.str();
}

// Field by field and exactly, flags included: acl_nfs4_acl_equal would let an
// edit drop or add the identifier-group flag of a special principal unseen.
inline void expect_same_entries(const nfs4_acl* acl, const nfs4_acl* expected) {
  EXPECT_EQ(describe(acl), describe(expected));
}

// The ACL holds exactly the entries of the texts, in order.
inline void expect_entries(const nfs4_acl* acl, std::initializer_list<const char*> texts) {
  const AclPtr expected = acl_from_texts(texts, acl->is_directory);
  expect_same_entries(acl, expected.get());
}

// The ACL holds exactly these entries, in order.
inline void expect_entries(const nfs4_acl* acl, int is_directory, const std::vector<AceFields>& entries) {
  const AclPtr expected = acl_from_fields(is_directory, entries);
  expect_same_entries(acl, expected.get());
}

}  // namespace testsupport
