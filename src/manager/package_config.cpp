// The configuration step: mount the packages that the configuration file names.
//
// The file is a sequence of words separated by white space. When the first word contains the marker
// "ZuRedErov_Config:", the second and third words name one package as "third/second"; otherwise
// every word is a package path relative to the configuration directory.
//
// Two things here look like slips and are not: existing configuration files depend on them and
// must mount what they always did. The marker form puts the third word first (the second word is
// the package's file name, the third its folder) and does not apply the configuration directory:
// its path is used as written, so a relative one resolves against the current directory. And the
// list form appends each word to the configuration directory (which ends in its separator)
// without asking whether the word is absolute: an absolute word then names nothing and is skipped.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "manager/package_manager.h"

namespace respack {

namespace {

constexpr char kConfigMarker[] = "ZuRedErov_Config:";
constexpr char kDefaultConfigFileName[] = "package.cfg";

enum class WordRead { kWord, kTooLong, kEnd };

// Reads the next white-space separated word into `word` (kPathBufferSize bytes, zero-filled first).
// A word longer than platform::kMaxPath is consumed whole and reported as kTooLong, with `word`
// left empty, so that its tail is never taken for a word of its own.
WordRead ReadWord(std::FILE* file, char* word) {
  std::memset(word, 0, kPathBufferSize);
  if (std::fscanf(file, "%259s", word) != 1) return WordRead::kEnd;
  const int next = std::fgetc(file);
  if (next == EOF || std::isspace(next)) return WordRead::kWord;
  // The character just read belongs to the overlong word. It goes back before the rest of the word
  // is skipped: "%*s" passes over white space first, so a word of exactly 260 characters would
  // otherwise leave nothing of itself behind and the skip would take the next word instead.
  std::ungetc(next, file);
  std::fscanf(file, "%*s");
  std::memset(word, 0, kPathBufferSize);
  return WordRead::kTooLong;
}

// snprintf that reports whether the whole text fit a path buffer.
template <class... Args>
bool FormatPath(char* buffer, const char* format, Args... args) {
  const int length = std::snprintf(buffer, kPathBufferSize, format, args...);
  return length >= 0 && length <= platform::kMaxPath;
}

}  // namespace

void CPackageManager::LoadConfig(const char* directory, const char* fileName) {
  // A directory or file name that does not fit is left empty rather than cut short, and nothing
  // is read: a shortened path would name some other file.
  bool pathsFit = true;
  if (directory != nullptr) {
    // The backslash is appended even when the directory already ends in one: a doubled separator
    // names the same folder, and the configuration path stays as it has always been formed.
    pathsFit = FormatPath(configDirectory_, "%s\\", directory);
  } else {
    pathsFit = GetModuleDirectory(configDirectory_);
  }
  if (!pathsFit) configDirectory_[0] = '\0';
  if (!FormatPath(configFileName_, "%s", fileName ? fileName : kDefaultConfigFileName)) {
    configFileName_[0] = '\0';
    pathsFit = false;
  }
  char configPath[kPathBufferSize];
  if (!pathsFit || !FormatPath(configPath, "%s%s", configDirectory_, configFileName_)) return;

  std::FILE* file = platform::OpenStdioFile(configPath, "rt");
  if (file == nullptr) return;

  char word[kPathBufferSize];
  char packagePath[kPathBufferSize] = {};
  WordRead read = ReadWord(file, word);
  if (read == WordRead::kWord && std::strstr(word, kConfigMarker) != nullptr) {
    char second[kPathBufferSize];
    char third[kPathBufferSize];
    const bool secondFits = ReadWord(file, second) != WordRead::kTooLong;
    const bool thirdFits = ReadWord(file, third) != WordRead::kTooLong;
    if (secondFits && thirdFits && FormatPath(packagePath, "%s/%s", third, second) &&
        PathExists(packagePath)) {
      // A package that cannot be mounted is passed over like one that is not there: the
      // configuration only offers packages, and the host goes on with what did mount.
      static_cast<void>(MountPackage(packagePath));
    }
  } else {
    for (; read != WordRead::kEnd; read = ReadWord(file, word)) {
      if (read != WordRead::kWord || word[0] == '\0') continue;
      if (FormatPath(packagePath, "%s%s", configDirectory_, word) && PathExists(packagePath)) {
        static_cast<void>(MountPackage(packagePath));  // passed over when it fails, as above
      }
    }
  }
  std::fclose(file);
}

}  // namespace respack
