// respack verify [--json] PACKAGE
#include <cstdio>

#include "authoring/package_verify.h"
#include "command_line.h"
#include "commands.h"
#include "edit_report.h"
#include "json_output.h"
#include "package_contents.h"
#include "report.h"

namespace respack::tool {

namespace {

// Each damaged entry as an error line, or gathered for the JSON report.
class CVerifyReport : public authoring::CVerifyObserver {
 public:
  // The report keeps references to the path and the reader, so both must outlive it, as the locals
  // of RunVerify do.
  CVerifyReport(const std::string& packagePath, const CMappedPackage& reader, bool json)
      : packagePath_(packagePath), reader_(reader), json_(json) {}

  // In text mode each damaged entry is printed at once. In JSON mode it is gathered with its name
  // (and nameHex) and reason for PrintVerifyJson.
  void Damaged(const DirectoryEntry& entry, const respack::Status& status) override {
    if (!json_) {
      ReportError(packagePath_, EntryFailureMessage(reader_, entry, status));
      return;
    }
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    PutName(item, entry.name);
    item["reason"] = JsonText(DescribeEntryFailure(reader_, entry, status));
    damaged_.push_back(std::move(item));
  }

  // The reference is not const so that PrintVerifyJson can move the array out. After that the
  // report's own array is left moved-from.
  nlohmann::ordered_json& damaged() { return damaged_; }

 private:
  const std::string& packagePath_;
  const CMappedPackage& reader_;
  const bool json_;
  nlohmann::ordered_json damaged_ = nlohmann::ordered_json::array();
};

// The directory's own damage text takes precedence over a directory fault, and "unusedBytes" is
// written only when there is neither. The result is false when standard output cannot be written.
bool PrintVerifyJson(const std::string& packagePath, const PackageDirectory& directory,
                     const authoring::VerifyResult& result, bool intact, CVerifyReport& report) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["package"] = JsonText(packagePath);
  json["checked"] = result.checked;
  json["intact"] = intact;
  json["damaged"] = std::move(report.damaged());
  if (!directory.damage.empty()) {
    json["damage"] = JsonText(directory.damage);
  } else if (!result.directoryFault.ok()) {
    json["damage"] = JsonText(DescribeEditFailure(result.directoryFault, packagePath));
  } else {
    json["unusedBytes"] = result.unusedBytes;
  }
  return PrintJson(json);
}

}  // namespace

int RunVerify(const std::vector<std::string>& operands, const CommandOptions& options) {
  const std::string& packagePath = operands[0];
  CMappedPackage reader;
  PackageDirectory directory;
  if (!ReadPackageOrReport(packagePath, reader, directory)) return kExitFailure;

  CVerifyReport report(packagePath, reader, options.json);
  authoring::VerifyResult result;
  // The exit code follows the verify status alone, whatever the report has gathered.
  const bool intact = authoring::VerifyPackage(reader, directory, report, &result).ok();
  const int exitCode = intact ? kExitSuccess : kExitFailure;

  if (options.json) {
    // A failed write of the report makes the exit a failure, even for an intact package.
    if (PrintVerifyJson(packagePath, directory, result, intact, report)) return exitCode;
    ReportError("standard output", "cannot write the report");
    return kExitFailure;
  }

  if (!directory.damage.empty()) ReportError(packagePath, directory.damage);
  // A directory every record of which reads, but which breaks a rule every edit holds it to.
  if (!result.directoryFault.ok()) {
    ReportError(packagePath, DescribeEditFailure(result.directoryFault, packagePath));
  }
  std::string summary = packagePath + ": " + EntryCount(result.checked) + " checked, ";
  if (intact) {
    summary += "all intact" + DescribeUnusedBytes(result.unusedBytes);
  } else {
    summary += std::to_string(result.damaged) + " damaged";
    // The summary gives the count of damaged entries, then notes directory damage when either the
    // directory's damage text or its fault is present.
    if (!directory.damage.empty() || !result.directoryFault.ok()) {
      summary += ", and the directory is damaged";
    }
  }
  Say(summary);
  return exitCode;
}

}  // namespace respack::tool
