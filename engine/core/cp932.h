// Windows-932 byte rules shared by the log, the file layer and text drawing.
//
// Every string the engine takes or writes is Windows-932: bytes 0x81-0x9F and 0xE0-0xFC start a
// two-byte character whose second byte is never split off, upper-cased or taken for a separator.
#pragma once

namespace temlo {

constexpr bool IsCp932LeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace temlo
