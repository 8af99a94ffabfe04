#include "sync/commands.h"

#include "sync/fetch_manifest.h"

namespace drovanta {

void add_sync_commands(CommandTable& table) {
  table.add("fetch_manifest", Runs::Async, [](const CommandArgs&, Services&) -> Expected<Json> {
    auto manifest = fetch_manifest(manifest_url());
    if (!manifest) return manifest.failure();
    return manifest_to_json(*manifest);
  });
}

}  // namespace drovanta
