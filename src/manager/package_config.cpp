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
#include <string>

#include "manager/package_manager.h"

namespace respack {

namespace {

constexpr char kConfigMarker[] = "ZuRedErov_Config:";
constexpr char kDefaultConfigFileName[] = "package.cfg";

enum class WordRead { kWord, kTooLong, kEnd };

// The words of the configuration text, read one after another as the C runtime's "%s" reads them:
// white space (in the C locale) separates them, and every other byte belongs to a word.
class ConfigWords {
 public:
  explicit ConfigWords(const std::string& text) : text_(text) {}

  // Reads the next word into `word` (kPathBufferSize bytes, zero-filled first). A word longer than
  // platform::kMaxPath is consumed whole and reported as kTooLong, with `word` left empty, so that
  // its tail is never taken for a word of its own.
  WordRead Next(char* word) {
    std::memset(word, 0, kPathBufferSize);
    while (position_ < text_.size() && IsSpace(text_[position_])) ++position_;
    if (position_ == text_.size()) return WordRead::kEnd;
    const size_t start = position_;
    while (position_ < text_.size() && !IsSpace(text_[position_])) ++position_;
    const size_t length = position_ - start;
    if (length > size_t(platform::kMaxPath)) return WordRead::kTooLong;
    std::memcpy(word, text_.data() + start, length);
    return WordRead::kWord;
  }

 private:
  static bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

  const std::string& text_;
  size_t position_ = 0;
};

// The whole text of the configuration file at `path`, read through `files` in the C runtime's text
// mode (as the file has always been read: on Windows, line ends become '\n'). Empty when it cannot
// be opened; a read that fails part way gives what came before the failure, as the word-by-word
// reads of the C runtime stopped there.
std::string ReadConfigText(platform::FileSystem& files, const char* path) {
  std::string text;
  platform::BufferedFile file;
  if (!files.OpenBuffered(path, "rt", &file)) return text;
  char chunk[4096];
  for (;;) {
    uint32_t got = 0;
    const respack::Status read = file.Read(chunk, uint32_t(sizeof chunk), &got);
    text.append(chunk, got);
    if (!read || got < sizeof chunk) break;
  }
  // Only read from: a failed close loses nothing.
  static_cast<void>(file.Close());
  return text;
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

  const std::string text = ReadConfigText(files_, configPath);
  ConfigWords words(text);
  char word[kPathBufferSize];
  char packagePath[kPathBufferSize] = {};
  WordRead read = words.Next(word);
  if (read == WordRead::kWord && std::strstr(word, kConfigMarker) != nullptr) {
    char second[kPathBufferSize];
    char third[kPathBufferSize];
    const bool secondFits = words.Next(second) != WordRead::kTooLong;
    const bool thirdFits = words.Next(third) != WordRead::kTooLong;
    if (secondFits && thirdFits && FormatPath(packagePath, "%s/%s", third, second) &&
        PathExists(packagePath)) {
      // A package that cannot be mounted is passed over like one that is not there: the
      // configuration only offers packages, and the host goes on with what did mount.
      static_cast<void>(MountPackage(packagePath));
    }
  } else {
    for (; read != WordRead::kEnd; read = words.Next(word)) {
      if (read != WordRead::kWord || word[0] == '\0') continue;
      if (FormatPath(packagePath, "%s%s", configDirectory_, word) && PathExists(packagePath)) {
        static_cast<void>(MountPackage(packagePath));  // passed over when it fails, as above
      }
    }
  }
}

}  // namespace respack
