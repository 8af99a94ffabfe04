/*
 * Checks the multi-buffer MD5 code against a second source: known digests for a few strings, and
 * single-stream Md5 for seeded random inputs. The EachPath tests run once per Md5Path value and
 * skip where the processor lacks that path. Two entry points are covered: md5_in_lanes, which
 * takes all inputs at once, and MultiBufferMd5::digest, which pulls each stream through a read
 * callback on its own thread. Comparisons are made on hex text, so a mismatch prints readably.
 */
#include "digest/multi_buffer_md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace drovanta {
namespace {

std::string hex(const Md5Digest& digest) {
  std::string text;
  // Each byte gives two zero-padded digits plus the NUL that snprintf writes, hence three chars:
  // 10 becomes "0a".
  for (auto byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

Md5Digest single_stream(std::string_view bytes) {
  auto md5 = Md5::create();
  EXPECT_TRUE(md5.ok());
  (*md5)->update(bytes);
  return *(*md5)->finish();
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += text;
  return all;
}

// Draws one value per byte, so a fixed seed repeats the same inputs on each run, and inserting an
// input changes the ones drawn after it.
std::string random_bytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Every path, each test skipping (and saying so) where this processor cannot run it.
class EachPath : public ::testing::TestWithParam<Md5Path> {
 protected:
  // A skip raised in SetUp keeps the test body from running, so an unsupported path is not
  // exercised.
  void SetUp() override {
    if (!md5_path_supported(GetParam())) {
      GTEST_SKIP() << md5_path_name(GetParam()) << " is not supported by this processor";
    }
  }
  Md5Path path() const { return GetParam(); }
  void expect_threads_get_their_own_digests(std::size_t lanes_from_streams);

  // Hashes the inputs together on the path and each alone by the platform's routine.
  void expect_same_digests(const std::vector<std::string>& inputs) {
    // The views borrow from inputs, which must stay unchanged until the digests are back.
    std::vector<std::string_view> views(inputs.begin(), inputs.end());
    auto digests = md5_in_lanes(views, path());
    // Leaves this helper before digests[i] could run past the end.
    ASSERT_EQ(digests.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_EQ(hex(digests[i]), hex(single_stream(inputs[i])))
          << "input " << i << " of " << inputs[i].size() << " bytes";
    }
  }
};

TEST_P(EachPath, PublishedTestVectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {repeated("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
  };
  std::vector<std::string_view> inputs;
  // The binding is a reference, so each view points into vectors; a copied pair would leave the
  // views dangling.
  for (const auto& [input, digest] : vectors) inputs.push_back(input);
  auto digests = md5_in_lanes(inputs, path());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(hex(digests[i]), vectors[i].second) << '"' << inputs[i] << '"';
  }
}

TEST_P(EachPath, EveryLengthAroundTheBlockAndPaddingBoundaries) {
  std::mt19937 random(1);
  std::vector<std::string> inputs;
  // Lengths 0 to 257 reach four full blocks and one byte more. MD5 padding needs one byte plus an
  // 8-byte length, so 55 bytes still fit one 64-byte block (55 + 1 + 8 = 64) while 56 need a
  // second.
  for (std::size_t length = 0; length <= 4 * 64 + 1; ++length) {
    inputs.push_back(random_bytes(random, length));
  }
  for (std::size_t blocks : {7, 8, 15, 16, 17, 255, 256, 257}) {
    // The deltas hit the same edges on longer streams. With blocks = 7, -9 gives 439 bytes, 55
    // into the last block, and -8 gives 440, whose padding spills into another block.
    for (int delta : {-9, -8, -1, 0, 1, 55, 56, 57}) {
      inputs.push_back(random_bytes(random, blocks * 64 + delta));
    }
  }
  expect_same_digests(inputs);
}

TEST_P(EachPath, LanesOfVeryDifferentLengthsEndWhileOthersGoOn) {
  std::mt19937 random(2);
  // For eight lanes the counts are 1, 7, 8, 11 and 25: fewer inputs than lanes, exactly as many,
  // and more than fit at once. On the single path the second count is 0, an empty batch.
  for (std::size_t count : {std::size_t{1}, md5_lane_count(path()) - 1, md5_lane_count(path()),
                            md5_lane_count(path()) + 3, 3 * md5_lane_count(path()) + 1}) {
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < count; ++i) {
      // A long stream among short and empty ones; lanes free up at different blocks.
      const std::size_t length = i % 5 == 0 ? 1'000'003 : (i * 977) % 5000;
      inputs.push_back(random_bytes(random, length));
    }
    expect_same_digests(inputs);
  }
}

// Many threads hashing at once through one engine, each reading its stream in pieces of
// random sizes; a stream whose read fails ends with that error and the others are unharmed.
// Streams go to the lanes always, never, or while enough are open, so they move between the
// lanes and their own thread as others begin and end.
TEST_P(EachPath, ThreadsHashingAtOnceGetTheirOwnDigests) {
  for (std::size_t lanes_from_streams : {std::size_t{1}, std::size_t{6}, std::size_t{1000}}) {
    SCOPED_TRACE("lanes from " + std::to_string(lanes_from_streams) + " streams");
    expect_threads_get_their_own_digests(lanes_from_streams);
  }
}

void EachPath::expect_threads_get_their_own_digests(std::size_t lanes_from_streams) {
  MultiBufferMd5 engine(path(), lanes_from_streams);
  constexpr std::size_t kThreads = 24;
  std::vector<std::string> inputs;
  std::mt19937 random(3);
  for (std::size_t i = 0; i < kThreads; ++i) {
    // Streams 0, 4, 8 and so on can reach almost 3 MB while the others stay below 70 KB, so
    // streams finish at different times.
    const std::size_t length = i % 4 == 0 ? (random() % 3'000'000) : (random() % 70'000);
    inputs.push_back(random_bytes(random, length));
  }
  // Sized before any thread starts: each thread writes just its own element, so the vector needs
  // no lock and does not reallocate. The preset error marks a stream that did not run.
  std::vector<Expected<Md5Digest>> results(kThreads, fail("not run"));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kThreads; ++i) {
    // i is copied because the loop changes it; everything else is borrowed and outlives the
    // threads, which are joined below.
    threads.emplace_back([&, i] {
      std::mt19937 pieces(static_cast<unsigned>(i));
      std::size_t offset = 0;
      const bool breaks = i == 5;
      results[i] = engine.digest([&](char* buffer, std::size_t size) -> Expected<std::size_t> {
        if (breaks && offset > inputs[i].size() / 2) return fail("Input/output error");
        // The piece is bounded by the buffer, the bytes left and a random size of at least 1. With
        // room in the buffer, 0 is therefore returned only at the end of the stream.
        const std::size_t piece =
            std::min({size, inputs[i].size() - offset, std::size_t(1 + pieces() % 100'000)});
        std::copy_n(inputs[i].data() + offset, piece, buffer);
        offset += piece;
        return piece;
      });
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < kThreads; ++i) {
    if (i == 5 && inputs[i].size() > 2) {
      // A failed stream has no digest to compare; its error must come through word for word.
      ASSERT_FALSE(results[i].ok());
      EXPECT_EQ(results[i].error(), "Input/output error");
      continue;
    }
    ASSERT_TRUE(results[i].ok()) << results[i].error();
    EXPECT_EQ(hex(*results[i]), hex(single_stream(inputs[i]))) << "stream " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Md5, EachPath,
                         ::testing::Values(Md5Path::Single, Md5Path::Avx2, Md5Path::Avx512),
                         [](const auto& test) {
                           return std::string(test.param == Md5Path::Single ? "Single"
                                              : test.param == Md5Path::Avx2 ? "Avx2"
                                                                            : "Avx512");
                         });

TEST(Md5Paths, TheBestPathIsSupportedAndLanesMatchTheRegister) {
  EXPECT_TRUE(md5_path_supported(best_md5_path()));
  // MD5 works on 32-bit words, one per lane: 256 / 32 = 8 and 512 / 32 = 16.
  EXPECT_EQ(md5_lane_count(Md5Path::Single), 1u);
  EXPECT_EQ(md5_lane_count(Md5Path::Avx2), 8u);
  EXPECT_EQ(md5_lane_count(Md5Path::Avx512), 16u);
}

}  // namespace
}  // namespace drovanta
