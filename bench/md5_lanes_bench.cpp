// Throughput of MD5 on one core: the platform's single-stream routine against the lanes of the
// multi-buffer engine, for 1, 8 and 16 streams hashed together from memory.
//
//   md5_lanes_bench [MiB per measurement, default 512] [runs, default 3]
//
// Prints one line per path and stream count: the best of the runs in MB/s and the ratio to the
// single-stream routine on the same streams.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "digest/multi_buffer_md5.h"
#include "platform/md5.h"

namespace {

using namespace drovanta;

double seconds_for(const std::vector<std::string_view>& streams, Md5Path path) {
  const auto start = std::chrono::steady_clock::now();
  if (path == Md5Path::Single) {
    // One stream after another, as a single core hashes them with the platform's routine.
    for (auto stream : streams) {
      auto md5 = Md5::create();
      (*md5)->update(stream);
      (void)(*md5)->finish();
    }
  } else {
    (void)md5_in_lanes(streams, path);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t total_mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string data(total_mib << 20, '\0');
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    const auto word = random();
    data.replace(i, 8, reinterpret_cast<const char*>(&word), 8);
  }

  std::printf("%-14s %7s %10s %8s\n", "path", "streams", "MB/s", "ratio");
  for (std::size_t count : {1, 8, 16}) {
    std::vector<std::string_view> streams;
    const std::size_t each = data.size() / count;
    for (std::size_t i = 0; i < count; ++i) streams.push_back({data.data() + i * each, each});
    double single_rate = 0;
    for (Md5Path path : {Md5Path::Single, Md5Path::Avx2, Md5Path::Avx512}) {
      if (!md5_path_supported(path)) {
        std::printf("%-14s %7zu %10s\n", md5_path_name(path), count, "skipped: not supported");
        continue;
      }
      double best = 1e9;
      for (int run = 0; run < runs; ++run) best = std::min(best, seconds_for(streams, path));
      const double rate = double(each * count) / best / 1e6;
      if (path == Md5Path::Single) single_rate = rate;
      std::printf("%-14s %7zu %10.0f %8.2f\n", md5_path_name(path), count, rate,
                  rate / single_rate);
    }
  }
  return 0;
}
