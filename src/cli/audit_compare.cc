#include "cli/audit_compare.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "dump/restore_reach.h"
#include "common/escape.h"
#include "common/messages.h"
#include "json/json_owners.h"
#include "text/aclflags_text.h"

namespace {

constexpr char kDifference[] = "difference";

// The note's line in text; its "difference" value in JSON.
ReportNote difference_note(const char* line, const char* value) { return {line, kDifference, value}; }

// "LABEL flags: WORDS", for an ACL whose flags are not the other's.
bool flags_note(const char* label, const char* member, uint32_t flags, ReportNote* note) {
  std::string words;
  if (!aclflags_to_text(flags & ACL4_FLAGS_MASK, &words)) return false;
  *note = {std::string(label) + " flags: " + words, member, words};
  return true;
}

class CompareAudit final : public ObjectAudit {
 public:
  CompareAudit(std::vector<DumpObject> dump, const std::string& cwd, bool json, int format_options)
      : dump_(std::move(dump)), cwd_(cwd), json_(json), format_options_(format_options) {
    for (size_t i = 0; i < dump_.size(); ++i) {
      const std::string key = absolute_path_from(cwd_, dump_[i].path);
      const auto [place, added] = index_.try_emplace(key, keys_.size());
      if (added) {
        keys_.push_back(key);
        dumped_.emplace_back();
      }
      places_.push_back(place->second);
      dumped_[place->second].push_back(i);
    }
    seen_.reset(new std::atomic<bool>[keys_.size()]);
    for (size_t k = 0; k < keys_.size(); ++k) seen_[k] = false;
    reported_.assign(keys_.size(), false);
  }

  // The canonical top is not used: the walk shows each object as the
  // operand as typed plus the names walked, which is what a dump made with
  // that operand holds, so both are keyed lexically from the current
  // directory.
  void begin_tree(const char* operand, const char* /*canonical*/) override {
    top_ = absolute_path_from(cwd_, operand);
  }

  bool audit(const AuditedObject& object, const AclRead& read, std::string* report) override {
    const auto found = index_.find(absolute_path_from(cwd_, object.path));
    if (found == index_.end()) {
      mark_difference();
      return render({object.path, {difference_note("missing from the dump", "missing from the dump")}, {}}, report);
    }
    seen_[found->second] = true;
    // A path the dump names more than once (overlapping operands) differs
    // when any of its ACLs does, as each would be compared by a restore.
    const nfs4_acl* current = read.acl.get();
    const nfs4_acl* dumped = nullptr;
    for (const size_t i : dumped_[found->second]) {
      if (!acl_nfs4_acl_same(current, dump_[i].acl.get())) {
        dumped = dump_[i].acl.get();
        break;
      }
    }
    if (dumped == nullptr) return true;
    mark_difference();
    AuditReport differing{object.path, {difference_note("ACL differs from the dump", "ACL")},
                          {{"current", "current", all_entries(current)}, {"dump", "dump", all_entries(dumped)}}};
    if ((current->acl_flags & ACL4_FLAGS_MASK) != (dumped->acl_flags & ACL4_FLAGS_MASK)) {
      ReportNote now;
      ReportNote then;
      if (!flags_note("current", "current_flags", current->acl_flags, &now) ||
          !flags_note("dump", "dump_flags", dumped->acl_flags, &then)) {
        warn_msg("%s: report cannot be written: %s", escape_control_characters(object.path).c_str(),
                 std::strerror(errno));
        return false;
      }
      differing.notes.push_back(std::move(now));
      differing.notes.push_back(std::move(then));
    }
    return render(differing, report);
  }

  // A tree walked to its end: the dump's objects under it that no walk
  // meets are missing. They are told once the last tree is walked, since a
  // later operand may reach what this walk did not enter (a symbolic link
  // to a directory named as an operand of its own).
  bool end_tree(std::string* /*report*/) override {
    walked_tops_.push_back(top_);
    return true;
  }

  // Each object of the dump missing from the trees walked, once, in dump
  // order, however many trees or copies of it there are.
  bool end_run(std::string* report) override {
    bool rendered = true;
    for (size_t i = 0; i < dump_.size(); ++i) {
      const size_t key = places_[i];
      if (seen_[key] || reported_[key] || !under_a_walked_top(keys_[key])) continue;
      reported_[key] = true;
      mark_difference();
      std::string missing;
      rendered = render({dump_[i].path, {difference_note("missing from the tree", "missing from the tree")}, {}}, &missing) && rendered;
      *report += missing;
    }
    return rendered;
  }

 private:
  bool under_a_walked_top(const std::string& key) const {
    for (const std::string& top : walked_tops_) {
      if (path_is_under(key, top)) return true;
    }
    return false;
  }

  bool render(const AuditReport& report, std::string* out) const {
    return render_audit_report(report, json_, format_options_, out);
  }

  const std::vector<DumpObject> dump_;
  const std::string cwd_;
  std::vector<std::string> keys_;                            // each path the dump names, once
  std::unordered_map<std::string, size_t> index_;            // key -> its place in keys_
  std::vector<std::vector<size_t>> dumped_;                  // place -> the dump's objects with that key
  std::vector<size_t> places_;                               // dump object -> its key's place
  std::unique_ptr<std::atomic<bool>[]> seen_;                // by place: met by a walk (workers set it)
  std::vector<bool> reported_;                               // by place: told missing (end_run only)
  std::string top_;
  std::vector<std::string> walked_tops_;                     // the trees walked to their end
  const bool json_;
  const int format_options_;
};

}  // namespace

std::string absolute_path_from(const std::string& directory, const std::string& path) {
  std::string absolute;
  const auto append = [&](std::string_view from) {
    for (const std::string_view component : components_of(from)) {
      absolute += '/';
      absolute += component;
    }
  };
  if (path.empty() || path[0] != '/') append(directory);
  append(path);
  return absolute.empty() ? "/" : absolute;
}

bool path_is_under(const std::string& path, const std::string& top) {
  if (top == "/") return true;
  return path.compare(0, top.size(), top) == 0 && (path.size() == top.size() || path[top.size()] == '/');
}

std::unique_ptr<ObjectAudit> make_compare_audit(std::vector<DumpObject> dump, const std::string& cwd, bool json,
                                                int format_options) {
  return std::make_unique<CompareAudit>(std::move(dump), cwd, json, format_options);
}

std::unique_ptr<ObjectAudit> load_compare_audit(const char* name, bool json, int format_options) {
  const bool from_stdin = std::string_view(name) == "-";
  const std::string shown = from_stdin ? "(stdin)" : escape_control_characters(name);
  const CStringPtr cwd(getcwd(nullptr, 0));
  if (!cwd) {
    warn_errno_msg("the current directory cannot be found");
    return nullptr;
  }
  const std::unique_ptr<FILE, int (*)(FILE*)> stream(from_stdin ? stdin : std::fopen(name, "r"),
                                                     from_stdin ? [](FILE*) { return 0; } : std::fclose);
  if (!stream) {
    warn_errno_msg("%s: the dump cannot be opened", shown.c_str());
    return nullptr;
  }
  // read_dump has named every problem it refused. An ACL no object can
  // store (no entry, too many) is what the dump holds all the same, and an
  // object that still has it has not changed: it is compared like any other.
  Dump dump = read_dump(stream.get(), shown.c_str(), false);
  if (!dump.problems.empty()) return nullptr;
  std::vector<DumpObject> objects = std::move(dump.objects);
  for (DumpObject& object : dump.unstorable) objects.push_back(std::move(object));
  std::stable_sort(objects.begin(), objects.end(),
                   [](const DumpObject& a, const DumpObject& b) { return a.line < b.line; });
  return make_compare_audit(std::move(objects), cwd.get(), json, format_options);
}
