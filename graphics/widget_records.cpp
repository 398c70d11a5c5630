// Reading the widget records: each view checks that the counts a record claims (thumbs, label
// and item bytes, text area, tab stops) fit inside its own data slots before anything is read,
// so that a damaged or hand-made record is skipped rather than read past its end. Writing a
// text field's value text, cut with an ellipsis when it does not fit.
#include <cstring>

#include "graphics/widgets.h"
#include "runtime/kru.h"

namespace {

// A count slot: -1 when negative, not a number or beyond any record.
int64_t countOf(double slot) {
  if (!(slot >= 0) || slot > 2147483647.0) return -1;
  return static_cast<int64_t>(slot);
}

int64_t textSlots(int64_t len) { return (len + 7) / 8; }

} // namespace

bool ReadSlider(double *r, int32_t n, SliderView *v) {
  double *d = r + ZRRecData;
  if (n < 9) return false;
  const int64_t nv = countOf(d[7]);
  if (nv < 0 || 9 + 2 * nv > n) return false;
  const int64_t L = countOf(d[8 + 2 * nv]);
  if (L < 0 || 9 + 2 * nv + textSlots(L) > n) return false;
  *v = {d, static_cast<int32_t>(nv), d + 8, d + 8 + nv, ZRPlotText(d + 9 + 2 * nv), static_cast<int32_t>(L)};
  return true;
}

bool ReadButtons(double *r, int32_t n, ButtonView *v) {
  double *d = r + ZRRecData;
  if (n < 5) return false;
  const int64_t L = countOf(d[4]);
  if (L < 0 || 5 + textSlots(L) > n) return false;
  *v = {d, ZRPlotText(d + 5), static_cast<int32_t>(L)};
  return true;
}

bool ReadPopup(double *r, int32_t n, PopupView *v) {
  double *d = r + ZRRecData;
  if (n < 9) return false;
  const int64_t m = countOf(d[2]), L = countOf(d[3]), B = countOf(d[4]);
  if (m < 0 || L < 0 || B < 0 || 9 + textSlots(L + B) > n) return false;
  const char *label = ZRPlotText(d + 9);
  *v = {d, static_cast<int32_t>(m), label, static_cast<int32_t>(L), label + L, static_cast<int32_t>(B)};
  return true;
}

bool ReadTextField(double *r, int32_t n, TextFieldView *v) {
  double *d = r + ZRRecData;
  if (n < 8) return false;
  const int64_t room = 8 * static_cast<int64_t>(n - 7);
  const int64_t T = countOf(d[6]);
  const int64_t size = T >= 0 && T < room ? T : room;
  *v = {d, reinterpret_cast<char *>(d + 7), static_cast<int32_t>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size)};
  return true;
}

bool ReadTabStops(double *r, int32_t n, TabStopsView *v) {
  double *d = r + ZRRecData;
  if (n < 2) return false;
  const int64_t k = countOf(d[0]);
  if (k < 0 || 2 + k > n) return false;
  const int64_t len = countOf(d[1 + k]);
  if (len < 0 || 2 + k + textSlots(len) > n) return false;
  *v = {d + 1, static_cast<int32_t>(k), ZRPlotText(d + 2 + k), static_cast<int32_t>(len)};
  return true;
}

char *TextFieldValue(const TextFieldView &v, int32_t *length, int32_t *labelLength) {
  const void *nul = std::memchr(v.area, '\0', static_cast<size_t>(v.areaSize));
  const int32_t label = nul ? static_cast<int32_t>(static_cast<const char *>(nul) - v.area) : v.areaSize;
  if (labelLength) *labelLength = label;
  const int32_t start = label < v.areaSize ? label + 1 : v.areaSize;
  const void *end = std::memchr(v.area + start, '\0', static_cast<size_t>(v.areaSize - start));
  *length = end ? static_cast<int32_t>(static_cast<const char *>(end) - (v.area + start)) : v.areaSize - start;
  return v.area + start;
}

void WriteTextFieldValue(char *value, int32_t room, double x, int32_t precision, char letter, bool upper) {
  if (room < 1) return;
  // Formatted with room to spare: the text fits, or its first bytes are those of the whole text
  // (the formatter leaves digits out only near the end of its buffer).
  uint8_t text[64];
  int32_t n = 0;
  KRUAppendReal(text, &n, x, precision, letter, 0, 1, upper ? 1 : 0, 0, 0, 0, 0, static_cast<int32_t>(sizeof text));
  static constexpr char kEllipsis[] = "\xE2\x80\xA6";
  constexpr int32_t kEllipsisBytes = sizeof kEllipsis - 1;
  const int32_t fits = room - 1;
  // A number's text is ASCII, so a cut anywhere falls between characters.
  const bool cut = n > fits && fits >= kEllipsisBytes;
  const int32_t kept = cut ? fits - kEllipsisBytes : n < fits ? n : fits, shown = cut ? fits : kept;
  std::memcpy(value, text, static_cast<size_t>(kept));
  if (cut) std::memcpy(value + kept, kEllipsis, kEllipsisBytes);
  std::memset(value + shown, 0, static_cast<size_t>(room - shown));
}

char ButtonLetter(int32_t kind) { return kind == ZRRecCheckBoxes ? 'c' : kind == ZRRecRadioButtons ? 'r' : 'b'; }

char *ZRTextFieldValue(double *r, int32_t n, int32_t *length, int32_t *room) {
  TextFieldView v;
  if (ZRSlotInt(r[ZRRecKind]) != ZRRecTextField || !ReadTextField(r, n, &v)) return nullptr;
  char *value = TextFieldValue(v, length, nullptr);
  *room = static_cast<int32_t>(v.area + v.areaSize - value);
  return value;
}
