// The planned action on one object: its ACL loaded (or made, for the set
// action), changed, then shown in test mode or stored, through an AclStore
// so that the whole of it runs on a fake as well as on the attribute.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "acl/nfs4_acl.h"
#include "cli/entry_tally.h"
#include "cli/run_plan.h"
#include "cli/settled_files.h"
#include "xattr/acl_store.h"
#include "xattr/object_acl.h"

// What a run counts as it goes, for its closing notes; written from any
// worker. An object is changed when its ACL was stored (in test mode: when
// what is shown differs from the bytes it holds, or was never read), and
// unchanged when the result already was what it holds.
struct RunState {
  SettledFiles settled;
  std::atomic<unsigned long> changed{0};
  std::atomic<unsigned long> unchanged{0};
  std::atomic<unsigned long> failed{0};
  // The errno of the first failed write to standard output, or 0.
  std::atomic<int> output_error{0};
  // Set by the failure that ends the run, so that no worker starts another
  // object before the walk itself has heard of it.
  std::atomic<bool> stopping{false};
  EntryTally substituted;       // --substitute
  EntryTally orphans_removed;   // --remove-orphans
  bool survey_refused = false;  // --remove-orphans stopped before its removals
};

// The closing line of -k ("ravlen: N objects changed, M unchanged, K
// failed"), and the one of an interrupted run.
void report_run_counts(const RunState& state);
void report_interrupted_run(const RunState& state);

class ActionCore {
 public:
  // All three outlive the core; state is written from any worker.
  ActionCore(const RunPlan& plan, AclStore& store, RunState& state) : plan_(plan), store_(store), state_(state) {}

  const RunPlan& plan() const { return plan_; }
  AclStore& store() const { return store_; }
  // Whether a failure has ended the run (see RunState::stopping).
  bool stopping() const { return state_.stopping.load(); }

  // What one object's action adds to the run's closing counts, added only
  // once its result is stored (or, in test mode, shown as storable).
  struct ObjectTallies {
    uint32_t substituted = 0;      // --substitute's entries
    uint32_t orphans_removed = 0;  // --remove-orphans' entries
    bool settled = false;          // entries given took their file form
  };

  // Changes acl as the plan's action says, for an object of the S_IFMT type
  // shown as path; true, or false after the failure's messages (acl may then
  // have been released). The ACL is acl's kind of object's; what it adds to
  // the closing counts goes to *tallies.
  bool carry_out(AclPtr& acl, const char* path, mode_t type, ObjectTallies* tallies) const;

  // The whole of one object: 0; 1 after a reported failure (also when test
  // mode cannot print the result); -1 after "ravlen: PATH: REASON" when the
  // store failed or was refused. The object's closing counts are added when
  // its result is stored, or shown as storable in test mode.
  int act_on(const char* path, AclObject object, mode_t type) const;

  // In test mode the header line and acl on standard output (0, or 1 when
  // it cannot be printed, errno kept in the state), and what a real run
  // would refuse said ("PATH: would not be stored: REASON") and counted as
  // a failure, still 0; otherwise the store, skipped when acl encodes to the
  // bytes held (when given): 0, or -1 after "ravlen: PATH: REASON" (a
  // refusal, or the write's errno). A stored or unchanged object is counted
  // as changed or unchanged.
  int show_or_store(const char* path, AclObject object, const nfs4_acl* acl,
                    const std::vector<uint8_t>* held = nullptr) const;

  // A write to standard output failed with error: the first one is kept
  // for the run's end; -k goes on no more.
  void note_output_failure(int error) const;

  // The errno of the first failed write to standard output, or 0.
  int output_error() const { return state_.output_error; }

  // An object kept as it stands, for the counts.
  void count_unchanged() const { ++state_.unchanged; }

  // What a walk or the path list does with an object's result: a failure is
  // counted (unless counted already); under -k the run goes on (0) unless
  // standard output failed, otherwise the result stops it.
  int settle(int result, bool counted_already = false) const;

  // The failures this thread has counted so far, for a progress meter that
  // tells an object's failure from another worker's.
  static uint64_t failures_counted_on_this_thread();

 private:
  bool add_entries(nfs4_acl* acl) const;
  bool remove_entries(nfs4_acl* acl, ObjectTallies* tallies) const;
  bool modify_entries(nfs4_acl* acl, ObjectTallies* tallies) const;
  bool set_entries(nfs4_acl* acl) const;
  bool apply_json(AclPtr& acl) const;
  bool remove_orphans(nfs4_acl* acl, const char* path, ObjectTallies* tallies) const;
  void count_failure() const;
  void add_tallies(const ObjectTallies& tallies) const;
  // Whether the plan's entries, in the form they take on acl's kind of
  // object, stand at position already.
  bool stand_already(const nfs4_acl* acl, uint32_t position) const;
  int keep_unchanged_file(const char* path, AclObject object) const;
  AclPtr load_for_action(const char* path, AclObject object, int is_directory, std::vector<uint8_t>* held) const;
  int show_result(const char* path, const nfs4_acl* acl) const;

  const RunPlan& plan_;
  AclStore& store_;
  RunState& state_;
};
