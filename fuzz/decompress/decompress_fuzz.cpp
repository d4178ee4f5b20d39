// Any byte string as a compressed block, decoded into a buffer of the size it claims. A decode
// that succeeds must give exactly that size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/file/decompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t claimed = temlo::DecompressBlock(data, size, nullptr, 0);
  if (claimed < 0 || claimed > (1 << 22)) return 0;
  std::vector<uint8_t> out(static_cast<size_t>(claimed));
  int64_t got = temlo::DecompressBlock(data, size, out.data(), out.size());
  if (got >= 0 && got != claimed) std::abort();
  return 0;
}
