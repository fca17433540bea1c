// The planned action on one object: its ACL loaded (or made, for the set
// action), changed, then shown in test mode or stored, through an AclStore
// so that the whole of it runs on a fake as well as on the attribute.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "acl/nfs4_acl.h"
#include "cli/run_plan.h"
#include "cli/settled_files.h"
#include "xattr/acl_store.h"
#include "xattr/object_acl.h"

// What a run counts as it goes, for its closing notes.
struct RunState {
  SettledFiles settled;
};

class ActionCore {
 public:
  // All three outlive the core; state is written from any worker.
  ActionCore(const RunPlan& plan, AclStore& store, RunState& state) : plan_(plan), store_(store), state_(state) {}

  const RunPlan& plan() const { return plan_; }
  AclStore& store() const { return store_; }

  // Changes acl as the plan's action says, for an object of the S_IFMT type
  // shown as path; true, or false after the failure's messages (acl may then
  // have been released). The ACL is acl's kind of object's.
  bool carry_out(AclPtr& acl, const char* path, mode_t type) const;

  // The whole of one object: 0; 1 after a reported failure (also when test
  // mode cannot print the result); -1 when the store failed, with no message
  // but for an object unreachable without /proc.
  int act_on(const char* path, AclObject object, mode_t type) const;

  // In test mode the header line and acl on standard output (0, or 1 when
  // it cannot be printed); otherwise the store, skipped when acl encodes to
  // the bytes held (when given): 0, 1 after a message when the store's
  // attribute cannot hold acl, or -1 with errno.
  int show_or_store(const char* path, AclObject object, const nfs4_acl* acl,
                    const std::vector<uint8_t>* held = nullptr) const;

 private:
  bool add_entries(nfs4_acl* acl) const;
  bool remove_entries(nfs4_acl* acl) const;
  bool modify_entries(nfs4_acl* acl) const;
  bool set_entries(nfs4_acl* acl) const;
  bool apply_json(AclPtr& acl) const;
  // Whether the plan's entries, in the form they take on acl's kind of
  // object, stand at position already.
  bool stand_already(const nfs4_acl* acl, uint32_t position) const;
  int keep_unchanged_file(const char* path, AclObject object) const;

  const RunPlan& plan_;
  AclStore& store_;
  RunState& state_;
};
