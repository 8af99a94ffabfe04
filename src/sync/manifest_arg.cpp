/*
 * Parses a command argument as a manifest; a parse error is reported against the argument's key, a
 * failed lookup as it came.
 */
#include "common/command_table.h"
#include "sync/file_manifest.h"

namespace drovanta {

Expected<Manifest> read_manifest_arg(const CommandArgs& args, const std::string& key) {
  auto value = args.get(key);
  if (!value) return value.failure();
  auto manifest = read_manifest_json(**value);
  if (!manifest) return args.invalid(key, manifest.error());
  return manifest;
}

}  // namespace drovanta
