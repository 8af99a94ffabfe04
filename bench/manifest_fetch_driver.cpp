// Times fetch_manifest as the launcher runs it, for manifest_signature_bench.sh:
//   manifest_fetch_driver <runs> <public key line> <url> [<url> ...]
// Fetches the first URL without a key, then every URL with the key (its .minisig fetched and
// checked too), round after round so that a change in the machine's load hits every kind alike.
// Prints the best and the median time of each in milliseconds; the log lines are not printed.
//   manifest_fetch_driver --verify <runs> <public key line> <file> <signature file>
// Times the check alone (reading the signature and verifying it over the file's bytes).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/diag.h"
#include "published/fetch_manifest.h"
#include "published/manifest_signature.h"

namespace {

using namespace drovanta;

struct Kind {
  std::string label;
  std::string url;
  std::optional<PublicKey> key;
  std::vector<double> times;
};

std::string read_whole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void print_times(const std::string& label, std::vector<double>& times) {
  std::sort(times.begin(), times.end());
  std::printf("%s\n", fmt::format("{}: best {:.2f} ms, median {:.2f} ms", label, times.front(),
                                  times[times.size() / 2])
                          .c_str());
}

int verify_only(int runs, const PublicKey& key, const char* file, const char* signature_file) {
  const std::string body = read_whole(file);
  const std::string text = read_whole(signature_file);
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    auto signature = parse_signature(text);
    auto verified = signature ? verify_signature(*signature, key, body) : signature.failure();
    auto end = std::chrono::steady_clock::now();
    if (!verified) {
      std::fprintf(stderr, "%s\n", verified.error().c_str());
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  print_times(fmt::format("check alone, {}", signature_file), times);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--verify") {
    auto key = parse_public_key(argv[3]);
    if (!key) {
      std::fprintf(stderr, "%s\n", key.error().c_str());
      return 2;
    }
    return verify_only(std::max(1, std::atoi(argv[2])), *key, argv[4], argv[5]);
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: manifest_fetch_driver <runs> <public key line> <url>...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  auto key = parse_public_key(argv[2]);
  if (!key) {
    std::fprintf(stderr, "%s\n", key.error().c_str());
    return 2;
  }
  std::vector<Kind> kinds = {{"no key", argv[3], std::nullopt, {}}};
  for (int i = 3; i < argc; ++i)
    kinds.push_back({fmt::format("key, {}", argv[i]), argv[i], *key, {}});

  std::string last_error;
  diag::set_capture([&](diag::Stream stream, std::string_view line) {
    if (stream == diag::Stream::Err) last_error = line;
  });
  for (int run = 0; run < runs; ++run) {
    for (Kind& kind : kinds) {
      auto start = std::chrono::steady_clock::now();
      auto manifest = fetch_manifest(kind.url, {}, kind.key);
      auto end = std::chrono::steady_clock::now();
      if (!manifest) {
        std::fprintf(stderr, "%s\n", last_error.c_str());
        return 1;
      }
      kind.times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
  }
  for (Kind& kind : kinds) print_times(kind.label, kind.times);
  return 0;
}
