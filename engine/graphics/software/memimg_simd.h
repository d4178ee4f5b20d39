// A thin layer over the integer vector instructions the span loops use, for the instruction set
// the including file is compiled for: 64-byte vectors with AVX-512 (BW), 32-byte with AVX2,
// 16-byte with SSE2. Included by the per-instruction-set loop files inside a namespace of their
// own, so that nothing compiled for a wider set can be shared with a narrower one. The includer
// defines TEMLO_MEMIMG_ISA: 0 SSE2, 1 AVX2, 2 AVX-512.
//
// Lanes of 16 bits hold channel values (0..255), products (up to 65280) and weights.

#if TEMLO_MEMIMG_ISA == 2
using V = __m512i;
constexpr int kVecBytes = 64;
inline V Zero() { return _mm512_setzero_si512(); }
inline V Set16(int x) { return _mm512_set1_epi16(static_cast<short>(x)); }
inline V Set32(uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
inline V Set64(uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
inline V Load(const void* p) { return _mm512_loadu_si512(p); }
inline void Store(void* p, V v) { _mm512_storeu_si512(p, v); }
// A count of 64 or more returns all ones because shifting a 64-bit one by 64 is undefined in C++.
// For example, 5 gives 0x1F, and 0 gives an empty mask, so the load or store below touches no
// byte.
inline __mmask64 ByteMask(int bytes) { return bytes >= 64 ? ~0ull : (1ull << bytes) - 1; }
// The bytes outside the mask come back as zero. Masked-off bytes are not accessed, so a tail at
// the end of a buffer can be read without going past it.
inline V LoadPart(const void* p, int bytes) { return _mm512_maskz_loadu_epi8(ByteMask(bytes), p); }
inline void StorePart(void* p, V v, int bytes) { _mm512_mask_storeu_epi8(p, ByteMask(bytes), v); }
inline V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
inline V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
inline V Sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
inline V Mul16(V a, V b) { return _mm512_mullo_epi16(a, b); }
// Returns the high half of the unsigned 32-bit product. For example, 65280 times 257 is 16776960,
// whose high 16 bits are 255.
inline V MulHi16(V a, V b) { return _mm512_mulhi_epu16(a, b); }
template <int k> V Srl16(V a) { return _mm512_srli_epi16(a, k); }
template <int k> V Sll16(V a) { return _mm512_slli_epi16(a, k); }
template <int k> V Srl32(V a) { return _mm512_srli_epi32(a, k); }
template <int k> V Sll32(V a) { return _mm512_slli_epi32(a, k); }
template <int k> V Sra32(V a) { return _mm512_srai_epi32(a, k); }
inline V And(V a, V b) { return _mm512_and_si512(a, b); }
inline V Or(V a, V b) { return _mm512_or_si512(a, b); }
inline V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
// Both Min16 and Max16 compare lanes as signed, so a lane holding 32768 or more orders as
// negative.
inline V Min16(V a, V b) { return _mm512_min_epi16(a, b); }
inline V Max16(V a, V b) { return _mm512_max_epi16(a, b); }
// Unsigned, clamped at zero: 10 minus 20 gives 0.
inline V SubSat16(V a, V b) { return _mm512_subs_epu16(a, b); }
inline V AddSat8(V a, V b) { return _mm512_adds_epu8(a, b); }
inline V SubSat8(V a, V b) { return _mm512_subs_epu8(a, b); }
// The compare mask is turned back into a vector of all-ones or all-zero 16-bit lanes, so callers
// get the same shape as from the AVX2 and SSE2 versions.
inline V Gt16(V a, V b) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b)); }
inline V Eq16(V a, V b) { return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, b)); }
inline V Eq32(V a, V b) { return _mm512_maskz_mov_epi32(_mm512_cmpeq_epi32_mask(a, b), Set32(~0u)); }
// True when (lane & m) == v in every 32-bit lane.
inline bool AllLanes32(V a, uint32_t m, uint32_t v) {
  // Sixteen 32-bit lanes fill the 16-bit compare mask, so all of them matching gives 0xFFFF.
  return _mm512_cmpeq_epi32_mask(And(a, Set32(m)), Set32(v)) == 0xFFFF;
}
// m ? a : b, bit by bit
inline V Select(V m, V a, V b) { return _mm512_ternarylogic_epi32(m, a, b, 0xCA); }
// Both unpacks work inside each 16-byte block: Lo widens bytes 0 to 7 of each block and Hi widens
// bytes 8 to 15. Pack16 of the two results therefore puts the bytes back in their first order.
inline V UnpackLo8(V a) { return _mm512_unpacklo_epi8(a, Zero()); }
inline V UnpackHi8(V a) { return _mm512_unpackhi_epi8(a, Zero()); }
// Each signed 16-bit lane is clamped to 0..255, also block by block.
inline V Pack16(V lo, V hi) { return _mm512_packus_epi16(lo, hi); }
// Within each 64-bit group, the fourth 16-bit lane is copied into all four lanes of that group.
// The low shuffle covers lanes 0 to 3 and the high shuffle covers lanes 4 to 7.
inline V BroadcastLane3(V a) {
  return _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(a, 0xFF), 0xFF);
}
// The signed 32-bit lanes of a, then b, narrowed to 16 bits, in order (values fit).
inline V Narrow32(V a, V b) {
  // The pack works per 16-byte block, so the 64-bit pieces come out as a0 b0 a1 b1 a2 b2 a3 b3.
  // The permute with 0,2,4,6,1,3,5,7 reorders them to a0 a1 a2 a3 b0 b1 b2 b3.
  V p = _mm512_packs_epi32(a, b);
  return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), p);
}
// kVecBytes / 2 bytes widened to 16-bit lanes.
inline V Widen8(const uint8_t* p) { return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
inline V Widen8Part(const uint8_t* p, int n) {
  // Casting to 32 bits keeps only the low half of the mask, so any n of 32 or more loads all 32
  // bytes.
  return _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(static_cast<__mmask32>(ByteMask(n)), p));
}
// kVecBytes / 4 bytes, each repeated four times.
inline V Repeat8x4(V widened32) {
  // After the widening to 32 bits, each source byte sits in byte 0, 4, 8 or 12 of its 16-byte
  // block. This pattern copies that byte into all four bytes of its lane, so a byte of 7 becomes
  // 0x07070707.
  const V pattern = _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0x00000000);
  return _mm512_shuffle_epi8(widened32, pattern);
}
inline V Spread8x4(const uint8_t* p) {
  // Reads 16 bytes, giving one 32-bit lane per byte.
  return Repeat8x4(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
inline V Spread8x4Part(const uint8_t* p, int n) {
  // As in Widen8Part, the 16-bit mask saturates at n of 16 or more.
  return Repeat8x4(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(static_cast<__mmask16>(ByteMask(n)), p)));
}

#elif TEMLO_MEMIMG_ISA == 1
using V = __m256i;
constexpr int kVecBytes = 32;
inline V Zero() { return _mm256_setzero_si256(); }
inline V Set16(int x) { return _mm256_set1_epi16(static_cast<short>(x)); }
inline V Set32(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
inline V Set64(uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
inline V Load(const void* p) { return _mm256_loadu_si256(static_cast<const V*>(p)); }
inline void Store(void* p, V v) { _mm256_storeu_si256(static_cast<V*>(p), v); }
inline V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
inline V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
inline V Mul16(V a, V b) { return _mm256_mullo_epi16(a, b); }
inline V MulHi16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
template <int k> V Srl16(V a) { return _mm256_srli_epi16(a, k); }
template <int k> V Sll16(V a) { return _mm256_slli_epi16(a, k); }
template <int k> V Srl32(V a) { return _mm256_srli_epi32(a, k); }
template <int k> V Sll32(V a) { return _mm256_slli_epi32(a, k); }
template <int k> V Sra32(V a) { return _mm256_srai_epi32(a, k); }
inline V And(V a, V b) { return _mm256_and_si256(a, b); }
inline V Or(V a, V b) { return _mm256_or_si256(a, b); }
inline V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
inline V Min16(V a, V b) { return _mm256_min_epi16(a, b); }
inline V Max16(V a, V b) { return _mm256_max_epi16(a, b); }
inline V SubSat16(V a, V b) { return _mm256_subs_epu16(a, b); }
inline V AddSat8(V a, V b) { return _mm256_adds_epu8(a, b); }
inline V SubSat8(V a, V b) { return _mm256_subs_epu8(a, b); }
inline V Gt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
inline V Eq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
inline V Eq32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
inline bool AllLanes32(V a, uint32_t m, uint32_t v) {
  // Eq32 gives four all-ones bytes per matching lane, so all 32 bytes set make the movemask -1.
  return _mm256_movemask_epi8(Eq32(And(a, Set32(m)), Set32(v))) == -1;
}
// blendv looks only at the top bit of each byte of m. So m must be whole-byte compare results for
// this to agree with the bitwise versions.
inline V Select(V m, V a, V b) { return _mm256_blendv_epi8(b, a, m); }
inline V UnpackLo8(V a) { return _mm256_unpacklo_epi8(a, Zero()); }
inline V UnpackHi8(V a) { return _mm256_unpackhi_epi8(a, Zero()); }
inline V Pack16(V lo, V hi) { return _mm256_packus_epi16(lo, hi); }
inline V BroadcastLane3(V a) {
  return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, 0xFF), 0xFF);
}
// The immediate 0xD8 selects 64-bit pieces 0,2,1,3, turning a0 b0 a1 b1 into a0 a1 b0 b1.
inline V Narrow32(V a, V b) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8); }
// Reads 16 bytes.
inline V Widen8(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline V Repeat8x4(V widened32) {
  const V pattern = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12,
                                     0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
  return _mm256_shuffle_epi8(widened32, pattern);
}
inline V Spread8x4(const uint8_t* p) {
  // Reads 8 bytes, giving eight 32-bit lanes.
  return Repeat8x4(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
// Here LoadPart, StorePart and the Part widening helpers are defined below through a stack buffer.
#define TEMLO_MEMIMG_PART_BY_COPY 1

#else  // SSE2
using V = __m128i;
constexpr int kVecBytes = 16;
inline V Zero() { return _mm_setzero_si128(); }
inline V Set16(int x) { return _mm_set1_epi16(static_cast<short>(x)); }
inline V Set32(uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
inline V Set64(uint64_t x) { return _mm_set1_epi64x(static_cast<long long>(x)); }
inline V Load(const void* p) { return _mm_loadu_si128(static_cast<const V*>(p)); }
inline void Store(void* p, V v) { _mm_storeu_si128(static_cast<V*>(p), v); }
inline V Add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
inline V Mul16(V a, V b) { return _mm_mullo_epi16(a, b); }
inline V MulHi16(V a, V b) { return _mm_mulhi_epu16(a, b); }
template <int k> V Srl16(V a) { return _mm_srli_epi16(a, k); }
template <int k> V Sll16(V a) { return _mm_slli_epi16(a, k); }
template <int k> V Srl32(V a) { return _mm_srli_epi32(a, k); }
template <int k> V Sll32(V a) { return _mm_slli_epi32(a, k); }
template <int k> V Sra32(V a) { return _mm_srai_epi32(a, k); }
inline V And(V a, V b) { return _mm_and_si128(a, b); }
inline V Or(V a, V b) { return _mm_or_si128(a, b); }
inline V Xor(V a, V b) { return _mm_xor_si128(a, b); }
inline V Min16(V a, V b) { return _mm_min_epi16(a, b); }
inline V Max16(V a, V b) { return _mm_max_epi16(a, b); }
inline V SubSat16(V a, V b) { return _mm_subs_epu16(a, b); }
inline V AddSat8(V a, V b) { return _mm_adds_epu8(a, b); }
inline V SubSat8(V a, V b) { return _mm_subs_epu8(a, b); }
inline V Gt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
inline V Eq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
inline V Eq32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
inline bool AllLanes32(V a, uint32_t m, uint32_t v) {
  // The movemask covers 16 bytes, so all four lanes matching gives 0xFFFF.
  return _mm_movemask_epi8(Eq32(And(a, Set32(m)), Set32(v))) == 0xFFFF;
}
inline V Select(V m, V a, V b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
inline V UnpackLo8(V a) { return _mm_unpacklo_epi8(a, Zero()); }
inline V UnpackHi8(V a) { return _mm_unpackhi_epi8(a, Zero()); }
inline V Pack16(V lo, V hi) { return _mm_packus_epi16(lo, hi); }
inline V BroadcastLane3(V a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xFF), 0xFF); }
inline V Narrow32(V a, V b) { return _mm_packs_epi32(a, b); }
inline V Widen8(const uint8_t* p) {
  // Reads 8 bytes, giving eight 16-bit lanes.
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), Zero());
}
inline V Spread8x4(const uint8_t* p) {
  int32_t w;
  // Copying avoids an unaligned 32-bit read.
  __builtin_memcpy(&w, p, 4);
  V x = _mm_cvtsi32_si128(w);
  // Byte doubling gives b0 b0 b1 b1 b2 b2 b3 b3. The 16-bit doubling that follows then gives each
  // byte four times.
  x = _mm_unpacklo_epi8(x, x);
  return _mm_unpacklo_epi16(x, x);
}
#define TEMLO_MEMIMG_PART_BY_COPY 1
#endif

#ifdef TEMLO_MEMIMG_PART_BY_COPY
// Without masked loads and stores, a partial vector goes through a buffer on the stack, so that
// nothing outside the given bytes is read or written.
inline V LoadPart(const void* p, int bytes) {
  // Zero-initialized so bytes past the count read as zero, like the masked AVX-512 load. The count
  // must be 0 to kVecBytes, or the copy overruns buf.
  alignas(64) uint8_t buf[kVecBytes] = {};
  __builtin_memcpy(buf, p, static_cast<size_t>(bytes));
  return Load(buf);
}
inline void StorePart(void* p, V v, int bytes) {
  // No zeroing is needed, since only the first bytes are copied out.
  alignas(64) uint8_t buf[kVecBytes];
  Store(buf, v);
  __builtin_memcpy(p, buf, static_cast<size_t>(bytes));
}
// Widen8 uses only the first kVecBytes / 2 bytes of buf, which is 8 for SSE2 and 16 for AVX2.
inline V Widen8Part(const uint8_t* p, int n) {
  alignas(64) uint8_t buf[kVecBytes] = {};
  __builtin_memcpy(buf, p, static_cast<size_t>(n));
  return Widen8(buf);
}
// Spread8x4 uses only the first kVecBytes / 4 bytes of buf, which is 4 for SSE2 and 8 for AVX2.
inline V Spread8x4Part(const uint8_t* p, int n) {
  alignas(64) uint8_t buf[kVecBytes] = {};
  __builtin_memcpy(buf, p, static_cast<size_t>(n));
  return Spread8x4(buf);
}
#undef TEMLO_MEMIMG_PART_BY_COPY
#endif
