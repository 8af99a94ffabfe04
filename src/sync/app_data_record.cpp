/*
 * Keeps small text records as .json files under an application data folder, one per install
 * directory. The file name is the MD5 of the directory string in hex, so the same string leads
 * back to the same record. Reading stops at a size limit the caller gives, and writing fills a
 * temporary file that is then renamed onto the record.
 */
#include "sync/app_data_record.h"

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

}  // namespace

fs::path record_file_for(const fs::path& app_data_dir, std::string_view folder,
                         const std::string& install_dir) {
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
    // Tested after each piece, so memory stays within the limit plus one buffer of 16 KiB however
    // long the file is.
    if (bytes.size() > max_bytes) return fail("the record is too large");
  }
}

Expected<void> write_record_text(const fs::path& path, std::string_view text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return fail(error.message());
  std::random_device random;
  const fs::path temp =
      path.parent_path() / fmt::format("{}.{:08x}.tmp", path.filename().string(), random());
  auto written = [&]() -> Expected<void> {
    auto file = RegularFile::create_new(temp);
    if (!file) return file.failure();
    if (auto wrote = file->write_all(text); !wrote) return wrote;
    return file->sync_to_disk();
  }();
  // Renamed only after the sync succeeded, within one directory, so a failed write leaves the
  // former record in place.
  if (written) fs::rename(temp, path, error);
  if (!written || error) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return written ? fail(error.message()) : written;
  }
  return {};
}

}  // namespace drovanta
