// The id-mapping domain of a unit test: "example.com", from a configuration
// file of the test's own (RAVLEN_IDMAPD_CONF), set before the domain is
// first worked out, so that no test asks the host's DNS.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "acl/nfs4_domain.h"

namespace testsupport {

// Safe to call before main(), so that a test file can set it up first.
inline const std::string& test_idmap_domain() {
  static const bool configured = [] {
    const std::string file = testing::TempDir() + "ravlen_idmapd." + std::to_string(getpid()) + ".conf";
    std::ofstream(file) << "[General]\nDomain = example.com\n";
    return setenv(IDMAPD_CONF_ENV, file.c_str(), 1) == 0;
  }();
  static_cast<void>(configured);
  return nfs4_idmap_domain();
}

}  // namespace testsupport
