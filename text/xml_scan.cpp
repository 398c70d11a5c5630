// Small scanners of the XML parser and the entity and character-reference decoder.
//
// Owns no memory: each function looks only at the units and count it is given. References are
// decoded into code points; one that is no character (beyond U+10FFFF, or a surrogate) becomes
// U+FFFD. Only the five named entities of the table below exist, so nothing a document declares
// is ever looked up or fetched.
#include "text/xml_scan.h"

#include <cstring>

#include "text/xml.h"

namespace xmlsax {

namespace {

struct NamedEntity {
  const char *text;  // the whole reference, "&" to ";"
  uint32_t value;
};

constexpr NamedEntity kEntities[] = {
    {"&lt;", 0x3C}, {"&amp;", 0x26}, {"&gt;", 0x3E}, {"&quot;", 0x22}, {"&apos;", 0x27},
};

// Value of a digit in base 10 or 16, or -1.
int32_t DigitValue(uint16_t c, int32_t base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base != 16) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "&#" digits ";" or "&#x" hex digits ";" starting at units[start] == '#'.
int32_t DecodeCharReference(const uint16_t *units, int32_t count, int32_t *position, uint32_t *value) {
  int32_t i = *position + 2;
  int32_t base = 10;
  if (i >= count) return XMLSAX_END_OF_INPUT;
  if (units[i] == 'x') {
    base = 16;
    ++i;
  }
  uint32_t v = 0;
  for (;; ++i) {
    if (i >= count) return XMLSAX_END_OF_INPUT;
    uint16_t c = units[i];
    if (c == ';') break;
    int32_t d = DigitValue(c, base);
    if (d < 0) return XMLSAX_BAD_CHAR_REFERENCE;
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    if (v > kLastCodePoint) v = kLastCodePoint + 1; // stays beyond, never wraps
  }
  *value = v > kLastCodePoint || (v >= 0xD800 && v <= 0xDFFF) ? kReplacementCharacter : v;
  *position = i + 1;
  return 0;
}

// "&" name ";" where the name must be one of the table's.
int32_t DecodeNamedEntity(const uint16_t *units, int32_t count, int32_t *position, uint32_t *value) {
  int32_t i = *position + 1;
  for (;; ++i) {
    if (i >= count) return XMLSAX_END_OF_INPUT;
    if (units[i] == ';') break;
    if (!IsNameChar(units[i])) return XMLSAX_BAD_ENTITY_NAME;
  }
  for (const NamedEntity &e : kEntities) {
    int32_t p = *position;
    if (CheckString(units, count, &p, e.text) && p == i + 1) {
      *value = e.value;
      *position = p;
      return 0;
    }
  }
  return XMLSAX_UNKNOWN_ENTITY;
}

}  // namespace

int32_t CountBlanks(const uint16_t *units, int32_t count, int32_t *line) {
  int32_t i = 0;
  for (; i < count && IsBlank(units[i]); ++i) {
    if (!line) continue;
    bool lineEnd = units[i] == kCR || (units[i] == kLF && !(i > 0 && units[i - 1] == kCR));
    if (lineEnd && *line < INT32_MAX) ++*line;
  }
  return i;
}

int32_t CountName(const uint16_t *units, int32_t count, bool colonAllowed) {
  int32_t i = 0;
  while (i < count && (IsNameChar(units[i]) || (colonAllowed && units[i] == ':'))) ++i;
  return i;
}

void MoveMem(void *destination, const void *source, size_t bytes) {
  if (bytes) std::memmove(destination, source, bytes);
}

int32_t MatchLength(const uint16_t *units, int32_t count, int32_t position, const char *text) {
  int32_t n = 0;
  while (text[n] && position + n < count &&
         units[position + n] == static_cast<unsigned char>(text[n]))
    ++n;
  return n;
}

int32_t CheckString(const uint16_t *units, int32_t count, int32_t *position, const char *text) {
  int32_t n = MatchLength(units, count, *position, text);
  if (text[n] != '\0') return 0;
  *position += n;
  return 1;
}

int32_t DecodeEntity(const uint16_t *units, int32_t count, int32_t *position, uint32_t *value) {
  int32_t pos = *position;
  if (pos < 0 || pos >= count) return XMLSAX_END_OF_INPUT;
  if (units[pos] != '&') {
    *value = units[pos];
    *position = pos + 1;
    return 0;
  }
  if (pos + 1 >= count) return XMLSAX_END_OF_INPUT;
  if (units[pos + 1] == '#') return DecodeCharReference(units, count, position, value);
  return DecodeNamedEntity(units, count, position, value);
}

int32_t CountLineEnds(const uint16_t *units, int32_t count, bool *prevCR) {
  int32_t lines = 0;
  bool cr = *prevCR;
  for (int32_t i = 0; i < count; ++i) {
    uint16_t c = units[i];
    if (c == kCR || (c == kLF && !cr)) ++lines;
    cr = c == kCR;
  }
  *prevCR = cr;
  return lines;
}

}  // namespace xmlsax
