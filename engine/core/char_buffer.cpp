// The character buffer of text input: a small ring of codes.
#include "engine/core/char_buffer.h"

#include <iterator>

#include "engine/core/log.h"

namespace temlo {
namespace {

struct CharBuffer {
  int codes[256];  // stored codes, oldest at head
  int head = 0;
  int count = 0;
};
CharBuffer g_chars;

constexpr int kCapacity = static_cast<int>(std::size(CharBuffer{}.codes));

bool Dropped(int code) {
  switch (code) {
    case 0: case 2: case 4: case 5: case 6: case 7: case 11: case 12: case 14: case 15:
    case 17: case 18: case 19: case 20: case 21: case 23: case 25: case 26:
    case 28: case 29: case 30: case 31:
      return true;
    default:
      return false;
  }
}

}  // namespace

void InitCharBuffer() {
  LogWrite("文字コードバッファの初期化を行います... ");
  g_chars.head = 0;
  g_chars.count = 0;
  LogWrite("完了しました\n");
}

void StoreCharInput(int code) {
  if (Dropped(code)) return;
  if (code == 10) code = 13;
  if (g_chars.count == kCapacity) return;  // full: the character is lost, as typed too fast
  g_chars.codes[(g_chars.head + g_chars.count) % kCapacity] = code;
  ++g_chars.count;
}

int TakeCharInput() {
  if (g_chars.count == 0) return 0;
  int code = g_chars.codes[g_chars.head];
  g_chars.head = (g_chars.head + 1) % kCapacity;
  --g_chars.count;
  return code;
}

}  // namespace temlo
