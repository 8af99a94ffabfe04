/*
 * Starts the built tool as a process of its own and compares exit status, standard output and
 * standard error with what the command line promises. The expected usage and help texts come from
 * the functions declared in arguments.h, so a change of wording needs no change here. The second
 * test is one sequence over a single scratch folder: build, check, damage, check again, then two
 * refusals, each step relying on the files the earlier ones left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/manifest_tool/tool_process.h"
#include "manifest_tool/arguments.h"

namespace drovanta {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;

TEST(ManifestToolProcess, UsageAndHelpWithTheirExitStatuses) {
  ScratchDir scratch;
  // No arguments is an error, so the usage goes to standard error with status 2. Help that was
  // asked for goes to standard output with status 0.
  const auto bare = testing::run_tool(scratch, {});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err, usage_text());

  const auto help = testing::run_tool(scratch, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, help_text(""));
  EXPECT_EQ(help.err, "");

  const auto build_help = testing::run_tool(scratch, {"build", "--help"});
  EXPECT_EQ(build_help.status, 0);
  EXPECT_EQ(build_help.out, help_text("build"));

  const auto unknown = testing::run_tool(scratch, {"frobnicate"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("unknown command frobnicate"));
}

// Arguments beyond ASCII reach the tool whole (on Windows through the UTF-16 command line), the
// manifest goes to standard output, a problem found gives status 1, a malformed manifest 2.
TEST(ManifestToolProcess, BuildsAndChecksWithTheDocumentedStatuses) {
  ScratchDir scratch;
  scratch.write("spiel ä/data/a.bin", "abc");
  const std::string game = utf8_from_path(scratch / "spiel ä");

  const auto to_stdout = testing::run_tool(scratch, {"build", game, "--base-url", "http://h/g"});
  EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out,
            "[\n  {\n    \"name\": \"data/a.bin\",\n    \"url\": \"http://h/g/data/a.bin\",\n    "
            "\"md5\": \"900150983cd24fb0d6963f7d28e17f72\",\n    \"size\": 3\n  }\n]\n");

  // Lies next to the game folder, not in it, and has a letter beyond ASCII so that the output path
  // is tried as well.
  const std::string manifest = utf8_from_path(scratch / "m ö.json");
  // Uses the joined form `--base-url=` where the first build passed the value as a separate
  // argument. The file must hold the same bytes as the standard output did.
  const auto to_file =
      testing::run_tool(scratch, {"build", game, "--base-url=http://h/g", "-o", manifest});
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(testing::read_file(scratch / "m ö.json"), to_stdout.out);

  const auto intact = testing::run_tool(scratch, {"check", manifest, game});
  EXPECT_EQ(intact.status, 0) << intact.err;
  EXPECT_EQ(intact.out, "checked 1 entry: no problems\n");

  // Same length as before, so only the digest can give the change away.
  scratch.write("spiel ä/data/a.bin", "abd");
  const auto damaged = testing::run_tool(scratch, {"check", manifest, game});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_THAT(damaged.out, HasSubstr("wrong digest: data/a.bin (manifest "));

  scratch.write("broken.json", "[{\"name\": ");
  const auto broken =
      testing::run_tool(scratch, {"check", utf8_from_path(scratch / "broken.json"), game});
  EXPECT_EQ(broken.status, 2);
  EXPECT_THAT(broken.err, HasSubstr("Failed to parse manifest JSON: "));
  EXPECT_THAT(broken.err, HasSubstr(" at line 1, column "));

  // A name with a leading blank cannot be listed. The build fails as a whole and must leave the
  // manifest of the earlier build untouched, which the last line compares.
  scratch.write("spiel ä/ lead.bin", "x");
  const auto refused =
      testing::run_tool(scratch, {"build", game, "--base-url", "http://h/g", "-o", manifest});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("refused: \" lead.bin\": "));
  EXPECT_EQ(testing::read_file(scratch / "m ö.json"), to_stdout.out);
}

}  // namespace
}  // namespace drovanta
