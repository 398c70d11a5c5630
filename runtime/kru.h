// Text buffers, name comparison and number formatting for the engine.
//
// The engine never allocates text. Every appender writes into a buffer the caller owns: a byte
// pointer, a position (units already in the buffer, read and advanced through a pointer) and a
// size. No appender ever writes at or beyond size, and none writes a terminating NUL; a text
// that does not fit is cut. A length of -1 (any negative value) means "up to the NUL".
//
// Buffers are bytes (uint8_t); char overloads are provided for callers holding C strings.
#pragma once

#include <cstdint>

// ---- Strings --------------------------------------------------------------------------------

// Number of bytes before the NUL.
int32_t KRUStringLength(const char *s);
inline int32_t KRUStringLength(const uint8_t *s) { return KRUStringLength(reinterpret_cast<const char *>(s)); }

// Copies min(srcLen, dstSize) bytes (srcLen < 0: up to src's NUL), safe for overlapping areas;
// adds a NUL only when fewer than dstSize bytes were copied. Returns dst.
char *KRUStringCopy(char *dst, int32_t dstSize, const char *src, int32_t srcLen);

// 1 when the two texts are equal (ignoreCase folds A-Z only), else 0.
int KRUAreStringsEqual(const char *a, int32_t lenA, const char *b, int32_t lenB, int ignoreCase);

// 1 when the text after the last '.' of name is one of the suffixes of suffixList (a run of
// NUL-terminated suffixes ended by an empty one).
int KRUHasSuffix(const char *name, int32_t len, const char *suffixList, int ignoreCase);

// First position of pattern in text, -1 when absent; an empty pattern is found at 0.
int32_t KRUFindSubstring(const char *text, int32_t textLen, const char *pattern, int32_t patternLen);

// ---- Appenders (buffer, &pos, item..., size) -------------------------------------------------

uint8_t *KRUAppendString(uint8_t *buf, int32_t *pos, const char *s, int32_t size);
uint8_t *KRUAppendText(uint8_t *buf, int32_t *pos, const char *text, int32_t len, int32_t size);
uint8_t *KRUAppendChar(uint8_t *buf, int32_t *pos, uint8_t ch, int32_t count, int32_t size);
uint16_t *KRUAppendWChar(uint16_t *wbuf, int32_t *pos, uint16_t ch, int32_t count, int32_t size);
// UTF-8 of one 16-bit unit (1 to 3 bytes); writes nothing unless pos + 3 <= size.
uint8_t *KRUAppendUtf(uint8_t *buf, int32_t *pos, uint16_t ch, int32_t size);

uint8_t *KRUAppendDecimal(uint8_t *buf, int32_t *pos, int32_t value, int isUnsigned, int32_t width,
                          int leftAlign, int plus, int space, int32_t minDigits, int32_t size);
uint8_t *KRUAppendDecimal64(uint8_t *buf, int32_t *pos, int64_t value, int isUnsigned, int32_t width,
                            int leftAlign, int plus, int space, int32_t minDigits, int32_t size);
// The exact decimal digits of a whole double of any magnitude, laid out as KRUAppendDecimal64.
uint8_t *KRUAppendWholeReal(uint8_t *buf, int32_t *pos, double value, int32_t width, int leftAlign, int plus,
                            int space, int32_t minDigits, int32_t size);
uint8_t *KRUAppendHexa(uint8_t *buf, int32_t *pos, uint32_t value, int32_t width, int leftAlign,
                       int upper, int alternate, int32_t minDigits, int32_t size);
uint8_t *KRUAppendHexa64(uint8_t *buf, int32_t *pos, uint64_t value, int32_t width, int leftAlign,
                         int upper, int alternate, int32_t minDigits, int32_t size);
uint8_t *KRUAppendOctal(uint8_t *buf, int32_t *pos, uint32_t value, int32_t width, int leftAlign,
                        int alternate, int32_t minDigits, int32_t size);
uint8_t *KRUAppendOctal64(uint8_t *buf, int32_t *pos, uint64_t value, int32_t width, int leftAlign,
                          int alternate, int32_t minDigits, int32_t size);
uint8_t *KRUAppendBinary64(uint8_t *buf, int32_t *pos, uint64_t value, int32_t width, int leftAlign,
                           int alternate, int32_t minDigits, int32_t size);

// ---- Reals ------------------------------------------------------------------------------------

// Appends x with the conversion letter 'f', 'e', 'g', 'n', 'k' or 'K' (any other: 'g' with no
// digits after the point).
void KRUAppendReal(uint8_t *buf, int32_t *pos, double x, int32_t precision, int letter, int32_t width,
                   int leftAlign, int upperCase, int plus, int space, int zeroPad, int alternate,
                   int32_t bufSize);
// Appends re + im times the imaginary unit ('j' or 'i').
void KRUAppendComplex(uint8_t *buf, int32_t *pos, double re, double im, int32_t precision, int letter,
                      int32_t width, int leftAlign, int upperCase, int unitLetter, int plus, int space,
                      int alternate, int32_t bufSize);

// Appends the shortest text that reads back as x bit for bit: KRUDecodeReal gives x again (with
// isSingle, x is a single-precision value and the double read back rounds to it). Digits with a
// '.' where needed, or a mantissa and 'e' with a signed exponent without '+', whichever is shorter
// (the fixed spelling on a tie): 0.1, 100, 1e-5, 1.5e300, 0.3333333333333333, -0. NaN and the
// infinities are the names "nan", "inf" and "-inf". Returns the bytes written; the text is written
// whole or not at all (0) and never at or beyond bufSize. Every writer of values that are read
// back (value dumps, data files) writes its numbers here.
int32_t KRUAppendShortestReal(uint8_t *buf, int32_t *pos, double x, int isSingle, int32_t bufSize);

// Parses a real number at *pos (pos null: from 0); 1 with the value and *pos after it, else 0.
int KRUDecodeReal(const uint8_t *text, int32_t len, int32_t *pos, double *value);
// Decodes one UTF-8 character (1 to 3 bytes) at *pos (pos null: from 0); 1 with the unit, or 0
// with the unit 0 after one byte. Never reads at or beyond len.
int KRNUtilDecodeUtf8(const uint8_t *text, int32_t len, int32_t *pos, uint16_t *unit);

// ---- char overloads ---------------------------------------------------------------------------

inline char *KRUAppendString(char *buf, int32_t *pos, const char *s, int32_t size)
{
    KRUAppendString(reinterpret_cast<uint8_t *>(buf), pos, s, size);
    return buf;
}
inline char *KRUAppendText(char *buf, int32_t *pos, const char *text, int32_t len, int32_t size)
{
    KRUAppendText(reinterpret_cast<uint8_t *>(buf), pos, text, len, size);
    return buf;
}
inline uint8_t *KRUAppendText(uint8_t *buf, int32_t *pos, const uint8_t *text, int32_t len, int32_t size)
{
    return KRUAppendText(buf, pos, reinterpret_cast<const char *>(text), len, size);
}
inline char *KRUAppendChar(char *buf, int32_t *pos, char ch, int32_t count, int32_t size)
{
    KRUAppendChar(reinterpret_cast<uint8_t *>(buf), pos, static_cast<uint8_t>(ch), count, size);
    return buf;
}
inline char *KRUAppendUtf(char *buf, int32_t *pos, uint16_t ch, int32_t size)
{
    KRUAppendUtf(reinterpret_cast<uint8_t *>(buf), pos, ch, size);
    return buf;
}
inline char *KRUAppendDecimal(char *buf, int32_t *pos, int32_t value, int isUnsigned, int32_t width,
                              int leftAlign, int plus, int space, int32_t minDigits, int32_t size)
{
    KRUAppendDecimal(reinterpret_cast<uint8_t *>(buf), pos, value, isUnsigned, width, leftAlign, plus, space,
                     minDigits, size);
    return buf;
}
inline char *KRUAppendDecimal64(char *buf, int32_t *pos, int64_t value, int isUnsigned, int32_t width,
                                int leftAlign, int plus, int space, int32_t minDigits, int32_t size)
{
    KRUAppendDecimal64(reinterpret_cast<uint8_t *>(buf), pos, value, isUnsigned, width, leftAlign, plus, space,
                       minDigits, size);
    return buf;
}
inline char *KRUAppendHexa(char *buf, int32_t *pos, uint32_t value, int32_t width, int leftAlign, int upper,
                           int alternate, int32_t minDigits, int32_t size)
{
    KRUAppendHexa(reinterpret_cast<uint8_t *>(buf), pos, value, width, leftAlign, upper, alternate, minDigits,
                  size);
    return buf;
}
inline char *KRUAppendHexa64(char *buf, int32_t *pos, uint64_t value, int32_t width, int leftAlign, int upper,
                             int alternate, int32_t minDigits, int32_t size)
{
    KRUAppendHexa64(reinterpret_cast<uint8_t *>(buf), pos, value, width, leftAlign, upper, alternate, minDigits,
                    size);
    return buf;
}
inline char *KRUAppendOctal(char *buf, int32_t *pos, uint32_t value, int32_t width, int leftAlign,
                            int alternate, int32_t minDigits, int32_t size)
{
    KRUAppendOctal(reinterpret_cast<uint8_t *>(buf), pos, value, width, leftAlign, alternate, minDigits, size);
    return buf;
}
inline char *KRUAppendOctal64(char *buf, int32_t *pos, uint64_t value, int32_t width, int leftAlign,
                              int alternate, int32_t minDigits, int32_t size)
{
    KRUAppendOctal64(reinterpret_cast<uint8_t *>(buf), pos, value, width, leftAlign, alternate, minDigits, size);
    return buf;
}
inline char *KRUAppendBinary64(char *buf, int32_t *pos, uint64_t value, int32_t width, int leftAlign,
                               int alternate, int32_t minDigits, int32_t size)
{
    KRUAppendBinary64(reinterpret_cast<uint8_t *>(buf), pos, value, width, leftAlign, alternate, minDigits,
                      size);
    return buf;
}
inline void KRUAppendReal(char *buf, int32_t *pos, double x, int32_t precision, int letter, int32_t width,
                          int leftAlign, int upperCase, int plus, int space, int zeroPad, int alternate,
                          int32_t bufSize)
{
    KRUAppendReal(reinterpret_cast<uint8_t *>(buf), pos, x, precision, letter, width, leftAlign, upperCase, plus,
                  space, zeroPad, alternate, bufSize);
}
inline void KRUAppendComplex(char *buf, int32_t *pos, double re, double im, int32_t precision, int letter,
                             int32_t width, int leftAlign, int upperCase, int unitLetter, int plus, int space,
                             int alternate, int32_t bufSize)
{
    KRUAppendComplex(reinterpret_cast<uint8_t *>(buf), pos, re, im, precision, letter, width, leftAlign,
                     upperCase, unitLetter, plus, space, alternate, bufSize);
}
inline int KRUDecodeReal(const char *text, int32_t len, int32_t *pos, double *value)
{
    return KRUDecodeReal(reinterpret_cast<const uint8_t *>(text), len, pos, value);
}
inline int KRNUtilDecodeUtf8(const char *text, int32_t len, int32_t *pos, uint16_t *unit)
{
    return KRNUtilDecodeUtf8(reinterpret_cast<const uint8_t *>(text), len, pos, unit);
}
