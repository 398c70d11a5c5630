// Character classes, small scanners and the reference decoder of the XML parser (internal to
// text/). Every scanner takes the units it may look at and their count and never reads past them;
// none keeps state between calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xmlsax {

constexpr uint16_t kCR = 0x0D;
constexpr uint16_t kLF = 0x0A;
constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Letters are the ASCII letters and every unit above 0x7F, so names in widened UTF-8 or
// Latin-1 bytes are accepted.
inline bool IsLetter(uint16_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}
inline bool IsDigit(uint16_t c) { return c >= '0' && c <= '9'; }
inline bool IsBlank(uint16_t c) { return c == ' ' || c == '\t' || c == kCR || c == kLF; }
inline bool IsNameStart(uint16_t c) { return IsLetter(c) || c == '_'; }
inline bool IsNameChar(uint16_t c) {
  return IsLetter(c) || IsDigit(c) || c == '_' || c == '-' || c == '.';
}

// Number of leading spaces, tabs, CRs and LFs; adds one line per LF, per CR and per CR LF pair.
int32_t CountBlanks(const uint16_t *units, int32_t count, int32_t *line);
// Number of leading name characters (":" counts when colonAllowed).
int32_t CountName(const uint16_t *units, int32_t count, bool colonAllowed);
// Moves `bytes` bytes between possibly overlapping areas.
void MoveMem(void *destination, const void *source, size_t bytes);
// 1 and *position advanced past the string when the units at *position spell `text`, else 0.
int32_t CheckString(const uint16_t *units, int32_t count, int32_t *position, const char *text);
// Number of units at `position` that agree with `text` before a mismatch, the end of `text` or
// the end of the units; equal to strlen(text) on a full match.
int32_t MatchLength(const uint16_t *units, int32_t count, int32_t position, const char *text);
// Decodes one unit or reference at *position into the code point *value (U+FFFD for a character
// reference to no character) and advances *position. Returns 0, 20 (unknown named entity), 21
// (bad digit), 22 (bad name character) or 23 when the reference is not complete within `count`
// units.
int32_t DecodeEntity(const uint16_t *units, int32_t count, int32_t *position, uint32_t *value);
// Writes the code point c (at most U+10FFFF) as one unit or a surrogate pair; returns the count.
inline int32_t PutUtf16(uint32_t c, uint16_t *out) {
  if (c < 0x10000) {
    out[0] = static_cast<uint16_t>(c);
    return 1;
  }
  c -= 0x10000;
  out[0] = static_cast<uint16_t>(0xD800 + (c >> 10));
  out[1] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
  return 2;
}
// Line ends in units[0..count): CR, LF and CR LF count one each; *prevCR carries a CR that ended
// the previous stretch so that a pair split between two stretches still counts once.
int32_t CountLineEnds(const uint16_t *units, int32_t count, bool *prevCR);

}  // namespace xmlsax
