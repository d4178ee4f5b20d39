// Conversions between the engine's Windows-932 strings and the UTF-8 that Linux, SDL, fontconfig
// and the file system speak. Used only at the platform boundary (file names, window caption,
// clipboard, font faces, glyph codes, the log). Pure ASCII passes through without a conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace temlo {

// Characters that have no counterpart become '?'.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);

// One Windows-932 character code (a single byte, or lead byte * 256 + trail byte) to a Unicode
// code point; 0 when the code names no character.
char32_t Cp932CodeToUnicode(unsigned code);

}  // namespace temlo

namespace temlo {

// A Windows-932 path as the engine writes it ('\' or '/' separators) to the UTF-8 path the
// operating system opens: converted, then every backslash made a slash. The conversion comes
// first, so a trail byte 0x5C of a two-byte character is never mistaken for a separator.
std::string ToNativePath(std::string_view cp932_path);

}  // namespace temlo
