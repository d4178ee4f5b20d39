// The per-pixel blend kernels of the software renderer, as templates over source layout, weight
// kind, blend mode, bright and color key. Included, after memimg_simd.h, by each per-instruction-set
// loop file inside its own namespace; every loop is compiled for that set only.
//
// The arithmetic is the renderer's formulas in 16-bit lanes, exact: x / 255 for x <= 65280 is
// (x + 1 + (x >> 8)) >> 8, and likewise x / 63 and x / 31 for the products of 6- and 5-bit channels.

template <int kMax>
inline V DivMax(V v) {
  // Callers pass 255, 63 or 31, giving shifts of 8, 6 and 5. For example, (65025 + 1 + 254) >> 8 =
  // 255 and (3969 + 1 + 62) >> 6 = 63.
  constexpr int kShift = kMax == 255 ? 8 : kMax == 63 ? 6 : 5;
  return Srl16<kShift>(Add16(Add16(v, Set16(1)), Srl16<kShift>(v)));
}
inline V Div255(V v) { return DivMax<255>(v); }

// 0..255 with 255 counted as 256: the factor of an alpha or mask weight.
inline V FullScale(V a) { return Add16(a, Srl16<8>(Add16(a, Set16(1)))); }

// d + (t - d) * w / 255, the division truncating toward zero.
inline V Toward(V d, V t, V w) {
  // Using the larger value minus the smaller keeps the product non-negative, and the quotient is
  // added or subtracted by the sign of t - d. With d 100, t 200 and w 128, 100 * 128 / 255 = 50,
  // giving 150.
  V up = Gt16(t, d);
  V q = Div255(Mul16(Sub16(Max16(t, d), Min16(t, d)), w));
  return Select(up, Add16(d, q), Sub16(d, q));
}

// One channel plane (or interleaved channels of equal maximum) combined by mode index kMode.
template <int kMode, int kMax, bool kFull>
inline V Combine(V d, V s, V w) {
  // Mode indices 0 and 1 replace, 2 adds and 3 subtracts with saturation, 4 and 6 multiply scaled
  // by kMax, and 5 uses the inverted source. kFull means a weight of 255, applied without the
  // weight arithmetic.
  const V max = Set16(kMax);
  if constexpr (kFull) {
    if constexpr (kMode == 0 || kMode == 1) return s;
    if constexpr (kMode == 2) return Min16(Add16(d, s), max);
    if constexpr (kMode == 3) return SubSat16(d, s);
    if constexpr (kMode == 4 || kMode == 6) return DivMax<kMax>(Mul16(d, s));
    if constexpr (kMode == 5) return Sub16(max, s);
  } else {
    if constexpr (kMode == 0 || kMode == 1) return Toward(d, s, w);
    if constexpr (kMode == 2) return Min16(Add16(d, Div255(Mul16(s, w))), max);
    if constexpr (kMode == 3) return SubSat16(d, Div255(Mul16(s, w)));
    // m = d * s / kMax never exceeds d, so d - m stays non-negative and the result moves d toward
    // m by w / 255.
    if constexpr (kMode == 4 || kMode == 6) {
      V m = DivMax<kMax>(Mul16(d, s));
      return Sub16(d, Div255(Mul16(Sub16(d, m), w)));
    }
    if constexpr (kMode == 5) return Toward(d, Sub16(max, s), w);
  }
}

// Per-pixel weight from the base weight, the pixel's alpha and its mask weight (16-bit lanes).
template <int kWeight>
inline V PixelWeight(V base, V alpha, V mask) {
  // Alpha 255 keeps base, since (base * 256) >> 8 = base, and alpha 0 gives 0. A mask weight then
  // scales the result the same way.
  V w = base;
  if constexpr (kWeight == kWeightAlpha || kWeight == kWeightAlphaMask)
    w = Srl16<8>(Mul16(w, FullScale(alpha)));
  if constexpr (kWeight == kWeightMask || kWeight == kWeightAlphaMask)
    w = Srl16<8>(Mul16(w, FullScale(mask)));
  return w;
}

struct Prepared {
  V base;    // base weight in every lane
  V bright;  // 32-bit family: b, g, r, 255 per pixel; 16-bit family: unused
  V br, bg, bb;
  V key;
};

inline Prepared Prepare(const SpanConsts* c, bool wide_key) {
  Prepared p;
  p.base = Set16(c->weight);
  // The four lanes of one unpacked 8888 pixel are b, g, r and alpha. Multiplying alpha by 255 and
  // dividing by 255 returns it unchanged.
  p.bright = Set64(uint64_t{c->bright_b} | uint64_t{c->bright_g} << 16 |
                   uint64_t{c->bright_r} << 32 | uint64_t{255} << 48);
  p.br = Set16(c->bright_r);
  p.bg = Set16(c->bright_g);
  p.bb = Set16(c->bright_b);
  // 8888 and 565A sources compare whole 32-bit pixels with the key, while 565 sources compare only
  // its low 16 bits.
  p.key = wide_key ? Set32(c->key) : Set16(static_cast<int>(c->key & 0xFFFF));
  return p;
}

// Alpha loops look at each vector of pixels first: all alpha 0 leaves the target as it is, all alpha
// 255 is drawn with the weight of opaque pixels (as 255 counts as 256, the same result as the
// weighted formula) and skips the per-pixel weights.
template <int kWeight, int kMode>
constexpr int OpaqueKind() {
  // With a mask, only the alpha factor drops out. Without one, indices 0 and 4 go full strength
  // and the rest constant weight, which matches alpha 255 because FullScale makes 255 into 256.
  if constexpr (kWeight == kWeightAlphaMask) return kWeightMask;
  else if constexpr (kMode == 0 || kMode == 4) return kWeightFull;  // base weight 255
  else return kWeightConst;
}

template <int kWeight>
constexpr bool IsAlphaKind() { return kWeight == kWeightAlpha || kWeight == kWeightAlphaMask; }

// --- 32-bit family: kVecBytes / 4 pixels per step, channels interleaved in 16-bit lanes --------
template <int kWeight, int kMode, bool kBright, bool kKey>
inline V Step8888(V s, V d, V spread_mask, const Prepared& p) {
  constexpr bool kFull = kWeight == kWeightFull;
  V out;
  // Full weight without bright works on bytes directly. Saturating add and subtract give min(d +
  // s, 255) and max(d - s, 0), and XOR with all ones gives 255 - s in every byte, alpha included.
  if constexpr (kFull && !kBright && (kMode == 0 || kMode == 1)) {
    out = s;
  } else if constexpr (kFull && !kBright && kMode == 2) {
    out = AddSat8(d, s);
  } else if constexpr (kFull && !kBright && kMode == 3) {
    out = SubSat8(d, s);
  } else if constexpr (kFull && !kBright && kMode == 5) {
    out = Xor(s, Set32(0xFFFFFFFFu));
  } else {
    // Otherwise each half of the pixels is widened to 16-bit lanes, so products up to 65025 fit.
    V sl = UnpackLo8(s), sh = UnpackHi8(s);
    V dl = UnpackLo8(d), dh = UnpackHi8(d);
    V wl = p.base, wh = p.base;
    if constexpr (!kFull && kWeight != kWeightConst) {
      // BroadcastLane3 copies each pixel's alpha lane to its four lanes, so all channels of a
      // pixel share one weight.
      V al = BroadcastLane3(sl), ah = BroadcastLane3(sh);
      V ml = UnpackLo8(spread_mask), mh = UnpackHi8(spread_mask);
      wl = PixelWeight<kWeight>(p.base, al, ml);
      wh = PixelWeight<kWeight>(p.base, ah, mh);
    }
    if constexpr (kBright) {
      sl = Div255(Mul16(sl, p.bright));
      sh = Div255(Mul16(sh, p.bright));
    }
    out = Pack16(Combine<kMode, 255, kFull>(dl, sl, wl), Combine<kMode, 255, kFull>(dh, sh, wh));
  }
  // A key hit compares the whole source pixel, alpha byte included, and keeps the target pixel.
  if constexpr (kKey) out = Select(Eq32(s, p.key), d, out);
  return out;
}

template <int kWeight, int kMode, bool kBright, bool kKey>
void Span8888(uint8_t* dst, const uint8_t* src, const uint8_t* weights, int n, const SpanConsts* c) {
  constexpr int kStep = kVecBytes / 4;
  constexpr bool kMaskIn = kWeight == kWeightMask || kWeight == kWeightAlphaMask;
  const Prepared p = Prepare(c, true);
  const V none = Zero();
  int i = 0;
  // Full vectors of kStep pixels are handled here. The tail below loads and stores only the
  // remaining bytes and skips the alpha shortcuts.
  for (; i + kStep <= n; i += kStep) {
    V s = Load(src + 4 * i);
    V m = none;
    if constexpr (kMaskIn) m = Spread8x4(weights + i);
    if constexpr (IsAlphaKind<kWeight>()) {
      // A vector whose alphas are all zero is skipped without a store, so the target stays as it
      // was.
      if (AllLanes32(s, 0xFF000000u, 0)) continue;
      if (AllLanes32(s, 0xFF000000u, 0xFF000000u)) {
        constexpr int kOpaque = OpaqueKind<kWeight, kMode>();
        Store(dst + 4 * i, Step8888<kOpaque, kMode, kBright, kKey>(s, Load(dst + 4 * i), m, p));
        continue;
      }
    }
    Store(dst + 4 * i, Step8888<kWeight, kMode, kBright, kKey>(s, Load(dst + 4 * i), m, p));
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
    // The 5-6-5 fields are split into planes of 0..31, 0..63 and 0..31, so each is combined
    // against its own maximum and shifted back.
    V sr = Srl16<11>(s), sg = And(Srl16<5>(s), m6), sb = And(s, m5);
    V dr = Srl16<11>(d), dg = And(Srl16<5>(d), m6), db = And(d, m5);
    if constexpr (kBright) {
      sr = Div255(Mul16(sr, p.br));
      sg = Div255(Mul16(sg, p.bg));
      sb = Div255(Mul16(sb, p.bb));
    }
    V w = p.base;
    if constexpr (!kFull && kWeight != kWeightConst) w = PixelWeight<kWeight>(p.base, alpha, mask);
    V r = Combine<kMode, 31, kFull>(dr, sr, w);
    V g = Combine<kMode, 63, kFull>(dg, sg, w);
    V b = Combine<kMode, 31, kFull>(db, sb, w);
    out = Or(Or(Sll16<11>(r), Sll16<5>(g)), b);
  }
  if constexpr (kKey) out = Select(key_hit, d, out);
  return out;
}

template <int kWeight, int kMode, bool kBright, bool kKey>
void Span565(uint8_t* dst, const uint8_t* src, const uint8_t* weights, int n, const SpanConsts* c) {
  constexpr int kStep = kVecBytes / 2;
  constexpr bool kMaskIn = kWeight == kWeightMask || kWeight == kWeightAlphaMask;
  const Prepared p = Prepare(c, false);
  const V none = Zero();
  int i = 0;
  for (; i + kStep <= n; i += kStep) {
    V s = Load(src + 2 * i), d = Load(dst + 2 * i);
    V m = none, hit = none;
    if constexpr (kMaskIn) m = Widen8(weights + i);
    if constexpr (kKey) hit = Eq16(s, p.key);
    // The alpha argument is zero because PickSpan gives no 565 loop for alpha weight kinds, so
    // PixelWeight never reads it.
    Store(dst + 2 * i, Step565<kWeight, kMode, kBright, kKey>(s, none, d, m, hit, p));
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
  // Each source pixel holds its color in the low 16 bits, sign-extended here by the two shifts,
  // and its alpha in bits 16..23. Both vectors narrow to 16-bit lanes like the target's.
  const V low = Sra32<16>(Sll32<16>(s0)), low1 = Sra32<16>(Sll32<16>(s1));
  V s = Narrow32(low, low1);
  V alpha = Narrow32(And(Srl32<16>(s0), Set32(0xFF)), And(Srl32<16>(s1), Set32(0xFF)));
  V hit = Zero();
  // The key is compared with the whole 32-bit source pixel.
  if constexpr (kKey) hit = Narrow32(Eq32(s0, p.key), Eq32(s1, p.key));
  return Step565<kWeight, kMode, kBright, kKey>(s, alpha, d, mask, hit, p);
}

template <int kWeight, int kMode, bool kBright, bool kKey>
void Span565A(uint8_t* dst, const uint8_t* src, const uint8_t* weights, int n, const SpanConsts* c) {
  constexpr int kStep = kVecBytes / 2;
  constexpr bool kMaskIn = kWeight == kWeightMask || kWeight == kWeightAlphaMask;
  const Prepared p = Prepare(c, true);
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
    // The tail's 4 * rest bytes are split over two vectors. With kVecBytes 16 and 6 pixels left,
    // s0 gets 16 bytes and s1 gets 8.
    V s0 = LoadPart(src + 4 * i, bytes < kVecBytes ? bytes : kVecBytes);
    V s1 = bytes > kVecBytes ? LoadPart(src + 4 * i + kVecBytes, bytes - kVecBytes) : none;
    V d = LoadPart(dst + 2 * i, 2 * rest);
    V m = none;
    if constexpr (kMaskIn) m = Widen8Part(weights + i, rest);
    StorePart(dst + 2 * i, Step565A<kWeight, kMode, kBright, kKey>(s0, s1, d, m, p), 2 * rest);
  }
}

// --- The table ---------------------------------------------------------------------------------
template <int kLayout, int kWeight, int kMode, bool kBright, bool kKey>
constexpr SpanFn PickSpan() {
  // kSrc565 carries no alpha, so its alpha weight entries are null and GetSpan returns no loop for
  // them.
  constexpr bool kAlphaKind = kWeight == kWeightAlpha || kWeight == kWeightAlphaMask;
  if constexpr (kLayout == kSrc565) {
    if constexpr (kAlphaKind) return nullptr;
    else return &Span565<kWeight, kMode, kBright, kKey>;
  } else if constexpr (kLayout == kSrc565A) {
    return &Span565A<kWeight, kMode, kBright, kKey>;
  } else {
    return &Span8888<kWeight, kMode, kBright, kKey>;
  }
}

template <int kLayout, int kWeight, int kMode>
void FillModes(SpanTable* t) {
  // The last two indexes are bright and then key, each 0 or 1.
  t->fn[kLayout][kWeight][kMode][0][0] = PickSpan<kLayout, kWeight, kMode, false, false>();
  t->fn[kLayout][kWeight][kMode][0][1] = PickSpan<kLayout, kWeight, kMode, false, true>();
  t->fn[kLayout][kWeight][kMode][1][0] = PickSpan<kLayout, kWeight, kMode, true, false>();
  t->fn[kLayout][kWeight][kMode][1][1] = PickSpan<kLayout, kWeight, kMode, true, true>();
}

template <int kLayout, int kWeight>
void FillWeight(SpanTable* t) {
  // Mode indices 0 to 6 match the cases of Combine.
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
  FillWeight<kLayout, kWeightFull>(t);
  FillWeight<kLayout, kWeightConst>(t);
  FillWeight<kLayout, kWeightMask>(t);
  FillWeight<kLayout, kWeightAlpha>(t);
  FillWeight<kLayout, kWeightAlphaMask>(t);
}

// 3 layouts, 5 weight kinds, 7 modes and 4 bright/key pairs give 420 entries.
inline void FillTable(SpanTable* t) {
  FillLayout<kSrc565>(t);
  FillLayout<kSrc565A>(t);
  FillLayout<kSrc8888>(t);
}
