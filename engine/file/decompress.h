// The block scheme of compressed archive members.
//
// A block is a 9-byte header (u32 size after decompression, u32 size of the whole block with
// this header, u8 key code K) and coded bytes. A coded byte other than K is a literal. K K is a
// literal K. K m (m != K) is a match: m is lowered by 1 when above K; length = m >> 3, and when
// m & 4 one more byte e adds e << 5; length += 4 (4..8195). The low two bits of m give 1, 2 or 3
// little-endian distance bytes (distance = value + 1); 3 repeats the previous match's distance
// of the block. A match copies byte after byte from that far back, so a distance shorter than
// the length repeats the last bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace temlo {

constexpr size_t kBlockHeaderSize = 9;
constexpr int kMinMatchLength = 4;
constexpr int kMaxMatchLength = 8195;
constexpr uint32_t kMaxMatchDistance = 1u << 24;

// The most bytes a block of `block_size` bytes can decompress to. The densest code is a match of
// the greatest length in three bytes (key code, code with extension, extension byte, repeating the
// previous distance). A stated size beyond this is a lie, refused before a buffer of that size is
// taken.
constexpr uint64_t MaxDecompressedSize(uint64_t block_size) {
  return block_size < kBlockHeaderSize
             ? 0
             : (block_size - kBlockHeaderSize) * ((kMaxMatchLength + 2) / 3);
}

// Decompresses the block of `block_size` bytes into `destination` of `destination_size` bytes.
// With no destination it only returns the block's decompressed size. Returns the decompressed
// size, or -1 when the block is damaged: its header does not fit or claims more bytes than it
// has, the output does not fit the destination, a code is cut short, a match reaches before the
// output's start or past its end, a repeated distance comes before any match, or the coded bytes
// do not produce exactly the stated size.
int64_t DecompressBlock(const void* block, size_t block_size, void* destination,
                        size_t destination_size);

}  // namespace temlo
