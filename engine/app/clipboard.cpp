// The clipboard's text, in Windows-932.
#include <cstring>
#include <string>

#include "engine/core/cp932.h"
#include "engine/platform/platform.h"
#include "temlo/temlo.h"

// With a null buffer, this returns the text length plus one for the terminator. It returns -1 when
// the platform read fails or the size is not positive, and otherwise copies the text and returns
// 0.
int GetClipboardText(char* buffer, int buffer_size) {
  std::string text;
  if (temlo::platform::GetClipboardText(&text) != 0) return -1;
  if (!buffer) return static_cast<int>(text.size()) + 1;
  if (buffer_size <= 0) return -1;
  // As much as fits, never half a two-byte character.
  size_t n = 0;
  while (n < text.size()) {
    // A lead byte in the last position is taken as a single byte.
    bool pair = temlo::IsCp932LeadByte(static_cast<unsigned char>(text[n])) && n + 1 < text.size();
    size_t step = pair ? 2 : 1;
    // For example, with buffer_size 4 and "aＡb", n goes 1, 3; 'b' would need 4 > 3, so 3 bytes are
    // copied.
    if (n + step > static_cast<size_t>(buffer_size) - 1) break;
    n += step;
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 0;
}

int SetClipboardText(const char* text) { return temlo::platform::SetClipboardText(text ? text : ""); }
