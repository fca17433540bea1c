// The in-memory NFSv4 ACL: an nfs4_acl owns an ordered tail queue of nfs4_ace
// entries. Operations return 0/-1, a boolean, or a new record or NULL, with
// errno as stated per operation (E2BIG for a position beyond the list, ENOMEM
// for exhausted memory, EINVAL for inheritance flags on a file's entry).
// Whoever creates a record owns it until a successful insertion hands an entry
// to an ACL; AclPtr and AcePtr are the owners to hold them with.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

// ACE types.
inline constexpr uint32_t ACE4_ACCESS_ALLOWED_ACE_TYPE = 0;
inline constexpr uint32_t ACE4_ACCESS_DENIED_ACE_TYPE = 1;
inline constexpr uint32_t ACE4_SYSTEM_AUDIT_ACE_TYPE = 2;
inline constexpr uint32_t ACE4_SYSTEM_ALARM_ACE_TYPE = 3;

// Principal kinds.
inline constexpr uint32_t NFS4_WHO_NAMED = 0;
inline constexpr uint32_t NFS4_WHO_OWNER = 1;
inline constexpr uint32_t NFS4_WHO_GROUP = 2;
inline constexpr uint32_t NFS4_WHO_EVERYONE = 3;

// ACE flags; the four lowest bits are the inheritance flags.
inline constexpr uint32_t ACE4_FILE_INHERIT_ACE = 0x1;
inline constexpr uint32_t ACE4_DIRECTORY_INHERIT_ACE = 0x2;
inline constexpr uint32_t ACE4_NO_PROPAGATE_INHERIT_ACE = 0x4;
inline constexpr uint32_t ACE4_INHERIT_ONLY_ACE = 0x8;
inline constexpr uint32_t ACE4_SUCCESSFUL_ACCESS_ACE_FLAG = 0x10;
inline constexpr uint32_t ACE4_FAILED_ACCESS_ACE_FLAG = 0x20;
inline constexpr uint32_t ACE4_IDENTIFIER_GROUP = 0x40;
inline constexpr uint32_t ACE4_INHERITED_ACE = 0x80;
inline constexpr uint32_t ACE4_INHERITANCE_FLAGS = 0xf;

// Access mask bits.
inline constexpr uint32_t ACE4_READ_DATA = 0x1;
inline constexpr uint32_t ACE4_LIST_DIRECTORY = 0x1;
inline constexpr uint32_t ACE4_WRITE_DATA = 0x2;
inline constexpr uint32_t ACE4_ADD_FILE = 0x2;
inline constexpr uint32_t ACE4_APPEND_DATA = 0x4;
inline constexpr uint32_t ACE4_ADD_SUBDIRECTORY = 0x4;
inline constexpr uint32_t ACE4_READ_NAMED_ATTRS = 0x8;
inline constexpr uint32_t ACE4_WRITE_NAMED_ATTRS = 0x10;
inline constexpr uint32_t ACE4_EXECUTE = 0x20;
inline constexpr uint32_t ACE4_DELETE_CHILD = 0x40;
inline constexpr uint32_t ACE4_READ_ATTRIBUTES = 0x80;
inline constexpr uint32_t ACE4_WRITE_ATTRIBUTES = 0x100;
inline constexpr uint32_t ACE4_DELETE = 0x10000;
inline constexpr uint32_t ACE4_READ_ACL = 0x20000;
inline constexpr uint32_t ACE4_WRITE_ACL = 0x40000;
inline constexpr uint32_t ACE4_WRITE_OWNER = 0x80000;
inline constexpr uint32_t ACE4_SYNCHRONIZE = 0x100000;
inline constexpr uint32_t ACE4_FULL_SET = 0x1f01ff;  // the union of the fourteen bits

// ACL-wide flags.
inline constexpr uint32_t ACL4_AUTO_INHERIT = 0x1;
inline constexpr uint32_t ACL4_PROTECTED = 0x2;
inline constexpr uint32_t ACL4_DEFAULTED = 0x4;
inline constexpr uint32_t ACL4_FLAGS_MASK = 0x7;  // the three named ones

struct nfs4_ace {
  uint32_t type = 0;
  uint32_t whotype = 0;
  int32_t who_id = -1;
  uint32_t flags = 0;
  uint32_t access_mask = 0;
  // A named principal kept exactly as another system wrote it, where no
  // local id stands for it: a name of another domain ("bob@other.example"),
  // one without a local account, or a special name other than OWNER@,
  // GROUP@ and EVERYONE@ ("INTERACTIVE@"). Empty for every principal that
  // whotype and who_id say; when set, whotype is NFS4_WHO_NAMED and who_id -1.
  std::string who_name{};
  // Tail-queue links, meaningful only while the entry is in an ACL: the
  // successor, and the forward link that points at this entry.
  nfs4_ace* next = nullptr;
  nfs4_ace** prev_next = nullptr;
};

struct nfs4_acl {
  uint32_t naces = 0;
  uint32_t acl_flags = 0;
  int is_directory = 0;
  nfs4_ace* first = nullptr;
  nfs4_ace** last_next = &first;  // the forward link of the last entry

  nfs4_acl() = default;
  nfs4_acl(const nfs4_acl&) = delete;
  nfs4_acl& operator=(const nfs4_acl&) = delete;
};

// The is_directory of an ACL for an object of this mode: 1 exactly when the
// file type bits are those of a directory.
inline int acl_nfs4_mode_is_directory(mode_t mode) { return (mode & S_IFMT) == S_IFDIR ? 1 : 0; }

// A new empty ACL, or NULL with ENOMEM.
nfs4_acl* nfs4_new_acl(int is_directory);
// A new detached entry (every bit of access_mask kept), or NULL with ENOMEM,
// or NULL with EINVAL when is_directory is 0 and flags hold inheritance bits.
nfs4_ace* nfs4_new_ace(int is_directory, uint32_t type, uint32_t flags, uint32_t access_mask, uint32_t whotype,
                       int32_t who_id);
// Releases the ACL and its entries; NULL is ignored.
void nfs4_free_acl(nfs4_acl* acl);
// Releases a detached entry; NULL is ignored.
void nfs4_free_ace(nfs4_ace* ace);

// The first entry; NULL for an empty or NULL ACL.
nfs4_ace* acl_nfs4_first_ace(const nfs4_acl* acl);
// Advances *cursor to its successor and returns it; NULL at the end, or when
// cursor or *cursor is NULL (then nothing changes).
nfs4_ace* acl_nfs4_next_ace(nfs4_ace** cursor);
// The entry at position; NULL with E2BIG at or beyond naces.
nfs4_ace* acl_nfs4_get_ace(const nfs4_acl* acl, uint32_t position);
// Links the detached ace so that it ends up at position (0..naces); 0, or -1
// with E2BIG and a warning, the entry staying with the caller.
int acl_nfs4_insert_ace(nfs4_acl* acl, nfs4_ace* ace, uint32_t position);
// Unlinks and releases ace; 0, or -1 (errno untouched) for a NULL argument.
int acl_nfs4_remove_ace(nfs4_acl* acl, nfs4_ace* ace);
// new_ace takes old's place; old is unlinked and handed back to the caller
// unreleased. 0, or -1 (errno untouched) for a NULL argument.
int acl_nfs4_replace_ace(nfs4_acl* acl, nfs4_ace* old_ace, nfs4_ace* new_ace);
// True for the special names of RFC 7530 beyond OWNER@, GROUP@ and EVERYONE@
// ("INTERACTIVE@", "NETWORK@", "DIALUP@", "BATCH@", "ANONYMOUS@",
// "AUTHENTICATED@", "SERVICE@"), byte for byte.
bool nfs4_is_other_special_who(std::string_view who);
// True when ace's principal is kept as written (who_name is set).
inline bool acl_nfs4_who_is_kept(const nfs4_ace* ace) { return !ace->who_name.empty(); }
// True when ace names a local user or group by its id (who_id): a named
// entry whose principal is not kept as written.
inline bool acl_nfs4_names_local_id(const nfs4_ace* ace) {
  return ace->whotype == NFS4_WHO_NAMED && !acl_nfs4_who_is_kept(ace);
}
// True when ace's kept principal is one of the other special names.
bool acl_nfs4_who_is_other_special(const nfs4_ace* ace);

// Field-wise equality of type, whotype, who_id, who_name, flags and access_mask, except
// that ACE4_IDENTIFIER_GROUP is not compared on the special principals
// (owner@, group@, everyone@ and the other special names), where it means
// nothing.
bool acl_nfs4_ace_equal(const nfs4_ace* a, const nfs4_ace* b);
// ACE4_IDENTIFIER_GROUP as the principal's kind implies it: set for group@
// and for a named group, clear for owner@, everyone@, the other special
// names and a named user. Texts
// that name the kind show the flag only where it differs from this.
uint32_t acl_nfs4_implied_group_flag(const nfs4_ace* ace);
// Same naces and equal entries position by position; acl_flags and
// is_directory are not compared.
bool acl_nfs4_acl_equal(const nfs4_acl* a, const nfs4_acl* b);
// The same ACL flags and entries identical field by field, the
// identifier-group flag of special principals included: storing b over a
// would not change a byte.
bool acl_nfs4_acl_same(const nfs4_acl* a, const nfs4_acl* b);

// Appends to acl a copy of ace made for acl's kind of object. 0, or -1 with
// errno (EINVAL when a file's ACL would get inheritance flags, ENOMEM).
int acl_nfs4_append_copy(nfs4_acl* acl, const nfs4_ace* ace);
// A new ACL for an object of the given kind with acl's acl_flags and copies of
// its entries, or NULL with errno as acl_nfs4_append_copy (EINVAL for no acl).
nfs4_acl* acl_nfs4_copy(const nfs4_acl* acl, int is_directory);

// Copies from's kept principal name into to: 0, or -1 with ENOMEM.
int acl_nfs4_copy_who_name(nfs4_ace* to, const nfs4_ace* from);
// Makes ace's principal the name kept as written (whotype NFS4_WHO_NAMED,
// who_id -1): 0, or -1 with ENOMEM and ace unchanged.
int acl_nfs4_keep_who_name(nfs4_ace* ace, std::string_view name);

// A new detached entry holding every field of ace as it stands (no
// inheritance check: the caller decides what its ACL may hold), or NULL
// with ENOMEM.
nfs4_ace* acl_nfs4_clone_ace(const nfs4_ace* ace);
// A new ACL marked is_directory with acl's flags and clones of its entries,
// or NULL with ENOMEM (EINVAL for no acl).
nfs4_acl* acl_nfs4_clone(const nfs4_acl* acl, int is_directory);

struct AclDeleter {
  void operator()(nfs4_acl* acl) const { nfs4_free_acl(acl); }
};
struct AceDeleter {
  void operator()(nfs4_ace* ace) const { nfs4_free_ace(ace); }
};
using AclPtr = std::unique_ptr<nfs4_acl, AclDeleter>;
using AcePtr = std::unique_ptr<nfs4_ace, AceDeleter>;

// Read-only iteration over an ACL's entries in list order:
//   for (const nfs4_ace& ace : aces(acl)) ...
// The loop must not remove or replace the entry it stands on.
class AceRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = nfs4_ace;
    using difference_type = std::ptrdiff_t;
    using pointer = const nfs4_ace*;
    using reference = const nfs4_ace&;
    explicit iterator(const nfs4_ace* ace = nullptr) : ace_(ace) {}
    reference operator*() const { return *ace_; }
    pointer operator->() const { return ace_; }
    iterator& operator++() {
      ace_ = ace_->next;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const = default;

   private:
    const nfs4_ace* ace_;
  };
  explicit AceRange(const nfs4_acl* acl) : first_(acl ? acl->first : nullptr) {}
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(); }

 private:
  const nfs4_ace* first_;
};
inline AceRange aces(const nfs4_acl* acl) { return AceRange(acl); }
