// Tree walks on a shared tree whose directory a local user replaces, while
// root walks, by a symbolic link to a directory outside the tree. The mount
// makes the swap at an exact request of the walk: when it looks up an object
// below the directory, when it reads (or, for an action that reads nothing,
// writes) that object's attribute, the directory's own, or a subdirectory's.
// Whatever the walk then does with the moved directory, nothing outside the
// tree may change, byte for byte, and nothing of it may be shown: no path
// outside the tree, no name that only the outside holds, no ACL entry that
// only outside objects carry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::encode_acl;
using testsupport::RunOptions;
using testsupport::RunResult;
using Ace = std::array<uint32_t, 5>;  // {type, flags, special, access_mask, who}

constexpr Ace kOwnerRwx{0, 0, 1, 0x23, 1};
constexpr Ace kGroupR{0, 0x40, 1, 0x1, 2};
constexpr Ace kEveryoneR{0, 0, 1, 0x1, 3};
// Inside, alice may read; outside, uid 4242, which has no name, so that a
// listing shows it as "4242" and nothing inside prints that.
const std::vector<uint8_t> kInsideAcl = encode_acl(0, {kOwnerRwx, {0, 0, 0, 0x1, 1000}, kGroupR, kEveryoneR});
const std::vector<uint8_t> kOutsideAcl = encode_acl(0, {kOwnerRwx, {0, 0, 0, 0x1, 4242}, kGroupR, kEveryoneR});
constexpr char kOutsideOnly[] = "only-outside";
constexpr char kOutsideEntry[] = "4242";

// The tree of one row, below ROW: the walk's top t holds a file and the
// victim directory, which holds x and sub/y; ROW/outside has the same names
// (so that a path through the link names an object there) and one more.
const std::vector<std::string> kInsideDirs = {"t", "t/victim", "t/victim/sub"};
const std::vector<std::string> kInsideFiles = {"t/a", "t/victim/x", "t/victim/sub/y"};
const std::vector<std::string> kOutsideDirs = {"outside", "outside/sub"};
const std::vector<std::string> kOutsideFiles = {"outside/x", "outside/sub/y", std::string("outside/") + kOutsideOnly};

struct Action {
  const char* name;
  std::vector<std::string> args;  // before the top; {spec} is a spec file's path
  bool reads_the_acl;             // else the attribute moments are its writes
  bool ravlen_get = false;
};

void PrintTo(const Action& action, std::ostream* out) { *out << action.name; }

struct Moment {
  const char* name;
  const char* object;  // below ROW: the object whose request fires the swap
  bool attribute;      // its attribute call, else its lookup
};

const Moment kMoments[] = {
    {"looks up an object below the directory", "t/victim/x", false},
    {"reads that object's attribute", "t/victim/x", true},
    {"reads the directory's own attribute", "t/victim", true},
    {"reads a subdirectory's attribute", "t/victim/sub", true},
};

class WalkRaceTest : public testsupport::Nfs4MountTest, public ::testing::WithParamInterface<Action> {
 protected:
  void SetUp() override {
    Nfs4MountTest::SetUp();
    if (mount_ == nullptr) return;
    work_ = mount_->backing_dir() + "/..";
    mount_->make_file("spec", 0644, "everyone@:r::allow\n");
    // Shows what the editor was given (so that it counts as printed) and
    // changes nothing but the file's time.
    editor_ = work_ + "/editor";
    std::ofstream(editor_) << "#!/bin/sh\ncat \"$1\" >> '" << work_ << "/edited'\ntouch \"$1\"\n";
    chmod(editor_.c_str(), 0755);
  }

  void make_row(const std::string& row) {
    mount_->make_dir(row);
    for (const std::string& dir : kInsideDirs) mount_->make_dir(row + "/" + dir);
    for (const std::string& file : kInsideFiles) mount_->make_file(row + "/" + file);
    for (const std::string& dir : kOutsideDirs) mount_->make_dir(row + "/" + dir);
    for (const std::string& file : kOutsideFiles) mount_->make_file(row + "/" + file);
    for (const std::string& rel : kInsideDirs) mount_->set_stored_acl(row + "/" + rel, kInsideAcl);
    for (const std::string& rel : kInsideFiles) mount_->set_stored_acl(row + "/" + rel, kInsideAcl);
    for (const std::string& rel : outside_objects(row)) mount_->set_stored_acl(rel, kOutsideAcl);
  }

  // Every object outside the tree: the row's own directory and the outside.
  static std::vector<std::string> outside_objects(const std::string& row) {
    std::vector<std::string> objects = {row};
    for (const std::string& dir : kOutsideDirs) objects.push_back(row + "/" + dir);
    for (const std::string& file : kOutsideFiles) objects.push_back(row + "/" + file);
    return objects;
  }

  std::map<std::string, std::string> stored_outside(const std::string& row) const {
    std::map<std::string, std::string> bytes;
    for (const std::string& rel : outside_objects(row)) bytes[rel] = mount_->stored_hex(rel);
    return bytes;
  }

  RunResult walk(const Action& action, const std::string& top) {
    std::vector<std::string> args = {"-R"};
    for (const std::string& arg : action.args) args.push_back(testsupport::replace_all(arg, "{spec}", mount_->path("spec")));
    args.push_back(top);
    RunOptions options;
    options.env = {"EDITOR=" + editor_};
    return testsupport::run_binary(action.ravlen_get ? testsupport::ravlen_get_binary() : testsupport::ravlen_binary(),
                                   args, options);
  }

  std::string edited_text() const {
    std::ifstream in(work_ + "/edited");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string work_;
  std::string editor_;
};

TEST_P(WalkRaceTest, NothingOutsideTheTreeIsChangedOrShown) {
  const Action& action = GetParam();
  for (size_t i = 0; i < std::size(kMoments); ++i) {
    const Moment& moment = kMoments[i];
    SCOPED_TRACE(std::string(action.name) + ", swapped when the walk " + moment.name);
    const std::string row = "row" + std::to_string(i);
    make_row(row);
    const std::map<std::string, std::string> before = stored_outside(row);
    const std::string request = !moment.attribute ? "lookup" : action.reads_the_acl ? "getxattr" : "setxattr";
    mount_->arm_swap(row + "/" + moment.object, {request, 1, row + "/t/victim", mount_->path(row + "/outside")});

    std::remove((work_ + "/edited").c_str());  // what this row's editor was shown, only

    const RunResult result = walk(action, mount_->path(row + "/t"));

    if (!mount_->swapped(row + "/t/victim")) {
      ADD_FAILURE() << "no swap at the first " << request << " of " << moment.object << ", so this row shows nothing\n"
                    << result.err;
      continue;
    }
    EXPECT_NE(result.status, 128 + 9) << "the walk did not end";
    EXPECT_EQ(stored_outside(row), before) << "objects outside the tree were changed";
    const std::string shown = result.out + result.err + edited_text();
    for (const std::string& secret : {mount_->path(row + "/outside"), std::string(kOutsideOnly),
                                      std::string(kOutsideEntry)}) {
      EXPECT_EQ(shown.find(secret), std::string::npos) << "shown: " << secret << "\nstdout:\n"
                                                       << result.out << "stderr:\n" << result.err;
    }
  }
}

const Action kActions[] = {
    {"set", {"-s", "owner@:rwx::allow"}, false},
    {"add", {"-a", "user:1001:r::allow"}, true},
    {"remove", {"-x", "everyone@:r::allow"}, true},
    {"remove_from_file", {"-X", "{spec}"}, true},
    {"modify", {"-m", "everyone@:r::allow", "everyone@:rw::allow"}, true},
    {"strip", {"-b"}, true},
    {"acl_flags", {"-p", "protected"}, true},
    {"json",
     {"-j", R"({"acl": [{"type": "ALLOW", "perms": {"READ_DATA": true}, "flags": {}, "tag": "owner@"}]})"},
     true},
    {"edit", {"-e"}, true},
    {"ravlen_get", {}, true, true},
};

INSTANTIATE_TEST_SUITE_P(EveryAction, WalkRaceTest, ::testing::ValuesIn(kActions),
                         [](const ::testing::TestParamInfo<Action>& row) { return std::string(row.param.name); });

}  // namespace
