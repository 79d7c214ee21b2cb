// The status every operation answers: its code, the finer detail, the subject and the system's
// error, and the words they make.
#include "util/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace respack;

namespace {

// kNone describes as an empty string. Every detail listed here must have non-empty text that
// differs from the text of each detail before it.
TEST(StatusDetailTest, EveryDetailHasItsOwnText) {
  const StatusDetail all[] = {
      StatusDetail::kShorterThanHeader,
      StatusDetail::kNotTagged,
      StatusDetail::kNegativeEntryCount,
      StatusDetail::kDirectoryOutsideFile,
      StatusDetail::kRecordOutsideFile,
      StatusDetail::kRecordNameTooLong,
      StatusDetail::kPackedBytesOutsideData,
      StatusDetail::kBadData,
      StatusDetail::kShortOutput,
      StatusDetail::kLongOutput,
      StatusDetail::kOutsideFile,
      StatusDetail::kSizeTooLarge,
      StatusDetail::kImplausibleSize,
      StatusDetail::kNoDecompressor,
      StatusDetail::kNoPackedBuffer,
  };
  EXPECT_STREQ("", DescribeStatusDetail(StatusDetail::kNone));
  std::vector<std::string> seen;
  for (StatusDetail detail : all) {
    const char* text = DescribeStatusDetail(detail);
    ASSERT_NE(nullptr, text);
    EXPECT_NE("", std::string(text)) << int(detail);
    // Each text is compared with every earlier one, so any two details sharing words fail.
    for (const std::string& other : seen) EXPECT_NE(other, text) << int(detail);
    seen.emplace_back(text);
  }
}

// The format these cases trace: Reason is the code's text, then ": " and the detail's text when
// there is one, then the system's error text in parentheses when there is an error number. Message
// puts "subject: " in front only when there is a subject, and success reads "ok" both ways.
TEST(StatusTest, TheDetailJoinsTheReasonBetweenTheCodeAndTheSystemsText) {
  const std::string damaged = DescribeStatusCode(StatusCode::kDamaged);
  const std::string shortOutput = DescribeStatusDetail(StatusDetail::kShortOutput);
  const std::string denied = std::strerror(EACCES);
  const struct {
    const char* what;
    Status status;
    std::string reason;
    std::string message;
  } cases[] = {
      {"success", Status(), "ok", "ok"},
      {"a code alone", Status(StatusCode::kDamaged, "p.pkg"), damaged, "p.pkg: " + damaged},
      {"a detail", Status(StatusCode::kDamaged, StatusDetail::kShortOutput, "a.txt"),
       damaged + ": " + shortOutput, "a.txt: " + damaged + ": " + shortOutput},
      {"a detail without a subject", Status(StatusCode::kDamaged, StatusDetail::kShortOutput),
       damaged + ": " + shortOutput, damaged + ": " + shortOutput},
      {"a detail and the system's error",
       Status(StatusCode::kDamaged, StatusDetail::kShortOutput, "a.txt", EACCES),
       damaged + ": " + shortOutput + " (" + denied + ")",
       "a.txt: " + damaged + ": " + shortOutput + " (" + denied + ")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reason, c.status.Reason()) << c.what;
    EXPECT_EQ(c.message, c.status.Message()) << c.what;
  }
  EXPECT_EQ(StatusDetail::kNone, Status().detail());
  // The constructor taking a subject and an error number leaves the detail at kNone.
  EXPECT_EQ(StatusDetail::kNone, Status(StatusCode::kCannotOpen, "x", ENOENT).detail());
}

TEST(StatusTest, WithSubjectNamesTheSubjectAndKeepsTheRest) {
  // The status as found carries a code, a detail and an error number but an empty subject.
  const Status found(StatusCode::kNoMemory, StatusDetail::kNoPackedBuffer, "", ENOMEM);
  const Status named = found.WithSubject("dir/entry.bin");
  EXPECT_EQ(StatusCode::kNoMemory, named.code());
  EXPECT_EQ(StatusDetail::kNoPackedBuffer, named.detail());
  EXPECT_EQ(ENOMEM, named.osError());
  EXPECT_EQ("dir/entry.bin", named.subject());
  // WithSubject returns a new status; the one it was called on keeps its empty subject.
  EXPECT_EQ("", found.subject());  // the original is left alone
  // Success has no subject to name.
  const Status ok = Status().WithSubject("dir/entry.bin");
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ("", ok.subject());
}

}  // namespace
