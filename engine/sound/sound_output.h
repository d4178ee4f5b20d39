// The mixer on the platform audio output: the stream that plays the mix. Used by the sound
// device's start-up and shutdown (sound.cpp); rests on the mixer and the platform layer only.
#pragma once

namespace temlo {

class Mixer;

// Starts playing the mixer's output through the platform audio output (stereo 16-bit at the
// mixer's rate). 0, or -1 when no output stream could be opened or no device plays it.
int OpenSoundOutput(Mixer* mixer);
void CloseSoundOutput();

}  // namespace temlo
