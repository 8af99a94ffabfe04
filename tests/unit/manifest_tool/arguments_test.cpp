/*
 * Tests the manifest tool's command line at two levels. Help, version and usage errors go through
 * run(), which runs the whole tool with a captured console, because there the exit status and the
 * choice of stream matter. Accepted command lines go to parse_arguments() directly, and the tests
 * read the request it fills in. Error texts are compared in full, so changing the wording in the
 * parser means changing it here too.
 */
#include "manifest_tool/arguments.h"

#include <gtest/gtest.h>

#include "common/utf8_path.h"
#include "manifest_tool/tool_main.h"
#include "support/captured_console.h"

namespace drovanta {
namespace {

// What one run of the tool shows to its caller: the exit status and the text on each stream.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

ToolRun run(const std::vector<std::string>& arguments) {
  // Each run has its own console, so the output of one case cannot reach the next.
  testing::CapturedConsole captured;
  const int status = run_manifest_tool(arguments, captured.console);
  return {status, captured.out, captured.err};
}

TEST(ToolArguments, NoArgumentsShowsTheUsageOnStandardErrorWithStatus2) {
  const ToolRun result = run({});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  // Called with nothing, the tool prints its usage as an error. Asked for with --help, help goes
  // to standard output with status 0, as the next test shows.
  EXPECT_EQ(result.err, usage_text());
  EXPECT_NE(result.err.find("drovanta-manifest build DIR --base-url URL [--output FILE]"),
            std::string::npos);
}

TEST(ToolArguments, HelpOfTheToolAndOfEachCommandGoesToStandardOutput) {
  struct Case {
    std::vector<std::string> arguments;
    // The topic passed to help_text(); empty stands for the help of the tool as a whole.
    std::string topic;
  };
  // Help wins wherever it stands. "build x -h --base-url=ftp:" and "release --version 1 --help"
  // are not usable commands as they stand, yet they show help and not a usage error.
  const std::vector<Case> cases = {
      {{"--help"}, ""},
      {{"-h"}, ""},
      {{"help"}, ""},
      {{"help", "build"}, "build"},
      {{"build", "--help"}, "build"},
      {{"build", "x", "-h", "--base-url=ftp:"}, "build"},
      {{"help", "check"}, "check"},
      {{"check", "--help"}, "check"},
      {{"help", "release"}, "release"},
      {{"release", "--version", "1", "--help"}, "release"},
      {{"help", "mirrors"}, "mirrors"},
      {{"mirrors", "--base", "http://a", "-h"}, "mirrors"},
  };
  for (const auto& c : cases) {
    const ToolRun result = run(c.arguments);
    EXPECT_EQ(result.status, 0) << c.arguments[0];
    EXPECT_EQ(result.out, help_text(c.topic)) << c.arguments[0];
    EXPECT_EQ(result.err, "");
  }
  // Each help names its exit statuses and gives an example.
  for (std::string topic : {"", "build", "check", "release", "mirrors"}) {
    // The empty topic takes part too, but it is checked for other text: it mentions "Exit status
    // 2", while a command's help has a list that begins with status 0.
    const std::string help = help_text(topic);
    EXPECT_NE(help.find("Example:\n  drovanta-manifest "), std::string::npos) << topic;
    EXPECT_NE(help.find(topic.empty() ? "Exit status 2" : "Exit status:\n  0  "), std::string::npos)
        << topic;
  }
}

TEST(ToolArguments, VersionIsTheProjectsVersion) {
  const ToolRun result = run({"--version"});
  EXPECT_EQ(result.status, 0);
  // Built from the version macro, so a new version needs no change here.
  EXPECT_EQ(result.out, std::string("drovanta-manifest ") + DROVANTA_VERSION + "\n");
}

TEST(ToolArguments, UsageErrorsSayWhatIsWrongAndWhereHelpIsWithStatus2) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Each error ends with a pointer to the help that fits: the tool's own when no command was
  // recognized, otherwise that of the command.
  const std::string tool_help = "\nRun 'drovanta-manifest --help' for usage.\n";
  const std::string build_help = "\nRun 'drovanta-manifest build --help' for usage.\n";
  const std::string check_help = "\nRun 'drovanta-manifest check --help' for usage.\n";
  const std::string release_help = "\nRun 'drovanta-manifest release --help' for usage.\n";
  const std::string mirrors_help = "\nRun 'drovanta-manifest mirrors --help' for usage.\n";
  // A complete release command. The cases below take one option away at a time, so just one thing
  // is missing in each.
  const std::vector<std::string> release = {"release",   "--version", "1",
                                            "--windows", "l.exe",     "--base-url",
                                            "http://h",  "--output",  "r.json"};
  // The release arguments with the one at `index` and its value left out.
  const auto release_without = [&](std::size_t index) {
    auto arguments = release;
    // Options and values come in pairs after the command name, so options sit at odd indexes. An
    // index of 3, for example, drops "--windows" and "l.exe", which leaves no executable at all.
    arguments.erase(arguments.begin() + index, arguments.begin() + index + 2);
    return arguments;
  };
  // Beyond missing and unknown options, the cases cover options that do not go together. A release
  // check takes no MANIFEST, for instance, and --deep has no meaning without --mirrors.
  const std::vector<Case> cases = {
      {{"frobnicate"}, "drovanta-manifest: unknown command frobnicate" + tool_help},
      {{"help", "frob"},
       "drovanta-manifest: help takes one command name: build, check, mirrors or release" +
           tool_help},
      {{"build"}, "drovanta-manifest build: DIR is missing" + build_help},
      {{"build", "game"}, "drovanta-manifest build: --base-url is missing" + build_help},
      {{"build", "game", "more", "--base-url", "http://h"},
       "drovanta-manifest build: only one DIR is taken" + build_help},
      {{"build", "game", "--base-url"},
       "drovanta-manifest build: --base-url needs a value" + build_help},
      {{"build", "game", "--base-url=http://h", "--fast"},
       "drovanta-manifest build: unknown option --fast" + build_help},
      {{"check", "m.json"}, "drovanta-manifest check: MANIFEST and DIR are needed" + check_help},
      {{"check", "m.json", "game", "x"},
       "drovanta-manifest check: only MANIFEST and DIR are taken" + check_help},
      {{"check", "m.json", "game", "--url=yes"},
       "drovanta-manifest check: --url takes no value" + check_help},
      {{"build", "game", "--base-url=http://h", "--exclude="},
       "drovanta-manifest build: --exclude \"\": an empty pattern matches nothing" + build_help},
      {{"check", "m.json", "game", "--exclude", "a//b"},
       "drovanta-manifest check: --exclude a//b: no name holds an empty part (\"//\")" +
           check_help},
      {release_without(1), "drovanta-manifest release: --version is missing" + release_help},
      {release_without(3),
       "drovanta-manifest release: give an executable with --windows or --linux" + release_help},
      {release_without(5), "drovanta-manifest release: --base-url is missing" + release_help},
      {release_without(7), "drovanta-manifest release: --output is missing" + release_help},
      {{"release", "l.exe"}, "drovanta-manifest release: unexpected argument l.exe" + release_help},
      {{"check", "--release", "r.json", "game"},
       "drovanta-manifest check: --release takes no MANIFEST or DIR: give the executables with "
       "--windows and --linux" +
           check_help},
      {{"check", "--release", "r.json", "--exclude", "x"},
       "drovanta-manifest check: --exclude needs a DIR" + check_help},
      {{"check", "--release", "r.json", "--blocks", "out"},
       "drovanta-manifest check: --blocks needs a DIR" + check_help},
      {{"check", "m.json", "game", "--windows", "l.exe"},
       "drovanta-manifest check: --windows and --linux go with --release" + check_help},
      {{"check", "m.json", "game", "--deep"},
       "drovanta-manifest check: --deep and --base-url go with --mirrors" + check_help},
      {{"check", "--release", "r.json", "--mirrors", "m.json"},
       "drovanta-manifest check: --mirrors needs a MANIFEST" + check_help},
      {{"mirrors", "--output", "m.json"},
       "drovanta-manifest mirrors: --base is missing" + mirrors_help},
      {{"mirrors", "--base", "http://a"},
       "drovanta-manifest mirrors: --output is missing" + mirrors_help},
      {{"mirrors", "--base", "http://a", "-o", "m.json", "x"},
       "drovanta-manifest mirrors: unexpected argument x" + mirrors_help},
  };
  for (const auto& c : cases) {
    const ToolRun result = run(c.arguments);
    // The message names the case, since many cases share the same first argument.
    EXPECT_EQ(result.status, 2) << c.message;
    // The whole text is compared, with its final newline, so nothing else may be printed along
    // with it.
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
}

TEST(ToolArguments, OptionsComeInAnyOrderWithTheirValueApartOrAfterAnEqualsSign) {
  // The "--" ends the options. Without it, "-game dir" would look like an option because of its
  // leading dash.
  auto build = parse_arguments(
      {"build", "--output", "out/m.json", "--base-url=https://h/g", "--", "-game dir"});
  ASSERT_TRUE(build.ok()) << build.error();
  EXPECT_EQ(build->action, ToolRequest::Action::Build);
  EXPECT_EQ(build->build.dir, path_from_utf8("-game dir"));
  EXPECT_EQ(build->build.base_url, "https://h/g");
  EXPECT_EQ(build->build.output, path_from_utf8("out/m.json"));

  auto short_output =
      parse_arguments({"build", "spiel/über", "-o", "m.json", "--base-url", "http://h"});
  ASSERT_TRUE(short_output.ok()) << short_output.error();
  // The expected path goes through path_from_utf8(), so a name outside ASCII must be read as UTF-8
  // on each platform.
  EXPECT_EQ(short_output->build.dir, path_from_utf8("spiel/über"));
  EXPECT_EQ(short_output->build.output, path_from_utf8("m.json"));

  auto to_standard_output = parse_arguments({"build", "game", "--base-url", "http://h"});
  ASSERT_TRUE(to_standard_output.ok());
  // An empty optional stands for standard output, so leaving out --output is not an error for
  // build, as it is for release and mirrors.
  EXPECT_FALSE(to_standard_output->build.output.has_value());

  // The flag stands before the names and takes no value, so "m.json" must still be read as the
  // manifest and not as the value of --url.
  auto check = parse_arguments({"check", "--url", "m.json", "game"});
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(check->action, ToolRequest::Action::Check);
  EXPECT_EQ(check->check.manifest, path_from_utf8("m.json"));
  EXPECT_EQ(check->check.dir, path_from_utf8("game"));
  EXPECT_TRUE(check->check.urls);
  // Without the option the flag stays off.
  EXPECT_FALSE(parse_arguments({"check", "m.json", "game"})->check.urls);
  EXPECT_FALSE(check->check.key);
  // The option stands between the two names here, and "game" must still be taken as the folder.
  auto keyed = parse_arguments({"check", "m.json", "--key", "minisign.pub", "game"});
  ASSERT_TRUE(keyed.ok()) << keyed.error();
  // The key is kept as the text that was typed. The last case of this test gives something that is
  // not a file name, and it comes through the same way.
  EXPECT_EQ(keyed->check.key, "minisign.pub");

  auto release = parse_arguments({"release", "-o", "r.json", "--linux", "bin/l", "--version=0.2",
                                  "--page", "https://h/", "--base-url", "https://h/l"});
  ASSERT_TRUE(release.ok()) << release.error();
  EXPECT_EQ(release->action, ToolRequest::Action::Release);
  EXPECT_EQ(release->release.version, "0.2");
  // Only --linux was given. One executable is enough, and the other stays empty.
  EXPECT_FALSE(release->release.windows);
  EXPECT_EQ(release->release.linux_executable, path_from_utf8("bin/l"));
  EXPECT_EQ(release->release.base_url, "https://h/l");
  EXPECT_EQ(release->release.page, "https://h/");
  EXPECT_EQ(release->release.output, path_from_utf8("r.json"));

  // --base-url is accepted by check here because --mirrors is present; without --mirrors it is a
  // usage error.
  auto mirrored = parse_arguments(
      {"check", "m.json", "game", "--mirrors=l.json", "--deep", "--base-url", "http://h/g"});
  ASSERT_TRUE(mirrored.ok()) << mirrored.error();
  EXPECT_EQ(mirrored->check.mirrors, path_from_utf8("l.json"));
  EXPECT_TRUE(mirrored->check.deep);
  EXPECT_EQ(mirrored->check.base_url, "http://h/g");
  EXPECT_FALSE(check->check.mirrors);

  auto mirrors =
      parse_arguments({"mirrors", "--base", "http://a", "-o", "m.json", "--base=http://b"});
  ASSERT_TRUE(mirrors.ok()) << mirrors.error();
  EXPECT_EQ(mirrors->action, ToolRequest::Action::Mirrors);
  // A repeated --base adds to the list and keeps the order given, whether the value stands apart
  // or after an equals sign.
  EXPECT_EQ(mirrors->mirrors.bases, (std::vector<std::string>{"http://a", "http://b"}));
  EXPECT_EQ(mirrors->mirrors.output, path_from_utf8("m.json"));

  // With --release the command needs neither a manifest nor a folder; the executables take their
  // place.
  auto release_check =
      parse_arguments({"check", "--url", "--windows", "l.exe", "--release", "r.json"});
  ASSERT_TRUE(release_check.ok()) << release_check.error();
  EXPECT_EQ(release_check->action, ToolRequest::Action::Check);
  EXPECT_EQ(release_check->check.release, path_from_utf8("r.json"));
  EXPECT_EQ(release_check->check.windows, path_from_utf8("l.exe"));
  EXPECT_FALSE(release_check->check.linux_executable);
  EXPECT_TRUE(release_check->check.urls);
  // Not even an executable is required for a release check.
  auto keyed_release = parse_arguments({"check", "--release", "r.json", "--key=RWQkey"});
  ASSERT_TRUE(keyed_release.ok()) << keyed_release.error();
  EXPECT_EQ(keyed_release->check.key, "RWQkey");
}

TEST(ToolArguments, ExcludeRepeatsAndTheUrlTimeLimitIsWholeSecondsFrom1To300) {
  auto build = parse_arguments(
      {"build", "game", "--exclude", "*.log", "--base-url=http://h", "--exclude=cache/"});
  ASSERT_TRUE(build.ok()) << build.error();
  // Repeating the option collects the patterns in the order given, and the slash at the end of
  // "cache/" is kept.
  EXPECT_EQ(build->build.exclude, (std::vector<std::string>{"*.log", "cache/"}));

  auto check = parse_arguments({"check", "m.json", "game", "--exclude", ".cache"});
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(check->check.exclude, std::vector<std::string>{".cache"});
  // No limit was given, so the default applies.
  EXPECT_EQ(check->check.url_time_limit, std::chrono::seconds(kDefaultUrlTimeLimit));

  // Both ends of the range are allowed.
  for (std::string seconds : {"1", "300"}) {
    auto limited = parse_arguments({"check", "m.json", "game", "--url-timeout", seconds});
    ASSERT_TRUE(limited.ok()) << seconds;
    EXPECT_EQ(limited->check.url_time_limit, std::chrono::seconds(std::stoi(seconds)));
  }
  // The first two values lie just outside the range. The rest are a negative number, a number with
  // a unit, an empty value and a fraction.
  for (std::string seconds : {"0", "301", "-1", "5s", "", "1.5"}) {
    // The equals sign ties the value to the option, so an empty value or "-1" cannot be taken for
    // a missing value or another option.
    auto refused = parse_arguments({"check", "m.json", "game", "--url-timeout=" + seconds});
    ASSERT_FALSE(refused.ok()) << seconds;
    // The parser's own error has no newline at the end, unlike the text the whole tool prints.
    EXPECT_EQ(refused.error(),
              "drovanta-manifest check: --url-timeout takes a whole number of seconds from 1 to "
              "300\nRun 'drovanta-manifest check --help' for usage.");
  }
}

TEST(ToolArguments, BlocksTakeAFolderAndAThresholdInWholeMebibytesForBothCommands) {
  for (const std::string command : {"build", "check"}) {
    SCOPED_TRACE(command);
    // The smallest accepted command line for each command, to which the options under test are
    // added.
    const std::vector<std::string> positional =
        command == "build" ? std::vector<std::string>{"build", "game", "--base-url=http://h"}
                           : std::vector<std::string>{"check", "m.json", "game"};
    // Picks the two settings out of the part of the request that belongs to the command, so the
    // checks below are the same for both.
    const auto blocks_of = [&](const ToolRequest& request) {
      return command == "build"
                 ? std::pair(request.build.blocks_dir, request.build.block_threshold)
                 : std::pair(request.check.blocks_dir, request.check.block_threshold);
    };
    auto plain = parse_arguments(positional);
    ASSERT_TRUE(plain.ok()) << plain.error();
    // Without the options there is no folder, and the threshold has its default.
    EXPECT_EQ(blocks_of(*plain),
              std::pair(std::optional<std::filesystem::path>(), kDefaultBlockThreshold));

    auto arguments = positional;
    // The threshold must stay the last argument, because the cases below replace it through
    // back().
    arguments.insert(arguments.end(), {"--blocks", "out/ä", "--block-threshold=0"});
    auto zero = parse_arguments(arguments);
    ASSERT_TRUE(zero.ok()) << zero.error();
    // Zero is a valid threshold and must come through as zero, not be taken for "not given".
    EXPECT_EQ(blocks_of(*zero),
              std::pair(std::optional(path_from_utf8("out/ä")), std::uint64_t{0}));

    arguments.back() = "--block-threshold=1048576";
    auto largest = parse_arguments(arguments);
    ASSERT_TRUE(largest.ok()) << largest.error();
    // The option counts mebibytes and the request holds bytes: 1048576 is 2^20 and a mebibyte is
    // 2^20 bytes, which makes 2^40.
    EXPECT_EQ(blocks_of(*largest).second, std::uint64_t{1} << 40);

    const std::string help = "\nRun 'drovanta-manifest " + command + " --help' for usage.";
    // The first value is one more than the largest allowed. The others are a negative number, a
    // number with a unit, an empty value and a fraction.
    for (std::string mebibytes : {"1048577", "-1", "4M", "", "1.5"}) {
      arguments.back() = "--block-threshold=" + mebibytes;
      auto refused = parse_arguments(arguments);
      ASSERT_FALSE(refused.ok()) << mebibytes;
      EXPECT_EQ(refused.error(), "drovanta-manifest " + command +
                                     ": --block-threshold takes a whole number of mebibytes "
                                     "from 0 to 1048576" +
                                     help);
    }
    // Starts again from the plain command, because `arguments` already holds --blocks.
    auto without_blocks = positional;
    without_blocks.insert(without_blocks.end(), {"--block-threshold", "8"});
    // The value 8 is within the range, so the refusal can only come from the missing --blocks.
    auto refused = parse_arguments(without_blocks);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "drovanta-manifest " + command + ": --block-threshold needs --blocks" + help);
  }
}

}  // namespace
}  // namespace drovanta
