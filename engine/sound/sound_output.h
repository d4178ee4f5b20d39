// The link between the mixer and the rest of the engine: the platform audio output that plays the
// mix, and the two engine services the sound handles need (the fatal-error exit and one round of
// the message pump).
#pragma once

namespace temlo {

class Mixer;

// Starts playing the mixer's output through the platform audio output (stereo 16-bit at the
// mixer's rate). 0, or -1 when no output stream could be opened or no device plays it.
int OpenSoundOutput(Mixer* mixer);
void CloseSoundOutput();

// The engine's fatal-error exit (logs the text, shuts down, ends the process).
[[noreturn]] void SoundFatalError(const char* text);
// One round of the message pump's body: 0 while the engine runs, -1 once it is closing.
int PumpSoundWait();

}  // namespace temlo
