// The widget commands `slider`, `button`, `pushbutton`, `popupmenu` and `textfield`: each reads
// its arguments from the value stack, checks that all its records fit the open plot stream and
// appends one record per slider, row of buttons, menu or field (layouts in widgets.h's readers).
// Layout slots are written 0 here; the renderer fills them.
//
// Labels are converted to bytes first (the conversion moves the values above them), then the
// other arguments are read in place; nothing is pushed or removed until the records are written,
// so the addresses read stay valid. A failing command writes nothing but, for an empty stream,
// possibly the subplot start record.
#include <cstring>

#include "graphics/plot_command_support.h"
#include "graphics/widgets.h"
#include "runtime/lists.h"

using namespace plotcmd;

namespace {

constexpr int32_t kValueRoom = 16; // bytes of a text field's value text with its NUL
constexpr int32_t kDefaultPrecision = 4;

// The pieces of a label, each ended by a separator of the set or by the end of the text; pieces
// asked for beyond the last are empty.
struct Pieces {
  const char *text;
  int32_t len;
  bool tabs; // a tab ends a piece too
  int32_t pos = 0;
  // The next piece and the separator that ended it (0 at the end of the text).
  void next(const char **piece, int32_t *n, char *separator) {
    int32_t end = pos;
    while (end < len && text[end] != '\n' && !(tabs && text[end] == '\t')) ++end;
    *piece = text + (pos < len ? pos : len);
    *n = end > pos ? end - pos : 0;
    *separator = end < len ? text[end] : 0;
    pos = end < len ? end + 1 : len;
  }
  // How many pieces the text holds (a separator at its very end starts none).
  int32_t count() const {
    if (len == 0) return 0;
    int32_t n = 1;
    for (int32_t i = 0; i + 1 < len; ++i) n += text[i] == '\n' || (tabs && text[i] == '\t');
    return n;
  }
};

int32_t labelAt(KRNContext *ctx, int32_t depth, Pieces *p) {
  uint8_t *bytes = nullptr;
  int32_t len = 0;
  const int32_t rc = KRN_ConvertStringToBytes(ctx, depth, false, &bytes, &len);
  if (rc != 0) return rc;
  p->text = reinterpret_cast<const char *>(bytes);
  p->len = len;
  return 0;
}

int32_t realMatrixAt(KRNContext *ctx, int32_t depth, Matrix *m) {
  double *re = nullptr, *im = nullptr;
  const int32_t rc = KRN_GetMatrix(ctx, depth, &m->rows, &m->cols, &re, &im);
  if (rc != 0) return rc;
  if (im != nullptr) return KRNErrWrongType;
  m->re = re;
  m->present = true;
  return 0;
}

double colourOf(const ZRDrawAttr &a) { return colourValue(a); }

// The attribute of record i (its element of the style) and its label piece.
void nextRecord(Pieces *label, const Style &style, int32_t i, ZRDrawAttr *attr, const char **piece, int32_t *len,
                char *separator) {
  decode(style, i, ZRStyleDefault, attr); // checked before anything was written
  label->next(piece, len, separator);
}

// The slots of records taking one label piece each: fixed slots plus the piece's bytes and
// extra bytes; with a style, each record's element of it is checked (its decoding error).
int32_t recordsRoom(Pieces label, const Style *style, int32_t records, int64_t fixed, int64_t extra, int64_t *need) {
  *need = 0;
  for (int32_t i = 0; i < records; ++i) {
    ZRDrawAttr attr;
    const int32_t rc = style ? decode(*style, i, ZRStyleDefault, &attr) : 0;
    if (rc != 0) return rc;
    const char *piece = nullptr;
    int32_t len = 0;
    char separator = 0;
    label.next(&piece, &len, &separator);
    *need += fixed + (len + extra + 7) / 8;
  }
  return 0;
}

// The record of a widget: header with style and colour of attr, n data slots.
double *widgetRecord(double *mem, int32_t *fill, int32_t kind, double id, double ix, const ZRDrawAttr &attr,
                     int64_t n) {
  double *d = appendRecord(mem, fill, kind, id, ix, attr, static_cast<int32_t>(n));
  std::memset(d, 0, sizeof(double) * static_cast<size_t>(n));
  return d;
}

// ---- slider -----------------------------------------------------------------------------------

struct SliderArgs {
  Pieces label{};
  Matrix values, limits;
  Style kinds, style;
  double id = -1;
};

int32_t readSlider(KRNContext *ctx, int32_t nargin, SliderArgs *a) {
  int32_t rc = labelAt(ctx, nargin - 1, &a->label);
  if (rc != 0) return rc;
  a->label.tabs = true;
  if (nargin >= 6 && (rc = KRN_GetReal(ctx, nargin - 6, &a->id)) != 0) return rc;
  if (nargin >= 5 && (rc = styleAt(ctx, nargin - 5, &a->style)) != 0) return rc;
  if (nargin >= 4 && (rc = styleAt(ctx, nargin - 4, &a->kinds)) != 0) return rc;
  if ((rc = realMatrixAt(ctx, nargin - 3, &a->limits)) != 0) return rc;
  return realMatrixAt(ctx, nargin - 2, &a->values);
}

} // namespace

int32_t ZRXF_Slider(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  SliderArgs a;
  int32_t rc = readSlider(ctx, nargin, &a);
  if (rc != 0) return rc;
  const int32_t m = a.values.rows, nv = a.values.cols;
  if (!a.limits.empty()) {
    if (a.limits.cols != 2) return KRNErrBadSize;
    if (a.limits.rows != 1 && a.limits.rows != m) return KRNErrIncompatibleSize;
  }
  // The thumb colours come from the style's elements; every slider's element is checked.
  const int32_t styles = nv > m ? nv : m;
  for (int32_t j = 0; j < styles; ++j) {
    ZRDrawAttr attr;
    if ((rc = decode(a.style, j, ZRStyleDefault, &attr)) != 0) return rc;
  }
  if (a.limits.empty() || m == 0) {
    KRN_RemoveObjects(ctx, 0, nargin);
    return 0;
  }
  int64_t need = 0;
  recordsRoom(a.label, nullptr, m, 15 + 2 * int64_t{nv}, 0, &need);
  if ((rc = checkRoom(need, capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  int32_t counter = 0;
  const ZRDrawAttr plain{0, 0, 0, 0};
  for (int32_t i = 0; i < m; ++i) {
    const char *piece = nullptr;
    int32_t len = 0;
    char separator = 0;
    a.label.next(&piece, &len, &separator);
    const bool tabbed = separator == '\t';
    const int32_t tabPos = tabbed || counter > 0 ? counter : -1;
    counter = tabbed ? counter + 2 : 0;
    const char letter = a.kinds.len > 0 ? a.kinds.text[i % a.kinds.len] : 'x';
    const int32_t kind = letter == 'l' || letter == 'L' ? ZRRecLogSlider : ZRRecSlider;
    double *d = widgetRecord(mem, fill, kind, a.id, i + 1, plain, 9 + 2 * int64_t{nv} + (len + 7) / 8);
    const int32_t row = a.limits.rows > 1 ? i : 0;
    d[0] = a.limits.re[2 * row];
    d[1] = a.limits.re[2 * row + 1];
    d[2] = tabPos;
    d[7] = nv;
    for (int32_t j = 0; j < nv; ++j) {
      ZRDrawAttr thumb;
      decode(a.style, j, ZRStyleDefault, &thumb);
      d[8 + j] = a.values.re[int64_t{i} * nv + j];
      d[8 + nv + j] = colourOf(thumb);
    }
    d[8 + 2 * nv] = len;
    ZRPackPlotText(d + 9 + 2 * nv, piece, len);
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

// ---- button and pushbutton ----------------------------------------------------------------

namespace {

// Rows of buttons of one kind: values (check-box masks or radio numbers), or none for push
// buttons, each row one line of the label.
int32_t writeButtons(KRNContext *ctx, int32_t nargin, int32_t kind, Pieces label, const Matrix &values,
                     const Style &style, double id, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  const int32_t valueRows = values.empty() ? 0 : values.rows;
  const int32_t lines = label.count();
  const int32_t records = kind == ZRRecButton ? (valueRows > lines ? valueRows : lines) : valueRows;
  int64_t need = 0;
  int32_t rc = recordsRoom(label, &style, records, 11, 0, &need);
  if (rc != 0 || (rc = checkRoom(need, capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  for (int32_t i = 0; i < records; ++i) {
    ZRDrawAttr attr;
    const char *piece = nullptr;
    int32_t len = 0;
    char separator = 0;
    nextRecord(&label, style, i, &attr, &piece, &len, &separator);
    double *d = widgetRecord(mem, fill, kind, id, i + 1, attr, 5 + (len + 7) / 8);
    d[0] = kind == ZRRecButton ? 0 : values.re[i];
    d[4] = len;
    ZRPackPlotText(d + 5, piece, len);
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

} // namespace

int32_t ZRXF_Button(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  Pieces label{};
  int32_t rc = labelAt(ctx, nargin - 1, &label);
  if (rc != 0) return rc;
  double id = -1;
  Style style, kindText;
  Matrix values;
  if (nargin >= 5 && (rc = KRN_GetReal(ctx, nargin - 5, &id)) != 0) return rc;
  if (nargin >= 4 && (rc = styleAt(ctx, nargin - 4, &style)) != 0) return rc;
  if (nargin >= 3 && (rc = styleAt(ctx, nargin - 3, &kindText)) != 0) return rc;
  uint8_t changed = 0;
  if ((rc = KRN_NumToFloat(ctx, nargin - 2, false, &changed)) != 0) return rc;
  if ((rc = realMatrixAt(ctx, nargin - 2, &values)) != 0) return rc;
  if (values.rows >= 1 && values.cols != 1) return KRNErrBadSize;
  int32_t kind = ZRRecButton;
  if (kindText.len > 0) {
    switch (kindText.text[0]) {
    case 'b': case 'B': kind = ZRRecButton; break;
    case 'c': case 'C': kind = ZRRecCheckBoxes; break;
    case 'r': case 'R': kind = ZRRecRadioButtons; break;
    default: return KRNErrUnknownOption;
    }
  }
  return writeButtons(ctx, nargin, kind, label, values, style, id, scale, mem, capacity, fill);
}

int32_t ZRXF_PushButton(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                        int32_t *fill) {
  Pieces label{};
  int32_t rc = labelAt(ctx, nargin - 1, &label);
  if (rc != 0) return rc;
  double id = -1;
  Style style;
  if (nargin >= 3 && (rc = KRN_GetReal(ctx, nargin - 3, &id)) != 0) return rc;
  if (nargin >= 2 && (rc = styleAt(ctx, nargin - 2, &style)) != 0) return rc;
  return writeButtons(ctx, nargin, ZRRecButton, label, Matrix{}, style, id, scale, mem, capacity, fill);
}

// ---- popupmenu ------------------------------------------------------------------------------

int32_t ZRXF_PopupMenu(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                       int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "Sli[Si");
  if (rc != 0) return rc;
  Pieces label{};
  if ((rc = labelAt(ctx, nargin - 1, &label)) != 0) return rc;
  int32_t id = -1, selection = 0, m = 0;
  Style style;
  void *first = nullptr;
  if (nargin >= 5 && (rc = KRN_GetInt(ctx, nargin - 5, &id)) != 0) return rc;
  if (nargin >= 4 && (rc = styleAt(ctx, nargin - 4, &style)) != 0) return rc;
  if ((rc = KRN_GetInt(ctx, nargin - 3, &selection)) != 0) return rc;
  if ((rc = KRN_GetList(ctx, nargin - 2, &m, &first)) != 0) return rc;
  // The items' bytes: each item is pushed, converted and measured, then removed again.
  int64_t bytes = 0;
  for (int32_t k = 1; k <= m; ++k) {
    uint8_t *text = nullptr;
    int32_t len = 0;
    if ((rc = KRN_PushElFromList(ctx, nargin - 2, k)) != 0) return rc;
    rc = KRN_IsCharArray(ctx, 0) ? KRN_ConvertStringToBytes(ctx, 0, false, &text, &len) : KRNErrWrongType;
    KRN_RemoveObjects(ctx, 0, 1);
    if (rc != 0) return rc;
    bytes += len + 1;
  }
  if (selection < 1 || selection > m) return KRNErrIndexOutOfRange;
  ZRDrawAttr attr;
  if ((rc = decode(style, m, ZRStyleDefault, &attr)) != 0) return rc;
  // The label's and the style's bytes stay where they are while items are pushed above them.
  const int64_t n = 9 + (label.len + bytes + 7) / 8;
  if (n > 0x7FFFFFF0) return ZRErrPlotOverflow;
  if ((rc = checkRoom(6 + n, capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  double *d = widgetRecord(mem, fill, ZRRecPopupMenu, id, 0, attr, n);
  d[0] = selection;
  d[1] = -1;
  d[2] = m;
  d[3] = label.len;
  d[4] = static_cast<double>(bytes);
  char *out = reinterpret_cast<char *>(d + 9);
  std::memcpy(out, label.text, static_cast<size_t>(label.len));
  int64_t at = label.len;
  for (int32_t k = 1; k <= m; ++k) {
    uint8_t *text = nullptr;
    int32_t len = 0;
    // Pushing cannot fail now: the same pushes succeeded above and nothing else was pushed.
    if ((rc = KRN_PushElFromList(ctx, nargin - 2, k)) != 0) return rc;
    KRN_ConvertStringToBytes(ctx, 0, false, &text, &len);
    std::memcpy(out + at, text, static_cast<size_t>(len));
    out[at + len] = '\0';
    at += len + 1;
    KRN_RemoveObjects(ctx, 0, 1);
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

// ---- textfield ------------------------------------------------------------------------------

namespace {

// One conversion of a field format: "%", width digits (ignored), "." and precision digits, a
// letter g, e, f or k (upper case: upper-case output).
struct Conversion {
  int32_t precision = kDefaultPrecision;
  char letter = 'g';
  bool upper = false;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splits the format into its conversions (at most max, counted in *count); 108 for a format that
// is not a run of conversions.
int32_t parseFormat(const Style &f, Conversion *out, int32_t max, int32_t *count) {
  *count = 0;
  if (f.len == 0) {
    out[0] = Conversion{};
    *count = 1;
    return 0;
  }
  int32_t p = 0;
  while (p < f.len) {
    if (f.text[p] != '%') return KRNErrUnknownOption;
    ++p;
    while (p < f.len && isDigit(f.text[p])) ++p;
    Conversion c;
    if (p < f.len && f.text[p] == '.') {
      ++p;
      int64_t precision = 0;
      while (p < f.len && isDigit(f.text[p])) {
        if (precision < 1000) precision = precision * 10 + (f.text[p] - '0');
        ++p;
      }
      c.precision = static_cast<int32_t>(precision);
    }
    if (p >= f.len) return KRNErrUnknownOption;
    const char letter = f.text[p++];
    const char lower = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter + 32) : letter;
    if (lower != 'g' && lower != 'e' && lower != 'f' && lower != 'k') return KRNErrUnknownOption;
    c.letter = lower;
    c.upper = letter != lower;
    if (*count < max) out[*count] = c;
    *count += 1;
  }
  return 0;
}

} // namespace

int32_t ZRXF_TextField(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                       int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "SSR[Si");
  if (rc != 0) return rc;
  Pieces label{};
  if ((rc = labelAt(ctx, nargin - 1, &label)) != 0) return rc;
  label.tabs = true;
  int32_t id = -1;
  Style style, format;
  if (nargin >= 5 && (rc = KRN_GetInt(ctx, nargin - 5, &id)) != 0) return rc;
  if (nargin >= 4 && (rc = styleAt(ctx, nargin - 4, &style)) != 0) return rc;
  if ((rc = styleAt(ctx, nargin - 2, &format)) != 0) return rc;
  double *values = nullptr, *im = nullptr;
  int32_t count = 0;
  if ((rc = KRN_GetDoubleArray(ctx, nargin - 3, nullptr, nullptr, &count, &values, &im)) != 0) return rc;
  if (im != nullptr) return KRNErrWrongType;
  constexpr int32_t kMaxConversions = 64;
  Conversion conversions[kMaxConversions];
  int32_t conversionCount = 0;
  if ((rc = parseFormat(format, conversions, kMaxConversions, &conversionCount)) != 0) return rc;
  if (conversionCount > kMaxConversions) conversionCount = kMaxConversions;
  int64_t need = 0;
  if ((rc = recordsRoom(label, &style, count, 13, 1 + kValueRoom, &need)) != 0) return rc;
  if ((rc = checkRoom(need, capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  char previous = 0;
  int32_t tabPos = 0;
  for (int32_t i = 0; i < count; ++i) {
    ZRDrawAttr attr;
    const char *piece = nullptr;
    int32_t len = 0;
    char separator = 0;
    nextRecord(&label, style, i, &attr, &piece, &len, &separator);
    tabPos = i > 0 && previous == '\t' ? tabPos + 2 : 0;
    previous = separator;
    const int32_t area = len + 1 + kValueRoom;
    double *d = widgetRecord(mem, fill, ZRRecTextField, id, i + 1, attr, 7 + (int64_t{area} + 7) / 8);
    d[4] = tabPos;
    d[5] = values[i];
    d[6] = area;
    char *text = reinterpret_cast<char *>(d + 7);
    std::memcpy(text, piece, static_cast<size_t>(len));
    const Conversion &c = conversions[i % conversionCount];
    WriteTextFieldValue(text + len + 1, kValueRoom, values[i], c.precision, c.letter, c.upper);
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}
