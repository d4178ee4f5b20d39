// The engine's random numbers: one engine-wide MT19937 generator with the 1998 seeding routine
// (a linear congruential generator fills the state), seeded from the millisecond clock at start-up.
// Outputs are tempered a whole block at a time, so drawing a number is an array read.
#pragma once

#include <cstdint>

namespace temlo {

// Seeds the generator and computes the first block at once.
void SeedRandom(uint32_t seed);
// The next 32-bit output (seeding with 4357 first if nothing seeded it).
uint32_t NextRandom32();

}  // namespace temlo
