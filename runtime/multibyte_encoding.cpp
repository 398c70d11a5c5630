// Selection of the context's multibyte codec: how source text and byte strings become 16-bit
// units and back. The codecs themselves live with the charsets; the context holds three
// pointers (byte-order-mark decoder, decoder, encoder), all null for single bytes.
#include "runtime/charset.h"
#include "runtime/context.h"

void KRN_SetMultibyteEncoding(KRNContext *ctx, char letter) {
  switch (letter) {
  case 'u':
    ctx->bomDecoder = decodeBOMUtf8;
    ctx->mbDecoder = decodeMBUtf8;
    ctx->mbEncoder = encodeMBUtf8;
    break;
  case 's':
    ctx->bomDecoder = nullptr;
    ctx->mbDecoder = decodeMBShiftJIS;
    ctx->mbEncoder = encodeMBShiftJIS;
    break;
  case 'G':
    ctx->bomDecoder = nullptr;
    ctx->mbDecoder = decodeMBCNGB;
    ctx->mbEncoder = encodeMBShiftJIS;
    break;
  default:
    ctx->bomDecoder = nullptr;
    ctx->mbDecoder = nullptr;
    ctx->mbEncoder = nullptr;
    break;
  }
}

int32_t KRN_DecodeBOMChar(KRNContext *ctx, const uint8_t *text, int32_t len) {
  return ctx->bomDecoder ? ctx->bomDecoder(text, len) : 0;
}
