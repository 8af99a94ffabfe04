#include "digest/multi_buffer_md5.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#define DROVANTA_MD5_LANES 1
#endif

// Lane layout. MD5 works on a state of four 32-bit words and a message of 64-byte blocks of
// sixteen 32-bit words. With N lanes (8 in a 256-bit register, 16 in a 512-bit one), register a
// holds word a of the N streams' states, lane i being stream i, and so do b, c and d; message
// word j of the current block of every stream sits in w[j], again one lane per stream. Each MD5
// step then runs once for all N streams with the same instructions. The blocks arrive as one
// 64-byte row per stream, so every block is transposed (rows to columns) on its way in.

namespace drovanta {
namespace {

constexpr std::array<std::uint32_t, 4> kInitialState = {0x67452301, 0xefcdab89, 0x98badcfe,
                                                        0x10325476};
constexpr std::size_t kBlockBytes = 64;
// What each stream hands over at a time; two per stream are in use.
constexpr std::size_t kChunkBytes = 256 * 1024;
// Streams that arrive while the lanes are busy join at the end of a round, which stays short.
constexpr std::size_t kRoundBlocks = 256;

using State = std::array<std::uint32_t, 4>;

// One lane's part in a call of a kernel: the stream's state and its next blocks.
struct LaneWork {
  std::uint32_t* state;
  const std::uint8_t* data;
};

Md5Digest digest_of(const State& state) {
  Md5Digest digest{};
  for (std::size_t word = 0; word < 4; ++word) {
    for (std::size_t byte = 0; byte < 4; ++byte) {
      digest[word * 4 + byte] = static_cast<std::uint8_t>(state[word] >> (8 * byte));
    }
  }
  return digest;
}

// The last bytes of a stream (fewer than a block) with MD5's padding and the length in bits:
// one or two blocks. Returns the number of blocks written into `out`.
std::size_t pad_tail(const std::uint8_t* tail, std::size_t tail_bytes, std::uint64_t total_bytes,
                     std::array<std::uint8_t, 2 * kBlockBytes>& out) {
  out.fill(0);
  std::memcpy(out.data(), tail, tail_bytes);
  out[tail_bytes] = 0x80;
  const std::size_t blocks = tail_bytes < kBlockBytes - 8 ? 1 : 2;
  const std::uint64_t bits = total_bytes * 8;
  for (std::size_t byte = 0; byte < 8; ++byte) {
    out[blocks * kBlockBytes - 8 + byte] = static_cast<std::uint8_t>(bits >> (8 * byte));
  }
  return blocks;
}

constexpr std::array<std::uint32_t, 64> kSine = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr std::array<int, 16> kShift = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// The 64 steps of one block for every lane. Written once for a plain 32-bit word and for the
// compiler's vector types, and compiled for each register width inside the kernels using it.
template <typename V>
__attribute__((always_inline)) inline void md5_block(V& a, V& b, V& c, V& d, const V* w) {
  V aa = a, bb = b, cc = c, dd = d;
#pragma GCC unroll 64
  for (int step = 0; step < 64; ++step) {
    V f;
    int word;
    if (step < 16) {
      f = dd ^ (bb & (cc ^ dd));
      word = step;
    } else if (step < 32) {
      f = cc ^ (dd & (bb ^ cc));
      word = (5 * step + 1) & 15;
    } else if (step < 48) {
      f = bb ^ cc ^ dd;
      word = (3 * step + 5) & 15;
    } else {
      f = cc ^ (bb | ~dd);
      word = (7 * step) & 15;
    }
    const int shift = kShift[(step >> 4) * 4 + (step & 3)];
    // Only f waits for the step before; the rest of the sum is ready ahead of it.
    V sum = (aa + (w[word] + kSine[step])) + f;
    aa = dd;
    dd = cc;
    cc = bb;
    bb = bb + ((sum << shift) | (sum >> (32 - shift)));
  }
  a += aa;
  b += bb;
  c += cc;
  d += dd;
}

#ifdef DROVANTA_MD5_LANES

// Lanes of 32-bit words in the compiler's vector types.
using Lanes8 = std::uint32_t __attribute__((vector_size(32)));
using Lanes16 = std::uint32_t __attribute__((vector_size(64)));

template <typename V, std::size_t N>
__attribute__((always_inline)) inline void load_states(std::span<const LaneWork> lanes, V& a, V& b,
                                                       V& c, V& d) {
  alignas(64) std::uint32_t words[4][N] = {};
  for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
    for (std::size_t k = 0; k < 4; ++k) words[k][lane] = lanes[lane].state[k];
  }
  std::memcpy(&a, words[0], sizeof a);
  std::memcpy(&b, words[1], sizeof b);
  std::memcpy(&c, words[2], sizeof c);
  std::memcpy(&d, words[3], sizeof d);
}

template <typename V, std::size_t N>
__attribute__((always_inline)) inline void store_states(std::span<const LaneWork> lanes, const V& a,
                                                        const V& b, const V& c, const V& d) {
  alignas(64) std::uint32_t words[4][N];
  std::memcpy(words[0], &a, sizeof a);
  std::memcpy(words[1], &b, sizeof b);
  std::memcpy(words[2], &c, sizeof c);
  std::memcpy(words[3], &d, sizeof d);
  for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
    for (std::size_t k = 0; k < 4; ++k) lanes[lane].state[k] = words[k][lane];
  }
}

// GCC is told to keep the kernels' additions in the order written, which shortens each step's
// chain; clang has no such per-function option and takes the target alone.
#if defined(__clang__)
#define DROVANTA_LANE_KERNEL(isa) __attribute__((target(isa)))
#else
#define DROVANTA_LANE_KERNEL(isa) __attribute__((target(isa), optimize("no-tree-reassoc")))
#endif

// Lanes without a stream read this block again and again; their results are dropped.
alignas(64) constexpr std::uint8_t kIdleBlock[kBlockBytes] = {};

// Rows 4k..4k+3 of four 32-bit words per 128-bit part, transposed within each part: out[j]
// holds, in each part p, word 4p+j of the four rows.
#define DROVANTA_TRANSPOSE_4(prefix, r0, r1, r2, r3, out) \
  do {                                                    \
    auto t0 = prefix##_unpacklo_epi32(r0, r1);            \
    auto t1 = prefix##_unpackhi_epi32(r0, r1);            \
    auto t2 = prefix##_unpacklo_epi32(r2, r3);            \
    auto t3 = prefix##_unpackhi_epi32(r2, r3);            \
    (out)[0] = prefix##_unpacklo_epi64(t0, t2);           \
    (out)[1] = prefix##_unpackhi_epi64(t0, t2);           \
    (out)[2] = prefix##_unpacklo_epi64(t1, t3);           \
    (out)[3] = prefix##_unpackhi_epi64(t1, t3);           \
  } while (false)

DROVANTA_LANE_KERNEL("avx2")
void compress_avx2(std::span<const LaneWork> lanes, std::size_t blocks) {
  const std::uint8_t* data[8];
  std::size_t stride[8];
  for (std::size_t lane = 0; lane < 8; ++lane) {
    const bool used = lane < lanes.size();
    data[lane] = used ? lanes[lane].data : kIdleBlock;
    stride[lane] = used ? kBlockBytes : 0;
  }
  Lanes8 a, b, c, d;
  load_states<Lanes8, 8>(lanes, a, b, c, d);
  for (std::size_t block = 0; block < blocks; ++block) {
    Lanes8 w[16];
#pragma GCC unroll 16
    for (std::size_t half = 0; half < 2; ++half) {
      __m256i rows[8];
#pragma GCC unroll 16
      for (std::size_t lane = 0; lane < 8; ++lane) {
        rows[lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data[lane] + 32 * half));
      }
      __m256i low[4], high[4];
      DROVANTA_TRANSPOSE_4(_mm256, rows[0], rows[1], rows[2], rows[3], low);
      DROVANTA_TRANSPOSE_4(_mm256, rows[4], rows[5], rows[6], rows[7], high);
#pragma GCC unroll 16
      for (std::size_t j = 0; j < 4; ++j) {
        w[8 * half + j] = Lanes8(_mm256_permute2x128_si256(low[j], high[j], 0x20));
        w[8 * half + 4 + j] = Lanes8(_mm256_permute2x128_si256(low[j], high[j], 0x31));
      }
    }
    md5_block(a, b, c, d, w);
    for (std::size_t lane = 0; lane < 8; ++lane) data[lane] += stride[lane];
  }
  store_states<Lanes8, 8>(lanes, a, b, c, d);
}

// GCC 12's own AVX-512 intrinsics leave a merge operand undefined on purpose, which its flow
// analysis then reports as uninitialised.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
DROVANTA_LANE_KERNEL("avx512f")
void compress_avx512(std::span<const LaneWork> lanes, std::size_t blocks) {
  const std::uint8_t* data[16];
  std::size_t stride[16];
  for (std::size_t lane = 0; lane < 16; ++lane) {
    const bool used = lane < lanes.size();
    data[lane] = used ? lanes[lane].data : kIdleBlock;
    stride[lane] = used ? kBlockBytes : 0;
  }
  Lanes16 a, b, c, d;
  load_states<Lanes16, 16>(lanes, a, b, c, d);
  for (std::size_t block = 0; block < blocks; ++block) {
    __m512i rows[16];
#pragma GCC unroll 16
    for (std::size_t lane = 0; lane < 16; ++lane) {
      rows[lane] = _mm512_loadu_si512(data[lane]);
    }
    __m512i quarter[4][4];
#pragma GCC unroll 16
    for (std::size_t k = 0; k < 4; ++k) {
      DROVANTA_TRANSPOSE_4(_mm512, rows[4 * k], rows[4 * k + 1], rows[4 * k + 2], rows[4 * k + 3],
                           quarter[k]);
    }
    // quarter[k][j] holds, in part p, word 4p+j of rows 4k..4k+3; gather the parts by word.
    Lanes16 w[16];
#pragma GCC unroll 16
    for (std::size_t j = 0; j < 4; ++j) {
      __m512i v0 = _mm512_shuffle_i32x4(quarter[0][j], quarter[1][j], 0x44);
      __m512i v1 = _mm512_shuffle_i32x4(quarter[0][j], quarter[1][j], 0xee);
      __m512i v2 = _mm512_shuffle_i32x4(quarter[2][j], quarter[3][j], 0x44);
      __m512i v3 = _mm512_shuffle_i32x4(quarter[2][j], quarter[3][j], 0xee);
      w[j] = Lanes16(_mm512_shuffle_i32x4(v0, v2, 0x88));
      w[4 + j] = Lanes16(_mm512_shuffle_i32x4(v0, v2, 0xdd));
      w[8 + j] = Lanes16(_mm512_shuffle_i32x4(v1, v3, 0x88));
      w[12 + j] = Lanes16(_mm512_shuffle_i32x4(v1, v3, 0xdd));
    }
    md5_block(a, b, c, d, w);
    for (std::size_t lane = 0; lane < 16; ++lane) data[lane] += stride[lane];
  }
  store_states<Lanes16, 16>(lanes, a, b, c, d);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#undef DROVANTA_TRANSPOSE_4

#endif  // DROVANTA_MD5_LANES

// One stream on its own, with the same steps in plain 32-bit arithmetic.
void compress_one(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (std::size_t block = 0; block < blocks; ++block, data += kBlockBytes) {
    std::uint32_t w[16];
    for (std::size_t word = 0; word < 16; ++word) {
      const std::uint8_t* bytes = data + 4 * word;
      w[word] = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    }
    md5_block(a, b, c, d, w);
  }
  state[0] = a, state[1] = b, state[2] = c, state[3] = d;
}

// Runs `blocks` blocks of every lane (at most md5_lane_count(path) lanes) on a wide path.
void compress(Md5Path path, std::span<const LaneWork> lanes, std::size_t blocks) {
#ifdef DROVANTA_MD5_LANES
  if (path == Md5Path::Avx512) return compress_avx512(lanes, blocks);
  if (path == Md5Path::Avx2) return compress_avx2(lanes, blocks);
#endif
  (void)path, (void)lanes, (void)blocks;
}

Expected<Md5Digest> single_stream_digest(std::string_view bytes) {
  auto md5 = Md5::create();
  if (!md5) return md5.failure();
  (*md5)->update(bytes);
  return (*md5)->finish();
}

}  // namespace

std::size_t md5_lane_count(Md5Path path) {
  switch (path) {
    case Md5Path::Avx512:
      return 16;
    case Md5Path::Avx2:
      return 8;
    case Md5Path::Single:
      break;
  }
  return 1;
}

bool md5_path_supported(Md5Path path) {
  if (path == Md5Path::Single) return true;
#ifdef DROVANTA_MD5_LANES
  // The compiler's checks include the operating system's support for the wide registers.
  __builtin_cpu_init();
  if (path == Md5Path::Avx2) return __builtin_cpu_supports("avx2");
  if (path == Md5Path::Avx512) return __builtin_cpu_supports("avx512f");
#endif
  return false;
}

Md5Path best_md5_path() {
  static const Md5Path best = md5_path_supported(Md5Path::Avx512) ? Md5Path::Avx512
                              : md5_path_supported(Md5Path::Avx2) ? Md5Path::Avx2
                                                                  : Md5Path::Single;
  return best;
}

const char* md5_path_name(Md5Path path) {
  switch (path) {
    case Md5Path::Avx512:
      return "AVX-512";
    case Md5Path::Avx2:
      return "AVX2";
    case Md5Path::Single:
      break;
  }
  return "single stream";
}

std::vector<Md5Digest> md5_in_lanes(std::span<const std::string_view> inputs, Md5Path path) {
  std::vector<Md5Digest> digests(inputs.size());
  if (path == Md5Path::Single) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (auto digest = single_stream_digest(inputs[i])) digests[i] = *digest;
    }
    return digests;
  }

  // A stream is its whole blocks, then its padded tail. Streams move inside `lanes`, so they
  // keep offsets rather than pointers into their own tail.
  struct Stream {
    std::size_t input;
    State state = kInitialState;
    std::array<std::uint8_t, 2 * kBlockBytes> tail{};
    std::size_t tail_blocks = 0;
    bool in_tail = false;
    std::size_t offset = 0;
    std::size_t blocks_left = 0;

    const std::uint8_t* next(std::string_view input_bytes) const {
      return in_tail ? tail.data() + offset
                     : reinterpret_cast<const std::uint8_t*>(input_bytes.data()) + offset;
    }
    void enter_tail_when_done() {
      if (blocks_left != 0 || in_tail) return;
      in_tail = true;
      offset = 0;
      blocks_left = tail_blocks;
    }
  };
  std::vector<Stream> lanes;
  std::vector<LaneWork> work;
  std::size_t next_input = 0;
  for (;;) {
    while (lanes.size() < md5_lane_count(path) && next_input < inputs.size()) {
      const std::string_view input = inputs[next_input];
      Stream stream{next_input++};
      const std::size_t whole = input.size() / kBlockBytes;
      stream.tail_blocks =
          pad_tail(reinterpret_cast<const std::uint8_t*>(input.data()) + whole * kBlockBytes,
                   input.size() % kBlockBytes, input.size(), stream.tail);
      stream.blocks_left = whole;
      stream.enter_tail_when_done();
      lanes.push_back(stream);
    }
    if (lanes.empty()) break;

    std::size_t blocks = lanes.front().blocks_left;
    work.clear();
    for (auto& stream : lanes) {
      blocks = std::min(blocks, stream.blocks_left);
      work.push_back({stream.state.data(), stream.next(inputs[stream.input])});
    }
    compress(path, work, blocks);

    for (auto it = lanes.begin(); it != lanes.end();) {
      it->offset += blocks * kBlockBytes;
      it->blocks_left -= blocks;
      it->enter_tail_when_done();
      if (it->blocks_left == 0) {
        digests[it->input] = digest_of(it->state);
        it = lanes.erase(it);
      } else {
        ++it;
      }
    }
  }
  return digests;
}

// Blocks of one stream handed to the hashing thread; `hashed` once they are all in its state.
struct MultiBufferMd5::Chunk {
  std::uint32_t* state = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t blocks = 0;
  bool in_flight = false;  // handed over and not yet hashed
};

std::size_t MultiBufferMd5::default_lanes_from_streams() {
  return 2 * std::max(1u, std::thread::hardware_concurrency());
}

MultiBufferMd5::MultiBufferMd5(Md5Path path, std::size_t lanes_from_streams)
    : path_(path), lanes_from_streams_(std::max<std::size_t>(1, lanes_from_streams)) {
  if (path_ != Md5Path::Single) hasher_ = std::thread([this] { hash_until_stopped(); });
}

MultiBufferMd5::~MultiBufferMd5() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  work_arrived_.notify_all();
  if (hasher_.joinable()) hasher_.join();
}

MultiBufferMd5& MultiBufferMd5::shared() {
  // Never destroyed: tasks of the process may still be hashing while it exits.
  static MultiBufferMd5* engine = new MultiBufferMd5(best_md5_path());
  return *engine;
}

Expected<Md5Digest> MultiBufferMd5::digest(const StreamReader& read) {
  if (path_ != Md5Path::Single) return digest_in_lanes(read);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunkBytes]);
  if (!buffer) return fail(std::generic_category().message(ENOMEM));
  auto md5 = Md5::create();
  if (!md5) return md5.failure();
  for (;;) {
    auto got = read(buffer.get(), kChunkBytes);
    if (!got) return got.failure();
    if (*got == 0) break;
    (*md5)->update(std::string_view(buffer.get(), *got));
  }
  return (*md5)->finish();
}

namespace {

// Fills the buffer up to its end or the end of the stream.
Expected<std::size_t> read_full(const StreamReader& read, std::uint8_t* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    auto got = read(reinterpret_cast<char*>(buffer) + filled, size - filled);
    if (!got) return got.failure();
    if (*got == 0) break;
    filled += *got;
  }
  return filled;
}

}  // namespace

Expected<Md5Digest> MultiBufferMd5::digest_in_lanes(const StreamReader& read) {
  std::unique_ptr<std::uint8_t[]> buffers(new (std::nothrow) std::uint8_t[2 * kChunkBytes]);
  if (!buffers) return fail(std::generic_category().message(ENOMEM));
  State state = kInitialState;
  std::array<Chunk, 2> chunks;
  auto wait_for_all = [&] {
    for (auto& chunk : chunks) wait_until_hashed(chunk);
  };

  // While few streams are open, each is hashed faster by its own thread: one lane alone is
  // slower than the plain routine on a core of its own.
  ++open_streams_;
  struct Closing {
    std::atomic<std::size_t>& count;
    ~Closing() { --count; }
  } closing{open_streams_};
  auto hash = [&](Chunk& chunk) {
    if (open_streams_.load() >= lanes_from_streams_) return submit(chunk);
    wait_for_all();
    compress_one(chunk.state, chunk.data, chunk.blocks);
  };

  std::uint64_t total = 0;
  for (std::size_t turn = 0;; turn ^= 1) {
    Chunk& chunk = chunks[turn];
    wait_until_hashed(chunk);  // its buffer is ours again
    std::uint8_t* buffer = buffers.get() + turn * kChunkBytes;
    auto filled = read_full(read, buffer, kChunkBytes);
    if (!filled) {
      wait_for_all();
      return filled.failure();
    }
    total += *filled;
    const std::size_t whole = *filled / kBlockBytes;
    if (whole != 0) {
      chunk = {state.data(), buffer, whole};
      hash(chunk);
    }
    if (*filled == kChunkBytes) continue;

    // The end: the padded tail goes after every block before it.
    std::array<std::uint8_t, 2 * kBlockBytes> tail;
    const std::size_t tail_blocks =
        pad_tail(buffer + whole * kBlockBytes, *filled % kBlockBytes, total, tail);
    wait_for_all();
    chunk = {state.data(), tail.data(), tail_blocks};
    hash(chunk);
    wait_until_hashed(chunk);
    return digest_of(state);
  }
}

void MultiBufferMd5::submit(Chunk& chunk) {
  {
    std::lock_guard guard(mutex_);
    chunk.in_flight = true;
    waiting_.push_back(&chunk);
  }
  work_arrived_.notify_one();
}

void MultiBufferMd5::wait_until_hashed(Chunk& chunk) {
  std::unique_lock lock(mutex_);
  chunk_hashed_.wait(lock, [&] { return !chunk.in_flight; });
}

void MultiBufferMd5::hash_until_stopped() {
  const std::size_t lane_count = md5_lane_count(path_);
  std::vector<Chunk*> lanes;
  std::vector<LaneWork> work;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Fill free lanes in the order chunks arrived; a stream's next chunk waits for its previous.
    for (auto it = waiting_.begin(); it != waiting_.end() && lanes.size() < lane_count;) {
      const bool stream_busy = std::any_of(lanes.begin(), lanes.end(), [&](const Chunk* busy) {
        return busy->state == (*it)->state;
      });
      if (stream_busy) {
        ++it;
      } else {
        lanes.push_back(*it);
        it = waiting_.erase(it);
      }
    }
    if (lanes.empty()) {
      if (stopping_) return;
      work_arrived_.wait(lock);
      continue;
    }
    lock.unlock();

    std::size_t blocks = kRoundBlocks;
    work.clear();
    for (const Chunk* chunk : lanes) {
      blocks = std::min(blocks, chunk->blocks);
      work.push_back({chunk->state, chunk->data});
    }
    compress(path_, work, blocks);

    lock.lock();
    bool any_hashed = false;
    for (auto it = lanes.begin(); it != lanes.end();) {
      Chunk& chunk = **it;
      chunk.data += blocks * kBlockBytes;
      chunk.blocks -= blocks;
      if (chunk.blocks == 0) {
        chunk.in_flight = false;
        any_hashed = true;
        it = lanes.erase(it);
      } else {
        ++it;
      }
    }
    if (any_hashed) chunk_hashed_.notify_all();
  }
}

}  // namespace drovanta
