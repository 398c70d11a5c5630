// Fuzz target: the markup converter over the input in every output format, with a buffer that
// is sometimes too small (the first byte chooses its size and the options).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 1 << 15) return 0;
  const char *source = reinterpret_cast<const char *>(data + 1);
  const int32_t length = static_cast<int32_t>(size - 1);
  const int32_t factor = 1 + (data[0] & 0x0F);
  const int32_t options = data[0] & 0x30 ? 0x1 : 0;
  static const RMKOutputFormat *const formats[] = {&RMKOutputFormatRTF, &RMKOutputFormatHTML,
                                                   &RMKOutputFormatLaTeX, &RMKOutputFormatRMK,
                                                   &RMKOutputFormatText, &RMKOutputFormatTextCompact};
  std::vector<char> buffer(static_cast<size_t>(factor) * static_cast<size_t>(length) + 64);
  for (const RMKOutputFormat *format : formats) {
    char *output = nullptr;
    int32_t outputLength = 0;
    RMKProcess(source, length, buffer.data(), static_cast<int32_t>(buffer.size()), options, "\n", format, 0,
               &output, &outputLength, nullptr);
  }
  return 0;
}
