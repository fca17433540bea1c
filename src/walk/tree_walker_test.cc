// The walker against a file system made up in memory: which objects it
// visits and in what order, the links it passes over or follows, what it
// does when a directory is swapped while it walks, a listing that fails
// part-way, and how many descriptors it holds.
#include "walk/tree_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "walk/walk_type.h"

namespace {

enum class Kind { file, dir, link, fifo };

struct Node {
  std::string name;
  Kind kind = Kind::file;
  ino_t ino = 0;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
  std::string target;         // of a link: an absolute path
  bool readable = true;       // a directory that can be listed
  bool searchable = true;     // a directory whose entries can be looked up
  bool type_known = true;     // the listing gives the entry's type
  int list_fails_after = -1;  // entries listed before the listing fails with EIO

  std::string path() const {
    if (parent == nullptr) return "";
    return parent->path() + "/" + name;
  }
  Node* child(const std::string& child_name) const {
    for (const auto& c : children) {
      if (c->name == child_name) return c.get();
    }
    return nullptr;
  }
};

// The fake: a tree under one root, descriptors as numbers that name nodes,
// and a hook that may change the tree just after a call (its name and the
// entry's name) has been answered.
class FakeFs final : public WalkFs {
 public:
  FakeFs() : root_(made("", Kind::dir)) {}

  Node* add(const std::string& path, Kind kind, const std::string& target = "") {
    const size_t slash = path.rfind('/');
    Node* parent = find(path.substr(0, slash));
    EXPECT_NE(parent, nullptr) << path;
    std::unique_ptr<Node> node = made(path.substr(slash + 1), kind);
    node->parent = parent;
    node->target = target;
    Node* added = node.get();
    parent->children.push_back(std::move(node));
    return added;
  }
  // Takes the node at path out of its directory and gives it the new name
  // in the new directory (same inode), as rename(2) does.
  void move(const std::string& from, const std::string& to) {
    Node* node = find(from);
    Node* old_parent = node->parent;
    std::unique_ptr<Node> owned;
    for (auto it = old_parent->children.begin(); it != old_parent->children.end(); ++it) {
      if (it->get() == node) {
        owned = std::move(*it);
        old_parent->children.erase(it);
        break;
      }
    }
    const size_t slash = to.rfind('/');
    owned->name = to.substr(slash + 1);
    owned->parent = find(to.substr(0, slash));
    owned->parent->children.push_back(std::move(owned));
  }
  Node* find(const std::string& path) const { return resolve(path, false); }

  // Runs after the call named what on the entry named name has answered.
  std::function<void(const std::string& what, const std::string& name)> after;

  int open_at(int dirfd, const char* name, int flags) override {
    int error = 0;
    Node* node = lookup(dirfd, name, (flags & O_NOFOLLOW) == 0, &error);
    int fd = -1;
    if (node == nullptr) {
      errno = error;
    } else if (node->kind == Kind::link && (flags & O_PATH) == 0) {
      errno = ELOOP;
    } else if ((flags & O_DIRECTORY) != 0 && node->kind != Kind::dir) {
      errno = ENOTDIR;
    } else if ((flags & O_PATH) == 0 && node->kind == Kind::dir && !node->readable) {
      errno = EACCES;
    } else {
      if ((flags & O_PATH) == 0 && node->kind != Kind::dir) opened_for_reading.push_back(node->path());
      fd = next_fd_++;
      open_[fd] = node;
      max_open = std::max(max_open, open_.size());
    }
    if (after) after("open", name);
    return fd;
  }

  int stat_at(int dirfd, const char* name, struct stat* st, int flags) override {
    int error = 0;
    Node* node = lookup(dirfd, name, (flags & AT_SYMLINK_NOFOLLOW) == 0, &error);
    if (node != nullptr) fill(*node, st);
    if (after) after("stat", name);
    errno = error;
    return node != nullptr ? 0 : -1;
  }

  int stat_fd(int fd, struct stat* st) override {
    fill(*open_.at(fd), st);
    return 0;
  }

  int list(int dirfd, std::vector<WalkEntry>* entries) override {
    const Node* dir = open_.at(dirfd);
    int listed = 0;
    for (const auto& c : dir->children) {
      if (listed++ == dir->list_fails_after) {
        errno = EIO;
        return -1;
      }
      entries->push_back({c->name, c->type_known ? type_of(c->kind) : static_cast<unsigned char>(DT_UNKNOWN)});
    }
    if (dir->list_fails_after >= listed) {
      errno = EIO;
      return -1;
    }
    return 0;
  }

  int open_held_directory(int held) override {
    const Node* node = open_.at(held);
    int fd = -1;
    if (!proc_available) {
      errno = ACL_OBJECT_UNREACHABLE;
    } else if (node->kind != Kind::dir) {
      errno = node->kind == Kind::link ? ELOOP : ENOTDIR;
    } else if (!node->readable) {
      errno = EACCES;
    } else {
      fd = next_fd_++;
      open_[fd] = open_.at(held);
      max_open = std::max(max_open, open_.size());
    }
    return fd;
  }

  int real_path(const char* path, std::string* resolved) override {
    ++real_paths;
    const Node* node = resolve(path, true);
    if (node == nullptr) {
      errno = ENOENT;
      return -1;
    }
    *resolved = node->path();
    return 0;
  }

  void close_fd(int fd) override { EXPECT_EQ(open_.erase(fd), 1u) << fd; }

  // The node that a descriptor of a visit holds.
  const Node* held(int fd) const { return open_.at(fd); }
  size_t open_count() const { return open_.size(); }

  size_t max_open = 0;
  int real_paths = 0;
  bool proc_available = true;  // else held directories are opened again by name
  std::vector<std::string> opened_for_reading;  // objects other than directories

 private:
  std::unique_ptr<Node> made(const std::string& name, Kind kind) {
    auto node = std::make_unique<Node>();
    node->name = name;
    node->kind = kind;
    node->ino = next_ino_++;
    return node;
  }
  static unsigned char type_of(Kind kind) {
    switch (kind) {
      case Kind::file: return DT_REG;
      case Kind::dir: return DT_DIR;
      case Kind::link: return DT_LNK;
      case Kind::fifo: return DT_FIFO;
    }
    return DT_UNKNOWN;
  }
  static void fill(const Node& node, struct stat* st) {
    *st = {};
    st->st_dev = 1;
    st->st_ino = node.ino;
    st->st_mode = DTTOIF(type_of(node.kind));
  }

  Node* lookup(int dirfd, const char* name, bool follow, int* error) const {
    if (dirfd == AT_FDCWD) {
      Node* node = resolve(name, follow);
      if (node == nullptr) *error = ENOENT;
      return node;
    }
    const Node* dir = open_.at(dirfd);
    if (!dir->searchable) {
      *error = EACCES;
      return nullptr;
    }
    Node* node = dir->child(name);
    if (node != nullptr && follow && node->kind == Kind::link) node = resolve(node->target, true);
    if (node == nullptr) *error = ENOENT;
    return node;
  }

  Node* resolve(const std::string& path, bool follow_last) const {
    Node* node = root_.get();
    size_t start = 1;
    while (node != nullptr && start <= path.size()) {
      const size_t end = std::min(path.find('/', start), path.size());
      const std::string part = path.substr(start, end - start);
      start = end + 1;
      if (part.empty()) continue;
      node = node->child(part);
      const bool last = start > path.size();
      if (node != nullptr && node->kind == Kind::link && (!last || follow_last)) node = resolve(node->target, true);
    }
    return node;
  }

  ino_t next_ino_ = 1;  // before root_, which takes the first
  std::unique_ptr<Node> root_;
  int next_fd_ = 3;
  std::map<int, Node*> open_;
};

// Writes down every visit ("/t/a file", with the object it holds when that
// is elsewhere) and every failure, and answers as told.
class Recorder final : public WalkVisitor {
 public:
  explicit Recorder(const FakeFs& fs) : fs_(fs) {}

  int visit(const WalkObject& object) override {
    std::string line = object.shown + (S_ISDIR(object.type) ? " dir" : " file");
    const std::string held = fs_.held(object.object.fd)->path();
    if (held != object.shown) line += " holding " + held;
    if (object.built != object.shown) line += " built " + object.built;
    events.push_back(line);
    const auto told = results_for.find(object.shown);
    return told != results_for.end() ? told->second : visit_result;
  }

  int fail(const WalkFailure& failure) override {
    static const std::map<WalkTrouble, const char*> names = {
        {WalkTrouble::cannot_stat, "cannot_stat"},       {WalkTrouble::changed, "changed"},
        {WalkTrouble::unreadable, "unreadable"},         {WalkTrouble::listing_failed, "listing_failed"},
        {WalkTrouble::cannot_resolve, "cannot_resolve"}, {WalkTrouble::walk_failed, "walk_failed"},
    };
    std::string line = std::string(names.at(failure.trouble)) + " " + failure.built + " " +
                       std::strerror(failure.error);
    if (failure.visit_result == WALK_FAILED_GO_ON) line += " after a failed visit";
    if (failure.visit_result == WALK_SKIP_CONTENTS) line += " after a visit that skipped its contents";
    events.push_back(line);
    return fail_result;
  }

  std::vector<std::string> events;
  int visit_result = 0;
  std::map<std::string, int> results_for;  // by shown path, instead of visit_result
  int fail_result = 1;

 private:
  const FakeFs& fs_;
};

// /t holds a file, a FIFO, a directory with a file, a link to the file and
// a link to nothing; /outside is beside it.
class TreeWalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_.add("/t", Kind::dir);
    fs_.add("/t/a", Kind::file);
    fs_.add("/t/s", Kind::dir);
    fs_.add("/t/s/b", Kind::file);
    fs_.add("/t/l", Kind::link, "/t/a");
    fs_.add("/t/n", Kind::link, "/t/none");
    fs_.add("/t/p", Kind::fifo);
    fs_.add("/outside", Kind::dir);
    fs_.add("/outside/secret", Kind::file);
  }

  int walk(int walk_type = WALK_DEFAULT, const std::string& top = "/t") {
    const int result = walk_tree(fs_, WalkStart{top, top, walk_type}, recorder_);
    EXPECT_EQ(fs_.open_count(), 0u) << "every descriptor is closed after the walk";
    return result;
  }

  FakeFs fs_;
  Recorder recorder_{fs_};
};

using Events = std::vector<std::string>;

TEST_F(TreeWalkerTest, VisitsEachDirectoryBeforeItsContentsAndPassesOverLinks) {
  for (const int walk_type : {WALK_DEFAULT, WALK_PHYSICAL}) {
    recorder_.events.clear();
    EXPECT_EQ(walk(walk_type), 0);
    EXPECT_EQ(recorder_.events, (Events{"/t dir", "/t/a file", "/t/s dir", "/t/s/b file", "/t/p file"}));
  }
  // The FIFO, like every object but a directory, is only held, never opened.
  EXPECT_EQ(fs_.opened_for_reading, Events{});
}

TEST_F(TreeWalkerTest, PhysicalWalkPassesOverALinkAtTheTop) {
  fs_.add("/top", Kind::link, "/t");
  EXPECT_EQ(walk(WALK_PHYSICAL, "/top"), 0);
  EXPECT_EQ(recorder_.events, Events{});
}

TEST_F(TreeWalkerTest, LogicalWalkFollowsLinksOnceEachAndEntersNoDirectoryTwice) {
  fs_.add("/t/s/up", Kind::link, "/t");       // a loop
  fs_.add("/t/sl", Kind::link, "/t/s");       // a second way into s
  fs_.add("/t/out", Kind::link, "/outside");  // followed on purpose under -L
  EXPECT_EQ(walk(WALK_LOGICAL), 0);
  EXPECT_EQ(recorder_.events,
            (Events{"/t dir", "/t/a file", "/t/s dir", "/t/s/b file", "/t/a file built /t/l", "/t/p file",
                    "/outside dir built /t/out", "/outside/secret file built /t/out/secret"}));
  // One realpath per link that leads somewhere: l, up, sl, out.
  EXPECT_EQ(fs_.real_paths, 4);
}

// The directory s is swapped, at different moments of the walk, for a link
// to /outside or for /outside itself; nothing outside is ever visited.
TEST_F(TreeWalkerTest, SwappedDirectoryIsNeverLeftForWhatStandsInItsPlace) {
  enum class Swap { for_link, for_directory };
  struct Case {
    const char* moment;
    const char* call;  // the call on the entry after which the swap is made
    const char* name;
    Swap swap;
    bool proc;
    Events events;
  } cases[] = {
      // Before it is looked up: a link, passed over like any other.
      {"when its sibling is looked up", "open", "a", Swap::for_link, true, {"/t dir", "/t/a file", "/t/p file"}},
      // Once looked up, the walk goes on inside the directory it holds,
      // wherever that is now.
      {"when it is looked up",
       "open",
       "s",
       Swap::for_link,
       true,
       {"/t dir", "/t/a file", "/t/s dir holding /t/moved", "/t/s/b file holding /t/moved/b", "/t/p file"}},
      {"when it is looked up, for a directory",
       "open",
       "s",
       Swap::for_directory,
       true,
       {"/t dir", "/t/a file", "/t/s dir holding /t/moved", "/t/s/b file holding /t/moved/b", "/t/p file"}},
      {"when an object below it is looked up",
       "open",
       "b",
       Swap::for_link,
       true,
       {"/t dir", "/t/a file", "/t/s dir", "/t/s/b file holding /t/moved/b", "/t/p file"}},
      // Without /proc the directory is opened by its name once more, and
      // what opens then is checked against what was looked up.
      {"when it is looked up, without /proc",
       "open",
       "s",
       Swap::for_link,
       false,
       {"/t dir", "/t/a file", "changed /t/s No such file or directory", "/t/p file"}},
      {"when it is looked up, for a directory, without /proc",
       "open",
       "s",
       Swap::for_directory,
       false,
       {"/t dir", "/t/a file", "changed /t/s No such file or directory", "/t/p file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    FakeFs fs;
    fs.add("/t", Kind::dir);
    fs.add("/t/a", Kind::file);
    fs.add("/t/s", Kind::dir);
    fs.add("/t/s/b", Kind::file);
    fs.add("/t/p", Kind::fifo);
    fs.add("/outside", Kind::dir);
    fs.add("/outside/b", Kind::file);
    fs.proc_available = c.proc;
    bool swapped = false;
    fs.after = [&](const std::string& what, const std::string& name) {
      if (swapped || what != c.call || name != c.name) return;
      swapped = true;
      fs.move("/t/s", "/t/moved");
      if (c.swap == Swap::for_link) {
        fs.add("/t/s", Kind::link, "/outside");
      } else {
        fs.move("/outside", "/t/s");
      }
    };
    Recorder recorder(fs);
    recorder.fail_result = 0;
    EXPECT_EQ(walk_tree(fs, WalkStart{"/t", "/t", WALK_DEFAULT}, recorder), 0);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(recorder.events, c.events);
  }
}

TEST_F(TreeWalkerTest, ListingThatFailsPartWayVisitsWhatWasListedAndThenFails) {
  fs_.find("/t")->list_fails_after = 2;
  EXPECT_EQ(walk(), 1);
  EXPECT_EQ(recorder_.events,
            (Events{"/t dir", "/t/a file", "/t/s dir", "/t/s/b file", "listing_failed /t Input/output error"}));

  // A visitor that goes on gets the rest of the walk too.
  fs_.find("/t")->list_fails_after = -1;
  fs_.find("/t/s")->list_fails_after = 0;
  recorder_.events.clear();
  recorder_.fail_result = 0;
  EXPECT_EQ(walk(), 0);
  EXPECT_EQ(recorder_.events, (Events{"/t dir", "/t/a file", "/t/s dir", "listing_failed /t/s Input/output error",
                                      "/t/p file"}));
}

TEST_F(TreeWalkerTest, UnreadableDirectoryIsVisitedByItsHeldDescriptorAndThenFails) {
  fs_.find("/t/s")->readable = false;
  recorder_.visit_result = 0;
  EXPECT_EQ(walk(), 1);
  EXPECT_EQ(recorder_.events, (Events{"/t dir", "/t/a file", "/t/s dir", "unreadable /t/s Permission denied"}));
}

// A visitor that reports a failure and goes on: past the object, into a
// directory's contents or past them as it says; a directory that then cannot
// be listed hands its visit's result to the failure.
TEST_F(TreeWalkerTest, FailedVisitsThatGoOnEnterOrPassOverTheDirectorysContents) {
  recorder_.results_for = {{"/t/a", WALK_FAILED_GO_ON}, {"/t/s", WALK_SKIP_CONTENTS}};
  EXPECT_EQ(walk(), 0);
  EXPECT_EQ(recorder_.events, (Events{"/t dir", "/t/a file", "/t/s dir", "/t/p file"}));

  recorder_.events.clear();
  recorder_.results_for = {{"/t/s", WALK_FAILED_GO_ON}};
  EXPECT_EQ(walk(), 0);
  EXPECT_EQ(recorder_.events, (Events{"/t dir", "/t/a file", "/t/s dir", "/t/s/b file", "/t/p file"}));

  // At the top the walk is over at once, and still ends 0.
  recorder_.events.clear();
  recorder_.results_for = {{"/t", WALK_SKIP_CONTENTS}};
  EXPECT_EQ(walk(), 0);
  EXPECT_EQ(recorder_.events, Events{"/t dir"});

  fs_.find("/t/s")->readable = false;
  recorder_.fail_result = 0;
  for (const int result : {WALK_FAILED_GO_ON, WALK_SKIP_CONTENTS}) {
    recorder_.events.clear();
    recorder_.results_for = {{"/t/s", result}};
    EXPECT_EQ(walk(), 0);
    EXPECT_EQ(recorder_.events,
              (Events{"/t dir", "/t/a file", "/t/s dir",
                      std::string("unreadable /t/s Permission denied after a ") +
                          (result == WALK_FAILED_GO_ON ? "failed visit" : "visit that skipped its contents"),
                      "/t/p file"}));
  }
}

TEST_F(TreeWalkerTest, EntriesThatCannotBeLookedUpFailWithTheirBuiltPath) {
  fs_.find("/t/s")->searchable = false;
  fs_.find("/t/s/b")->type_known = false;
  recorder_.fail_result = 0;
  EXPECT_EQ(walk(WALK_DEFAULT), 0);
  EXPECT_EQ(recorder_.events,
            (Events{"/t dir", "/t/a file", "/t/s dir", "cannot_stat /t/s/b Permission denied", "/t/p file"}));
}

TEST_F(TreeWalkerTest, EntriesOfUnknownTypeAreStatedAndWalkedAsTheyAre) {
  for (const char* path : {"/t/a", "/t/s", "/t/l", "/t/p"}) fs_.find(path)->type_known = false;
  EXPECT_EQ(walk(), 0);
  EXPECT_EQ(recorder_.events, (Events{"/t dir", "/t/a file", "/t/s dir", "/t/s/b file", "/t/p file"}));
}

TEST_F(TreeWalkerTest, ShownPathIsTheGivenPrefixAndThePathAsTypedIsKeptBeside) {
  EXPECT_EQ(walk_tree(fs_, WalkStart{"/t/s", "/shown/s", WALK_DEFAULT}, recorder_), 0);
  EXPECT_EQ(recorder_.events, (Events{"/shown/s dir holding /t/s built /t/s", "/shown/s/b file holding /t/s/b built /t/s/b"}));
}

TEST_F(TreeWalkerTest, DescriptorsHeldAreOnePerLevelAndPathsBeyondPathMaxAreNotShown) {
  std::string path = "/t/s";
  const std::string name(100, 'x');
  for (int level = 0; level < 45; ++level) {
    path += "/" + name;
    fs_.add(path, Kind::dir);
  }
  EXPECT_EQ(walk(), 1);
  // The top, 46 directories below it, and one object being visited.
  EXPECT_LE(fs_.max_open, 48u);
  ASSERT_FALSE(recorder_.events.empty());
  const std::string& last = recorder_.events.back();
  EXPECT_TRUE(last.starts_with("cannot_resolve /t/s/")) << last;
  EXPECT_TRUE(last.ends_with("File name too long")) << last;
  const std::string& deepest_shown = recorder_.events[recorder_.events.size() - 2];
  EXPECT_LT(deepest_shown.size() - std::string(" dir").size(), static_cast<size_t>(PATH_MAX));
}

}  // namespace

// Leaves each directory's own path as the context of its contents and writes
// down, per visit, the context the object got and whether it had a slot.
class ContextRecorder final : public WalkVisitor {
 public:
  int visit(const WalkObject& object) override {
    const std::string parent = object.parent && *object.parent
                                   ? *static_cast<const std::string*>(object.parent->get())
                                   : std::string("(none)");
    events.push_back(object.shown + " in " + parent + (object.contents ? " with slot" : ""));
    if (object.contents) *object.contents = std::make_shared<const std::string>(object.shown);
    return 0;
  }
  int fail(const WalkFailure&) override { return 0; }
  std::vector<std::string> events;
};

TEST_F(TreeWalkerTest, EachObjectGetsTheContextItsDirectoryLeft) {
  fs_.add("/t/s/deeper", Kind::dir);
  fs_.add("/t/s/deeper/c", Kind::file);
  fs_.add("/t/s/shut", Kind::dir);
  fs_.add("/t/s/shut/hidden", Kind::file);
  fs_.find("/t/s/shut")->readable = false;
  fs_.add("/t/z", Kind::file);  // after the subtree: the context is its directory's again
  ContextRecorder recorder;
  EXPECT_EQ(walk_tree(fs_, WalkStart{"/t", "/t", WALK_PHYSICAL}, recorder), 0);
  EXPECT_EQ(recorder.events, (Events{"/t in (none) with slot", "/t/a in /t", "/t/s in /t with slot",
                                     "/t/s/b in /t/s", "/t/s/deeper in /t/s with slot", "/t/s/deeper/c in /t/s/deeper",
                                     "/t/s/shut in /t/s", "/t/p in /t", "/t/z in /t"}));
  EXPECT_EQ(fs_.open_count(), 0u);
}
