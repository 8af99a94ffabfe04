// Cuts the input into several streams and hashes them together in the lanes of every wide path
// the processor has, and through the engine that threads share: each digest must equal the
// platform's single-stream digest of that stream alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "digest/multi_buffer_md5.h"
#include "require.h"

namespace {

using namespace drovanta;

Md5Digest alone(std::string_view bytes) {
  auto md5 = Md5::create();
  require(md5.ok(), "the platform has MD5");
  (*md5)->update(bytes);
  auto digest = (*md5)->finish();
  require(digest.ok(), "the digest completes");
  return *digest;
}

// The first byte gives the number of streams; each stream then begins with two bytes of length
// (scaled, so streams reach several blocks) and takes what is left if that is shorter.
std::vector<std::string_view> streams_of(std::string_view input) {
  std::vector<std::string_view> streams;
  if (input.empty()) return streams;
  const std::size_t count = 1 + static_cast<std::uint8_t>(input[0]) % 40;
  input.remove_prefix(1);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t length = input.size();
    if (input.size() >= 2) {
      length =
          (static_cast<std::uint8_t>(input[0]) | static_cast<std::uint8_t>(input[1]) << 8) % 1200;
      input.remove_prefix(2);
    }
    length = std::min(length, input.size());
    streams.push_back(input.substr(0, length));
    input.remove_prefix(length);
  }
  return streams;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto streams = streams_of({reinterpret_cast<const char*>(data), size});
  std::vector<Md5Digest> expected;
  for (auto stream : streams) expected.push_back(alone(stream));

  for (Md5Path path : {Md5Path::Avx2, Md5Path::Avx512}) {
    if (!md5_path_supported(path)) continue;
    require(md5_in_lanes(streams, path) == expected, "lanes give each stream's own digest");
  }

  // The shared engine, fed by one thread per stream (the first few) in pieces of a few bytes.
  const std::size_t threaded_count = std::min<std::size_t>(streams.size(), 12);
  std::vector<Md5Digest> threaded(threaded_count);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < threaded_count; ++i) {
    threads.emplace_back([&, i] {
      std::string_view left = streams[i];
      auto digest = MultiBufferMd5::shared().digest([&](char* buffer, std::size_t room) {
        const std::size_t piece = std::min({room, left.size(), std::size_t{1} + i % 97});
        std::copy_n(left.data(), piece, buffer);
        left.remove_prefix(piece);
        return Expected<std::size_t>(piece);
      });
      require(digest.ok(), "the engine reads the stream");
      threaded[i] = *digest;
    });
  }
  for (auto& thread : threads) thread.join();
  require(std::equal(threaded.begin(), threaded.end(), expected.begin()),
          "the shared engine gives each stream's own digest");
  return 0;
}
