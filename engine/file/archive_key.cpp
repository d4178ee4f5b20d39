// Archive keys, scrambling, and the layer's key and extension settings.
#include <cstring>

#include "engine/file/archive.h"

namespace temlo {
namespace {

// Layer-wide settings read through GetArchiveKeyString and GetArchiveExtension; ResetArchiveLayer
// clears both through the setters below.
struct KeySettings {
  char key_string[16];   // zero-terminated
  int key_in_use;        // 1 when key_string is used
  char extension[64];    // zero-terminated
  int extension_length;  // 0 = "KRA"
};
KeySettings g_settings;

// Copies a setting into its zero-filled buffer, cut to fit; returns its length (0 for none).
template <size_t N>
int CopySetting(const char* text, char (&buffer)[N]) {
  // Zero-filling first keeps the buffer terminated even when strncpy stops at N - 1 bytes without
  // writing a terminator.
  std::memset(buffer, 0, N);
  if (text) std::strncpy(buffer, text, N - 1);
  return static_cast<int>(std::strlen(buffer));
}

unsigned char Swap(unsigned char b) { return static_cast<unsigned char>((b << 4) | (b >> 4)); }
unsigned char RotateRight(unsigned char b, int n) {
  return static_cast<unsigned char>((b >> n) | (b << (8 - n)));
}
unsigned char RotateLeft(unsigned char b, int n) {
  return static_cast<unsigned char>((b << n) | (b >> (8 - n)));
}

}  // namespace

void DeriveArchiveKey(const char* key_string, unsigned char k[kArchiveKeySize]) {
  // The key bytes repeat the key string in turn, so "AB" gives A, B, A, B, and so on before the
  // per-position changes below; a null or empty string gives kDefaultKeyByte in every position.
  size_t length = key_string ? std::strlen(key_string) : 0;
  for (int i = 0; i < kArchiveKeySize; ++i)
    k[i] = length ? static_cast<unsigned char>(key_string[i % length]) : kDefaultKeyByte;
  k[0] = ~k[0];
  k[1] = Swap(k[1]);
  k[2] ^= 0x8A;
  k[3] = ~Swap(k[3]);
  k[4] = ~k[4];
  k[5] ^= 0xAC;
  k[6] = ~k[6];
  k[7] = ~RotateRight(k[7], 3);
  k[8] = RotateLeft(k[8], 3);
  k[9] ^= 0x7F;
  k[10] = Swap(k[10]) ^ 0xD6;
  k[11] ^= 0xCC;
}

void SecondArchiveKey(unsigned char key[kArchiveKeySize]) {
  std::memset(key, kSecondKeyByte, kArchiveKeySize);
}

void ScrambleArchiveBytes(void* data, size_t n, int64_t offset,
                          const unsigned char key[kArchiveKeySize]) {
  unsigned char* p = static_cast<unsigned char*>(data);
  // The key position follows the absolute archive offset, so a range gets the same bytes whether
  // it is done whole or in pieces, and because this is a XOR the same call both scrambles and
  // descrambles. For example, offset 14 starts at key[2]: the loop below handles 10 bytes with
  // key[2] to key[11], and the word loop then starts at key[0].
  size_t k = static_cast<size_t>(offset % kArchiveKeySize);
  while (n > 0 && k != 0) {
    *p++ ^= key[k];
    k = (k + 1) % kArchiveKeySize;
    --n;
  }
  // From key position 0 on, 24 bytes (two key periods) as three 64-bit words at a time.
  unsigned char twice[24];
  // memcpy into whole words avoids unaligned 64-bit loads from p.
  std::memcpy(twice, key, 12);
  std::memcpy(twice + 12, key, 12);
  uint64_t w[3];
  std::memcpy(w, twice, 24);
  for (; n >= 24; n -= 24, p += 24) {
    uint64_t v[3];
    std::memcpy(v, p, 24);
    v[0] ^= w[0];
    v[1] ^= w[1];
    v[2] ^= w[2];
    std::memcpy(p, v, 24);
  }
  for (size_t i = 0; i < n; ++i) p[i] ^= twice[i];
}

const char* GetArchiveKeyString() {
  return g_settings.key_in_use ? g_settings.key_string : nullptr;
}

const char* GetArchiveExtension() {
  return g_settings.extension_length ? g_settings.extension : "KRA";
}

}  // namespace temlo

int SetArchiveKeyString(const char* key_string) {
  auto& settings = temlo::g_settings;
  // Null or empty text turns the key off, so GetArchiveKeyString returns nullptr and
  // DeriveArchiveKey falls back to the default bytes.
  settings.key_in_use = temlo::CopySetting(key_string, settings.key_string) > 0 ? 1 : 0;
  return 0;
}

int SetArchiveExtension(const char* extension) {
  auto& settings = temlo::g_settings;
  // A length of 0 makes GetArchiveExtension return "KRA".
  settings.extension_length = temlo::CopySetting(extension, settings.extension);
  return 0;
}
