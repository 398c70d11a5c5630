// Style strings: the short texts such as "r-" or "bo,g:" by which plot commands choose colour,
// weight, line or marker kind and drawing flags per curve, and their decoding into a style word
// and colour bytes.
//
// A string is a sequence of elements; curve i uses element i modulo their number. An element
// holds at most one colour item and one kind item: it ends at a comma, when it holds one of
// each, or where an item of the class of its first item begins the next element. Walking never
// reads past len, counting never applies anything, and a malformed h(...) is an error in every
// walk; an unknown character is an error only in the element being decoded.
#include <cstdint>

#include "graphics/graphics.h"

namespace {

constexpr int32_t kUnknownOption = 108;

// Colour items and the colour index each gives (0 for black and the hexadecimal forms).
struct ColourItem {
  char letter;
  uint32_t index;
};
constexpr ColourItem kColours[] = {
    {'k', 0}, {'b', 1}, {'g', 2}, {'c', 3}, {'r', 4}, {'m', 5}, {'y', 6}, {'w', 7},
};

// Kind items in the order of their kind numbers (bits 6 to 9 of the style word).
constexpr char kKinds[] = "_-:!n .ox+*^v[<";
static_assert(sizeof kKinds - 1 == 15, "kinds 0 to 14");

// Items that replace everything but colour and bold.
struct FlagItem {
  char letter;
  uint32_t flags;
};
constexpr FlagItem kFlagItems[] = {{'f', 0x20}, {'s', 0x800}, {'a', 0x2000}, {'A', 0x3000}};

constexpr uint32_t kKeepColourAndBold = 0x17;
constexpr uint32_t kKeepAllButColour = 0xFBF0; // clears the index, the default marker and 0x400
constexpr uint32_t kKeepAllButColourFill = 0xFBC0;
constexpr uint32_t kBold = 16;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isColourClass(char c) {
  if (c == 'h' || c == 'H') return true;
  for (const ColourItem &item : kColours)
    if (lower(c) == item.letter) return true;
  return false;
}

int32_t hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number of digits of the h(...) item at i (3 or 6), or 0 when it is malformed.
int32_t hexItemDigits(const char *s, int64_t len, int64_t i) {
  if (!(i + 5 < len) || s[i + 1] != '(') return 0;
  int32_t digits = 0;
  if (s[i + 5] == ')')
    digits = 3;
  else if (i + 8 < len && s[i + 8] == ')')
    digits = 6;
  for (int32_t k = 0; k < digits; ++k)
    if (hexDigit(s[i + 2 + k]) < 0) return 0;
  return digits;
}

void applyHexColour(const char *digits, int32_t count, ZRDrawAttr *attr) {
  uint8_t rgb[3];
  for (int32_t k = 0; k < 3; ++k) {
    if (count == 3)
      rgb[k] = static_cast<uint8_t>(hexDigit(digits[k]) * 17);
    else
      rgb[k] = static_cast<uint8_t>(hexDigit(digits[2 * k]) * 16 + hexDigit(digits[2 * k + 1]));
  }
  attr->red = rgb[0];
  attr->green = rgb[1];
  attr->blue = rgb[2];
}

// Applies the item at s[i] (h(...) items with their digits) to attr; 0 or 108.
int32_t applyItem(const char *s, int64_t i, int32_t hexDigits, ZRDrawAttr *attr) {
  const char c = s[i];
  uint32_t &w = attr->style;
  if (c < 32 || c > 121) return kUnknownOption;
  if (c == 'h' || c == 'H') {
    applyHexColour(s + i + 2, hexDigits, attr);
    w = c == 'h' ? w & kKeepAllButColour : (w & kKeepAllButColourFill) | kBold;
    return 0;
  }
  for (const ColourItem &item : kColours) {
    if (c == item.letter) {
      if (c == 'k') attr->red = attr->green = attr->blue = 0;
      w = (w & kKeepAllButColour) | item.index;
      return 0;
    }
    if (lower(c) == item.letter) { // upper case: bold; 'K' keeps the colour bytes
      w = (w & kKeepAllButColourFill) | kBold | item.index;
      return 0;
    }
  }
  for (uint32_t kind = 0; kind < sizeof kKinds - 1; ++kind)
    if (c == kKinds[kind]) {
      w = (w & kKeepColourAndBold) + kind * 64;
      return 0;
    }
  for (const FlagItem &item : kFlagItems)
    if (c == item.letter) {
      w = (w & kKeepColourAndBold) + item.flags;
      return 0;
    }
  return kUnknownOption;
}

} // namespace

int32_t FindStyleElement(const char *s, int32_t len, int32_t index, uint32_t *count, ZRDrawAttr *attr) {
  if (len < 1) {
    if (index < 0 && count) *count = 1;
    return 0;
  }
  int64_t e = 0;
  bool inside = false, firstIsColour = false;
  for (int64_t i = 0; i < len && (index < 0 || e <= index); ++i) {
    const char c = s[i];
    if (c == ',') {
      if (i == 0) return kUnknownOption;
      inside = false;
      continue;
    }
    const bool colour = isColourClass(c);
    if (!inside) {
      firstIsColour = colour;
      inside = true;
      if (i != 0) ++e;
    } else if (colour == firstIsColour) {
      if (e == index) return 0; // the element wanted is complete
      ++e;
    } else {
      inside = false; // the item of the other class completes the element
    }
    int32_t hexDigits = 0;
    if (c == 'h' || c == 'H') {
      hexDigits = hexItemDigits(s, len, i);
      if (hexDigits == 0) return kUnknownOption;
    }
    if (index >= 0 && e == index && attr) {
      const int32_t rc = applyItem(s, i, hexDigits, attr);
      if (rc != 0) return rc;
    }
    if (hexDigits) i += hexDigits + 2; // the parenthesised digits
  }
  if (index < 0 && count) *count = static_cast<uint32_t>(e + 1);
  return 0;
}

int32_t ZRCountStyles(const char *s, int32_t len, uint32_t *count) {
  return FindStyleElement(s, len, -1, count, nullptr);
}

int32_t ZRDecodeStyle(const char *s, int32_t len, int32_t index, uint32_t style, const uint8_t *defaultRgb,
                      ZRDrawAttr *attr) {
  attr->style = style;
  attr->red = defaultRgb ? defaultRgb[0] : 0;
  attr->green = defaultRgb ? defaultRgb[1] : 0;
  attr->blue = defaultRgb ? defaultRgb[2] : 0;
  if (len == 0) return 0;
  uint32_t count = 1;
  int32_t rc = ZRCountStyles(s, len, &count);
  if (rc != 0) return rc;
  const uint32_t element = static_cast<uint32_t>(index < 0 ? 0 : index) % (count ? count : 1);
  rc = FindStyleElement(s, len, static_cast<int32_t>(element), nullptr, attr);
  if (rc != 0) return rc;
  const uint32_t colour = attr->style & 7;
  if (colour != 0) {
    attr->red = (colour & 4) ? 255 : 0;
    attr->green = (colour & 2) ? 255 : 0;
    attr->blue = (colour & 1) ? 255 : 0;
  }
  return 0;
}
