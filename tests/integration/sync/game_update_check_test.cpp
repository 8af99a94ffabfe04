// The update check: what it finds against a real server and real files, what it costs when
// nothing changed, and how it keeps out of a run's way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "common/utf8_path.h"
#include "published/install_path.h"
#include "run_fixture.h"
#include "sync/records/manifest_cache.h"
#include "sync/records/verified_files.h"
#include "sync/updates/game_update_check.h"
#include "sync/updates/update_watch.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using testing::RecordedEvent;
using testing::RunFixture;

constexpr const char* kManifestPath = "/tre/required-files.json";

// File systems stamp writes with a clock that moves in ticks of a few milliseconds: a write
// behind the launcher's back comes later than that in life, and here after this wait.
void let_the_file_clock_tick() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The fixture's server publishes a manifest as a static server does (see PublishedManifest).
struct UpdateFixture : RunFixture {
  testing::PublishedManifest host{server, kManifestPath};
  Manifest& published = host.published;
  bool& send_validator = host.send_validator;
  bool& always_not_modified = host.always_not_modified;

  void publish(const Manifest& manifest) { host.publish(manifest); }
  std::pair<int, int> answers() { return host.answers(); }

  ManifestSource source() { return {server.url(kManifestPath), std::nullopt, {}}; }

  // As the page installs: the manifest for a run, then the run.
  void install() {
    auto manifest = fetch_manifest_for_run(fake.paths.data_dir, source(), {}, {});
    ASSERT_TRUE(manifest) << manifest.error();
    ASSERT_TRUE(run(*manifest));
  }

  Expected<GameUpdate> check() {
    return check_game_update(fake.paths.data_dir, install_dir, source());
  }

  fs::path file(const std::string& name) { return install_path(install_dir, name); }
};

std::vector<std::string> names_of(const Manifest& entries) {
  std::vector<std::string> names;
  for (const FileManifest& entry : entries) names.push_back(entry.name);
  return names;
}

// The identity stays while nothing touches a file and changes with any write or replacement,
// also one that keeps the size; only regular files have one.
TEST(FileIdentity, TellsAnUntouchedFileFromAWrittenOrReplacedOne) {
  testing::ScratchDir dir;
  const fs::path file = dir / "a.tre";
  testing::write_file(file, "alpha");
  auto first = file_identity(file);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size, 5u);
  EXPECT_EQ(*file_identity(file), *first);

  let_the_file_clock_tick();
  testing::write_file(file, "ALPHA");
  auto written = file_identity(file);
  ASSERT_TRUE(written);
  EXPECT_NE(*written, *first);

  fs::rename(file, dir / "old.tre");
  fs::copy_file(dir / "old.tre", file);
  auto replaced = file_identity(file);
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced->index, written->index);

  EXPECT_FALSE(file_identity(dir.path()));
  EXPECT_FALSE(file_identity(dir / "missing.tre"));
}

// Three files installed, checked against an unchanged manifest: one request, answered 304,
// nothing to download and no file fetched.
TEST(GameUpdateCheck, AnUnchangedManifestCostsOneNotModifiedAnswer) {
  UpdateFixture f;
  f.publish({f.served("a.tre", "alpha"), f.served("b.tre", "bravo"), f.served("c.tre", "charlie")});
  f.install();
  const auto before = f.timeline.requests().size();
  const auto answers = f.answers();

  auto update = f.check();
  ASSERT_TRUE(update) << update.error();
  EXPECT_TRUE(update->recorded);
  EXPECT_TRUE(update->entries.empty());
  EXPECT_EQ(update->bytes, 0u);
  EXPECT_EQ(f.answers(), std::make_pair(answers.first, answers.second + 1));
  const auto requests = f.timeline.requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back(), kManifestPath);
}

// What changed, on the server or on disk behind the launcher's back, is what the check finds.
TEST(GameUpdateCheck, FindsWhatChangedOnTheServerOrOnDisk) {
  struct Case {
    const char* what;
    std::function<void(UpdateFixture&)> change;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a file changed on the server",
       [](UpdateFixture& f) {
         f.publish({f.published[0], f.served("b.tre", "bravo, second edition"), f.published[2]});
       },
       {"b.tre"}},
      {"a file added on the server",
       [](UpdateFixture& f) {
         auto manifest = f.published;
         manifest.push_back(f.served("d.tre", "delta"));
         f.publish(manifest);
       },
       {"d.tre"}},
      {"a file deleted on disk", [](UpdateFixture& f) { fs::remove(f.file("b.tre")); }, {"b.tre"}},
      {"a file overwritten on disk with as many other bytes",
       [](UpdateFixture& f) { testing::write_file(f.file("c.tre"), "CHARLIE"); },
       {"c.tre"}},
      {"a file replaced on disk by its own bytes",
       [](UpdateFixture& f) {
         fs::remove(f.file("a.tre"));
         testing::write_file(f.file("a.tre"), "alpha");
       },
       {}},
      {"nothing", [](UpdateFixture&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateFixture f;
    f.publish(
        {f.served("a.tre", "alpha"), f.served("b.tre", "bravo"), f.served("c.tre", "charlie")});
    f.install();
    let_the_file_clock_tick();
    c.change(f);
    auto update = f.check();
    ASSERT_TRUE(update) << update.error();
    EXPECT_EQ(names_of(update->entries), c.expected);
    std::uint64_t bytes = 0;
    for (const FileManifest& entry : update->entries) bytes += entry.size;
    EXPECT_EQ(update->bytes, bytes);
  }
}

// A file whose identity changed but whose bytes are as listed is read once: the record then
// vouches for it again.
TEST(GameUpdateCheck, AFileFoundRightByItsDigestIsTrustedAgain) {
  UpdateFixture f;
  f.publish({f.served("a.tre", "alpha"), f.served("b.tre", "bravo")});
  f.install();
  let_the_file_clock_tick();
  fs::remove(f.file("a.tre"));
  testing::write_file(f.file("a.tre"), "alpha");
  auto record = read_verified_files(f.fake.paths.data_dir, f.install_dir);
  ASSERT_TRUE(record);
  ASSERT_NE(record->at("a.tre").identity, *file_identity(f.file("a.tre")));

  auto update = f.check();
  ASSERT_TRUE(update) << update.error();
  EXPECT_TRUE(update->entries.empty());
  record = read_verified_files(f.fake.paths.data_dir, f.install_dir);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->at("a.tre").identity, *file_identity(f.file("a.tre")));
  EXPECT_EQ(record->size(), 2u);
}

// A record the check cannot use leaves the update unknown: nothing to show, nothing fetched,
// and the next full scan writes a good one.
TEST(GameUpdateCheck, ARecordThatCannotBeUsedIsIgnored) {
  struct Case {
    const char* what;
    std::function<void(UpdateFixture&, const fs::path& record)> spoil;
  };
  const std::vector<Case> cases = {
      {"no record", [](UpdateFixture&, const fs::path& record) { fs::remove(record); }},
      {"torn",
       [](UpdateFixture&, const fs::path& record) {
         const std::string text = testing::read_file(record);
         testing::write_file(record, text.substr(0, text.size() / 2));
       }},
      {"of another directory",
       [](UpdateFixture& f, const fs::path& record) {
         auto other = read_verified_files(f.fake.paths.data_dir, f.install_dir);
         ASSERT_TRUE(write_verified_files(f.fake.paths.data_dir, "/another/game", *other));
         testing::write_file(record, testing::read_file(verified_files_file(f.fake.paths.data_dir,
                                                                            "/another/game")));
       }},
      {"digests without identities",
       [](UpdateFixture& f, const fs::path& record) {
         testing::write_file(record, Json{{"install_directory", f.install_dir},
                                          {"files", {{"a.tre", f.published[0].md5}}}}
                                         .dump());
       }},
      {"not JSON",
       [](UpdateFixture&, const fs::path& record) { testing::write_file(record, "\x89PNG\r\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateFixture f;
    f.publish({f.served("a.tre", "alpha")});
    f.install();
    const auto record = verified_files_file(f.fake.paths.data_dir, f.install_dir);
    c.spoil(f, record);
    const auto answers = f.answers();
    auto update = f.check();
    ASSERT_TRUE(update) << update.error();
    EXPECT_FALSE(update->recorded);
    EXPECT_TRUE(update->entries.empty());
    EXPECT_EQ(f.answers(), answers);
    ASSERT_TRUE(f.run(f.published));
    update = f.check();
    ASSERT_TRUE(update) << update.error();
    EXPECT_TRUE(update->recorded);
  }
}

// A cached manifest that cannot be read is fetched again whole: the check neither fails nor
// takes a damaged copy for the manifest a 304 confirms.
TEST(GameUpdateCheck, ADamagedCachedManifestIsFetchedAgain) {
  const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> spoils =
      {{"torn", [](const std::string& text) { return text.substr(0, text.size() / 2); }},
       {"validators of another type",
        [](const std::string& text) {
          Json cache = Json::parse(text);
          cache["etag"] = 7;
          return cache.dump();
        }},
       {"a name leading outside", [](const std::string& text) {
          Json cache = Json::parse(text);
          cache["manifest"][0]["name"] = "../escape.tre";
          return cache.dump();
        }}};
  for (const auto& [what, spoil] : spoils) {
    SCOPED_TRACE(what);
    UpdateFixture f;
    f.publish({f.served("a.tre", "alpha")});
    f.install();
    const fs::path folder = f.fake.paths.data_dir / kManifestCacheFolder;
    ASSERT_TRUE(fs::is_directory(folder));
    for (const auto& file : fs::directory_iterator(folder)) {
      testing::write_file(file.path(), spoil(testing::read_file(file.path())));
    }
    const auto answers = f.answers();
    auto update = f.check();
    ASSERT_TRUE(update) << update.error();
    EXPECT_TRUE(update->entries.empty());
    EXPECT_EQ(f.answers(), std::make_pair(answers.first + 1, answers.second));
    ASSERT_TRUE(f.check());
    EXPECT_EQ(f.answers(), std::make_pair(answers.first + 1, answers.second + 1));
  }
}

// Servers that send no validator, or a 304 nobody asked for.
TEST(GameUpdateCheck, OddAnswersToTheConditionalFetch) {
  {
    SCOPED_TRACE("no validator: the whole manifest every time, and still the right answer");
    UpdateFixture f;
    f.send_validator = false;
    f.publish({f.served("a.tre", "alpha")});
    f.install();
    ASSERT_TRUE(f.check());
    f.publish({f.served("a.tre", "alpha, patched")});
    auto update = f.check();
    ASSERT_TRUE(update) << update.error();
    EXPECT_EQ(names_of(update->entries), std::vector<std::string>{"a.tre"});
    EXPECT_EQ(f.answers().second, 0);
  }
  {
    SCOPED_TRACE("a 304 to a request without validators is refused");
    UpdateFixture f;
    f.publish({f.served("a.tre", "alpha")});
    ASSERT_TRUE(f.run(f.published));
    f.always_not_modified = true;
    auto update = f.check();
    ASSERT_FALSE(update);
    EXPECT_NE(update.error().find("304"), std::string::npos) << update.error();
  }
}

// Offline: the check fails with the fetch's message, and the watch logs it once however often
// it fails.
TEST(GameUpdateCheck, OfflineTheCheckFailsAndIsLoggedOnce) {
  UpdateFixture f;
  f.publish({f.served("a.tre", "alpha")});
  f.install();
  const ManifestSource gone{testing::TestHttpServer::dead_url(kManifestPath), std::nullopt, {}};
  UpdateWatch watch(
      [&](Services&, const std::string& dir, std::stop_token stop) {
        return check_game_update(f.fake.paths.data_dir, dir, gone, stop);
      },
      std::chrono::hours(1));
  for (int i = 0; i < 3; ++i) {
    auto update = watch.check_now(f.install_dir, f.fake.services);
    ASSERT_FALSE(update);
    EXPECT_NE(update.error().find("Failed to fetch manifest"), std::string::npos) << update.error();
  }
  int failures = 0;
  for (const auto& line : f.timeline.err()) failures += line.starts_with("Update check failed");
  EXPECT_EQ(failures, 1);
}

// UPDATE passes only the changed entries: only they are fetched, the record keeps the rest, and
// the next check finds nothing without reading any file.
TEST(GameUpdateCheck, AnUpdateRunFetchesOnlyWhatChanged) {
  UpdateFixture f;
  f.publish({f.served("a.tre", "alpha"), f.served("b.tre", "bravo"), f.served("c.tre", "charlie")});
  f.install();
  f.publish({f.published[0], f.served("b.tre", "bravo, patched"), f.published[2]});
  auto update = f.check();
  ASSERT_TRUE(update) << update.error();
  ASSERT_EQ(names_of(update->entries), std::vector<std::string>{"b.tre"});

  const auto before = f.timeline.requests().size();
  ASSERT_TRUE(f.run(update->entries));
  const auto requests = f.timeline.requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(f.name_of_path(requests.back()), "b.tre");
  EXPECT_EQ(testing::read_file(f.file("b.tre")), "bravo, patched");

  auto record = read_verified_files(f.fake.paths.data_dir, f.install_dir);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->size(), 3u);
  update = f.check();
  ASSERT_TRUE(update) << update.error();
  EXPECT_TRUE(update->entries.empty());
}

// A run that begins stops the check under way and waits for it; no check begins during a run.
TEST(UpdateWatch, NeverOverlapsARun) {
  testing::FakeServices fake;
  std::atomic<bool> checking{false};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> running{false};
  UpdateWatch watch(
      [&](Services&, const std::string&, std::stop_token stop) -> Expected<GameUpdate> {
        if (running) overlapped = true;
        checking = true;
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        checking = false;
        return fail(kDownloadCancelled);
      },
      std::chrono::hours(1));
  auto under_way =
      std::async(std::launch::async, [&] { return watch.check_now("/game", fake.services); });
  while (!checking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    const UpdateWatch::RunHold hold(watch);
    running = true;
    EXPECT_FALSE(checking);
    auto refused = watch.check_now("/game", fake.services);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "A download is running; the game files are checked for updates after it");
    running = false;
  }
  EXPECT_FALSE(under_way.get());
  EXPECT_FALSE(overlapped);
}

// The periodic checks tell the page when what they find changes, and only then.
TEST(UpdateWatch, TellsThePageWhenABackgroundCheckFindsSomething) {
  testing::FakeServices fake;
  std::mutex mutex;
  Manifest found;
  UpdateWatch watch(
      [&](Services&, const std::string&, std::stop_token) -> Expected<GameUpdate> {
        std::lock_guard guard(mutex);
        return GameUpdate{found, found.size() * 10, true};
      },
      std::chrono::seconds(1));
  ASSERT_TRUE(watch.check_now("/game", fake.services));
  {
    std::lock_guard guard(mutex);
    found = {{"a.tre", "http://files.test/a.tre", std::string(32, '0'), 10}};
  }
  auto wait_for_events = [&](std::size_t count) {
    for (int i = 0; i < 10'000; ++i) {
      std::vector<RecordedEvent> events;
      for (auto& event : fake.events.snapshot()) {
        if (event.name == "update-available") events.push_back(event);
      }
      if (events.size() >= count) return events;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::vector<RecordedEvent>{};
  };
  auto events = wait_for_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, (Json{{"files", 1}, {"bytes", 10}, {"installDir", "/game"}}));
  {
    std::lock_guard guard(mutex);
    found.clear();
  }
  events = wait_for_events(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload, (Json{{"files", 0}, {"bytes", 0}, {"installDir", "/game"}}));
}

}  // namespace
}  // namespace drovanta
