#include "sync/updates/changed_files.h"

#include "common/utf8_text.h"
#include "digest/file_md5.h"
#include "published/install_path.h"

namespace drovanta {
namespace {

// The file's identity when its content is the listed one: read whole only here. The identity
// is taken before and after the read, so a file written meanwhile is not vouched for.
std::optional<FileIdentity> confirmed_identity(const std::filesystem::path& path,
                                               const std::string& md5) {
  auto before = file_identity(path);
  if (!before) return std::nullopt;
  auto digest = file_md5(path);
  if (!digest || *digest != md5) return std::nullopt;
  auto after = file_identity(path);
  if (!after || !(*after == *before)) return std::nullopt;
  return *after;
}

}  // namespace

ChangedFiles find_changed_files(const std::string& install_dir, const Manifest& manifest,
                                const VerifiedFiles& record, std::stop_token stop) {
  ChangedFiles changed;
  auto mark = [&changed](const FileManifest& entry) { changed.entries.push_back(entry); };
  for (const FileManifest& entry : manifest) {
    if (stop.stop_requested()) {
      changed.stopped = true;
      changed.bytes = total_size(changed.entries);
      return changed;
    }
    const std::string md5 = lower_case(entry.md5);
    const auto recorded = record.find(entry.name);
    if (recorded == record.end()) {
      mark(entry);
      continue;
    }
    // What the record says of a file stays with it, also when the file is to download: a later
    // run tells a repair from an update by it.
    VerifiedFile& kept = changed.record[entry.name] = recorded->second;
    if (kept.md5 != md5) {
      mark(entry);
      continue;
    }
    const auto path = install_path(install_dir, entry.name);
    auto identity = file_identity(path);
    if (!identity) {
      mark(entry);
    } else if (kept.identity != *identity) {
      if (auto confirmed = confirmed_identity(path, md5)) {
        kept.identity = confirmed;
        changed.record_changed = true;
      } else {
        mark(entry);
      }
    }
  }
  changed.bytes = total_size(changed.entries);
  // Names the manifest no longer lists leave the record.
  if (changed.record.size() != record.size()) changed.record_changed = true;
  return changed;
}

}  // namespace drovanta
