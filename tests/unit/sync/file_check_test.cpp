/*
 * Runs check_file once per parameter on a fresh scratch directory and compares what it leaves
 * behind: printed lines, two progress events, the shared counter and the download queue. A
 * CheckCase gives the object on disk, the manifest's digest and the expected outcome. The test
 * body turns it into a file and a manifest entry, and the CheckPhase carries counter and queue
 * through the call.
 */
#include "sync/file_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/capture_diag.h"
#include "support/fake_services.h"
#include "unit/sync/sync_cases.h"

namespace drovanta {
namespace {

using ::testing::ElementsAreArray;
using testing::OnDisk;

struct CheckCase {
  std::string label;
  OnDisk on_disk;
  std::string md5;
  std::string status;
  std::vector<std::string> lines;  // with {n} standing for the entry's name
  bool queued;
};

// Replaces only the first {n}; a line without one, such as the digest lines, comes back unchanged.
std::string with_name(std::string line, const std::string& name) {
  auto at = line.find("{n}");
  if (at != std::string::npos) line.replace(at, 3, name);
  return line;
}

// The payload as the page receives it: keys in this order.
std::string payload_text(const std::string& name, int checked, const std::string& status) {
  // The name goes through Json so that its backslash is escaped as the real payload escapes it;
  // the statuses used here need no escaping.
  return R"({"file_name":)" + Json(name).dump() + R"(,"files_checked":)" + std::to_string(checked) +
         R"(,"total_files":20,"status":")" + status + R"("})";
}

class FileCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(FileCheck, EmitsTwoEventsPrintsTheVerdictAndQueuesWhatNeedsDownloading) {
  const CheckCase& c = GetParam();
  const std::string name = "data\\" + c.label + ".bin";
  testing::ScratchDir dir;
  // The object is placed with a forward slash while the entry's name has a backslash, so a hit
  // also proves that the separator was translated.
  testing::place(dir, "data/" + c.label + ".bin", c.on_disk);
  testing::RecordingEvents events;
  testing::CaptureDiag diag;
  CheckPhase phase;
  phase.manifest_count = 20;
  // Starting at 5 tells the two events apart: "checking" must still carry 5, and the verdict comes
  // after the increment, with 6.
  phase.files_checked.with([](std::uint64_t& n) { n = 5; });
  const FileManifest entry{name, "http://files/" + c.label, c.md5, 3};

  check_file(entry, dir.utf8(), phase, events);

  std::vector<std::string> lines;
  for (const auto& line : c.lines) lines.push_back(with_name(line, name));
  EXPECT_THAT(diag.out(), ElementsAreArray(lines));
  EXPECT_TRUE(diag.err().empty());

  const auto emitted = events.snapshot();
  // Stops here on a wrong count, because the lines below index both events.
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].name, "verification-progress");
  EXPECT_EQ(emitted[0].payload.dump(), payload_text(name, 5, "checking"));
  EXPECT_EQ(emitted[1].name, "verification-progress");
  EXPECT_EQ(emitted[1].payload.dump(), payload_text(name, 6, c.status));
  EXPECT_EQ(phase.files_checked.copy(), 6u);

  const Manifest queued = phase.files_to_download.copy();
  if (c.queued) {
    EXPECT_EQ(queued, Manifest{entry});
  } else {
    EXPECT_TRUE(queued.empty());
  }
}

const std::string kReDownload = "  → Will re-download file with invalid MD5: {n}";

// The label serves as file name and as test name suffix, so it must be unique and hold only
// letters, digits or underscores. "blanks" shows that case and surrounding white space of the
// expected digest don't matter, and "wrong" that it is printed trimmed and lower-cased. A folder
// or an unreadable file exists but yields no digest, so it is "invalid", not "missing", and is
// still queued.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, FileCheck,
    ::testing::Values(
        CheckCase{"valid", OnDisk::Abc, testing::kAbcMd5, "valid", {"✓ Valid: {n}"}, false},
        CheckCase{"upper", OnDisk::Abc, testing::kAbcMd5Upper, "valid", {"✓ Valid: {n}"}, false},
        CheckCase{"blanks",
                  OnDisk::Abc,
                  std::string(" \t") + testing::kAbcMd5Upper + " ",
                  "valid",
                  {"✓ Valid: {n}"},
                  false},
        CheckCase{
            "missing", OnDisk::Nothing, testing::kAbcMd5, "missing", {"✗ Missing: {n}"}, true},
        CheckCase{"wrong",
                  OnDisk::Abc,
                  std::string(" ") + "D41D8CD98F00B204E9800998ECF8427E",
                  "invalid",
                  {"✗ Invalid MD5: {n}", "  Expected: d41d8cd98f00b204e9800998ecf8427e",
                   "  Got:      900150983cd24fb0d6963f7d28e17f72", kReDownload},
                  true},
        CheckCase{"folder",
                  OnDisk::Directory,
                  testing::kAbcMd5,
                  "invalid",
                  {"✗ Cannot verify: {n}", kReDownload},
                  true},
        CheckCase{"unreadable",
                  OnDisk::Unreadable,
                  testing::kAbcMd5,
                  "invalid",
                  {"✗ Cannot verify: {n}", kReDownload},
                  true}),
    [](const auto& test_param) { return test_param.param.label; });

}  // namespace
}  // namespace drovanta
