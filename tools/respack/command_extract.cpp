// respack extract [-C DIR] [-k] [-j N] PACKAGE [PATTERN...]
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "package/entry_path.h"
#include "package/name_pattern.h"
#include "package_contents.h"
#include "platform/file_replacement.h"
#include "platform/platform.h"
#include "report.h"
#include "source_paths.h"

namespace respack::tool {

namespace {

// Creates `path` and every missing folder above it. A bare root or drive is taken as existing.
// The answer is the last folder's: a folder above that cannot be made (or, as a network share's
// server, cannot be made but is there) shows again when the folders below it cannot be made.
respack::Status MakeDirectories(const std::string& path) {
  respack::Status made;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    const std::string prefix = path.substr(0, i);
    if (IsSeparator(prefix.back()) || prefix.back() == ':') continue;
    made = platform::MakeDirectory(prefix.c_str());
  }
  return made;
}

enum class FolderResult { kMade, kThroughLink, kFailed };

// Opens (making them where missing) the folders of an entry below the destination, each relative
// to the one before, so that no link is ever followed, not even one planted while the walk runs:
// a link where a folder should be ends the walk with kThroughLink. `failure` holds the status of a
// failed open, `reached` the path of the folder it concerns.
FolderResult OpenEntryFolder(const platform::Folder& destination,
                             const std::vector<std::string>& parts, platform::Folder* out,
                             std::string& reached, respack::Status* failure) {
  const platform::Folder* current = &destination;
  platform::Folder next;
  platform::Folder held;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    reached += parts[i];
    const respack::Status status = current->OpenChild(parts[i].c_str(), true, &next);
    if (!status.ok()) {
      *failure = status;
      return status.osError() == ELOOP ? FolderResult::kThroughLink : FolderResult::kFailed;
    }
    held = std::move(next);
    current = &held;
    reached += "/";
  }
  if (current == &destination) {
    const respack::Status status = platform::Folder::Open(destination.Path().c_str(), out);
    if (!status.ok()) {
      *failure = status;
      return FolderResult::kFailed;
    }
  } else {
    *out = std::move(held);
  }
  return FolderResult::kMade;
}

// How the extraction of one entry ended, and what is said about it.
struct Outcome {
  enum Kind { kWritten, kRefused, kFailed, kKept };
  Kind kind = kFailed;
  std::string subject;  // the path written, or what an error is about
  std::string reason;   // for everything but kWritten
};

// The entries of one extraction and what each one needs to be written.
class CExtraction {
 public:
  CExtraction(const std::string& packagePath, const CMappedPackage& reader,
              const std::string& destination, const platform::Folder& destinationFolder,
              bool keepOld)
      : packagePath_(packagePath),
        reader_(reader),
        destination_(destination),
        destinationFolder_(destinationFolder),
        keepOld_(keepOld) {}

  // What one thread keeps from one entry to the next: its decompressor, a buffer, and the folder
  // it wrote into last, which the next entry of the same folder uses again.
  struct Worker {
    CEntryInflater inflater;
    std::vector<unsigned char> content;
    std::vector<std::string> folderParts;
    platform::Folder folder;
    bool folderOpen = false;
  };

  Outcome Extract(const DirectoryEntry& entry, const std::vector<std::string>& parts,
                  Worker& worker) const;

 private:
  const std::string& packagePath_;
  const CMappedPackage& reader_;
  const std::string& destination_;
  const platform::Folder& destinationFolder_;
  bool keepOld_;
};

Outcome CExtraction::Extract(const DirectoryEntry& entry, const std::vector<std::string>& parts,
                             Worker& worker) const {
  Outcome outcome;
  std::string path = IsSeparator(destination_.back()) ? destination_ : destination_ + "/";
  for (size_t i = 0; i < parts.size(); ++i) path += (i > 0 ? "/" : "") + parts[i];
  // Left alone under -k: anything already there, a link included, whatever it leads to.
  platform::PathInfo there;
  if (keepOld_ && platform::LookAtPath(path.c_str(), false, &there) &&
      there.kind != platform::PathKind::kNothing) {
    outcome.kind = Outcome::kKept;
    outcome.subject = path;
    outcome.reason = "left alone: something is there already (-k)";
    return outcome;
  }
  const respack::Status inflated = InflateEntry(reader_, entry, worker.inflater, worker.content);
  if (!inflated.ok()) {
    outcome.subject = packagePath_;
    outcome.reason = EntryFailureMessage(reader_, entry, inflated);
    return outcome;
  }

  const std::vector<std::string> folderParts(parts.begin(), parts.end() - 1);
  if (!worker.folderOpen || worker.folderParts != folderParts) {
    worker.folderOpen = false;
    std::string reached = IsSeparator(destination_.back()) ? destination_ : destination_ + "/";
    respack::Status failure;
    platform::Folder folder;
    const FolderResult folders =
        OpenEntryFolder(destinationFolder_, parts, &folder, reached, &failure);
    if (folders == FolderResult::kThroughLink) {
      outcome.kind = Outcome::kRefused;
      outcome.subject = reached;
      outcome.reason = "refused entry '" + PrintableName(entry.name) +
                       "': its folder is a symbolic link, which extract does not enter";
      return outcome;
    }
    if (folders == FolderResult::kFailed) {
      outcome.subject = reached;
      outcome.reason = "cannot create the folder for entry '" + PrintableName(entry.name) +
                       "': " + platform::ErrorNumberText(failure.osError());
      return outcome;
    }
    worker.folder = std::move(folder);
    worker.folderParts = folderParts;
    worker.folderOpen = true;
  }

  // Through a file replacement: the file appears whole or not at all, a link in its place is
  // replaced by the file (never written through), and a file already there keeps its old content
  // until the new one is complete. The flush to the disk is left to the end of the extraction.
  platform::FileReplacement replacement;
  platform::FileReplacement::Options options;
  options.syncToDisk = false;
  options.removeStaleTemporaries = false;
  respack::Status status = replacement.BeginIn(worker.folder, parts.back().c_str(), options);
  if (status.ok() && keepOld_ && replacement.TargetExisted()) {
    // A file that appeared since the look above: abandoned, the file stays.
    outcome.kind = Outcome::kKept;
    outcome.subject = path;
    outcome.reason = "left alone: something is there already (-k)";
    return outcome;
  }
  if (status.ok() && !worker.content.empty()) {
    status = replacement.Content().Write(worker.content.data(), uint32_t(worker.content.size()));
  }
  if (status.ok()) status = replacement.Commit();
  if (!status.ok()) {
    outcome.subject = path;
    outcome.reason =
        "cannot write entry '" + PrintableName(entry.name) + "': " + DescribeFailure(status);
    return outcome;
  }
  outcome.kind = Outcome::kWritten;
  outcome.subject = path;
  return outcome;
}

// A key for a path below the destination as the most forgiving file system compares paths: A-Z
// lowered, so that two entries that could land on one file are never written at the same time.
std::string PathKey(const std::vector<std::string>& parts, size_t count) {
  std::string key;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) key += '/';
    for (char c : parts[i]) key += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  return key;
}

// For each entry (by position in `parts`), the earlier entries it must wait for: those that write
// the same file, a file where it needs a folder, or below a folder where it writes a file. Run in
// this order, the extraction does exactly what one thread would do, entry after entry.
std::vector<std::vector<size_t>> Dependencies(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::vector<size_t>> waits(parts.size());
  std::map<std::string, size_t> lastFile;    // path -> the last entry written as that file
  std::map<std::string, size_t> lastFolder;  // path -> the last entry that needed it as a folder
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;  // refused: writes nothing
    const std::string file = PathKey(parts[i], parts[i].size());
    auto found = lastFile.find(file);
    if (found != lastFile.end()) waits[i].push_back(found->second);
    found = lastFolder.find(file);
    if (found != lastFolder.end()) waits[i].push_back(found->second);
    for (size_t depth = 1; depth < parts[i].size(); ++depth) {
      const std::string folder = PathKey(parts[i], depth);
      found = lastFile.find(folder);
      if (found != lastFile.end()) waits[i].push_back(found->second);
      lastFolder[folder] = i;
    }
    lastFile[file] = i;
  }
  return waits;
}

}  // namespace

int RunExtract(const std::vector<std::string>& operands, const CommandOptions& options) {
  const std::string& packagePath = operands[0];
  const std::string destination =
      WithoutTrailingSeparators(options.directory.empty() ? "." : options.directory);

  CMappedPackage reader;
  PackageDirectory directory;
  if (!ReadPackageOrReport(packagePath, reader, directory)) return kExitFailure;

  // Every pattern must match before anything is written: a folder given where the patterns go
  // (the destination of another tool's habit) writes nothing.
  const std::vector<std::string> patterns(operands.begin() + 1, operands.end());
  std::vector<std::string> unmatched;
  const std::vector<size_t> chosen = ChooseEntries(directory.entries, patterns, unmatched);
  if (!unmatched.empty()) {
    for (const std::string& pattern : unmatched) {
      const bool folder = PathKindAt(pattern) == platform::PathKind::kFolder;
      ReportError(packagePath, "no entry matches '" + PrintableName(pattern) + "'" +
                                   (folder ? "; to extract into the folder " + pattern +
                                                 ", give it with -C " + pattern
                                           : std::string()) +
                                   "; nothing was extracted");
    }
    if (!directory.damage.empty()) ReportError(packagePath, directory.damage);
    return kExitFailure;
  }

  platform::Folder destinationFolder;
  respack::Status opened = MakeDirectories(destination);
  if (opened.ok()) opened = platform::Folder::Open(destination.c_str(), &destinationFolder);
  if (!opened.ok()) {
    ReportError(destination, "cannot create the destination folder: " +
                                 platform::ErrorNumberText(opened.osError()));
    return kExitFailure;
  }

  // Each entry's place below the destination; refused names have none.
  std::vector<std::vector<std::string>> parts(chosen.size());
  std::vector<std::string> refusals(chosen.size());
  for (size_t i = 0; i < chosen.size(); ++i) {
    const DirectoryEntry& entry = directory.entries[chosen[i]];
    const NameVerdict verdict = EntryNameToParts(entry.name, parts[i]);
    if (!verdict.ok()) {
      parts[i].clear();
      refusals[i] =
          "refused entry '" + PrintableName(entry.name) + "': " + DescribeNameProblem(verdict);
    }
  }

  const CExtraction extraction(packagePath, reader, destination, destinationFolder,
                               options.keepOldFiles);
  size_t extracted = 0;
  size_t refused = 0;
  size_t failed = 0;
  size_t kept = 0;
  auto report = [&](const Outcome& outcome) {
    switch (outcome.kind) {
      case Outcome::kWritten:
        Say(outcome.subject);
        ++extracted;
        break;
      case Outcome::kRefused:
        ReportError(outcome.subject, outcome.reason);
        ++refused;
        break;
      case Outcome::kKept:
        ReportError(outcome.subject, outcome.reason);
        ++kept;
        break;
      case Outcome::kFailed:
        ReportError(outcome.subject, outcome.reason);
        ++failed;
        break;
    }
  };
  auto extractOne = [&](size_t i, CExtraction::Worker& worker) {
    if (parts[i].empty()) {
      Outcome outcome;
      outcome.kind = Outcome::kRefused;
      outcome.subject = packagePath;
      outcome.reason = refusals[i];
      return outcome;
    }
    return extraction.Extract(directory.entries[chosen[i]], parts[i], worker);
  };

  const unsigned jobs = unsigned(std::min<size_t>(JobsFor(options), chosen.size()));
  if (jobs <= 1) {
    CExtraction::Worker worker;
    for (size_t i = 0; i < chosen.size(); ++i) report(extractOne(i, worker));
  } else {
    // This thread and jobs - 1 more take the entries in directory order, each inflating and
    // writing the one it took. Whoever finishes the entry next in directory order reports it, and
    // every finished one after it, so the report keeps directory order. An entry that would touch
    // the file or folder of an earlier one waits for it, so the result is what one thread makes.
    const std::vector<std::vector<size_t>> waits = Dependencies(parts);
    std::vector<Outcome> outcomes(chosen.size());
    std::vector<char> done(chosen.size(), 0);
    std::mutex mutex;
    std::condition_variable finished;
    size_t waiting = 0;   // threads waiting for an earlier entry
    size_t reported = 0;  // entries reported so far
    std::atomic<size_t> next{0};
    auto work = [&] {
      CExtraction::Worker worker;
      for (;;) {
        const size_t i = next.fetch_add(1);
        if (i >= chosen.size()) return;
        if (!waits[i].empty()) {
          std::unique_lock<std::mutex> lock(mutex);
          ++waiting;
          for (size_t earlier : waits[i]) {
            finished.wait(lock, [&] { return done[earlier] != 0; });
          }
          --waiting;
        }
        Outcome outcome = extractOne(i, worker);
        bool wake;
        {
          std::lock_guard<std::mutex> lock(mutex);
          outcomes[i] = std::move(outcome);
          done[i] = 1;
          while (reported < chosen.size() && done[reported] != 0) {
            report(outcomes[reported]);
            outcomes[reported] = Outcome();
            ++reported;
          }
          wake = waiting > 0;
        }
        if (wake) finished.notify_all();
      }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < jobs; ++t) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer threads: this one works all the same
      }
    }
    work();
    for (std::thread& thread : threads) thread.join();
  }

  // One flush for every file written, instead of one per file.
  if (extracted > 0) {
    const respack::Status synced = platform::SyncFileSystem(destinationFolder);
    if (!synced.ok()) {
      ReportError(destination, "the extracted files could not be flushed to the disk (" +
                                   platform::ErrorNumberText(synced.osError()) + ")");
      ++failed;
    }
  }
  if (!directory.damage.empty()) ReportError(packagePath, directory.damage);

  std::string summary = EntryCount(extracted) + " extracted into " + destination;
  if (kept > 0) summary += ", " + std::to_string(kept) + " left alone";
  if (refused > 0) summary += ", " + std::to_string(refused) + " refused";
  if (failed > 0) summary += ", " + std::to_string(failed) + " failed";
  Say(summary);
  return refused == 0 && failed == 0 && kept == 0 && directory.damage.empty() ? kExitSuccess
                                                                              : kExitFailure;
}

}  // namespace respack::tool
