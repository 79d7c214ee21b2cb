// The configuration file read when the library loads. A small host program (the probe) is copied
// with the library into a scratch folder beside a "package.cfg", run there, and reports which image
// sets the library can load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_test_util.h"
#include "imageset/image_set_test_util.h"
#include "support/test_support.h"

using namespace respack;

using host_testing::LibraryFile;
using host_testing::ProbeFile;
using imageset_testing::OneByteImageSet;
using testing_support::PackageBytes;
using testing_support::ReadFile;
using testing_support::ScopedCurrentDirectory;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class HostConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Packages in the folder: each holds a set only it has, and a set of a shared name whose image
    // count tells which package served it.
    WriteFile(dir_.File("a.pkg"), PackageBytes({{"only_a.img", OneByteImageSet(1)},
                                                {"shared.img", OneByteImageSet(1)}}));
    WriteFile(dir_.File("b.pkg"), PackageBytes({{"only_b.img", OneByteImageSet(1)},
                                                {"shared.img", OneByteImageSet(2)}}));
    WriteFile(dir_.File("c.pkg"), PackageBytes({{"only_c.img", OneByteImageSet(1)}}));
    WriteFile(dir_.File("data/res.pkg"), PackageBytes({{"only_res.img", OneByteImageSet(1)},
                                                       {"shared.img", OneByteImageSet(3)}}));
    fs::copy_file(LibraryFile(), dir_.path() / LibraryFile().filename());
    fs::copy_file(ProbeFile(), dir_.path() / ProbeFile().filename());
  }

  // Runs the probe in the folder with the given steps and returns the lines it printed. The names
  // are relative to the folder, so the command needs no quoting on either platform.
  std::vector<std::string> RunProbe(const std::string& steps) {
    ScopedCurrentDirectory inside(dir_.path());
#if defined(_WIN32)
    const std::string prefix = "";
#else
    const std::string prefix = "./";
#endif
    const std::string command = prefix + ProbeFile().filename().string() + " " + prefix +
                                LibraryFile().filename().string() + " " + steps +
                                " > probe.out 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = ReadFile(dir_.File("probe.out"));
    EXPECT_EQ(0, status) << command << "\n" << output;
    return Lines(output);
  }

  TempDir dir_;
};

constexpr char kCheckEverySet[] =
    "load check only_a.img check only_b.img check only_c.img check only_res.img check shared.img "
    "unload";

TEST_F(HostConfigurationTest, MountsWhatTheFileNamesInFileOrder) {
  struct Case {
    const char* what;
    std::string config;  // empty: no configuration file
    std::vector<std::string> checks;
  };
  const Case cases[] = {
      {"no configuration file",
       "",
       {"only_a.img missing", "only_b.img missing", "only_c.img missing", "only_res.img missing",
        "shared.img missing"}},
      {"list form, one name a line",
       "a.pkg\nb.pkg\n",
       {"only_a.img found 1", "only_b.img found 1", "only_c.img missing", "only_res.img missing",
        "shared.img found 2"}},
      {"list form, later name first, on one line",
       "b.pkg a.pkg",
       {"only_a.img found 1", "only_b.img found 1", "only_c.img missing", "only_res.img missing",
        "shared.img found 1"}},
      {"marker form; words after the third are ignored",
       "ZuRedErov_Config: res.pkg " + dir_.File("data") + " c.pkg\n",
       {"only_a.img missing", "only_b.img missing", "only_c.img missing", "only_res.img found 1",
        "shared.img found 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.config.empty()) {
      fs::remove(dir_.path() / "package.cfg");
    } else {
      WriteFile(dir_.File("package.cfg"), c.config);
    }
    std::vector<std::string> expected = {"load ok"};
    for (const std::string& check : c.checks) expected.push_back("check " + check);
    expected.push_back("unload ok");
    EXPECT_EQ(expected, RunProbe(kCheckEverySet));
  }
}

TEST_F(HostConfigurationTest, LoadingAgainReadsTheFileAgain) {
  WriteFile(dir_.File("package.cfg"), "a.pkg");
  WriteFile(dir_.File("next.cfg"), "b.pkg");
  const std::vector<std::string> expected = {
      "load ok", "check only_a.img found 1", "check only_b.img missing", "copy ok",   "unload ok",
      "load ok", "check only_a.img missing", "check only_b.img found 1", "unload ok",
  };
  EXPECT_EQ(expected, RunProbe("load check only_a.img check only_b.img copy next.cfg package.cfg "
                               "unload load check only_a.img check only_b.img unload"));
}

}  // namespace
