/*
 * Checks how a command's manifest argument is read from JSON: a good one becomes a Manifest, a
 * missing or malformed one an error naming key and command.
 */
#include <gtest/gtest.h>

#include "common/command_table.h"
#include "sync/commands.h"

namespace drovanta {
namespace {

// Gives success a text of its own, so a wrongly accepted manifest shows up as a plain string
// mismatch.
std::string message_of(const Expected<Manifest>& manifest) {
  return manifest.ok() ? "<accepted>" : manifest.error();
}

TEST(ManifestArg, ReadsTheArgumentOrFailsNamingKeyAndCommand) {
  CommandArgs good("download_files",
                   Json::parse(R"({"installDir":"/g","manifest":[["a","u","m",1]]})"));
  auto manifest = read_manifest_arg(good, "manifest");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(*manifest, (Manifest{{"a", "u", "m", 1}}));

  CommandArgs missing("download_files", Json::parse(R"({"installDir":"/g"})"));
  EXPECT_EQ(message_of(read_manifest_arg(missing, "manifest")),
            "invalid args `manifest` for command `download_files`: missing field `manifest`");

  // Entries are counted from 0, and the entry's own error follows the prefix with key and command.
  CommandArgs wrong("verify_files", Json::parse(R"({"manifest":[["a","u","m",-5]]})"));
  EXPECT_EQ(message_of(read_manifest_arg(wrong, "manifest")),
            "invalid args `manifest` for command `verify_files`: entry 0: `size` must not be "
            "negative");
}

}  // namespace
}  // namespace drovanta
