// The per-pixel blend kernels of the software renderer, as templates over source layout, weight
// kind, blend mode, bright and color key. Included, after memimg_simd.h, by each per-instruction-set
// loop file inside its own namespace; every loop is compiled for that set only.
//
// The arithmetic is the renderer's formulas in 16-bit lanes, exact: x / 255 for any 16-bit x is
// (x * 32897) >> 23, x / 63 for x <= 4395 is (x * 8323) >> 19 and x / 31 for x <= 1323 is
// (x * 2115) >> 16 (the high half of a 16-bit product, then a shift).

template <int kMax>
inline V DivMax(V v) {
  if constexpr (kMax == 255) return Srl16<7>(MulHi16(v, Set16(32897)));
  else if constexpr (kMax == 63) return Srl16<3>(MulHi16(v, Set16(8323)));
  else return MulHi16(v, Set16(2115));
}
inline V Div255(V v) { return DivMax<255>(v); }

// 0..255 with 255 counted as 256: the factor of an alpha or mask weight.
inline V FullScale(V a) { return Add16(a, Srl16<8>(Add16(a, Set16(1)))); }

// d + (t - d) * w / 255, the division truncating toward zero, with iw = 255 - w. Truncating toward
// zero rounds (d * iw + t * w) / 255 down when t >= d and up when t < d.
inline V Toward(V d, V t, V w, V iw) {
  V v = Add16(Mul16(d, iw), Mul16(t, w));
  return Div255(Add16(v, And(Gt16(d, t), Set16(254))));
}

// One channel plane (or interleaved channels of equal maximum) combined by mode index kMode.
template <int kMode, int kMax, bool kFull>
inline V Combine(V d, V s, V w, V iw) {
  const V max = Set16(kMax);
  if constexpr (kFull) {
    if constexpr (kMode == 0 || kMode == 1) return s;
    if constexpr (kMode == 2) return Min16(Add16(d, s), max);
    if constexpr (kMode == 3) return SubSat16(d, s);
    if constexpr (kMode == 4 || kMode == 6) return DivMax<kMax>(Mul16(d, s));
    if constexpr (kMode == 5) return Sub16(max, s);
  } else {
    if constexpr (kMode == 0 || kMode == 1) return Toward(d, s, w, iw);
    if constexpr (kMode == 2) return Min16(Add16(d, Div255(Mul16(s, w))), max);
    if constexpr (kMode == 3) return SubSat16(d, Div255(Mul16(s, w)));
    if constexpr (kMode == 4 || kMode == 6) {
      V m = DivMax<kMax>(Mul16(d, s));
      return Sub16(d, Div255(Mul16(Sub16(d, m), w)));
    }
    if constexpr (kMode == 5) return Toward(d, Sub16(max, s), w, iw);
  }
}

// Per-pixel weight from the base weight, the pixel's alpha and its mask weight (16-bit lanes).
template <int kWeight>
inline V PixelWeight(V base, V alpha, V mask) {
  V w = base;
  if constexpr (kWeight == kWeightAlpha || kWeight == kWeightAlphaMask)
    w = Srl16<8>(Mul16(w, FullScale(alpha)));
  if constexpr (kWeight == kWeightMask || kWeight == kWeightAlphaMask)
    w = Srl16<8>(Mul16(w, FullScale(mask)));
  return w;
}

struct Prepared {
  V base;    // base weight in every lane
  V inverse; // 255 - base weight
  V bright;  // 32-bit family: b, g, r, 255 per pixel; 16-bit family: unused
  V br, bg, bb;
  V key;
};

inline Prepared Prepare(const SpanConsts* c, bool wide_key) {
  Prepared p;
  p.base = Set16(c->weight);
  p.inverse = Set16(255 - c->weight);
  p.bright = Set64(uint64_t{c->bright_b} | uint64_t{c->bright_g} << 16 |
                   uint64_t{c->bright_r} << 32 | uint64_t{255} << 48);
  p.br = Set16(c->bright_r);
  p.bg = Set16(c->bright_g);
  p.bb = Set16(c->bright_b);
  p.key = wide_key ? Set32(c->key) : Set16(static_cast<int>(c->key & 0xFFFF));
  return p;
}

// Alpha loops look at each vector of pixels first: all alpha 0 leaves the target as it is, all alpha
// 255 is drawn with the weight of opaque pixels (as 255 counts as 256, the same result as the
// weighted formula) and skips the per-pixel weights.
template <int kWeight, int kMode>
constexpr int OpaqueKind() {
  if constexpr (kWeight == kWeightAlphaMask) return kWeightMask;
  else if constexpr (kMode == 0 || kMode == 4) return kWeightFull;  // base weight 255
  else return kWeightConst;
}

template <int kWeight>
constexpr bool IsAlphaKind() { return kWeight == kWeightAlpha || kWeight == kWeightAlphaMask; }

// The loops that copy source pixels unchanged.
template <int kWeight, int kMode, bool kBright, bool kKey>
constexpr bool IsPlainCopy() {
  return kWeight == kWeightFull && (kMode == 0 || kMode == 1) && !kBright && !kKey;
}

// --- 32-bit family: kVecBytes / 4 pixels per step, channels interleaved in 16-bit lanes --------
template <int kWeight, int kMode, bool kBright, bool kKey>
inline V Step8888(V s, V d, V spread_mask, const Prepared& p) {
  constexpr bool kFull = kWeight == kWeightFull;
  V out;
  if constexpr (kFull && !kBright && (kMode == 0 || kMode == 1)) {
    out = s;
  } else if constexpr (kFull && !kBright && kMode == 2) {
    out = AddSat8(d, s);
  } else if constexpr (kFull && !kBright && kMode == 3) {
    out = SubSat8(d, s);
  } else if constexpr (kFull && !kBright && kMode == 5) {
    out = Xor(s, Set32(0xFFFFFFFFu));
  } else {
    V sl = UnpackLo8(s), sh = UnpackHi8(s);
    V dl = UnpackLo8(d), dh = UnpackHi8(d);
    V wl = p.base, wh = p.base, iwl = p.inverse, iwh = p.inverse;
    if constexpr (!kFull && kWeight != kWeightConst) {
      V al = BroadcastLane3(sl), ah = BroadcastLane3(sh);
      V ml = UnpackLo8(spread_mask), mh = UnpackHi8(spread_mask);
      wl = PixelWeight<kWeight>(p.base, al, ml);
      wh = PixelWeight<kWeight>(p.base, ah, mh);
      iwl = Sub16(Set16(255), wl);
      iwh = Sub16(Set16(255), wh);
    }
    if constexpr (kBright) {
      sl = Div255(Mul16(sl, p.bright));
      sh = Div255(Mul16(sh, p.bright));
    }
    out = Pack16(Combine<kMode, 255, kFull>(dl, sl, wl, iwl), Combine<kMode, 255, kFull>(dh, sh, wh, iwh));
  }
  // The top byte is no channel, yet the arithmetic runs on it as well (subtracting and
  // complementing clear it, alpha weights move it): a blended pixel gets it set again, as every
  // converted pixel has it, so that a color key compared on whole pixels still matches.
  if constexpr (!(kFull && !kBright && (kMode == 0 || kMode == 1))) out = Or(out, Set32(0xFF000000u));
  if constexpr (kKey) out = Select(Eq32(s, p.key), d, out);
  return out;
}

// A copy shorter than a vector, as two overlapping moves of the largest fitting size (no mask
// and no stack buffer).
template <int kBytes>
inline void Move(uint8_t* d, const uint8_t* s) {
  uint8_t t[kBytes];
  __builtin_memcpy(t, s, kBytes);
  __builtin_memcpy(d, t, kBytes);
}
inline void CopyShort(uint8_t* d, const uint8_t* s, int bytes) {
  if (bytes >= 32) {
    Move<32>(d, s), Move<32>(d + bytes - 32, s + bytes - 32);
  } else if (bytes >= 16) {
    Move<16>(d, s), Move<16>(d + bytes - 16, s + bytes - 16);
  } else if (bytes >= 8) {
    Move<8>(d, s), Move<8>(d + bytes - 8, s + bytes - 8);
  } else if (bytes >= 4) {
    Move<4>(d, s), Move<4>(d + bytes - 4, s + bytes - 4);
  } else if (bytes >= 2) {
    Move<2>(d, s), Move<2>(d + bytes - 2, s + bytes - 2);
  } else if (bytes == 1) {
    *d = *s;
  }
}

// The rest of a plain copy from pixel i on: a last whole vector ending at pixel n (pixels written
// twice get the same value), or a short copy where there are no masked moves (with AVX-512 the
// masked tail does it without branches). Returns false when the caller's tail is to do it.
template <int kBytes>
inline bool CopyRest(uint8_t* dst, const uint8_t* src, int i, int n) {
  constexpr int kStep = kVecBytes / kBytes;
  if (i < n && n >= kStep) {
    Store(dst + kBytes * (n - kStep), Load(src + kBytes * (n - kStep)));
    return true;
  }
  if (kVecBytes < 64 && i < n) {
    CopyShort(dst + kBytes * i, src + kBytes * i, kBytes * (n - i));
    return true;
  }
  return false;
}

// Long plain copies go to the library copy, whose string moves write whole cache lines without
// reading them first.
constexpr int kLibraryCopyBytes = 1024;

template <int kWeight, int kMode, bool kBright, bool kKey>
inline void Body8888(uint8_t* dst, const uint8_t* src, const uint8_t* weights, int n, const Prepared& p) {
  constexpr int kStep = kVecBytes / 4;
  constexpr bool kMaskIn = kWeight == kWeightMask || kWeight == kWeightAlphaMask;
  if constexpr (IsPlainCopy<kWeight, kMode, kBright, kKey>()) {
    if (n * 4 >= kLibraryCopyBytes) {
      __builtin_memmove(dst, src, static_cast<size_t>(n) * 4);
      return;
    }
  }
  const V none = Zero();
  int i = 0;
  for (; i + kStep <= n; i += kStep) {
    V s = Load(src + 4 * i);
    V m = none;
    if constexpr (kMaskIn) m = Spread8x4(weights + i);
    if constexpr (IsAlphaKind<kWeight>()) {
      if (AllLanes32(s, 0xFF000000u, 0)) continue;
      if (AllLanes32(s, 0xFF000000u, 0xFF000000u)) {
        constexpr int kOpaque = OpaqueKind<kWeight, kMode>();
        Store(dst + 4 * i, Step8888<kOpaque, kMode, kBright, kKey>(s, Load(dst + 4 * i), m, p));
        continue;
      }
    }
    Store(dst + 4 * i, Step8888<kWeight, kMode, kBright, kKey>(s, Load(dst + 4 * i), m, p));
  }
  if constexpr (IsPlainCopy<kWeight, kMode, kBright, kKey>()) {
    if (CopyRest<4>(dst, src, i, n)) return;
  }
  if (i < n) {
    const int rest = n - i;
    V s = LoadPart(src + 4 * i, 4 * rest), d = LoadPart(dst + 4 * i, 4 * rest);
    V m = none;
    if constexpr (kMaskIn) m = Spread8x4Part(weights + i, rest);
    StorePart(dst + 4 * i, Step8888<kWeight, kMode, kBright, kKey>(s, d, m, p), 4 * rest);
  }
}

// --- 16-bit family: kVecBytes / 2 pixels per step, one vector per channel plane ------------------
template <int kWeight, int kMode, bool kBright, bool kKey>
inline V Step565(V s, V alpha, V d, V mask, V key_hit, const Prepared& p) {
  constexpr bool kFull = kWeight == kWeightFull;
  V out;
  if constexpr (kFull && !kBright && (kMode == 0 || kMode == 1)) {
    out = s;
  } else {
    const V m6 = Set16(63), m5 = Set16(31);
    V sr = Srl16<11>(s), sg = And(Srl16<5>(s), m6), sb = And(s, m5);
    V dr = Srl16<11>(d), dg = And(Srl16<5>(d), m6), db = And(d, m5);
    if constexpr (kBright) {
      sr = Div255(Mul16(sr, p.br));
      sg = Div255(Mul16(sg, p.bg));
      sb = Div255(Mul16(sb, p.bb));
    }
    V w = p.base, iw = p.inverse;
    if constexpr (!kFull && kWeight != kWeightConst) {
      w = PixelWeight<kWeight>(p.base, alpha, mask);
      iw = Sub16(Set16(255), w);
    }
    V r = Combine<kMode, 31, kFull>(dr, sr, w, iw);
    V g = Combine<kMode, 63, kFull>(dg, sg, w, iw);
    V b = Combine<kMode, 31, kFull>(db, sb, w, iw);
    out = Or(Or(Sll16<11>(r), Sll16<5>(g)), b);
  }
  if constexpr (kKey) out = Select(key_hit, d, out);
  return out;
}

template <int kWeight, int kMode, bool kBright, bool kKey>
inline void Body565(uint8_t* dst, const uint8_t* src, const uint8_t* weights, int n, const Prepared& p) {
  constexpr int kStep = kVecBytes / 2;
  constexpr bool kMaskIn = kWeight == kWeightMask || kWeight == kWeightAlphaMask;
  if constexpr (IsPlainCopy<kWeight, kMode, kBright, kKey>()) {
    if (n * 2 >= kLibraryCopyBytes) {
      __builtin_memmove(dst, src, static_cast<size_t>(n) * 2);
      return;
    }
  }
  const V none = Zero();
  int i = 0;
  for (; i + kStep <= n; i += kStep) {
    V s = Load(src + 2 * i), d = Load(dst + 2 * i);
    V m = none, hit = none;
    if constexpr (kMaskIn) m = Widen8(weights + i);
    if constexpr (kKey) hit = Eq16(s, p.key);
    Store(dst + 2 * i, Step565<kWeight, kMode, kBright, kKey>(s, none, d, m, hit, p));
  }
  if constexpr (IsPlainCopy<kWeight, kMode, kBright, kKey>()) {
    if (CopyRest<2>(dst, src, i, n)) return;
  }
  if (i < n) {
    const int rest = n - i;
    V s = LoadPart(src + 2 * i, 2 * rest), d = LoadPart(dst + 2 * i, 2 * rest);
    V m = none, hit = none;
    if constexpr (kMaskIn) m = Widen8Part(weights + i, rest);
    if constexpr (kKey) hit = Eq16(s, p.key);
    StorePart(dst + 2 * i, Step565<kWeight, kMode, kBright, kKey>(s, none, d, m, hit, p), 2 * rest);
  }
}

// 16-bit family with 32-bit alpha sources: two source vectors per target vector.
template <int kWeight, int kMode, bool kBright, bool kKey>
inline V Step565A(V s0, V s1, V d, V mask, const Prepared& p) {
  const V low = Sra32<16>(Sll32<16>(s0)), low1 = Sra32<16>(Sll32<16>(s1));
  V s = Narrow32(low, low1);
  V alpha = Narrow32(And(Srl32<16>(s0), Set32(0xFF)), And(Srl32<16>(s1), Set32(0xFF)));
  V hit = Zero();
  if constexpr (kKey) hit = Narrow32(Eq32(s0, p.key), Eq32(s1, p.key));
  return Step565<kWeight, kMode, kBright, kKey>(s, alpha, d, mask, hit, p);
}

template <int kWeight, int kMode, bool kBright, bool kKey>
inline void Body565A(uint8_t* dst, const uint8_t* src, const uint8_t* weights, int n, const Prepared& p) {
  constexpr int kStep = kVecBytes / 2;
  constexpr bool kMaskIn = kWeight == kWeightMask || kWeight == kWeightAlphaMask;
  const V none = Zero();
  int i = 0;
  for (; i + kStep <= n; i += kStep) {
    V s0 = Load(src + 4 * i), s1 = Load(src + 4 * i + kVecBytes);
    V m = none;
    if constexpr (kMaskIn) m = Widen8(weights + i);
    if constexpr (IsAlphaKind<kWeight>()) {
      if (AllLanes32(s0, 0xFF0000u, 0) && AllLanes32(s1, 0xFF0000u, 0)) continue;
      if (AllLanes32(s0, 0xFF0000u, 0xFF0000u) && AllLanes32(s1, 0xFF0000u, 0xFF0000u)) {
        constexpr int kOpaque = OpaqueKind<kWeight, kMode>();
        Store(dst + 2 * i, Step565A<kOpaque, kMode, kBright, kKey>(s0, s1, Load(dst + 2 * i), m, p));
        continue;
      }
    }
    Store(dst + 2 * i, Step565A<kWeight, kMode, kBright, kKey>(s0, s1, Load(dst + 2 * i), m, p));
  }
  if (i < n) {
    const int rest = n - i, bytes = 4 * rest;
    V s0 = LoadPart(src + 4 * i, bytes < kVecBytes ? bytes : kVecBytes);
    V s1 = bytes > kVecBytes ? LoadPart(src + 4 * i + kVecBytes, bytes - kVecBytes) : none;
    V d = LoadPart(dst + 2 * i, 2 * rest);
    V m = none;
    if constexpr (kMaskIn) m = Widen8Part(weights + i, rest);
    StorePart(dst + 2 * i, Step565A<kWeight, kMode, kBright, kKey>(s0, s1, d, m, p), 2 * rest);
  }
}

// One loop over n pixels of a layout.
template <int kLayout, int kWeight, int kMode, bool kBright, bool kKey>
inline void Body(uint8_t* dst, const uint8_t* src, const uint8_t* weights, int n, const Prepared& p) {
  if constexpr (kLayout == kSrc565) Body565<kWeight, kMode, kBright, kKey>(dst, src, weights, n, p);
  else if constexpr (kLayout == kSrc565A) Body565A<kWeight, kMode, kBright, kKey>(dst, src, weights, n, p);
  else Body8888<kWeight, kMode, kBright, kKey>(dst, src, weights, n, p);
}

template <int kLayout, int kWeight, int kMode, bool kBright, bool kKey>
void Span(uint8_t* dst, const uint8_t* src, const uint8_t* weights, int n, const SpanConsts* c) {
  Body<kLayout, kWeight, kMode, kBright, kKey>(dst, src, weights, n, Prepare(c, kLayout != kSrc565));
}

// Translucent runs are mostly a pixel or two at the edges of a shape: blending each on its own
// would spend a whole vector on it. They are collected instead (source and target pixels side by
// side), blended together a vector at a time, and written back.
template <int kLayout, int kMode, bool kBright>
class TranslucentBatch {
 public:
  static constexpr int kPixels = 256, kSegments = 128;
  static constexpr int kSrcBytes = kLayout == kSrc565 ? 2 : 4, kDstBytes = kLayout == kSrc8888 ? 4 : 2;

  explicit TranslucentBatch(const Prepared& p) : p_(p) {}
  ~TranslucentBatch() { Flush(); }

  void Add(uint8_t* dst, const uint8_t* src, int n) {
    if (count_ + n > kPixels || segments_ == kSegments) Flush();
    CopyPixels<kSrcBytes>(src_ + kSrcBytes * count_, src, n);
    CopyPixels<kDstBytes>(dst_ + kDstBytes * count_, dst, n);
    where_[segments_] = dst;
    length_[segments_++] = n;
    count_ += n;
  }

  void Flush() {
    if (count_ == 0) return;
    Body<kLayout, kWeightAlpha, kMode, kBright, false>(dst_, src_, nullptr, count_, p_);
    int at = 0;
    for (int i = 0; i < segments_; ++i) {
      CopyPixels<kDstBytes>(where_[i], dst_ + kDstBytes * at, length_[i]);
      at += length_[i];
    }
    count_ = segments_ = 0;
  }

 private:
  // A few pixels, copied in place: a library copy costs more to start than these take.
  template <int kBytes>
  static void CopyPixels(uint8_t* to, const uint8_t* from, int n) {
    using Pixel = std::conditional_t<kBytes == 2, uint16_t, uint32_t>;
    for (int i = 0; i < n * kBytes; i += kBytes) {
      Pixel v;
      __builtin_memcpy(&v, from + i, kBytes);
      asm("" : "+r"(v));  // keeps the loop a loop rather than a call to memcpy
      __builtin_memcpy(to + i, &v, kBytes);
    }
  }

  const Prepared& p_;
  alignas(64) uint8_t src_[kPixels * kSrcBytes];
  alignas(64) uint8_t dst_[kPixels * kDstBytes];
  uint8_t* where_[kSegments];
  int length_[kSegments];
  int count_ = 0, segments_ = 0;
};

#if TEMLO_MEMIMG_ISA == 2
// Copies n 32-bit pixels (1..64, the longest run a run table holds) with masked moves, one vector
// after another: no loop and no branch on the length below 33 pixels, where a loop with a tail would
// mispredict on runs whose lengths change from row to row. Masked moves neither read nor write
// outside the n pixels.
inline void CopyRun(uint8_t* dst, const uint8_t* src, int n) {
  const uint64_t m = ~uint64_t{0} >> (64 - n);
  const auto k0 = static_cast<__mmask16>(m), k1 = static_cast<__mmask16>(m >> 16);
  _mm512_mask_storeu_epi32(dst, k0, _mm512_maskz_loadu_epi32(k0, src));
  _mm512_mask_storeu_epi32(dst + 64, k1, _mm512_maskz_loadu_epi32(k1, src + 64));
  if (n > 32) {
    const auto k2 = static_cast<__mmask16>(m >> 32), k3 = static_cast<__mmask16>(m >> 48);
    _mm512_mask_storeu_epi32(dst + 128, k2, _mm512_maskz_loadu_epi32(k2, src + 128));
    _mm512_mask_storeu_epi32(dst + 192, k3, _mm512_maskz_loadu_epi32(k3, src + 192));
  }
}
#endif

// 32-bit opaque runs whose loop copies the source unchanged (16-bit plain copies, keyed or not,
// have loops of their own that do not go through the runs).
template <int kLayout, int kOpaque, int kMode, bool kBright>
constexpr bool CopiesRuns() {
  return kLayout == kSrc8888 && IsPlainCopy<kOpaque, kMode, kBright, false>();
}

// A whole source drawn through its run table: transparent runs are stepped over, opaque runs drawn
// with the opaque weight kOpaque, translucent runs weighted by their alpha.
// Sources without alpha have no translucent runs.
struct NoTranslucentRuns {
  explicit NoTranslucentRuns(const Prepared&) {}
  void Add(uint8_t*, const uint8_t*, int) {}
};

template <int kLayout, int kOpaque, int kMode, bool kBright, bool kAlpha>
void RunRows(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch, const uint8_t* runs,
             int /*width*/, int height, const SpanConsts* c) {
  constexpr int kSrcBytes = kLayout == kSrc565 ? 2 : 4, kDstBytes = kLayout == kSrc8888 ? 4 : 2;
  const Prepared p = Prepare(c, kLayout != kSrc565);
  std::conditional_t<kAlpha && kLayout != kSrc565, TranslucentBatch<kLayout, kMode, kBright>, NoTranslucentRuns>
      translucent(p);
  // The table is built from this storage's pixels (memimg.cpp), so its runs add up to the width.
  for (int y = 0; y < height; ++y, dst += dst_pitch, src += src_pitch) {
    int x = 0;
    for (;;) {
      const uint8_t b = *runs++;
      const int n = (b & 63) + 1;
      if (b < kRunOpaque) {
        x += n;
      } else if (b < kRunTranslucent) {
#if TEMLO_MEMIMG_ISA == 2
        if constexpr (CopiesRuns<kLayout, kOpaque, kMode, kBright>())
          CopyRun(dst + kDstBytes * x, src + kSrcBytes * x, n);
        else
#endif
          Body<kLayout, kOpaque, kMode, kBright, false>(dst + kDstBytes * x, src + kSrcBytes * x, nullptr, n, p);
        x += n;
      } else if (b < kRunEnd) {
        translucent.Add(dst + kDstBytes * x, src + kSrcBytes * x, n);
        x += n;
      } else {
        break;
      }
    }
  }
}

#if TEMLO_MEMIMG_ISA == 2
// 32-bit alpha sources in blend mode 0 without bright or mask, a vector of 16 pixels at a time:
// opaque pixels are stored straight away under a mask, transparent ones left alone, and the few
// translucent ones squeezed together (with their places), then blended 16 at a time with the
// target pixels gathered from those places, and scattered back. As exact as the runs (alpha 0 leaves the target, 255 copies), without
// spending a decoded run, or a whole vector, on each one-pixel edge.
void AlphaRows8888(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch, const uint8_t*,
                   int width, int height, const SpanConsts* c) {
  constexpr int kPixels = 256;
  const Prepared p = Prepare(c, true);
  alignas(64) uint32_t squeezed_src[kPixels];
  alignas(64) uint32_t squeezed_dst[kPixels];
  alignas(64) int32_t squeezed_at[kPixels];  // byte offsets from dst
  int count = 0;  // kept in a register: the squeezed arrays are written through vector stores
  auto flush = [&] {
    // The target pixels are fetched only now: no opaque store or earlier batch touches them.
    for (int i = 0; i < count; i += 16) {
      const __mmask16 k = count - i >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (count - i)) - 1);
      _mm512_store_si512(squeezed_dst + i, _mm512_mask_i32gather_epi32(Zero(), k, _mm512_load_si512(squeezed_at + i), dst, 1));
    }
    Body<kSrc8888, kWeightAlpha, 0, false, false>(reinterpret_cast<uint8_t*>(squeezed_dst),
                                                  reinterpret_cast<const uint8_t*>(squeezed_src),
                                                  nullptr, count, p);
    for (int i = 0; i < count; i += 16) {
      const __mmask16 k = count - i >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (count - i)) - 1);
      _mm512_mask_i32scatter_epi32(dst, k, _mm512_load_si512(squeezed_at + i),
                                   _mm512_load_si512(squeezed_dst + i), 1);
    }
    count = 0;
  };
  const V alpha = Set32(0xFF000000u);
  const V step = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60);
  for (int y = 0; y < height; ++y, src += src_pitch) {
    const int row = y * dst_pitch;
    uint8_t* out = dst + row;
    for (int x = 0; x < width; x += 16) {
      const __mmask16 valid = width - x >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (width - x)) - 1);
      // The next row's target, which the edges read, is asked for a row ahead.
      _mm_prefetch(reinterpret_cast<const char*>(out + dst_pitch + 4 * x), _MM_HINT_T0);
      const V s = _mm512_maskz_loadu_epi32(valid, src + 4 * x);
      const __mmask16 opaque = _mm512_mask_cmpeq_epi32_mask(valid, And(s, alpha), alpha);
      const __mmask16 translucent = _mm512_mask_test_epi32_mask(valid & ~opaque, s, alpha);
      if (translucent) {
        const V at = Add32(Set32(static_cast<uint32_t>(row + 4 * x)), step);
        _mm512_storeu_si512(squeezed_src + count, _mm512_maskz_compress_epi32(translucent, s));
        _mm512_storeu_si512(squeezed_at + count, _mm512_maskz_compress_epi32(translucent, at));
        count += __builtin_popcount(translucent);
        if (count > kPixels - 16) flush();
      }
      _mm512_mask_storeu_epi32(out + 4 * x, opaque, s);
    }
  }
  if (count) flush();
}
#endif

// A rectangle copied unchanged, row by row; rows that follow one another without a gap in both
// images are one long row. With masked moves, rows of up to 256 bytes (64 pixels of 32 bits, 128 of
// 16) are copied by up to four vector moves whose masks are worked out once for all rows.
template <int kBytes>
void CopyRows(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch, int width, int height) {
  constexpr int kLayout = kBytes == 2 ? kSrc565 : kSrc8888;
  const SpanConsts none{};
  const Prepared p = Prepare(&none, false);
  const int row_bytes = width * kBytes;
  if (dst_pitch == row_bytes && src_pitch == row_bytes) {
    Body<kLayout, kWeightFull, 0, false, false>(dst, src, nullptr, width * height, p);
    return;
  }
#if TEMLO_MEMIMG_ISA == 2
  if (row_bytes <= 256) {
    // Byte masks of the four vectors of a row.
    __mmask64 k[4];
    for (int i = 0; i < 4; ++i) k[i] = row_bytes > 64 * i ? ByteMask(row_bytes - 64 * i) : 0;
    for (int y = 0; y < height; ++y, dst += dst_pitch, src += src_pitch)
      for (int i = 0; i < 4 && k[i]; ++i)
        _mm512_mask_storeu_epi8(dst + 64 * i, k[i], _mm512_maskz_loadu_epi8(k[i], src + 64 * i));
    return;
  }
#endif
  for (int y = 0; y < height; ++y, dst += dst_pitch, src += src_pitch)
    Body<kLayout, kWeightFull, 0, false, false>(dst, src, nullptr, width, p);
}

#if TEMLO_MEMIMG_ISA == 2
// A rectangle copied unchanged but for the pixels equal to the key, which are left out of masked
// stores: a load, a compare into a mask register and a store per vector, whatever the pattern of
// the pixels (no branch that depends on them, no read of the target).
template <int kBytes>
void KeyRows(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch, int width, int height,
             uint32_t key) {
  constexpr int kStep = 64 / kBytes;
  const V keys = kBytes == 2 ? Set16(static_cast<int>(key & 0xFFFF)) : Set32(key);
  auto copy = [&](uint8_t* d, const uint8_t* s, __mmask64 valid) {
    if constexpr (kBytes == 2) {
      const auto k = static_cast<__mmask32>(valid);
      const V v = _mm512_maskz_loadu_epi16(k, s);
      _mm512_mask_storeu_epi16(d, _mm512_mask_cmpneq_epi16_mask(k, v, keys), v);
    } else {
      const auto k = static_cast<__mmask16>(valid);
      const V v = _mm512_maskz_loadu_epi32(k, s);
      _mm512_mask_storeu_epi32(d, _mm512_mask_cmpneq_epi32_mask(k, v, keys), v);
    }
  };
  const int full = width / kStep, rest = width % kStep;
  const __mmask64 all = ~__mmask64{0}, last = (__mmask64{1} << rest) - 1;
  if (full <= 3) {
    // Short rows (sprites): the masks of a row's vectors are the same on every row.
    __mmask64 k[4];
    for (int i = 0; i < 4; ++i) k[i] = i < full ? all : i == full ? last : 0;
    for (int y = 0; y < height; ++y, dst += dst_pitch, src += src_pitch)
      for (int i = 0; i < 4 && k[i]; ++i) copy(dst + 64 * i, src + 64 * i, k[i]);
    return;
  }
  for (int y = 0; y < height; ++y, dst += dst_pitch, src += src_pitch) {
    for (int i = 0; i < full; ++i) copy(dst + 64 * i, src + 64 * i, all);
    if (rest) copy(dst + 64 * full, src + 64 * full, last);
  }
}
#elif TEMLO_MEMIMG_ISA == 1
// A rectangle copied unchanged but for the pixels equal to the key: per vector the source is
// compared with the key and the target's pixels are kept where it matches. A row's last pixels
// are taken by a vector that ends at the row's end and overlaps the one before: drawing a pixel
// again gives the same result, since a keyed pixel keeps what the target holds and another pixel
// is the source's again. Rows narrower than a vector go pixel by pixel.
template <int kBytes>
void KeyRows(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch, int width, int height,
             uint32_t key) {
  constexpr int kStep = kVecBytes / kBytes;
  const V keys = kBytes == 2 ? Set16(static_cast<int>(key & 0xFFFF)) : Set32(key);
  auto vector = [&](uint8_t* d, const uint8_t* s) {
    const V v = Load(s);
    const V matches = kBytes == 2 ? Eq16(v, keys) : Eq32(v, keys);
    Store(d, Select(matches, Load(d), v));
  };
  if (width < kStep) {
    for (int y = 0; y < height; ++y, dst += dst_pitch, src += src_pitch)
      for (int x = 0; x < width; ++x) {
        uint32_t pixel = 0;
        __builtin_memcpy(&pixel, src + kBytes * x, kBytes);
        if (pixel != (kBytes == 2 ? (key & 0xFFFF) : key)) __builtin_memcpy(dst + kBytes * x, &pixel, kBytes);
      }
    return;
  }
  const int full = width / kStep, last = (width - kStep) * kBytes;
  for (int y = 0; y < height; ++y, dst += dst_pitch, src += src_pitch) {
    for (int i = 0; i < full; ++i) vector(dst + kVecBytes * i, src + kVecBytes * i);
    if (width % kStep) vector(dst + last, src + last);
  }
}
#endif

// --- The table ---------------------------------------------------------------------------------
template <int kLayout, int kWeight, int kMode, bool kBright, bool kKey>
constexpr SpanFn PickSpan() {
  constexpr bool kAlphaKind = kWeight == kWeightAlpha || kWeight == kWeightAlphaMask;
  if constexpr (kLayout == kSrc565 && kAlphaKind) return nullptr;
  else return &Span<kLayout, kWeight, kMode, kBright, kKey>;
}

template <int kLayout, int kMode, bool kAlpha>
void FillRunsOf(SpanTable* t) {
  t->runs[kLayout][kAlpha][0][kMode][0] = &RunRows<kLayout, kWeightConst, kMode, false, kAlpha>;
  t->runs[kLayout][kAlpha][0][kMode][1] = &RunRows<kLayout, kWeightConst, kMode, true, kAlpha>;
  t->runs[kLayout][kAlpha][1][kMode][0] = &RunRows<kLayout, kWeightFull, kMode, false, kAlpha>;
  t->runs[kLayout][kAlpha][1][kMode][1] = &RunRows<kLayout, kWeightFull, kMode, true, kAlpha>;
}

template <int kLayout, int kMode>
void FillRuns(SpanTable* t) {
  FillRunsOf<kLayout, kMode, false>(t);
  FillRunsOf<kLayout, kMode, true>(t);
}

template <int kLayout, int kWeight, int kMode>
void FillModes(SpanTable* t) {
  t->fn[kLayout][kWeight][kMode][0][0] = PickSpan<kLayout, kWeight, kMode, false, false>();
  t->fn[kLayout][kWeight][kMode][0][1] = PickSpan<kLayout, kWeight, kMode, false, true>();
  t->fn[kLayout][kWeight][kMode][1][0] = PickSpan<kLayout, kWeight, kMode, true, false>();
  t->fn[kLayout][kWeight][kMode][1][1] = PickSpan<kLayout, kWeight, kMode, true, true>();
}

template <int kLayout, int kWeight>
void FillWeight(SpanTable* t) {
  FillModes<kLayout, kWeight, 0>(t);
  FillModes<kLayout, kWeight, 1>(t);
  FillModes<kLayout, kWeight, 2>(t);
  FillModes<kLayout, kWeight, 3>(t);
  FillModes<kLayout, kWeight, 4>(t);
  FillModes<kLayout, kWeight, 5>(t);
  FillModes<kLayout, kWeight, 6>(t);
}

template <int kLayout>
void FillLayout(SpanTable* t) {
  FillRuns<kLayout, 0>(t);
  FillRuns<kLayout, 1>(t);
  FillRuns<kLayout, 2>(t);
  FillRuns<kLayout, 3>(t);
  FillRuns<kLayout, 4>(t);
  FillRuns<kLayout, 5>(t);
  FillRuns<kLayout, 6>(t);
  FillWeight<kLayout, kWeightFull>(t);
  FillWeight<kLayout, kWeightConst>(t);
  FillWeight<kLayout, kWeightMask>(t);
  FillWeight<kLayout, kWeightAlpha>(t);
  FillWeight<kLayout, kWeightAlphaMask>(t);
}

inline void FillTable(SpanTable* t) {
#if TEMLO_MEMIMG_ISA == 2
  t->alpha_rows_8888 = &AlphaRows8888;
  t->key_rows[0] = &KeyRows<2>;
  t->key_rows[1] = &KeyRows<4>;
#elif TEMLO_MEMIMG_ISA == 1
  t->key_rows[0] = &KeyRows<2>;
  t->key_rows[1] = &KeyRows<4>;
  t->alpha_rows_8888 = nullptr;
#else
  // Four 32-bit pixels a vector, with the target read back: not clearly faster than the runs.
  t->key_rows[0] = t->key_rows[1] = nullptr;
  t->alpha_rows_8888 = nullptr;
#endif
  t->copy_rows[0] = &CopyRows<2>;
  t->copy_rows[1] = &CopyRows<4>;
  FillLayout<kSrc565>(t);
  FillLayout<kSrc565A>(t);
  FillLayout<kSrc8888>(t);
}
