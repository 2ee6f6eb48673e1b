// BLAKE3 in its plain form: 1 KiB chunks of 64-byte blocks compressed in chaining order, then
// a binary tree of parent nodes over the chunk values, the last node flagged as the root.
#include "base/blake3.h"

#include <cstring>
#include <vector>

namespace base {
namespace {

constexpr uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                             0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr uint8_t kPermutation[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
constexpr uint32_t kChunkStart = 1, kChunkEnd = 2, kParent = 4, kRoot = 8;
constexpr size_t kBlockBytes = 64, kChunkBytes = 1024;

using Words = std::array<uint32_t, 8>;

uint32_t rotr(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

void g(uint32_t* s, int a, int b, int c, int d, uint32_t mx, uint32_t my) {
  s[a] = s[a] + s[b] + mx;
  s[d] = rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + my;
  s[d] = rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 7);
}

// The compression function's first eight output words (all that the default mode needs).
Words compress(const Words& cv, const uint32_t block[16], uint64_t counter, uint32_t length,
               uint32_t flags) {
  uint32_t s[16] = {cv[0],
                    cv[1],
                    cv[2],
                    cv[3],
                    cv[4],
                    cv[5],
                    cv[6],
                    cv[7],
                    kIv[0],
                    kIv[1],
                    kIv[2],
                    kIv[3],
                    static_cast<uint32_t>(counter),
                    static_cast<uint32_t>(counter >> 32),
                    length,
                    flags};
  uint32_t m[16];
  std::memcpy(m, block, sizeof m);
  for (int round = 0; round < 7; ++round) {
    g(s, 0, 4, 8, 12, m[0], m[1]);
    g(s, 1, 5, 9, 13, m[2], m[3]);
    g(s, 2, 6, 10, 14, m[4], m[5]);
    g(s, 3, 7, 11, 15, m[6], m[7]);
    g(s, 0, 5, 10, 15, m[8], m[9]);
    g(s, 1, 6, 11, 12, m[10], m[11]);
    g(s, 2, 7, 8, 13, m[12], m[13]);
    g(s, 3, 4, 9, 14, m[14], m[15]);
    uint32_t permuted[16];
    for (int i = 0; i < 16; ++i)
      permuted[i] = m[kPermutation[i]];
    std::memcpy(m, permuted, sizeof m);
  }
  Words out;
  for (int i = 0; i < 8; ++i)
    out[i] = s[i] ^ s[i + 8];
  return out;
}

void load_block(const uint8_t* bytes, size_t length, uint32_t block[16]) {
  uint8_t padded[kBlockBytes] = {};
  std::memcpy(padded, bytes, length);
  for (int i = 0; i < 16; ++i)
    block[i] = uint32_t{padded[4 * i]} | uint32_t{padded[4 * i + 1]} << 8 |
               uint32_t{padded[4 * i + 2]} << 16 | uint32_t{padded[4 * i + 3]} << 24;
}

// One chunk's chaining value; `root` flags its last block when the chunk is the whole input.
Words chunk_value(const uint8_t* bytes, size_t length, uint64_t index, bool root) {
  Words cv;
  std::memcpy(cv.data(), kIv, sizeof kIv);
  size_t blocks = length == 0 ? 1 : (length + kBlockBytes - 1) / kBlockBytes;
  for (size_t b = 0; b < blocks; ++b) {
    size_t start = b * kBlockBytes;
    size_t n = std::min(kBlockBytes, length - start);
    uint32_t block[16];
    load_block(bytes + start, n, block);
    uint32_t flags = 0;
    if (b == 0) flags |= kChunkStart;
    if (b + 1 == blocks) flags |= kChunkEnd | (root ? kRoot : 0);
    cv = compress(cv, block, index, static_cast<uint32_t>(n), flags);
  }
  return cv;
}

Words parent_value(const Words& left, const Words& right, bool root) {
  uint32_t block[16];
  std::memcpy(block, left.data(), 32);
  std::memcpy(block + 8, right.data(), 32);
  Words key;
  std::memcpy(key.data(), kIv, sizeof kIv);
  return compress(key, block, 0, kBlockBytes, kParent | (root ? kRoot : 0));
}

// The tree over chunks [first, first + count): the left subtree takes the largest power of
// two of chunks that leaves at least one chunk on the right.
Words subtree(const uint8_t* bytes, size_t length, uint64_t first, uint64_t count, bool root) {
  if (count == 1) {
    size_t start = first * kChunkBytes;
    return chunk_value(bytes + start, std::min(kChunkBytes, length - start), first, root);
  }
  uint64_t left = 1;
  while (left * 2 < count)
    left *= 2;
  Words l = subtree(bytes, length, first, left, false);
  Words r = subtree(bytes, length, first + left, count - left, false);
  return parent_value(l, r, root);
}

}  // namespace

Digest blake3(std::span<const std::byte> input) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  uint64_t chunks = input.empty() ? 1 : (input.size() + kChunkBytes - 1) / kChunkBytes;
  Words root = subtree(bytes, input.size(), 0, chunks, true);
  Digest out;
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k)
      out[4 * i + k] = static_cast<uint8_t>(root[i] >> (8 * k));
  return out;
}

Digest blake3(std::string_view text) {
  return blake3(std::as_bytes(std::span(text.data(), text.size())));
}

std::string hex(const Digest& digest, size_t digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < digits && i / 2 < digest.size(); ++i) {
    uint8_t byte = digest[i / 2];
    out.push_back(kDigits[i % 2 == 0 ? byte >> 4 : byte & 15]);
  }
  return out;
}

}  // namespace base
