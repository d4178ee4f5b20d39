// Windows-932 <-> UTF-8 through iconv (glibc's CP932 table).
#include "engine/core/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace temlo {
namespace {

// Lets pure-ASCII text skip iconv and its lock, since ASCII bytes are the same in both encodings.
bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// iconv descriptors carry conversion state, so each direction is used under a lock.
struct Converter {
  iconv_t cd;
  std::mutex lock;
  // On failure iconv_open yields (iconv_t)-1, which Convert and Cp932CodeToUnicode test before
  // each use.
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Converter() {
    if (cd != (iconv_t)-1) iconv_close(cd);
  }
};

std::string Convert(Converter& conv, std::string_view in, const char* replacement) {
  if (IsAscii(in)) return std::string(in);
  std::string out;
  if (conv.cd == (iconv_t)-1) {
    for (unsigned char c : in) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
  }
  std::lock_guard<std::mutex> guard(conv.lock);
  // Resets the shift state so that nothing left from an earlier call affects this one.
  iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  // Room for four output bytes per input byte plus 16; for example, 2 input bytes reserve 24.
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  while (src_left > 0) {
    size_t r = iconv(conv.cd, &src, &src_left, &dst, &dst_left);
    // Success means all input was converted, so the loop ends.
    if (r != (size_t)-1) break;
    if (errno == E2BIG) {  // cannot happen with the 4x reserve, but stay safe
      size_t used = dst - out.data();
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dst_left = out.size() - used;
      continue;
    }
    // Invalid or incomplete input: write the replacement and skip one byte.
    for (const char* r2 = replacement; *r2 && dst_left > 0; ++r2, --dst_left) *dst++ = *r2;
    ++src;
    --src_left;
  }
  // Trims the reserve down to the bytes actually written.
  out.resize(dst - out.data());
  return out;
}

// Each descriptor is opened on first use and then shared by every later call.
Converter& ToUtf8() {
  static Converter c("UTF-8", "CP932");
  return c;
}
Converter& ToCp932() {
  static Converter c("CP932", "UTF-8");
  return c;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) { return Convert(ToUtf8(), cp932, "?"); }
std::string Utf8ToCp932(std::string_view utf8) { return Convert(ToCp932(), utf8, "?"); }

char32_t Cp932CodeToUnicode(unsigned code) {
  char bytes[2];
  std::string_view in;
  if (code < 0x100) {
    bytes[0] = static_cast<char>(code);
    in = std::string_view(bytes, 1);
  } else {
    bytes[0] = static_cast<char>(code >> 8);
    bytes[1] = static_cast<char>(code & 0xFF);
    in = std::string_view(bytes, 2);
  }
  // Codes below 0x80 are ASCII and equal their code point, so iconv is not needed.
  if (code < 0x80) return code;
  Converter& conv = ToUtf8();
  if (conv.cd == (iconv_t)-1) return 0;
  std::lock_guard<std::mutex> guard(conv.lock);
  iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  char out[8];
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out;
  size_t dst_left = sizeof out;
  // A lone lead byte or unconverted leftover input gives 0.
  if (iconv(conv.cd, &src, &src_left, &dst, &dst_left) == (size_t)-1 || src_left != 0) return 0;
  // Decode the UTF-8 sequence just written.
  const unsigned char* u = reinterpret_cast<const unsigned char*>(out);
  size_t n = dst - out;
  // Decodes the UTF-8 output; for example, E3 81 82 gives (3<<12)|(1<<6)|2 = 0x3042.
  if (n == 1) return u[0];
  if (n == 2) return ((u[0] & 0x1F) << 6) | (u[1] & 0x3F);
  if (n == 3) return ((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F);
  if (n == 4)
    return ((u[0] & 0x07) << 18) | ((u[1] & 0x3F) << 12) | ((u[2] & 0x3F) << 6) | (u[3] & 0x3F);
  return 0;
}

}  // namespace temlo

namespace temlo {

std::string ToNativePath(std::string_view cp932_path) {
  std::string path = Cp932ToUtf8(cp932_path);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace temlo
