/*
 * Ties the life of the emulated mount to one test. The status and log are taken from stop() before
 * the object goes, so a failure can still show the daemon's stderr.
 */
#include <cstdlib>
#include <string_view>

#include "nfs4_mount.h"

namespace testsupport {

void Nfs4MountTest::SetUp() {
  std::string why;
  mount_ = Nfs4Mount::start(mount_options(), &why);
  if (mount_ != nullptr) return;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string_view(ci) == "true") FAIL() << "the emulated NFSv4 mount is needed: " << why;
  GTEST_SKIP() << "no usable FUSE: " << why;
}

void Nfs4MountTest::TearDown() {
  // gtest runs TearDown even after SetUp skipped or failed, and then there is no mount.
  if (mount_ == nullptr) return;
  std::string log;
  int status = mount_->stop(&log);
  mount_.reset();
  EXPECT_EQ(status, 0) << "nfs4fs did not end cleanly:\n" << log;
}

}  // namespace testsupport
