/*
 * Finds, reads and replaces text records kept as one file each under the app data folder.
 * record_file_for turns a key text into the path that read_record_text and write_record_text then
 * work on. A write runs in a fixed order: clear old temporaries, fill and sync a new one, rename
 * it over the record. The temporary's name is built in write_record_text and recognised in
 * is_own_temporary, so the two must change together.
 */
#include "sync/records/app_data_record.h"

#include <fmt/format.h>

#include <cstdint>
#include <random>
#include <system_error>

#include "platform/file_io.h"
#include "platform/md5.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

std::string hex(const Md5Digest& digest) {
  std::string text;
  for (std::uint8_t byte : digest) text += fmt::format("{:02x}", byte);
  return text;
}

// The temporary names write_record_text gives this record: "<name>.<8 hex digits>.tmp". Names
// are compared in the system's own form, which any name in the folder has.
bool is_own_temporary(const fs::path::string_type& candidate,
                      const fs::path::string_type& record_name) {
  using Char = fs::path::value_type;
  constexpr std::size_t kDigits = 8;
  constexpr std::string_view kSuffix = ".tmp";
  // The exact length keeps every index below in range: for a record "ab.json" it is 7 + 1 + 8 + 4
  // = 20 characters.
  if (candidate.size() != record_name.size() + 1 + kDigits + kSuffix.size()) return false;
  if (candidate.compare(0, record_name.size(), record_name) != 0) return false;
  auto is = [&](std::size_t at, char c) { return candidate[at] == static_cast<Char>(c); };
  std::size_t at = record_name.size();
  if (!is(at++, '.')) return false;
  for (std::size_t end = at + kDigits; at < end; ++at) {
    const Char c = candidate[at];
    // Lower case only, as the {:08x} of write_record_text prints it.
    const bool hex_digit = (c >= static_cast<Char>('0') && c <= static_cast<Char>('9')) ||
                           (c >= static_cast<Char>('a') && c <= static_cast<Char>('f'));
    if (!hex_digit) return false;
  }
  for (char c : kSuffix) {
    if (!is(at++, c)) return false;
  }
  return true;
}

// What a write killed before its rename left. Only one run works on a directory at a time,
// so no other write of the same record is under way.
void remove_leftover_temporaries(const fs::path& path) {
  const fs::path::string_type record_name = path.filename().native();
  std::error_code error;
  for (fs::directory_iterator it(path.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    if (!is_own_temporary(it->path().filename().native(), record_name)) continue;
    std::error_code ignored;
    // symlink_status does not follow links, so a link or folder that happens to have such a name
    // stays.
    if (it->symlink_status(ignored).type() == fs::file_type::regular) {
      fs::remove(it->path(), ignored);
    }
  }
}

}  // namespace

std::optional<fs::path> app_data_folder(Paths& paths) {
  auto folder = paths.app_data_dir();
  if (!folder || folder->is_relative()) return std::nullopt;
  return *folder;
}

fs::path record_file_for(const fs::path& app_data_dir, std::string_view folder,
                         const std::string& install_dir) {
  // Without a digest every key shares "unkeyed.json", so a reader has to compare the key stored
  // inside the record with the one it asked for.
  std::string key = "unkeyed";
  if (auto md5 = Md5::create()) {
    (*md5)->update(install_dir);
    if (auto digest = (*md5)->finish()) key = hex(*digest);
  }
  return app_data_dir / fs::path(folder) / (key + ".json");
}

Expected<std::string> read_record_text(const fs::path& path, std::size_t max_bytes) {
  auto file = RegularFile::open_for_reading(path);
  if (!file) return file.failure();
  std::string bytes;
  char buffer[16 * 1024];
  for (;;) {
    auto got = file->read(buffer, sizeof buffer);
    if (!got) return got.failure();
    if (*got == 0) return bytes;
    bytes.append(buffer, *got);
    // Checked after each chunk: a text of exactly max_bytes passes, and at most one buffer beyond
    // the limit is held before the refusal.
    if (bytes.size() > max_bytes) return fail("the record is too large");
  }
}

Expected<void> write_record_text(const fs::path& path, std::string_view text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return fail(error.message());
  // Must come before the new temporary exists, since its name would match as well.
  remove_leftover_temporaries(path);
  std::random_device random;
  // In the record's own folder, so that the rename stays within one file system and can replace
  // the record in one step.
  const fs::path temp =
      path.parent_path() / fmt::format("{}.{:08x}.tmp", path.filename().string(), random());
  // The file object is gone when the lambda returns, before the rename.
  auto written = [&]() -> Expected<void> {
    auto file = RegularFile::create_new(temp);
    if (!file) return file.failure();
    if (auto wrote = file->write_all(text); !wrote) return wrote;
    return file->sync_to_disk();
  }();
  if (written) fs::rename(temp, path, error);
  // Either failure drops the temporary and leaves the earlier record in place. The write's error
  // is returned if there is one, otherwise the rename's.
  if (!written || error) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return written ? fail(error.message()) : written;
  }
  return {};
}

}  // namespace drovanta
