/*
 * Exercises loading, parsing and saving of the launcher's settings file on a real scratch
 * directory, with only the path lookup faked. A load always hands back a usable config: on failure
 * it prints one line to standard error and falls back to no directory. A save works the other way,
 * returning its failure to the caller and printing only on success. CaptureDiag collects those
 * printed lines, so where a test creates it decides which calls are counted. Many tests save and
 * then load again, to hold the two sides to the same format and size limit.
 */
#include "settings/launcher_config.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/capture_diag.h"
#include "support/fake_services.h"
#include "support/scratch_dir.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using testing::CaptureDiag;
using testing::FakePaths;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// The data directory lies two levels below the scratch directory and does not exist at first, so a
// test can see whether the code under test creates it. GoogleTest builds a new fixture for each
// test, but the passes of a loop inside one test share it.
struct ConfigFixture : ::testing::Test {
  ScratchDir temp;
  FakePaths paths;
  ConfigFixture() { paths.data_dir = temp.path() / "data" / "com.admin.DrovantaLauncher"; }
  fs::path file() const { return paths.data_dir / "launcher_config.json"; }
  void write_config(const std::string& bytes) {
    // A test may write the file before any load or save has made the directory.
    fs::create_directories(paths.data_dir);
    write_file(file(), bytes);
  }
};

// What loading a given file gives: the directory read, or the failure line on standard error.
struct LoadCase {
  const char* name;
  std::string bytes;
  // An absent value means that no directory is set, which differs from an empty string: the file
  // can hold "" and it is read back as "".
  std::optional<std::string> directory;
  std::string error_prefix;  // empty when the file loads
};

// The two prefixes tell the stages apart. Bytes that are not valid UTF-8 fail as a read, even
// where the JSON around them is well formed; text that decodes but breaks the grammar, repeats a
// key or gives the directory a wrong type fails as a parse. The overlong case spells "/" in two
// bytes, which UTF-8 forbids. The NUL case is joined from pieces because a string built from one
// plain literal would end at the NUL.
std::vector<LoadCase> load_cases() {
  const std::string parse = "Failed to parse config: ";
  const std::string read = "Failed to read config: ";
  return {
      {"plain", R"({"install_directory": "/games/Drovanta"})", "/games/Drovanta", ""},
      {"saved form", "{\n  \"install_directory\": \"C:\\\\Games\\\\Dr\xC3\xB6vanta\"\n}",
       "C:\\Games\\Dr\xC3\xB6vanta", ""},
      {"null value", R"({"install_directory": null})", std::nullopt, ""},
      {"empty object", "{}", std::nullopt, ""},
      {"empty string", R"({"install_directory": ""})", "", ""},
      {"extra keys", R"({"theme": {"install_directory": 3}, "install_directory": "/g", "n": [1]})",
       "/g", ""},
      {"empty file", "", std::nullopt, parse},
      {"only null", "null", std::nullopt, parse},
      {"array", R"(["install_directory"])", std::nullopt, parse},
      {"number value", R"({"install_directory": 5})", std::nullopt, parse},
      {"object value", R"({"install_directory": {"path": "/g"}})", std::nullopt, parse},
      {"byte-order mark", "\xEF\xBB\xBF{\"install_directory\": \"/g\"}", std::nullopt, parse},
      {"duplicate key", R"({"install_directory": "/a", "install_directory": "/b"})", std::nullopt,
       parse},
      {"duplicate extra key", R"({"x": {"k": 1, "k": 2}, "install_directory": "/a"})", std::nullopt,
       parse},
      {"trailing text", R"({"install_directory": "/g"} x)", std::nullopt, parse},
      {"comment", "{/* c */ \"install_directory\": \"/g\"}", std::nullopt, parse},
      {"truncated", R"({"install_directory": "/g)", std::nullopt, parse},
      {"NUL byte", std::string(R"({"install_directory": "/g"})") + '\0' + "junk", std::nullopt,
       parse},
      {"not UTF-8", "{\"install_directory\": \"/g\xFF\"}", std::nullopt, read},
      {"overlong UTF-8", "{\"install_directory\": \"\xC0\xAF\"}", std::nullopt, read},
  };
}

TEST_F(ConfigFixture, LoadsEachFileOrFallsBackWithTheMessage) {
  for (const auto& c : load_cases()) {
    SCOPED_TRACE(c.name);
    // Created inside the loop, so the exact line counts below cover this one load.
    CaptureDiag lines;
    write_config(c.bytes);

    LauncherConfig config = load_config(paths);

    EXPECT_EQ(config.install_directory, c.directory);
    if (c.error_prefix.empty()) {
      EXPECT_TRUE(lines.err().empty());
      EXPECT_EQ(lines.out(), std::vector<std::string>{"Loaded config from " + quoted_path(file())});
    } else {
      // Checked with ASSERT because the next lines index the first element.
      ASSERT_EQ(lines.err().size(), 1u);
      // rfind with position 0 can match only at the start, so this means "begins with". The size
      // check after it proves that some detail follows the prefix.
      EXPECT_EQ(lines.err()[0].rfind(c.error_prefix, 0), 0u) << lines.err()[0];
      EXPECT_GT(lines.err()[0].size(), c.error_prefix.size());
      EXPECT_TRUE(lines.out().empty());
    }
    EXPECT_EQ(read_file(file()), c.bytes) << "loading never rewrites the file";
  }
}

TEST_F(ConfigFixture, ParseMessagesNameTheFault) {
  EXPECT_NE(parse_config(R"({"install_directory": "/a", "install_directory": "/b"})")
                .error()
                .find("duplicate key `install_directory`"),
            std::string::npos);
  EXPECT_NE(parse_config("\xEF\xBB\xBF{}").error().find("byte-order mark"), std::string::npos);
  EXPECT_NE(parse_config(R"({"install_directory": 5})").error().find("install_directory"),
            std::string::npos);
  // Positions count from 1, so even empty input has a place to report.
  EXPECT_NE(parse_config("").error().find("line 1, column 1"), std::string::npos);
  // The second line holds two spaces, "a" with its quotes, a colon, a space, the digit and the
  // brace, nine characters in all, so the NUL stands in column 10.
  EXPECT_EQ(parse_config(std::string("{\n  \"a\": 1}") + '\0').error(),
            "syntax error at line 2, column 10: a NUL byte is not allowed");
}

// The later settings are read by type one by one: a damaged one falls back to its default and
// costs the player neither the directory nor the other setting.
TEST_F(ConfigFixture, ASettingOfAnotherTypeOrBeyondItsRangeReadsAsItsDefault) {
  struct Case {
    const char* value;
    std::uint64_t speed_limit;  // as read when given to download_speed_limit
    bool updates;               // as read when given to launcher_updates
  };
  // Every value is tried in both settings. The limit's upper bound is inclusive: 1099511627776 is
  // 2 to the power 40 and is kept, one more reads as 0. For launcher_updates only a bare false
  // changes anything, since its default is true; the string "false" and the list [false] do not
  // count.
  const std::vector<Case> cases = {
      {"2097152", 2097152, true},
      {"1099511627776", 1099511627776, true},  // the largest limit kept
      {"1099511627777", 0, true},
      {"18446744073709551615", 0, true},
      {"-5", 0, true},
      {"1.5", 0, true},
      {"\"fast\"", 0, true},
      {"null", 0, true},
      {"true", 0, true},
      {"false", 0, false},
      {"0", 0, true},
      {"\"false\"", 0, true},
      {"[false]", 0, true},
      {"{}", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto limit =
        parse_config(std::string(R"({"install_directory": "/g", "download_speed_limit": )") +
                     c.value + R"(, "launcher_updates": false})");
    ASSERT_TRUE(limit) << limit.error();
    EXPECT_EQ(limit->install_directory, "/g");
    EXPECT_EQ(limit->download_speed_limit, c.speed_limit);
    // The neighbour is given a value that is not its default, here false and below 5, so a parse
    // that dropped both settings would be noticed.
    EXPECT_FALSE(limit->launcher_updates);

    auto updates = parse_config(std::string(R"({"install_directory": "/g", "launcher_updates": )") +
                                c.value + R"(, "download_speed_limit": 5})");
    ASSERT_TRUE(updates) << updates.error();
    EXPECT_EQ(updates->install_directory, "/g");
    EXPECT_EQ(updates->launcher_updates, c.updates);
    EXPECT_EQ(updates->download_speed_limit, 5u);
    // Neither is kept as a key of another launcher, so a save writes the default in its place.
    EXPECT_TRUE(limit->other_keys.empty());
    EXPECT_TRUE(updates->other_keys.empty());
  }
}

// A missing file is the normal first start and not a failure, so neither stream gets a line.
TEST_F(ConfigFixture, FirstRunCreatesTheDirectoryButNotTheFile) {
  CaptureDiag diag;
  LauncherConfig config = load_config(paths);

  EXPECT_FALSE(config.install_directory);
  EXPECT_TRUE(fs::is_directory(paths.data_dir));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(diag.out().empty());
  EXPECT_TRUE(diag.err().empty());
}

TEST_F(ConfigFixture, SavesTheExactWritingForm) {
  struct Case {
    std::optional<std::string> directory;
    std::string bytes;
  };
  // The form is indented by two spaces, has no newline at the end, keeps non-ASCII text as raw
  // UTF-8 and escapes quotes and backslashes. A missing directory is written as null, an empty one
  // as "".
  std::vector<Case> cases = {
      {"/home/pl\xC3\xA4yer/Spiele \xE2\x98\x83/Drovanta",
       "{\n  \"install_directory\": \"/home/pl\xC3\xA4yer/Spiele \xE2\x98\x83/Drovanta\"\n}"},
      {"C:\\Games\\Drovanta", "{\n  \"install_directory\": \"C:\\\\Games\\\\Drovanta\"\n}"},
      {"say \"hi\"", "{\n  \"install_directory\": \"say \\\"hi\\\"\"\n}"},
      {"", "{\n  \"install_directory\": \"\"\n}"},
      {std::nullopt, "{\n  \"install_directory\": null\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    CaptureDiag lines;
    // Only the directory is given; the other settings stay at their defaults, and the expected
    // bytes show that defaults are not written.
    auto saved = save_config(paths, LauncherConfig{c.directory});

    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_file(file()), c.bytes);
    EXPECT_EQ(lines.out(), std::vector<std::string>{"Saved config to " + quoted_path(file())});
    // Loading comes after the check of the printed lines, because a successful load adds a line of
    // its own.
    EXPECT_EQ(load_config(paths).install_directory, c.directory);
  }
  // The text goes through a sibling file; none is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(paths.data_dir), fs::directory_iterator()), 1);
}

TEST_F(ConfigFixture, LogLinesQuoteThePathWithBackslashesDoubled) {
  CaptureDiag diag;
  // Outside Windows this is one directory whose name contains a backslash, so the doubling can be
  // checked on a path that really exists.
  paths.data_dir = temp.path() / "odd\\dir";
  auto saved = save_config(paths, LauncherConfig{"/g"});
  ASSERT_TRUE(saved) << saved.error();
  // The result is dropped on purpose; the call is made for the line it prints.
  load_config(paths);

#ifndef _WIN32  // a backslash is a separator on Windows, not part of a name
  std::string quoted = "\"" + temp.utf8() + "/odd\\\\dir/launcher_config.json\"";
  EXPECT_EQ(diag.out(), (std::vector<std::string>{"Saved config to " + quoted,
                                                  "Loaded config from " + quoted}));
#endif
  // Called directly, this check needs no such directory and so runs on every platform.
  EXPECT_EQ(quoted_path("C:\\Users\\p\\launcher_config.json"),
            "\"C:\\\\Users\\\\p\\\\launcher_config.json\"");
}

TEST_F(ConfigFixture, StringThatIsNotUtf8CannotBeSerialised) {
  auto saved = save_config(paths, LauncherConfig{std::string("/g\xFF")});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("Failed to serialize config: ", 0), 0u);
  // The refusal leaves no empty or half-written file for a later load to trip over.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ConfigFixture, DirectoryAtTheFilePathFailsBothWays) {
  CaptureDiag diag;
  // Puts a directory where the settings file belongs, so neither reading nor replacing it can
  // work.
  fs::create_directories(file());

  EXPECT_FALSE(load_config(paths).install_directory);
  EXPECT_EQ(diag.err(), std::vector<std::string>{"Failed to read config: Is a directory"});

  auto saved = save_config(paths, LauncherConfig{"/g"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("Failed to write config: ", 0), 0u);
  EXPECT_GT(saved.error().size(), std::string("Failed to write config: ").size());
  EXPECT_TRUE(fs::is_directory(file()));
  // The one entry counted is the directory made above, so a leftover temporary file would make it
  // two.
  EXPECT_EQ(std::distance(fs::directory_iterator(paths.data_dir), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

// Only a regular file of at most 1 MiB is read; anything else falls back at once, unread.
TEST_F(ConfigFixture, SpecialOrHugeFilesFallBackWithoutBeingRead) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  // The padding is spaces inside valid JSON. The text would parse if it were read, so only the
  // size check can refuse it: 26 bytes, 1048576 spaces and the closing brace make 1048603.
  const std::string padded = "{\"install_directory\": \"/g\"" + std::string(1024 * 1024, ' ') + "}";
  // Opening a pipe for reading normally waits for a writer, and /dev/zero has no end, so code that
  // simply opened and read these would hang instead of failing.
  std::vector<Case> cases = {
#ifndef _WIN32
      {"named pipe", [&] { ASSERT_EQ(mkfifo(file().c_str(), 0600), 0); },
       "Failed to read config: not a regular file"},
      {"link to an endless device", [&] { fs::create_symlink("/dev/zero", file()); },
       "Failed to read config: not a regular file"},
#endif
      {"larger than 1 MiB", [&] { write_file(file(), padded); },
       "Failed to read config: larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: the directory must exist before arrange runs, and the regular file saved
    // by the pass before must be gone, since mkfifo and create_symlink fail on a name already
    // taken.
    fs::create_directories(paths.data_dir);
    fs::remove(file());
    c.arrange();
    CaptureDiag lines;

    EXPECT_FALSE(load_config(paths).install_directory);
    EXPECT_EQ(lines.err(), std::vector<std::string>{c.error});

    // Saving still works: the new file takes the odd one's place.
    ASSERT_TRUE(save_config(paths, LauncherConfig{"/g"}));
    EXPECT_EQ(load_config(paths).install_directory, "/g");
  }
}

// A save is refused when the file it writes would be more than the load reads: the written form
// counts, with each backslash doubled.
TEST_F(ConfigFixture, SavesOnlyWhatTheLoadReadsBack) {
  constexpr std::size_t kLimit = 1024 * 1024;
  // The size of the written form around an empty directory: 29 bytes for the braces, key, quotes,
  // indent and newlines. What is left of the limit, 1048547 bytes, is room for the escaped path.
  const std::size_t framing = config_text(LauncherConfig{""})->size();
  struct Case {
    const char* name;
    std::string directory;
    bool saved;
  };
  // The first path fills that room exactly and the second passes it by one. The third is only
  // 524275 characters long, but its 524273 backslashes are written as 1048546 bytes; with "C:" and
  // the 29 bytes around it that makes 1048577, again one too many.
  const std::vector<Case> cases = {
      {"exactly 1 MiB written", "/" + std::string(kLimit - framing - 1, 'a'), true},
      {"one byte more", "/" + std::string(kLimit - framing, 'a'), false},
      {"backslashes written twice", "C:" + std::string((kLimit - framing) / 2, '\\'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each pass a known earlier file, so a refused save can be seen to leave it alone. The
    // capture starts afterwards, which keeps this save's own line out of the checks.
    ASSERT_TRUE(save_config(paths, LauncherConfig{"/old"}));
    CaptureDiag lines;

    auto saved = save_config(paths, LauncherConfig{c.directory});

    if (c.saved) {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(fs::file_size(file()), kLimit);
      EXPECT_EQ(load_config(paths).install_directory, c.directory);
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), "Failed to write config: larger than 1048576 bytes");
      EXPECT_TRUE(lines.out().empty()) << "a failed save prints nothing";
      EXPECT_EQ(load_config(paths).install_directory, "/old");
    }
    EXPECT_TRUE(lines.err().empty());
  }
}

TEST_F(ConfigFixture, AppDataDirectoryFailures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string message_prefix;
  };
  // The cases depend on their order: the first sets the lookup error and the second clears it
  // again. The second then asks for a directory beneath a regular file, which no file system call
  // can create.
  std::vector<Case> cases = {
      {"not resolvable", [&] { paths.data_dir_error = "no home"; },
       "Failed to get app data directory: no home"},
      {"not creatable",
       [&] {
         paths.data_dir_error.reset();
         write_file(temp.path() / "plain-file", "x");
         paths.data_dir = temp.path() / "plain-file" / "app";
       },
       "Failed to create app data directory: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureDiag lines;
    c.arrange();

    EXPECT_FALSE(load_config(paths).install_directory);
    ASSERT_EQ(lines.err().size(), 1u);
    // A load puts "Failed to get config path: " before the cause, while the save below returns the
    // cause without it.
    EXPECT_EQ(lines.err()[0].rfind("Failed to get config path: " + c.message_prefix, 0), 0u)
        << lines.err()[0];

    auto saved = save_config(paths, LauncherConfig{"/g"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().rfind(c.message_prefix, 0), 0u) << saved.error();
    // Still the single line from the load above, since the same capture spans both calls.
    EXPECT_EQ(lines.err().size(), 1u) << "a failed save prints nothing";
    EXPECT_TRUE(lines.out().empty());
  }
}

}  // namespace
}  // namespace drovanta
