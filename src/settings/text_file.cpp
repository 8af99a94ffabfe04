#include "settings/text_file.h"

#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

#include <fmt/core.h>

#include "common/utf8_text.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;

// The text of the last system error; file streams leave their reason in errno.
std::string last_error_text() {
  int code = errno;
  if (code == 0) code = EIO;
  return std::generic_category().message(code);
}

fs::path sibling_temp_path(const fs::path& path) {
  std::random_device random;
  auto name = path.filename().string() + fmt::format(".{:08x}.tmp", random());
  return path.parent_path() / name;
}

Expected<void> write_new_file(const fs::path& path, std::string_view text) {
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return fail(last_error_text());
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.flush();
  if (!file) return fail(last_error_text());
  file.close();
  if (!file) return fail(last_error_text());
  return {};
}

}  // namespace

Expected<std::string> read_utf8_file(const fs::path& path, std::size_t max_bytes) {
  // Only a regular file of bounded size is read: a FIFO would block the caller until a writer
  // came, and a link to a device could feed it for ever.
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return fail(ec.message());
  if (fs::is_directory(status))
    return fail(std::make_error_code(std::errc::is_a_directory).message());
  if (!fs::is_regular_file(status)) return fail("not a regular file");

  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(last_error_text());
  std::string bytes;
  char buffer[4096];
  errno = 0;
  // istream::read turns a failing read into badbit instead of letting it throw. Reading stops
  // once past the limit, so a huge file costs at most the limit and one buffer.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    bytes.append(buffer, static_cast<size_t>(file.gcount()));
    if (bytes.size() > max_bytes) return fail(fmt::format("larger than {} bytes", max_bytes));
  }
  if (file.bad()) return fail(last_error_text());
  if (!is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

Expected<void> replace_file(const fs::path& path, std::string_view text) {
  auto temp = sibling_temp_path(path);
  auto written = write_new_file(temp, text);
  std::error_code ec;
  if (!written) {
    fs::remove(temp, ec);
    return written;
  }
  fs::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(ec.message());
  }
  return {};
}

}  // namespace drovanta
