/*
 * Checks the configuration parser on literal texts, the host-name split on literal names, and the
 * file and process lookups through a temporary file. The fixture creates that file for each test
 * and removes it afterwards. nfs4_idmap_domain keeps its first answer, so the test of it depends
 * on there being no earlier call in the same process.
 */
#include "acl/nfs4_domain.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

TEST(IdmapdConf, DomainOfGeneral) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> domain;
  };
  // The key counts only while [General] is the open section: after [Mapping] it is ignored again.
  // Rows with wrong.example fail if a commented or foreign setting is picked up.
  const Case cases[] = {
      {"plain", "[General]\nDomain = example.org\n", "example.org"},
      {"no spaces, no final newline", "[General]\nDomain=example.org", "example.org"},
      {"blanks everywhere, CRLF", "  [ General ]  \r\n\t Domain\t=\t example.org  \r\n", "example.org"},
      {"case of section and key", "[general]\ndomain = example.org\n", "example.org"},
      {"value keeps its case", "[General]\nDOMAIN = Example.ORG\n", "Example.ORG"},
      {"comment lines", "# Domain = wrong.example\n[General]\n; Domain = wrong.example\nDomain = example.org\n",
       "example.org"},
      {"trailing comments", "[General]\nDomain = example.org # the site\n", "example.org"},
      {"trailing semicolon comment", "[General]\nDomain = example.org;x\n", "example.org"},
      {"quoted value", "[General]\nDomain = \" example.org#1 \"\n", " example.org#1 "},
      {"first setting wins", "[General]\nDomain = first.example\nDomain = second.example\n", "first.example"},
      {"among other keys and sections",
       "[Mapping]\nDomain = wrong.example\nNobody-User = nobody\n[General]\nVerbosity = 0\n"
       "Pipefs-Directory = /run/rpc_pipefs\nDomain = example.org\n[Translation]\nMethod = nsswitch\n",
       "example.org"},
      {"missing section", "Domain = example.org\n[Mapping]\nDomain = example.org\n", std::nullopt},
      {"section left again", "[General]\n[Mapping]\nDomain = example.org\n", std::nullopt},
      {"a subsection is another section", "[General \"x\"]\nDomain = example.org\n", std::nullopt},
      {"commented out", "[General]\n#Domain = example.org\n", std::nullopt},
      {"empty value", "[General]\nDomain =\n", std::nullopt},
      {"key only", "[General]\nDomain\n", std::nullopt},
      {"longer key", "[General]\nDomainName = example.org\n", std::nullopt},
      {"empty text", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idmapd_conf_domain(c.text), c.domain);
  }
}

// The cut is at the first dot, so host.example.org gives example.org and not org.
TEST(IdmapdConf, DnsDomainOfHostName) {
  EXPECT_EQ(dns_domain_of("host.example.org"), "example.org");
  EXPECT_EQ(dns_domain_of("host.org"), "org");
  EXPECT_EQ(dns_domain_of("host"), std::nullopt);
  EXPECT_EQ(dns_domain_of("host."), std::nullopt);
  EXPECT_EQ(dns_domain_of(""), std::nullopt);
}

class ConfFile : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkstemp replaces the X characters in place.
    char name[] = "/tmp/idmapd_conf_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override { unlink(path_.c_str()); }
  // The temporary stream is closed at the end of the statement, so the new text is in the file
  // before the next read; opening it also drops the old text.
  void write(const std::string& text) { std::ofstream(path_) << text; }

  std::string path_;
};

TEST_F(ConfFile, ReadsTheFileAndToleratesItsAbsence) {
  write("[General]\nDomain = file.example\n");
  EXPECT_EQ(idmapd_conf_file_domain(path_.c_str()), "file.example");
  EXPECT_EQ(idmapd_conf_file_domain("/nonexistent/idmapd.conf"), std::nullopt);
}

// The setting names the file; the answer is fixed at the first call, so a
// later change of file or setting does not move names between domains
// halfway through a run.
TEST_F(ConfFile, ProcessDomainFromTheNamedFileComputedOnce) {
  write("[General]\nDomain = first.example\n");
  // Has to be set before the first nfs4_idmap_domain() call of the process, which reads it.
  ASSERT_EQ(setenv(IDMAPD_CONF_ENV, path_.c_str(), 1), 0);
  EXPECT_EQ(nfs4_idmap_domain(), "first.example");
  write("[General]\nDomain = second.example\n");
  // Now the file and the setting both point away from first.example, so only the kept answer can
  // still give it.
  ASSERT_EQ(setenv(IDMAPD_CONF_ENV, "/nonexistent/idmapd.conf", 1), 0);
  EXPECT_EQ(nfs4_idmap_domain(), "first.example");
  unsetenv(IDMAPD_CONF_ENV);
}

}  // namespace
