// MT19937 with the 1998 seeding routine and block-wise tempering.
#include "engine/core/random.h"

#include "temlo/temlo.h"  // RandomUpTo, SetRandomSeed

namespace temlo {
namespace {

constexpr int kN = 624;
constexpr int kM = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;

// Engine-wide generator state.
struct RandomState {
  uint32_t state[kN];    // the twister's words
  uint32_t outputs[kN];  // tempered outputs of the current block
  int index = kN;        // next output to hand out; kN = block used up
  bool seeded = false;   // set by the first SeedRandom
};
RandomState g_random;

uint32_t Twist(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t y = (a & kUpper) | (b & kLower);
  return c ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
}

// Advances all 624 words and tempers each new word into the outputs.
void ComputeBlock() {
  uint32_t* s = g_random.state;
  int k = 0;
  for (; k < kN - kM; ++k) s[k] = Twist(s[k], s[k + 1], s[k + kM]);
  for (; k < kN - 1; ++k) s[k] = Twist(s[k], s[k + 1], s[k + kM - kN]);
  s[kN - 1] = Twist(s[kN - 1], s[0], s[kM - 1]);
  for (int i = 0; i < kN; ++i) {
    uint32_t y = s[i];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    g_random.outputs[i] = y;
  }
  g_random.index = 0;
}

}  // namespace

void SeedRandom(uint32_t x) {
  for (int i = 0; i < kN; ++i) {
    g_random.state[i] = x & 0xFFFF0000u;
    x = 69069u * x + 1u;
    g_random.state[i] |= x >> 16;
    x = 69069u * x + 1u;
  }
  g_random.seeded = true;
  ComputeBlock();
}

uint32_t NextRandom32() {
  if (g_random.index >= kN) {
    if (!g_random.seeded) SeedRandom(4357);  // first use before any seeding
    else ComputeBlock();
  }
  return g_random.outputs[g_random.index++];
}

}  // namespace temlo

int RandomUpTo(int n) {
  // The top bits of the output decide: high 32 bits of output * (n + 1), with n + 1 taken as a
  // signed 64-bit factor so that n = 0x7FFFFFFF still gives a positive 0x80000000.
  uint64_t product = static_cast<uint64_t>(temlo::NextRandom32()) *
                     static_cast<uint64_t>(static_cast<int64_t>(n) + 1);
  return static_cast<int>(product >> 32);
}

int SetRandomSeed(uint32_t seed) {
  temlo::SeedRandom(seed);
  return 0;
}
