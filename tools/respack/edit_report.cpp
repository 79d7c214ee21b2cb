#include "edit_report.h"

#include <cerrno>

#include "package/mapped_package.h"
#include "package/package_check.h"
#include "package_contents.h"
#include "platform/platform.h"
#include "report.h"

namespace respack::tool {

using respack::Status;
using respack::StatusCode;
using respack::StatusDetail;

namespace {

// A package refused as damaged or as no package, or an entry or record of it found damaged.
std::string DescribeDamage(const Status& status, bool aboutPackage, const PackageCheck* check) {
  if (status.detail() == StatusDetail::kUncountedRecords) {
    return std::string("damaged directory: ") + DescribeStatusDetail(status.detail());
  }
  // The check that refused the package at the open has the numbers; the session's status has the
  // rule it broke.
  if (aboutPackage && check != nullptr && check->fault != StatusDetail::kNone &&
      status.detail() == check->fault) {
    return status.detail() == StatusDetail::kShorterThanHeader && check->fileSize == 0
               ? "the file is empty"
               : DescribePackageCheck(*check);
  }
  if (aboutPackage && status.detail() != StatusDetail::kEmptyName &&
      status.detail() != StatusDetail::kNone) {
    return "damaged: " + std::string(DescribeStatusDetail(status.detail()));
  }
  if (status.detail() != StatusDetail::kNone) {
    return "entry '" + PrintableName(status.subject()) +
           "' is damaged: " + DescribeStatusDetail(status.detail());
  }
  return "entry '" + PrintableName(status.subject()) + "' is damaged";
}

}  // namespace

std::string DescribeEditFailure(const Status& status, const std::string& packagePath,
                                const PackageCheck* check) {
  const int code = status.osError();
  const bool aboutPackage = status.subject() == packagePath || status.subject().empty();
  switch (status.code()) {
    case StatusCode::kCannotOpen:
      if (!aboutPackage) break;
      if (code == ENOENT) return "no such file";
      if (code == EISDIR) return "is a folder, not a file";
      // A package a program has mounted is refused with EBUSY; every other refusal is the
      // system's own (a FIFO, a path through a plain file, a loop of links, a name too long).
      return "cannot be opened for writing (" +
             (code == EBUSY || code == 0 ? std::string("in use by a program that has it mounted")
                                         : platform::ErrorNumberText(code)) +
             ")";
    case StatusCode::kBusy:
      return "another edit of it is under way";
    case StatusCode::kNotAPackage:
    case StatusCode::kDamaged:
      return DescribeDamage(status, aboutPackage, check);
    case StatusCode::kNoTemporaryName:
      return "cannot make a temporary file in " + status.subject() + " (" +
             platform::ErrorNumberText(code) + ")";
    case StatusCode::kCopyFailed:
      return "cannot copy the package beside it for the edit (" +
             (code != 0 ? platform::ErrorNumberText(code) : std::string("copy failed")) + ")";
    case StatusCode::kTooLarge:
      if (aboutPackage || status.subject().find('.') == std::string::npos) {
        return "the package would pass its limit of 2 GiB";
      }
      break;
    case StatusCode::kRenameFailed:
      return "cannot be replaced by the new package (" +
             (code != 0 ? platform::ErrorNumberText(code)
                        : std::string("in use by a program that has it mounted")) +
             ")";
    case StatusCode::kSyncFailed:
      if (status.subject() != packagePath) {
        return "was replaced by the new package, but its folder " + status.subject() +
               " could not be flushed to the disk (" + platform::ErrorNumberText(code) +
               "), so the change may not survive a power cut";
      }
      break;
    default:
      break;
  }
  if (aboutPackage) return DescribeFailure(status);
  return PrintableName(status.subject()) + ": " + DescribeFailure(status);
}

bool CommitEditSession(authoring::CPackageEditSession& session, const std::string& packagePath) {
  const Status status = session.Commit();
  if (status.ok()) return true;
  ReportError(packagePath, DescribeEditFailure(status, packagePath, &session.OpenCheck()) +
                               (session.Committed() ? "" : "; the package is unchanged"));
  return false;
}

bool OpenEditSession(authoring::CPackageEditSession& session, const std::string& packagePath,
                     int level, unsigned threads, const char* action) {
  authoring::EditOptions options;
  options.level = level;
  options.threads = threads;
  // add and compact: an entry whose bytes lie outside the data region may be replaced; the commit
  // refuses to carry it.
  options.entriesMayBeDamaged = true;
  return OpenEditSession(session, packagePath, options, action);
}

bool OpenEditSession(authoring::CPackageEditSession& session, const std::string& packagePath,
                     authoring::EditOptions options, const char* action) {
  options.wait = false;
  Status status = session.Open(packagePath.c_str(), options);
  if (status.code() == StatusCode::kBusy) {
    ReportNote(packagePath + ": another edit of it is under way; waiting for it to finish");
    options.wait = true;
    status = session.Open(packagePath.c_str(), options);
  }
  if (!status.ok()) {
    // A file that is no package, or none at all, is only said to be so.
    const bool damaged = status.code() == StatusCode::kDamaged;
    ReportError(packagePath, DescribeEditFailure(status, packagePath, &session.OpenCheck()) +
                                 (damaged ? std::string("; not ") + action + " it" : ""));
    return false;
  }
  return true;
}

}  // namespace respack::tool
