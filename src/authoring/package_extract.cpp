#include "authoring/package_extract.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "authoring/extract_folders.h"
#include "authoring/extract_order.h"
#include "authoring/package_reading.h"
#include "package/entry_inflater.h"
#include "platform/file_replacement.h"
#include "platform/platform.h"

namespace respack {

namespace authoring {

namespace {

// How the extraction of one entry ended, kept until it is told in order.
struct Outcome {
  enum Kind { kWritten, kKept, kRefused, kThroughLink, kUnreadable, kFailed };
  Kind kind = kFailed;
  std::string path;  // the file, or the folder a failure or a link concerns
  Status status;     // for kUnreadable and kFailed
  ExtractStep step = ExtractStep::kWriteFile;  // for kFailed
};

Outcome MakeOutcome(Outcome::Kind kind, std::string path, Status status = Status(),
                    ExtractStep step = ExtractStep::kWriteFile) {
  Outcome outcome;
  outcome.kind = kind;
  outcome.path = std::move(path);
  outcome.status = std::move(status);
  outcome.step = step;
  return outcome;
}

// What one thread keeps from one entry to the next: its decompressor, a buffer, and the folder it
// wrote into last, which the next entry of the same folder uses again.
struct Worker {
  CEntryInflater inflater;
  std::vector<unsigned char> content;
  std::vector<std::string> folderParts;
  platform::Folder folder;
  bool folderOpen = false;
};

// The writing of one entry, the same for every thread.
class CExtraction {
 public:
  CExtraction(const CMappedPackage& reader, std::string destinationPath,
              const platform::Folder& destination, bool keepOld)
      : reader_(reader),
        destinationPath_(std::move(destinationPath)),
        destination_(destination),
        keepOld_(keepOld) {}

  // Inflates `entry` and writes it at `parts` below the destination.
  Outcome Extract(const DirectoryEntry& entry, const std::vector<std::string>& parts,
                  Worker& worker) const;

 private:
  // Opens the entry's folder in `worker`, unless it holds it from the entry before. Fills
  // `*outcome` and answers false when it cannot.
  bool OpenFolder(const std::vector<std::string>& parts, Worker& worker, Outcome* outcome) const;
  // Writes the inflated content of `worker` as the file `parts.back()` of its folder.
  Outcome Write(const std::vector<std::string>& parts, const std::string& path,
                Worker& worker) const;

  const CMappedPackage& reader_;
  const std::string destinationPath_;  // ends in a separator
  const platform::Folder& destination_;
  const bool keepOld_;
};

Outcome CExtraction::Extract(const DirectoryEntry& entry, const std::vector<std::string>& parts,
                             Worker& worker) const {
  std::string path = destinationPath_;
  for (size_t i = 0; i < parts.size(); ++i) path += (i > 0 ? "/" : "") + parts[i];
  // Left alone under keepOld: anything already there, a link included, whatever it leads to.
  platform::PathInfo there;
  if (keepOld_ && platform::LookAtPath(path.c_str(), false, &there) &&
      there.kind != platform::PathKind::kNothing) {
    return MakeOutcome(Outcome::kKept, path);
  }
  const Status inflated = ReadEntryContent(reader_, entry, worker.inflater, worker.content);
  if (!inflated.ok()) return MakeOutcome(Outcome::kUnreadable, std::string(), inflated);
  Outcome outcome;
  if (!OpenFolder(parts, worker, &outcome)) return outcome;
  return Write(parts, path, worker);
}

bool CExtraction::OpenFolder(const std::vector<std::string>& parts, Worker& worker,
                             Outcome* outcome) const {
  const std::vector<std::string> folderParts(parts.begin(), parts.end() - 1);
  if (worker.folderOpen && worker.folderParts == folderParts) return true;
  worker.folderOpen = false;
  std::string reached;
  Status failure;
  platform::Folder folder;
  switch (OpenEntryFolder(destination_, destinationPath_, parts, &folder, &reached, &failure)) {
    case EntryFolderResult::kThroughLink:
      *outcome = MakeOutcome(Outcome::kThroughLink, reached);
      return false;
    case EntryFolderResult::kFailed:
      *outcome = MakeOutcome(Outcome::kFailed, reached, failure, ExtractStep::kMakeFolder);
      return false;
    case EntryFolderResult::kOpened:
      break;
  }
  worker.folder = std::move(folder);
  worker.folderParts = folderParts;
  worker.folderOpen = true;
  return true;
}

Outcome CExtraction::Write(const std::vector<std::string>& parts, const std::string& path,
                           Worker& worker) const {
  // The flush to the disk is left to the end of the extraction, one for every file.
  platform::FileReplacement replacement;
  platform::FileReplacement::Options options;
  options.syncToDisk = false;
  options.removeStaleTemporaries = false;
  Status status = replacement.BeginIn(worker.folder, parts.back().c_str(), options);
  if (status.ok() && keepOld_ && replacement.TargetExisted()) {
    // A file that appeared since the look before the inflate: abandoned, the file stays.
    return MakeOutcome(Outcome::kKept, path);
  }
  if (status.ok() && !worker.content.empty()) {
    status = replacement.Content().Write(worker.content.data(), uint32_t(worker.content.size()));
  }
  if (status.ok()) status = replacement.Commit();
  if (!status.ok()) return MakeOutcome(Outcome::kFailed, path, status, ExtractStep::kWriteFile);
  return MakeOutcome(Outcome::kWritten, path);
}

using ExtractOne = std::function<Outcome(size_t, Worker&)>;
using TellOne = std::function<void(size_t, const Outcome&)>;

// Runs `extract` for each of `count` entries on `jobs` threads, this one included, and `tell`s the
// outcomes in entry order, one at a time. The threads take the entries in order, each inflating
// and writing the one it took; whoever finishes the entry next in order tells it, and every
// finished one after it. An entry waits for the earlier ones `waits` names, so the result is what
// one thread makes.
void ExtractOnThreads(size_t count, unsigned jobs, const std::vector<std::vector<size_t>>& waits,
                      const ExtractOne& extract, const TellOne& tell) {
  std::vector<Outcome> outcomes(count);
  std::vector<char> done(count, 0);
  std::mutex mutex;
  std::condition_variable finished;
  size_t waiting = 0;  // threads waiting for an earlier entry
  size_t told = 0;     // entries told so far
  std::atomic<size_t> next{0};
  auto work = [&] {
    Worker worker;
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      if (!waits[i].empty()) {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        for (size_t earlier : waits[i]) {
          finished.wait(lock, [&] { return done[earlier] != 0; });
        }
        --waiting;
      }
      Outcome outcome = extract(i, worker);
      bool wake;
      {
        std::lock_guard<std::mutex> lock(mutex);
        outcomes[i] = std::move(outcome);
        done[i] = 1;
        for (; told < count && done[told] != 0; ++told) {
          tell(told, outcomes[told]);
          outcomes[told] = Outcome();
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

// Tells `observer` how the extraction of `entry` ended, and counts it in `*result`.
void Tell(const DirectoryEntry& entry, const NameVerdict& verdict, const Outcome& outcome,
          CExtractObserver& observer, ExtractResult* result) {
  switch (outcome.kind) {
    case Outcome::kWritten:
      ++result->written;
      observer.Written(entry, outcome.path);
      break;
    case Outcome::kKept:
      ++result->kept;
      observer.Kept(entry, outcome.path);
      break;
    case Outcome::kRefused:
      ++result->refused;
      observer.Refused(entry, verdict);
      break;
    case Outcome::kThroughLink:
      ++result->refused;
      observer.ThroughLink(entry, outcome.path);
      break;
    case Outcome::kUnreadable:
      ++result->failed;
      observer.Unreadable(entry, outcome.status);
      break;
    case Outcome::kFailed:
      ++result->failed;
      observer.Failed(entry, outcome.step, outcome.path, outcome.status);
      break;
  }
}

}  // namespace

Status ExtractEntries(const CMappedPackage& reader, const std::vector<DirectoryEntry>& entries,
                      const ExtractOptions& options, CExtractObserver& observer,
                      ExtractResult* result) {
  *result = ExtractResult();
  const std::string& destination = options.destination;
  platform::Folder destinationFolder;
  Status opened = MakeFolders(destination);
  if (opened.ok()) opened = platform::Folder::Open(destination.c_str(), &destinationFolder);
  if (!opened.ok()) return opened;

  // Each entry's place below the destination; refused names have none.
  std::vector<std::vector<std::string>> parts(entries.size());
  std::vector<NameVerdict> verdicts(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    verdicts[i] = EntryNameToParts(entries[i].name, parts[i]);
    if (!verdicts[i].ok()) parts[i].clear();
  }

  const bool rooted = !destination.empty() && IsSeparator(destination.back());
  const CExtraction extraction(reader, rooted ? destination : destination + "/", destinationFolder,
                               options.keepOld);
  const ExtractOne extract = [&](size_t i, Worker& worker) {
    if (parts[i].empty()) return MakeOutcome(Outcome::kRefused, std::string());
    return extraction.Extract(entries[i], parts[i], worker);
  };
  const TellOne tell = [&](size_t i, const Outcome& outcome) {
    Tell(entries[i], verdicts[i], outcome, observer, result);
  };

  const unsigned jobs = unsigned(std::min<size_t>(std::max(options.threads, 1u), entries.size()));
  if (jobs <= 1) {
    Worker worker;
    for (size_t i = 0; i < entries.size(); ++i) tell(i, extract(i, worker));
  } else {
    ExtractOnThreads(entries.size(), jobs, ExtractDependencies(parts), extract, tell);
  }

  if (result->written == 0) return Status();
  const Status synced = platform::SyncFileSystem(destinationFolder);
  if (!synced.ok()) {
    ++result->failed;
    result->failedStep = ExtractStep::kFlush;
  }
  return synced;
}

}  // namespace authoring

}  // namespace respack
