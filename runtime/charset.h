// Charsets and multibyte encodings.
//
// Two mechanisms bridge the engine's 16-bit code units and byte text. The multibyte codecs
// (byte-order-mark decoder, decoder, encoder) are the functions the context stores to read and
// write source text and byte strings (UTF-8 or double-byte codes). The charset converter turns a
// whole text from the charset declared in its first two lines ("charset=" in a comment) into
// UTF-8; it is the engine's "+convertcharset" hook and is also called directly by the host.
// Nothing here keeps state; decoders never read at or beyond len, encoders never write at or
// beyond size.
#pragma once

#include <cstdint>

struct KRNContext;

typedef int (*KRNBOMDecoderFn)(const uint8_t *text, int32_t len);
typedef int (*KRNMBDecoderFn)(const uint8_t *text, uint16_t *unit, int32_t *pos, int32_t len);
typedef int (*KRNMBEncoderFn)(uint16_t unit, uint8_t *buf, int32_t *pos, int32_t size);

// Charset numbers of the converter.
enum KRNCharsetId : int {
    KRNCharsetNone = 0,
    KRNCharsetASCII = 2,
    KRNCharsetUTF8 = 3,
    KRNCharsetUTF16BOM = 4,   // big-endian, FE FF written on output
    KRNCharsetUTF16BE = 5,
    KRNCharsetUTF16LE = 6,
    KRNCharsetUTF16Host = 7,  // resolved to 5 or 6 before use
    KRNCharsetISOLatin1 = 8,  // through the Windows-1252 code page
    KRNCharsetMacRoman = 9,
    KRNCharsetUnknown = 307,  // also the engine error "Unknown charset"
};

// Status codes returned here.
enum KRNCharsetStatus : int {
    KRNCharsetOK = 0,
    KRNCharsetErrDataStackOverflow = 3,
    KRNCharsetErrUnknown = 307,
};

// ---- Multibyte codecs --------------------------------------------------------------------------

// 3 when the text starts with the UTF-8 byte-order mark EF BB BF, else 0.
int decodeBOMUtf8(const uint8_t *text, int32_t len);
// One character at *pos into *unit; advances *pos; 1, or 0 for an invalid sequence.
int decodeMBUtf8(const uint8_t *text, uint16_t *unit, int32_t *pos, int32_t len);
int decodeMBShiftJIS(const uint8_t *text, uint16_t *unit, int32_t *pos, int32_t len);
int decodeMBCNGB(const uint8_t *text, uint16_t *unit, int32_t *pos, int32_t len);
// Appends the unit's bytes; 1, or 0 when nothing was written.
int encodeMBUtf8(uint16_t unit, uint8_t *buf, int32_t *pos, int32_t size);
int encodeMBShiftJIS(uint16_t unit, uint8_t *buf, int32_t *pos, int32_t size);

// ---- Charset declaration and conversion --------------------------------------------------------

// 1 with the declared name's place when one of the first two lines declares a charset, else 0.
int KRNFindCharsetName(const uint8_t *text, int32_t len, const uint8_t **name, int32_t *nameLen);
// The declared charset's id: KRNCharsetNone, an id, or KRNCharsetUnknown.
int FindCharset(const uint8_t *text, int32_t len);
// 1 when the declared charset is neither none, ASCII nor UTF-8 (unknown names included).
int KRNConversionRequired(const uint8_t *text, int32_t len);
// Worst-case size of the text converted in place to UTF-8.
int32_t KRNConversionMaxSize(const uint8_t *text, int32_t len);
// The "+convertcharset" hook: converts buf[0..*len) in place from its declared charset to UTF-8.
// 0 (also when nothing is to be done), 307 unknown charset, 3 when bufSize is below the worst case.
int KRNConvertCharset(struct KRNContext *ctx, uint8_t *buf, int32_t bufSize, int32_t *len,
                      void *userData = nullptr);

// Worst-case output size in bytes, with room for an in-place conversion when inPlace is set.
int32_t CharsetConvertMaxSize(int32_t len, int fromId, int toId, int inPlace);
// Converts src to dst (dst null: only measures; dst == src: in place, with the buffer at least
// CharsetConvertMaxSize(srcLen, fromId, toId, 1) bytes). replacement is written for characters the
// target cannot hold (0: they are left out). *dstLen receives the bytes written. Returns 0, or 3
// (nothing converted) when the worst-case output would not fit a 32-bit length.
int CharsetConvert(const uint8_t *src, int32_t srcLen, int fromId, uint8_t *dst, int32_t *dstLen, int toId,
                   uint8_t replacement);
