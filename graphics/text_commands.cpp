// The text commands: `text` (a string in the widget rows, or at a 2-D or 3-D position with a
// justification, optionally in a font described by `fontset`), `fontset` itself and `settabs`
// (the tab stops of the widget rows).
//
// A font description brackets the text record between a font record and a font reset, so that
// the font applies to this text only. Every argument, coordinates included, is checked before
// the first record is written: a failed `text` leaves no font record without its reset.
#include <cmath>
#include <cstring>

#include "graphics/plot_command_support.h"
#include "runtime/lists.h"
#include "runtime/options.h"

using namespace plotcmd;

namespace {

const KRNOptDescr fontOptTable[] = {
    {"Font", KRNOptText, 0, {}, {.text = ""}},
    {"Size", KRNOptReal, 0, {}, {{10, 0, 0, 0}}},
    {"Bold", KRNOptBoolean, 0, {}, {{0, 0, 0, 0}}},
    {"Italic", KRNOptBoolean, 0, {}, {{0, 0, 0, 0}}},
    {"Underline", KRNOptBoolean, 0, {}, {{0, 0, 0, 0}}},
    {"Outline", KRNOptBoolean, 1, {}, {{0, 0, 0, 0}}},
    {"Color", KRNOptVector3, 0, {}, {{0, 0, 0, 0}}},
    {"", KRNOptEnd, 0, {}, {{0, 0, 0, 0}}},
};

// Font flags of the boolean options, in table order.
struct FontFlag {
  const char *option;
  int32_t flag;
};
constexpr FontFlag kFontFlags[] = {
    {"Bold", ZRFontBold}, {"Italic", ZRFontItalic}, {"Underline", ZRFontUnderline}, {"Outline", ZRFontOutline}};

// Justification letters and their `ZRTextAlign` bits; 'c' centres (adds nothing).
struct JustLetter {
  char letter;
  int32_t bits;
};
constexpr JustLetter kJustLetters[] = {{'l', ZRAlignLeft}, {'r', ZRAlignRight}, {'t', ZRAlignTop},
                                       {'b', ZRAlignBottom}, {'c', 0}};

struct Font {
  const uint8_t *name = nullptr;
  int32_t nameLen = 0;
  double size = 10;
  int32_t flags = 0;
  ZRDrawAttr colour{0, 0, 0, 0};
};

// The colour of a font description at depth 0: doubles or singles in [0, 1] scaled to bytes,
// or unsigned bytes; one value is a grey, three are red, green, blue, none is black.
int32_t fontColour(KRNContext *ctx, ZRDrawAttr *colour) {
  double rgb[3] = {0, 0, 0};
  int32_t count = 0;
  double *d = nullptr;
  float *f = nullptr;
  void *bytes = nullptr;
  int32_t size = 0;
  uint8_t isUnsigned = 0;
  if (KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &d, nullptr) == 0) {
    for (int32_t k = 0; k < count && k < 3; ++k) rgb[k] = lowByte(d[k] * 255.9);
  } else if (KRN_GetSingleArray(ctx, 0, nullptr, nullptr, &count, &f, nullptr) == 0) {
    for (int32_t k = 0; k < count && k < 3; ++k) rgb[k] = lowByte(static_cast<double>(f[k]) * 255.9);
  } else if (KRN_GetIntArray(ctx, 0, nullptr, nullptr, &count, &size, &isUnsigned, &bytes) == 0 && size == 1 &&
             isUnsigned) {
    for (int32_t k = 0; k < count && k < 3; ++k) rgb[k] = static_cast<const uint8_t *>(bytes)[k];
  } else {
    return KRNErrWrongType;
  }
  if (count == 1) rgb[1] = rgb[2] = rgb[0];
  if (count != 0 && count != 1 && count != 3) return KRNErrBadSize;
  colour->red = static_cast<uint8_t>(rgb[0]);
  colour->green = static_cast<uint8_t>(rgb[1]);
  colour->blue = static_cast<uint8_t>(rgb[2]);
  return 0;
}

// Reads the font description at depth 0 and leaves its name (as bytes) pushed above it.
int32_t readFont(KRNContext *ctx, Font *font) {
  int32_t rc = KRNPickStructOpt(ctx, 0, "Font", fontOptTable);
  if (rc != 0) return rc;
  uint8_t *name = nullptr;
  if ((rc = KRN_ConvertStringToBytes(ctx, 0, false, &name, &font->nameLen)) != 0) {
    KRN_RemoveObjects(ctx, 0, 1);
    return rc;
  }
  font->name = name;
  // The struct is now at depth 1.
  if ((rc = KRNGetRealOpt(ctx, 1, "Size", fontOptTable, 10, &font->size)) != 0) return rc;
  for (const FontFlag &f : kFontFlags) {
    uint8_t on = 0;
    if ((rc = KRNGetBooleanOpt(ctx, 1, f.option, fontOptTable, 0, &on)) != 0) return rc;
    if (on) font->flags |= f.flag;
  }
  if ((rc = KRNPickStructOpt(ctx, 1, "Color", fontOptTable)) != 0) return rc;
  rc = fontColour(ctx, &font->colour);
  KRN_RemoveObjects(ctx, 0, 1);
  return rc;
}

// The justification string at depth: at most two letters of kJustLetters in either case.
int32_t justification(KRNContext *ctx, int32_t depth, int32_t *bits) {
  Style s;
  if (styleAt(ctx, depth, &s) != 0 || s.len > 2) return KRNErrWrongType;
  *bits = 0;
  for (int32_t i = 0; i < s.len; ++i) {
    const char c = s.text[i] >= 'A' && s.text[i] <= 'Z' ? static_cast<char>(s.text[i] - 'A' + 'a') : s.text[i];
    bool known = false;
    for (const JustLetter &j : kJustLetters)
      if (c == j.letter) {
        *bits |= j.bits;
        known = true;
      }
    if (!known) return KRNErrWrongType;
  }
  return 0;
}

// Bytes packed 8 per slot from data, zero-padded; a NUL follows them when nul is set.
void packBytes(double *data, const uint8_t *bytes, int32_t len, bool nul) {
  const int32_t slots = ZRPlotTextSlots(len + (nul ? 1 : 0));
  std::memset(data, 0, 8 * static_cast<size_t>(slots));
  if (len > 0) std::memcpy(data, bytes, static_cast<size_t>(len));
}

} // namespace

int32_t XF_FontSet(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  return KRNStructOptions(ctx, nargin, fontOptTable);
}

int32_t ZRXF_Text(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  const int32_t given = nargin;
  uint8_t *text = nullptr;
  int32_t len = 0;
  bool threeD = false;
  rc = KRN_ConvertStringToBytes(ctx, nargin > 2 ? nargin - 3 : nargin - 1, false, &text, &len);
  if (rc != 0) {
    if (nargin < 4) return rc;
    if ((rc = KRN_ConvertStringToBytes(ctx, nargin - 4, false, &text, &len)) != 0) return rc;
    threeD = true;
  }
  Font font;
  const bool withFont = KRN_IsStruct(ctx, 0) != 0;
  int32_t above = 0; // values pushed above the arguments: the font name
  if (withFont) {
    if ((rc = readFont(ctx, &font)) != 0) return rc;
    above = 1;
    --nargin;
  }
  auto depth = [&](int32_t argument) { return given - argument + above; }; // argument from 1
  if (nargin == 2) return KRNErrTooManyArgin;
  const int32_t justAt = threeD ? 5 : 4;
  if (nargin > justAt) return KRNErrTooManyArgin;
  int32_t just = 0;
  if (nargin == justAt && (rc = justification(ctx, depth(justAt), &just)) != 0) return rc;
  double point[3] = {0, 0, 0};
  if (nargin > 1)
    for (int32_t k = threeD ? 2 : 1; k >= 0; --k)
      if ((rc = KRN_GetReal(ctx, depth(k + 1), &point[k])) != 0) return rc;

  const int32_t textSlots = ZRPlotTextSlots(len);
  const int32_t nameSlots = ZRPlotTextSlots(font.nameLen + 1);
  int64_t need = (nargin == 1 ? 7 : 11) + int64_t{textSlots};
  if (withFont) need += 8 + int64_t{nameSlots} + 6;
  if ((rc = checkRoom(need, capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  const ZRDrawAttr plain{0, 0, 0, 0};
  if (withFont) {
    double *data = appendRecord(mem, fill, ZRRecFontSet, -1, -1, font.colour, 2 + nameSlots);
    data[0] = font.size;
    data[1] = font.flags;
    packBytes(data + 2, font.name, font.nameLen, true);
  }
  if (nargin == 1) {
    double *data = appendRecord(mem, fill, ZRRecRowText, -1, -1, plain, 1 + textSlots);
    data[0] = len;
    packBytes(data + 1, text, len, false);
  } else {
    double *data = appendRecord(mem, fill, threeD ? ZRRecText3 : ZRRecText, -1, -1, plain, 5 + textSlots);
    data[0] = point[0];
    data[1] = point[1];
    data[2] = point[2];
    data[3] = just;
    data[4] = len;
    packBytes(data + 5, text, len, false);
    if (threeD) ZRSet3dMode(scale, 1);
    ZRExpandLimits(scale, &point[0], &point[1], threeD ? &point[2] : nullptr, 1);
  }
  if (withFont) appendRecord(mem, fill, ZRRecFontReset, -1, -1, plain, 0);
  KRN_RemoveObjects(ctx, 0, given + above);
  return 0;
}

int32_t ZRXF_SetTabs(KRNContext *ctx, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, 1, nullptr);
  if (rc != 0) return rc;
  uint8_t *text = nullptr;
  const double *widths = nullptr;
  int32_t count = 0;
  int64_t k = 0, len = 0;
  if (KRN_IsCharArray(ctx, 0)) {
    int32_t n = 0;
    if ((rc = KRN_ConvertStringToBytes(ctx, 0, false, &text, &n)) != 0) return rc;
    len = n;
    for (int32_t i = 0; i < n; ++i) k += text[i] == '\t';
    if (n > 0 && text[n - 1] != '\t') ++k;
  } else {
    double *re = nullptr;
    if ((rc = KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &count, &re, nullptr)) != 0) return rc;
    widths = re;
    k = count;
    len = count;
    for (int32_t i = 0; i < count; ++i) len += wholeNumber(std::fmax(0.0, widths[i]));
  }
  const int64_t slots = 8 + k + (len + 7) / 8;
  if (len > INT32_MAX - 8 || slots > INT32_MAX) return ZRErrPlotOverflow;
  if ((rc = checkRoom(slots, capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  const ZRDrawAttr plain{0, 0, 0, 0};
  double *data = appendRecord(mem, fill, ZRRecTabStops, -1, -1, plain, static_cast<int32_t>(slots - 6));
  data[0] = static_cast<double>(k);
  for (int64_t i = 0; i < k; ++i) data[1 + i] = 0; // measured by the renderer
  data[1 + k] = static_cast<double>(len);
  double *bytes = data + 2 + k;
  if (text != nullptr) {
    packBytes(bytes, text, static_cast<int32_t>(len), false);
  } else {
    // Each width w becomes w letters "x" and a tab.
    std::memset(bytes, 0, 8 * static_cast<size_t>(ZRPlotTextSlots(static_cast<int32_t>(len))));
    char *p = reinterpret_cast<char *>(bytes);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t w = wholeNumber(std::fmax(0.0, widths[i]));
      std::memset(p, 'x', static_cast<size_t>(w));
      p[w] = '\t';
      p += w + 1;
    }
  }
  KRN_RemoveObjects(ctx, 0, 1);
  return 0;
}
