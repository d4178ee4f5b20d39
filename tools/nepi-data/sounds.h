// The game's sound effects, synthesised: a pop for a creature appearing, a swish and tap for a
// click, a crack and thud for a damage. MPEG files are encoded with the `lame` command.
#pragma once

#include <string>

namespace nepi_data {

bool MakePop(const std::string& dir);     // nepi.wav
bool MakeAttack(const std::string& dir);  // attack.mp3
bool MakeDamage(const std::string& dir);  // damage.mp3

}  // namespace nepi_data
