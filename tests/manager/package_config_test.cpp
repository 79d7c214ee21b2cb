// The configuration step, run through the (directory, file name) constructor over scratch folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "manager/package_manager.h"
#include "manager_support.h"
#include "support/test_support.h"

using namespace respack;

namespace {

namespace fs = std::filesystem;
using manager_support::IndexedContent;
using manager_support::MountedPaths;
using testing_support::PackageBytes;
using testing_support::ScopedCurrentDirectory;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kMarker[] = "ZuRedErov_Config:";

// The scratch folder holds the packages a.pkg, b.pkg, c.pkg and sub/d.pkg (each with an entry
// naming itself and an entry "shared"), an empty file, a folder, and the configuration file.
class PackageConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b", "c", "sub/d"}) {
      WriteFile(dir_.File(std::string(name) + ".pkg"),
                PackageBytes({{name, name}, {"shared", std::string("shared from ") + name}}));
    }
    WriteFile(dir_.File("notapackage.txt"), "");
    fs::create_directory(dir_.path() / "folder");
  }

  // The configuration directory as the step forms it from the given directory.
  std::string ConfigDirectory() const { return Folder() + "\\"; }
  std::string Folder() const { return dir_.path().string(); }

  // Writes package.cfg and runs the step over it.
  std::vector<std::string> MountedBy(const std::string& config) {
    WriteFile(dir_.File("package.cfg"), config);
    CPackageManager manager(Folder().c_str(), "package.cfg");
    return MountedPaths(manager);
  }

  // What a list-form word mounts.
  std::vector<std::string> ListMounts(const std::vector<std::string>& words) const {
    std::vector<std::string> paths;
    for (const std::string& word : words) paths.push_back(ConfigDirectory() + word);
    return paths;
  }

  TempDir dir_;
};

// --- The list form ---------------------------------------------------------------------------

struct ListCase {
  const char* config;
  std::vector<std::string> mounted;  // words, in mount order
};

TEST_F(PackageConfigTest, TheListFormMountsEveryExistingWordInFileOrder) {
  const std::vector<ListCase> cases = {
      {"a.pkg b.pkg", {"a.pkg", "b.pkg"}},
      {"a.pkg\nb.pkg\n", {"a.pkg", "b.pkg"}},
      {"\t a.pkg  \r\n\n\v b.pkg\f", {"a.pkg", "b.pkg"}},
      {"b.pkg a.pkg c.pkg", {"b.pkg", "a.pkg", "c.pkg"}},
      {"a.pkg a.pkg", {"a.pkg", "a.pkg"}},
      {"", {}},
      {" \n\t \r\n ", {}},
      {"missing.pkg b.pkg", {"b.pkg"}},
      {"sub\\d.pkg", {"sub\\d.pkg"}},
      {"sub/d.pkg", {"sub/d.pkg"}},
      // Exists but cannot be mounted: skipped, later words still mounted.
      {"notapackage.txt folder b.pkg", {"b.pkg"}},
      // A wildcard passes the existence test; the mount of the literal path fails.
      {"*.pkg c.pkg", {"c.pkg"}},
      // The marker counts only in the first word: here it is a name, tested and skipped.
      {"a.pkg ZuRedErov_Config: b.pkg", {"a.pkg", "b.pkg"}},
      // The marker test is case-sensitive.
      {"zuredErov_config: a.pkg", {"a.pkg"}},
      {"a.pkg", {"a.pkg"}},
  };
  for (const ListCase& c : cases) {
    EXPECT_EQ(ListMounts(c.mounted), MountedBy(c.config)) << "config: " << c.config;
  }
}

TEST_F(PackageConfigTest, AbsoluteWordsInTheListFormAreSkipped) {
  const std::string absolute = dir_.File("a.pkg");
  ASSERT_TRUE(fs::path(absolute).is_absolute());
  EXPECT_EQ(ListMounts({"b.pkg"}), MountedBy(absolute + " b.pkg"));
}

TEST_F(PackageConfigTest, MountOrderDecidesSharedNames) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"a.pkg b.pkg", "shared from b"},
      {"b.pkg a.pkg", "shared from a"},
      {"a.pkg b.pkg a.pkg", "shared from a"},
  };
  for (const auto& c : cases) {
    WriteFile(dir_.File("package.cfg"), c.first);
    CPackageManager manager(Folder().c_str(), "package.cfg");
    EXPECT_EQ(c.second, IndexedContent(manager, "shared")) << c.first;
  }
}

// --- The marker form -------------------------------------------------------------------------

TEST_F(PackageConfigTest, TheMarkerFormMountsThirdWordSlashSecondWord) {
  const std::string folder = Folder();
  const std::string markerPath = folder + "/a.pkg";
  struct Case {
    std::string config;
    std::vector<std::string> mounted;
  };
  const std::vector<Case> cases = {
      {std::string(kMarker) + " a.pkg " + folder, {markerPath}},
      {std::string(kMarker) + "\na.pkg\n" + folder + "\n", {markerPath}},
      // Anywhere inside the first word.
      {std::string("xx") + kMarker + "yy a.pkg " + folder, {markerPath}},
      {std::string(kMarker) + "tail a.pkg " + folder, {markerPath}},
      // A fourth word, and any later one, is ignored even when it names a package.
      {std::string(kMarker) + " a.pkg " + folder + " b.pkg c.pkg", {markerPath}},
      {std::string(kMarker) + " sub/d.pkg " + folder, {folder + "/sub/d.pkg"}},
      {std::string(kMarker) + " missing.pkg " + folder + " b.pkg", {}},
      // Missing words are empty; the path formed from them names nothing.
      {kMarker, {}},
      {std::string(kMarker) + " a.pkg", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.mounted, MountedBy(c.config)) << "config: " << c.config;
  }
}

// The configuration directory is not applied in the marker form: a relative third word resolves
// against the current folder.
TEST_F(PackageConfigTest, TheMarkerFormResolvesAgainstTheCurrentFolder) {
  TempDir configFolder;
  WriteFile(configFolder.File("package.cfg"), std::string(kMarker) + " sub/d.pkg .");
  WriteFile(configFolder.File("sub/d.pkg"), PackageBytes({{"wrong", "wrong"}}));
  ScopedCurrentDirectory inPackages(dir_.path());
  CPackageManager manager(configFolder.path().string().c_str(), "package.cfg");
  EXPECT_EQ(std::vector<std::string>{"./sub/d.pkg"}, MountedPaths(manager));
  EXPECT_EQ("sub/d", IndexedContent(manager, "sub\\d"));
}

// --- Directories, file names and lengths -----------------------------------------------------

TEST_F(PackageConfigTest, TheDirectoryGetsABackslashEvenWhenItEndsInOne) {
  WriteFile(dir_.File("package.cfg"), "a.pkg");
  for (const std::string& given : {Folder(), Folder() + "\\", Folder() + "/"}) {
    CPackageManager manager(given.c_str(), "package.cfg");
    EXPECT_EQ(given + "\\", manager.ConfigDirectory());
    EXPECT_STREQ("package.cfg", manager.ConfigFileName());
    // A doubled separator still names the same folder.
    EXPECT_EQ(std::vector<std::string>{given + "\\a.pkg"}, MountedPaths(manager)) << given;
  }
}

TEST_F(PackageConfigTest, TheFileNameDefaultsToPackageCfg) {
  WriteFile(dir_.File("package.cfg"), "a.pkg");
  WriteFile(dir_.File("other.cfg"), "b.pkg");
  {
    CPackageManager manager(Folder().c_str(), nullptr);
    EXPECT_STREQ("package.cfg", manager.ConfigFileName());
    EXPECT_EQ(ListMounts({"a.pkg"}), MountedPaths(manager));
  }
  {
    CPackageManager manager(Folder().c_str(), "other.cfg");
    EXPECT_STREQ("other.cfg", manager.ConfigFileName());
    EXPECT_EQ(ListMounts({"b.pkg"}), MountedPaths(manager));
  }
}

TEST_F(PackageConfigTest, AMissingConfigurationFileMountsNothing) {
  for (const char* fileName : {"package.cfg", "missing.cfg"}) {
    CPackageManager manager(Folder().c_str(), fileName);
    EXPECT_TRUE(manager.Packages().empty());
    EXPECT_EQ(size_t(kStreamPoolSize), manager.DiskPool().size());
    EXPECT_EQ(size_t(kStreamPoolSize), manager.MemoryPool().size());
  }
  // A folder where the file should be is no configuration either.
  fs::create_directory(dir_.path() / "package.cfg");
  CPackageManager manager(Folder().c_str(), "package.cfg");
  EXPECT_TRUE(manager.Packages().empty());
}

TEST_F(PackageConfigTest, OverlongWordsAreSkippedWithoutHarmingLaterWords) {
  const size_t room = size_t(platform::kMaxPath) - ConfigDirectory().size();  // longest word
  ASSERT_GT(room, 20u);
  // Packages whose names fill the path exactly, and by one byte too many.
  const std::string fits = std::string(room - 4, 'f') + ".pkg";
  const std::string tooLong = std::string(room - 3, 'g') + ".pkg";
  WriteFile(dir_.File(fits), PackageBytes({{"fits", "fits"}}));
  WriteFile(dir_.File(tooLong), PackageBytes({{"too long", "too long"}}));

  struct Case {
    std::string config;
    std::vector<std::string> mounted;
  };
  const std::vector<Case> table = {
      {fits + " b.pkg", {fits, "b.pkg"}},
      {tooLong + " b.pkg", {"b.pkg"}},
      // A word of 259 characters fits its buffer but not the path.
      {std::string(259, 'w') + " b.pkg", {"b.pkg"}},
      // Longer than any buffer: consumed whole, its tail never read as a word of its own.
      {std::string(300, 'w') + " b.pkg", {"b.pkg"}},
      {std::string(259, 'w') + "b.pkg", {}},
      {std::string(259, 'w') + "b.pkg\nc.pkg", {"c.pkg"}},
      {std::string(5000, 'w') + "\na.pkg", {"a.pkg"}},
      // An overlong word that begins with the name of a package does not mount that package.
      {fits + std::string(300, 'x') + " c.pkg", {"c.pkg"}},
      // An overlong first word is no marker, even if it holds one.
      {std::string(kMarker) + std::string(300, 'm') + " a.pkg", {"a.pkg"}},
  };
  for (const Case& c : table) {
    EXPECT_EQ(ListMounts(c.mounted), MountedBy(c.config)) << "config of " << c.config.size();
  }
}

// Words of 259, 260 and 261 characters straddle the 260-byte word buffer: the one that just fits
// and the ones just too long must all end where the white space begins, never taking the next word
// with them, whatever white space follows.
TEST_F(PackageConfigTest, WordsAroundTheBufferLengthLeaveTheNextWordAlone) {
  for (size_t length : {259u, 260u, 261u}) {
    for (const char* space : {" ", "\n", "\t\r\n  "}) {
      const std::string word(length, 'w');
      const std::string config = word + space + "b.pkg" + space + "c.pkg";
      EXPECT_EQ(ListMounts({"b.pkg", "c.pkg"}), MountedBy(config))
          << "word of " << length << " characters";
      EXPECT_EQ(ListMounts({"a.pkg", "c.pkg"}),
                MountedBy("a.pkg" + std::string(space) + word + space + "c.pkg" + space))
          << "word of " << length << " characters between two packages";
      EXPECT_TRUE(MountedBy(word).empty()) << "word of " << length << " characters alone";
    }
  }
}

TEST_F(PackageConfigTest, MarkerFormWordsAroundTheBufferLengthDoNotShiftTheLaterWords) {
  // A second word too long for its buffer mounts nothing, and above all does not pull the third
  // and fourth words forward so that they name a package (Folder()/a.pkg) instead.
  for (size_t length : {260u, 261u}) {
    const std::string config =
        std::string(kMarker) + " " + std::string(length, 's') + " a.pkg " + Folder();
    EXPECT_TRUE(MountedBy(config).empty()) << "second word of " << length << " characters";
  }
  EXPECT_EQ((std::vector<std::string>{Folder() + "/a.pkg"}),
            MountedBy(std::string(kMarker) + " a.pkg " + Folder() + " " + std::string(260, 'x')));
}

TEST_F(PackageConfigTest, OverlongMarkerFormWordsMountNothing) {
  const std::string folder = Folder();
  const std::vector<std::string> configs = {
      std::string(kMarker) + " " + std::string(300, 's') + " " + folder,
      std::string(kMarker) + " a.pkg " + std::string(300, 't'),
      // Each word fits, the path they make does not.
      std::string(kMarker) + " " + std::string(200, 's') + " " + std::string(200, 't'),
  };
  for (const std::string& config : configs) {
    EXPECT_TRUE(MountedBy(config).empty()) << config.size();
  }
}

TEST_F(PackageConfigTest, DirectoriesAndFileNamesThatDoNotFitReadNothing) {
  // Configuration files that would mount a.pkg if a path cut short named them. With ".\" as the
  // directory, a file name of 257 bytes makes a path of exactly 259.
  const std::string name257 = std::string(200, 'n') + "/" + std::string(56, 'm');
  const std::string name258 = name257 + "x";
  WriteFile(dir_.File(name257), "a.pkg");
  WriteFile(dir_.File("package.cfg"), "a.pkg");
  ScopedCurrentDirectory here(dir_.path());

  struct Case {
    std::string directory;
    std::string fileName;
  };
  const std::vector<Case> cases = {
      {std::string(259, 'd'), "package.cfg"},  // with its backslash: 260
      {std::string(1000, 'd'), "package.cfg"},
      {std::string(258, 'd'), "package.cfg"},  // the directory fits, the path does not
      {".", name258},
      {".", std::string(300, 'n')},
  };
  for (const Case& c : cases) {
    CPackageManager manager(c.directory.c_str(), c.fileName.c_str());
    EXPECT_TRUE(manager.Packages().empty()) << c.directory.size() << " " << c.fileName.size();
    // Nothing is left cut short in the members.
    const std::string directory = manager.ConfigDirectory();
    EXPECT_TRUE(directory.empty() || directory == c.directory + "\\") << directory.size();
    const std::string fileName = manager.ConfigFileName();
    EXPECT_TRUE(fileName.empty() || fileName == c.fileName) << fileName.size();
  }

  CPackageManager manager(".", name257.c_str());
  EXPECT_EQ(std::vector<std::string>{".\\a.pkg"}, MountedPaths(manager));
}

}  // namespace
