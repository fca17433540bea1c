// --progress on the -R walks of both programs: without a terminal a line at
// every interval (RAVLEN_PROGRESS_INTERVAL_MS), with one (a pseudo-terminal
// from script(1)) one line rewritten in place that no message or listing
// ever lands inside; the final count is the objects walked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/nfs4_mount.h"
#include "support/run_program.h"

namespace {

using testsupport::encode_acl;
using testsupport::RunOptions;
using testsupport::RunResult;

constexpr char kClearLine[] = "\r\033[K";

// The tree of make_walk_tree: d, d/a, d/sub and d/sub/b are walked, the two
// links passed over.
constexpr int kObjectsWalked = 4;

enum class Program { add, propagate, get };

struct ProgressCase {
  const char* name;
  Program program;
  bool unreadable_file;  // d/a cannot be read: one error (ravlen-get goes on)
};
void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> walk_command(Program program, const std::string& top) {
  switch (program) {
    case Program::add:
      return {testsupport::ravlen_binary(), "-R", "--progress", "-a", "user:alice:r::allow", top};
    case Program::propagate:
      return {testsupport::ravlen_binary(), "-R", "--progress", "--propagate", top};
    case Program::get:
      return {testsupport::ravlen_get_binary(), "-R", "--progress", top};
  }
  return {};
}

struct Shown {
  long objects;
  long errors;
  bool final;
  bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& s, std::ostream* out) {
  *out << (s.final ? "done " : "") << s.objects << "/" << s.errors;
}

const std::regex kStatus("(done: )?([0-9]+) objects?, (?:[0-9]+ objects/s, )?([0-9]+) errors?");

// The progress lines in text, in order.
std::vector<Shown> progress_shown(const std::string& text) {
  std::vector<Shown> shown;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kStatus); it != std::sregex_iterator(); ++it) {
    shown.push_back({std::stol((*it)[2].str()), std::stol((*it)[3].str()), (*it)[1].matched});
  }
  return shown;
}

class ProgressTest : public testsupport::Nfs4MountTest, public testing::WithParamInterface<ProgressCase> {
 protected:
  std::string make_tree() {
    mount_->make_walk_tree(encode_acl(0, {{0, 0, 1, 0x1f01ff, 1}}));
    if (GetParam().unreadable_file) mount_->inject("d/a", testsupport::XattrOp::Read, EIO);
    return mount_->path("d");
  }

  // One line per object, counted from 1 and without a gap, then the totals:
  // every object walked, the unreadable one as an error. ravlen stops at
  // it, ravlen-get goes on past it.
  void expect_every_object_counted(const std::string& text, int status) const {
    const std::vector<Shown> shown = progress_shown(text);
    ASSERT_GE(shown.size(), 2u) << text;
    const bool failing = GetParam().unreadable_file;
    const long walked = shown.back().objects;
    if (!failing || GetParam().program == Program::get) {
      EXPECT_EQ(walked, kObjectsWalked) << text;
    }
    EXPECT_EQ(shown.back(), (Shown{walked, failing ? 1 : 0, true})) << text;
    for (size_t i = 0; i + 1 < shown.size(); ++i) {
      EXPECT_EQ(shown[i].objects, static_cast<long>(i + 1)) << text;
      EXPECT_FALSE(shown[i].final) << text;
    }
    EXPECT_EQ(shown.size(), static_cast<size_t>(walked) + 1) << text;
    EXPECT_EQ(status, failing ? 1 : 0) << text;
  }
};

TEST_P(ProgressTest, WithoutATerminalALineAtEveryIntervalAndTheTotalsLast) {
  const std::string top = make_tree();
  RunOptions every_object;
  every_object.env = {"RAVLEN_PROGRESS_INTERVAL_MS=0"};
  const std::vector<std::string> command = walk_command(GetParam().program, top);
  const RunResult result = testsupport::run_program(command, every_object);
  expect_every_object_counted(result.err, result.status);
  EXPECT_EQ(result.err.find(kClearLine), std::string::npos) << "no terminal, no line rewritten";
  // Each progress line is a line of its own.
  for (const std::string& line : testsupport::lines_of(result.err)) {
    if (std::regex_search(line, kStatus)) {
      EXPECT_TRUE(std::regex_match(line, std::regex("(done: )?[0-9]+ objects?, .*"))) << line;
    }
  }

  if (GetParam().program == Program::get) {
    // At the usual interval a walk this short shows the totals alone; the
    // listing on standard output is the one without a meter.
    const RunResult counted = testsupport::run_program(command);
    const std::vector<Shown> shown = progress_shown(counted.err);
    ASSERT_EQ(shown.size(), 1u) << counted.err;
    EXPECT_EQ(shown[0].objects, kObjectsWalked);
    std::vector<std::string> quiet = command;
    std::erase(quiet, std::string("--progress"));
    EXPECT_EQ(counted.out, testsupport::run_program(quiet).out);
  }
}

TEST_P(ProgressTest, OnATerminalTheLineIsRewrittenInPlaceAndNothingLandsInsideIt) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) is needed for a pseudo-terminal";
  const std::string top = make_tree();
  std::string shell_command = "RAVLEN_PROGRESS_INTERVAL_MS=0 exec";
  for (const std::string& word : walk_command(GetParam().program, top)) shell_command += " '" + word + "'";
  const RunResult result = testsupport::run_program({"/usr/bin/script", "-qec", shell_command, "/dev/null"});
  // Standard output and standard error both reach the terminal.
  const std::string& screen = result.out;
  expect_every_object_counted(screen, result.status);
  // Every line is drawn from the start of a cleared line, and after every
  // one but the totals comes the next draw or the erasure that a message or
  // a listing makes first: nothing is ever written into the line.
  for (auto it = std::sregex_iterator(screen.begin(), screen.end(), kStatus); it != std::sregex_iterator(); ++it) {
    const size_t start = static_cast<size_t>(it->position());
    const size_t end = start + static_cast<size_t>(it->length());
    ASSERT_GE(start, 4u) << screen;
    EXPECT_EQ(screen.substr(start - 4, 4), kClearLine) << "before " << start << " in:\n" << screen;
    if ((*it)[1].matched) continue;  // the totals end with their newline
    EXPECT_EQ(screen.substr(end, 4), kClearLine) << "after " << end << " in:\n" << screen;
  }
}

INSTANTIATE_TEST_SUITE_P(Walks, ProgressTest,
                         testing::Values(ProgressCase{"add", Program::add, false},
                                         ProgressCase{"propagate", Program::propagate, false},
                                         ProgressCase{"get", Program::get, false},
                                         ProgressCase{"add_failing", Program::add, true},
                                         ProgressCase{"get_failing", Program::get, true}),
                         [](const testing::TestParamInfo<ProgressCase>& param) { return std::string(param.param.name); });

}  // namespace
