#include "sync/commands.h"

#include "platform/diag.h"
#include "sync/download_run.h"
#include "sync/fetch_manifest.h"
#include "sync/manifest_signature.h"
#include "sync/run_timeouts.h"
#include "sync/verify_files.h"

namespace drovanta {

void add_sync_commands(CommandTable& table) {
  table.add("fetch_manifest", Runs::Async, [](const CommandArgs&, Services&) -> Expected<Json> {
    auto key = built_in_manifest_key();
    if (!key) {
      diag::err("ERROR: " + key.error());
      return key.failure();
    }
    auto manifest = fetch_manifest(manifest_url(), run_timeouts(), *key);
    if (!manifest) return manifest.failure();
    return manifest_to_json(*manifest);
  });
  table.add("verify_files", Runs::Async, [](const CommandArgs& args, Services&) -> Expected<Json> {
    auto install_dir = args.string("installDir");
    if (!install_dir) return install_dir.failure();
    auto manifest = read_manifest_arg(args, "manifest");
    if (!manifest) return manifest.failure();
    Json statuses = Json::array();
    for (const FileStatus& status : verify_files(*install_dir, *manifest)) {
      statuses.push_back(to_json(status));
    }
    return statuses;
  });
  table.add("download_files", Runs::Async,
            [](const CommandArgs& args, Services& services) -> Expected<Json> {
              auto install_dir = args.string("installDir");
              if (!install_dir) return install_dir.failure();
              auto manifest = read_manifest_arg(args, "manifest");
              if (!manifest) return manifest.failure();
              auto done = download_files(*install_dir, *manifest, services, run_timeouts());
              if (!done) return done.failure();
              return Json(nullptr);
            });
}

}  // namespace drovanta
