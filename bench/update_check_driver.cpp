// Runs the update check and the download run headless, the way the launcher does, for the
// update check benchmark:
//   update_check_driver install <app-data> <install-dir> <manifest-url>
//   update_check_driver scan    <app-data> <install-dir> <manifest-url>
//   update_check_driver check   <app-data> <install-dir> <manifest-url>
//   update_check_driver compare <app-data> <install-dir> <manifest.json>
// install and scan fetch the manifest whole (keeping it with its validators in the app data
// folder) and run download_files, as INSTALL and FULL SCAN do; scan fails when the run had
// anything to download, so that its time is a scan of a valid set. check runs the update check
// once. compare times the comparison alone, without the network: reading the record, then looking
// at every file against a manifest read from disk. UPDATE_CHECK_DRIVER_KEY holds the public key
// line the manifest's signature must hold, as the launcher's built-in key does.
// The launcher's log lines go to standard output and error; a summary line beginning "driver:"
// with the times in milliseconds goes to standard error at the end. Exit status 0 on success.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/utf8_path.h"
#include "headless_services.h"
#include "net/run_timeouts.h"
#include "platform/console.h"
#include "platform/diag.h"
#include "published/fetch_manifest.h"
#include "published/manifest_signature.h"
#include "sync/download_run.h"
#include "sync/records/verified_files.h"
#include "sync/updates/changed_files.h"
#include "sync/updates/game_update_check.h"

namespace {

using namespace drovanta;
using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Arguments {
  std::string mode;
  std::filesystem::path app_data;
  std::string install_dir;
  std::string manifest;  // a URL, or a file for compare
};

Expected<ManifestSource> source_from(const std::string& url) {
  ManifestSource source{url, std::nullopt, run_timeouts()};
  const char* key_line = std::getenv("UPDATE_CHECK_DRIVER_KEY");
  if (key_line && *key_line) {
    auto key = parse_public_key(key_line);
    if (!key) return fail("UPDATE_CHECK_DRIVER_KEY: " + key.error());
    source.key = *key;
  }
  return source;
}

// INSTALL and FULL SCAN: the whole manifest, then the run over every entry.
int run_downloads(const Arguments& args, const ManifestSource& source) {
  bench::HeadlessServices headless(args.app_data);
  const auto start = Clock::now();
  auto manifest = fetch_manifest_for_run(args.app_data, source, run_retry_policy(), {});
  const double fetch_ms = milliseconds_since(start);
  if (!manifest) {
    diag::err("driver: manifest failed: " + manifest.error());
    return 1;
  }
  const auto run_start = Clock::now();
  DownloadOptions options;
  options.timeouts = source.timeouts;
  options.retry = run_retry_policy();
  auto result = download_files(args.install_dir, *manifest, headless.services, options);
  const double run_ms = milliseconds_since(run_start);
  const long started = headless.events.started.load();
  diag::err(fmt::format(
      "driver: mode={} result={} entries={} started_events={} fetch_ms={:.3f} run_ms={:.3f} "
      "total_ms={:.3f}",
      args.mode, result ? "ok" : "failed: " + result.error(), manifest->size(), started, fetch_ms,
      run_ms, fetch_ms + run_ms));
  if (!result) return 1;
  if (args.mode == "scan" && started > 0) {
    diag::err("driver: the scan downloaded files: the installed set was not all valid");
    return 1;
  }
  return 0;
}

int run_check(const Arguments& args, const ManifestSource& source) {
  const auto start = Clock::now();
  auto update = check_game_update(args.app_data, args.install_dir, source);
  const double check_ms = milliseconds_since(start);
  if (!update) {
    diag::err("driver: mode=check result=failed: " + update.error());
    return 1;
  }
  diag::err(fmt::format(
      "driver: mode=check result=ok recorded={} files={} bytes={} check_ms={:.3f}",
      update->recorded ? "yes" : "no", update->entries.size(), update->bytes, check_ms));
  // Without a record the check tells nothing: not a figure to quote.
  if (!update->recorded) {
    diag::err("driver: the directory has no record of a verification: install it first");
    return 1;
  }
  return 0;
}

int run_compare(const Arguments& args) {
  std::ifstream file(path_from_utf8(args.manifest), std::ios::binary);
  if (!file) {
    diag::err("driver: cannot read " + args.manifest);
    return 2;
  }
  std::ostringstream text;
  text << file.rdbuf();
  auto manifest = read_manifest_text(text.str());
  if (!manifest) {
    diag::err("driver: bad manifest: " + manifest.error());
    return 2;
  }
  const auto start = Clock::now();
  auto record = read_verified_files(args.app_data, args.install_dir);
  const double record_ms = milliseconds_since(start);
  if (!record) {
    diag::err("driver: no record: " + record.error());
    return 1;
  }
  const ChangedFiles changed = find_changed_files(args.install_dir, *manifest, *record);
  const double compare_ms = milliseconds_since(start);
  diag::err(fmt::format(
      "driver: mode=compare result=ok entries={} files={} bytes={} record_changed={} "
      "record_ms={:.3f} look_ms={:.3f} compare_ms={:.3f}",
      manifest->size(), changed.entries.size(), changed.bytes,
      changed.record_changed ? "yes" : "no", record_ms, compare_ms - record_ms, compare_ms));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = start_console_program(argc, argv);
  const bool known_mode =
      !arguments.empty() && (arguments[0] == "install" || arguments[0] == "scan" ||
                             arguments[0] == "check" || arguments[0] == "compare");
  if (arguments.size() != 4 || !known_mode) {
    diag::err(
        "usage: update_check_driver install|scan|check <app-data> <install-dir> <manifest-url>\n"
        "       update_check_driver compare <app-data> <install-dir> <manifest.json>");
    return 2;
  }
  const Arguments args{arguments[0], path_from_utf8(arguments[1]), arguments[2], arguments[3]};
  if (args.mode == "compare") return run_compare(args);
  auto source = source_from(args.manifest);
  if (!source) {
    diag::err("driver: " + source.error());
    return 2;
  }
  if (args.mode == "check") return run_check(args, *source);
  return run_downloads(args, *source);
}
