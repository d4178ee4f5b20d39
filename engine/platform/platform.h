// The platform layer: the one narrow interface through which the engine reaches the machine
// (window and events, clock and sleep, key and mouse state, display modes, audio output, GPU
// context, system facts, single-instance lock). Backends live in one folder each (sdl/, headless/).
//
// This header holds the services every subsystem needs; larger services have headers of their own
// beside it (audio output, font rasteriser, ...).
#pragma once

#include <cstdint>

namespace temlo::platform {

// --- Backend -------------------------------------------------------------------------------------
// The backend in use: "sdl" or "headless". A program's setting (SetPlatformBackend) wins over the
// environment variable TEMLO_PLATFORM; the default is "sdl".
const char* BackendName();
bool IsHeadless();

// --- Virtual time --------------------------------------------------------------------------------
// The headless backend calls every listener, on the thread that advanced it, each time its clock
// moves on, with the new time (TimeMs). Audio capture uses it to render up to the new time.
using ClockListener = void (*)(uint32_t now_ms, void* user);
void AddClockListener(ClockListener listener, void* user);
void RemoveClockListener(ClockListener listener, void* user);

// --- Clock ---------------------------------------------------------------------------------------
// Milliseconds on a monotonic clock, all 32 bits (the engine masks it to 31 bits where it must).
uint32_t TimeMs();
// Nanoseconds on a monotonic clock; the counter's frequency is 1,000,000,000.
uint64_t CounterNs();
// Sleeps the calling thread (the headless backend advances its virtual clock instead).
void SleepMs(int ms);

}  // namespace temlo::platform
