// Formatted input: the scan engine `LLScanf` and the built-ins sscanf and fscanf.
//
// The scan reads 16-bit text with a 16-bit format. Values are written as doubles into the free
// data space just above the data-stack top, which nothing else touches while the scan runs;
// the text and the format stay where they are (inside values on the stack). When the scan ends
// the values are moved up by the number of scalar outputs that go below them, those scalars are
// pushed, and the values become the top value in place. Nothing here keeps state between calls.
#include "builtins/scanf.h"

#include <climits>
#include <cstring>

#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/kru.h"
#include "runtime/stream_access.h"
#include "runtime/streams.h"
#include "runtime/value_stack.h"

using namespace krn;

namespace {

// ---- Scan state -------------------------------------------------------------------------------

struct Scanner {
  const uint16_t *text;
  int32_t len;
  int32_t pos;
  double *out;        // the free data space above the top
  uint32_t capacity;  // values that fit there
  uint32_t count;     // values stored
  int32_t conversions;
  bool numeric;       // some value came from a numeric conversion
  bool full;          // a value did not fit
};

// Outcome of one format element.
enum Step { kGo, kStop };

bool isBlank(uint16_t c) { return c == ' ' || c == '\t'; }
bool isDecimal(uint16_t c) { return c >= '0' && c <= '9'; }

void skipBlanks(Scanner &s) {
  while (s.pos < s.len && isBlank(s.text[s.pos])) ++s.pos;
}

Step store(Scanner &s, double value, bool suppress, bool numeric) {
  if (suppress) return kGo;
  if (s.count >= s.capacity) {
    s.full = true;
    return kStop;
  }
  s.out[s.count++] = value;
  if (numeric) s.numeric = true;
  return kGo;
}

// The digit value of c in base, or -1.
int32_t digitValue(uint16_t c, int32_t base) {
  int32_t d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d < base ? d : -1;
}

// A conversion's view of the text: at most `budget` characters after the leading blanks.
struct Field {
  Scanner &s;
  int32_t budget;
  int32_t used = 0;
  bool more() const { return used < budget && s.pos < s.len; }
  uint16_t peek() const { return s.text[s.pos]; }
  void take() {
    ++s.pos;
    ++used;
  }
};

// Accumulates the digits of base from the field; returns how many were taken.
int32_t takeDigits(Field &f, int32_t base, double *value) {
  int32_t n = 0;
  while (f.more()) {
    const int32_t d = digitValue(f.peek(), base);
    if (d < 0) break;
    *value = *value * base + d;
    f.take();
    ++n;
  }
  return n;
}

bool takeSign(Field &f) {
  if (f.more() && (f.peek() == '-' || f.peek() == '+')) {
    const bool negative = f.peek() == '-';
    f.take();
    return negative;
  }
  return false;
}

// %d, %i, %o, %x: false when no digit could be read.
bool scanInteger(Field &f, uint16_t letter, double *value) {
  double v = 0;
  bool negative = false;
  if (letter == 'd' || letter == 'i') negative = takeSign(f);
  int32_t digits = 0;
  if (letter == 'i' && f.more() && f.peek() == '0') {
    f.take();
    int32_t base = 8;
    if (f.more() && (f.peek() == 'x' || f.peek() == 'X')) base = 16;
    else if (f.more() && (f.peek() == 'b' || f.peek() == 'B')) base = 2;
    if (base != 8) f.take(); // the prefix without a digit after it gives 0
    takeDigits(f, base, &v);
    digits = 1;
  } else {
    const int32_t base = letter == 'o' ? 8 : letter == 'x' ? 16 : 10;
    digits = takeDigits(f, base, &v);
  }
  *value = negative ? -v : v;
  return digits > 0;
}

// Significant digits of a real number and the power of ten that scales them, gathered into a
// short text that the correctly rounded decoder reads: "D...De<exp>". Digits past the buffer
// only move the exponent.
struct DecimalText {
  static constexpr int32_t kMaxDigits = 120;
  char digits[kMaxDigits];
  int32_t n = 0;
  int64_t scale = 0; // power of ten of the last kept digit

  void add(uint16_t c, bool fraction) {
    if (n == 0 && c == '0') {
      if (fraction) --scale;
      return;
    }
    if (n < kMaxDigits) {
      digits[n++] = static_cast<char>(c);
      if (fraction) --scale;
    } else if (!fraction) {
      ++scale;
    }
  }

  double value(int64_t exponent) const {
    if (n == 0) return 0.0;
    uint8_t buf[kMaxDigits + 24];
    int32_t pos = 0;
    KRUAppendText(buf, &pos, digits, n, static_cast<int32_t>(sizeof buf));
    KRUAppendChar(buf, &pos, 'e', 1, static_cast<int32_t>(sizeof buf));
    int64_t e = scale + exponent;
    if (e > 999999) e = 999999;
    if (e < -999999) e = -999999;
    KRUAppendDecimal64(buf, &pos, e, 0, 0, 0, 0, 0, 0, static_cast<int32_t>(sizeof buf));
    double v = 0;
    int32_t at = 0;
    KRUDecodeReal(buf, pos, &at, &v);
    return v;
  }
};

// %e, %f, %g: false when neither a digit nor a point comes first.
bool scanReal(Field &f, double *value) {
  const bool negative = takeSign(f);
  if (!f.more() || !(isDecimal(f.peek()) || f.peek() == '.')) return false;
  DecimalText t;
  while (f.more() && isDecimal(f.peek())) {
    t.add(f.peek(), false);
    f.take();
  }
  if (f.more() && f.peek() == '.') {
    f.take();
    while (f.more() && isDecimal(f.peek())) {
      t.add(f.peek(), true);
      f.take();
    }
  }
  int64_t exponent = 0;
  if (f.more() && (f.peek() == 'e' || f.peek() == 'E')) {
    f.take();
    const bool negativeExponent = takeSign(f);
    while (f.more() && isDecimal(f.peek())) {
      if (exponent < 100000000) exponent = exponent * 10 + (f.peek() - '0');
      f.take();
    }
    if (negativeExponent) exponent = -exponent;
  }
  const double v = t.value(exponent);
  *value = negative ? -v : v;
  return true;
}

// One conversion with its letter, width (-1: none) and suppression.
Step convert(Scanner &s, uint16_t letter, int32_t width, bool suppress) {
  switch (letter) {
  case '%':
    if (s.pos < s.len && s.text[s.pos] == '%') {
      ++s.pos;
      return kGo;
    }
    return kStop;
  case 'c':
    if (s.pos >= s.len) return kStop;
    ++s.conversions;
    return store(s, s.text[s.pos++], suppress, false);
  case 's': {
    skipBlanks(s);
    Field f{s, width < 0 ? INT32_MAX : width};
    if (!f.more() || isBlank(f.peek())) return kStop;
    ++s.conversions;
    while (f.more() && !isBlank(f.peek())) {
      if (store(s, f.peek(), suppress, false) == kStop) return kStop;
      f.take();
    }
    return kGo;
  }
  default: break;
  }
  // Numeric conversions.
  skipBlanks(s);
  Field f{s, width < 0 ? INT32_MAX : width};
  double value = 0;
  const bool real = letter == 'e' || letter == 'f' || letter == 'g';
  if (width == 0 || !(real ? scanReal(f, &value) : scanInteger(f, letter, &value))) return kStop;
  ++s.conversions;
  return store(s, value, suppress, true);
}

bool isKnownLetter(uint16_t c) {
  switch (c) {
  case '%': case 'c': case 'd': case 'i': case 'o': case 'x': case 'e': case 'f': case 'g':
  case 's':
    return true;
  default:
    return false;
  }
}

// Runs the whole scan over the format.
void runScan(Scanner &s, const uint16_t *format, int32_t formatLen) {
  int32_t lastUnknown = -1;
  for (;;) {
    const int32_t passStart = s.pos;
    for (int32_t f = 0; f < formatLen;) {
      if (s.pos >= s.len) return;
      const uint16_t c = format[f];
      if (isBlank(c)) {
        skipBlanks(s);
        ++f;
        continue;
      }
      if (c != '%' || f == formatLen - 1) {
        if (s.text[s.pos] != c) return;
        ++s.pos;
        ++f;
        continue;
      }
      int32_t g = f + 1;
      bool suppress = false;
      if (format[g] == '*' && formatLen - g >= 2) {
        suppress = true;
        ++g;
      }
      int32_t width = -1;
      while (g < formatLen && isDecimal(format[g])) {
        const int32_t d = format[g++] - '0';
        width = width < 0 ? d : (width > 100000000 ? width : width * 10 + d);
      }
      const uint16_t letter = g < formatLen ? format[g] : 0;
      f = g + 1;
      if (!isKnownLetter(letter)) {
        // An unknown conversion is skipped; meeting one again at the same text position
        // would repeat the pass for ever.
        if (lastUnknown == s.pos) return;
        lastUnknown = s.pos;
        continue;
      }
      if (convert(s, letter, width, suppress) == kStop) return;
    }
    if (s.pos == passStart) return;
  }
}

// Pushes the scalar outputs and the values gathered at the data top.
int32_t pushResults(KRNContext *ctx, const Scanner &s, int32_t nargout) {
  const uint32_t scalars = nargout >= 3 ? 2 : nargout >= 2 ? 1 : 0;
  if (dataExceeds(ctx, uint64_t{s.count} + scalars + 1)) return KRNErrDataOverflow;
  if (descriptorFull(ctx, 3 * (scalars + 1))) return KRNErrStackOverflow;
  double *values = reinterpret_cast<double *>(dataTopAddress(ctx));
  if (scalars > 0 && s.count > 0) std::memmove(values + scalars, values, 8 * size_t{s.count});
  int32_t rc = KRNOk;
  if (nargout >= 3) rc = KRN_PushReal(ctx, s.pos);
  if (rc == KRNOk && nargout >= 2) rc = KRN_PushReal(ctx, s.conversions);
  if (rc != KRNOk) return rc;
  if (s.count == 0) return KRN_PushEmptyArray(ctx);
  const bool chars = !s.numeric;
  double *re = nullptr;
  rc = chars ? KRN_PushMatrix(ctx, 1, static_cast<int32_t>(s.count), &re, nullptr)
             : KRN_PushMatrix(ctx, static_cast<int32_t>(s.count), 1, &re, nullptr);
  if (rc != KRNOk) return rc;
  assert(re == values + scalars); // the values already lie where the new top's data begins
  return chars ? MS_char(ctx, 1) : KRNOk;
}

} // namespace

int32_t LLScanf(KRNContext *ctx, const uint16_t *text, int32_t textLen, int32_t nargout) {
  if (ctx->descTop < 3 || !KRN_IsCharArray(ctx, 0)) return KRNErrBadArg;
  int32_t formatLen = 0;
  KRN_GetArraySize(ctx, 0, nullptr, nullptr, &formatLen);
  const uint16_t *format = reinterpret_cast<const uint16_t *>(typedElements(dataAt(ctx, 0)));
  Scanner s{};
  s.text = text;
  s.len = textLen < 0 ? 0 : textLen;
  s.out = reinterpret_cast<double *>(dataTopAddress(ctx));
  s.capacity = ctx->dataCapacity - ctx->dataTop;
  if (formatLen > 0) runScan(s, format, formatLen);
  if (s.full) return KRNErrDataOverflow;
  return pushResults(ctx, s, nargout);
}

// ---- Built-ins ----------------------------------------------------------------------------------

int32_t MS_sscanf(KRNContext *ctx, int32_t nargout) {
  int32_t rc = KRN_CheckArgTypes(ctx, 2, "SS");
  if (rc != KRNOk) return rc;
  int32_t textLen = 0;
  KRN_GetArraySize(ctx, 1, nullptr, nullptr, &textLen);
  const uint16_t *text = reinterpret_cast<const uint16_t *>(typedElements(dataAt(ctx, 1)));
  const uint32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
  rc = LLScanf(ctx, text, textLen, nargout);
  if (rc != KRNOk) {
    ctx->descTop = descTop;
    ctx->dataTop = dataTop;
    return rc;
  }
  const int32_t results = nargout >= 3 ? 3 : nargout >= 2 ? 2 : 1;
  KRN_RemoveObjects(ctx, results, 2);
  return KRNOk;
}

// fscanf([fd,] format): one line of the stream (its end dropped) is read into a char array
// pushed above the arguments, the format is copied above it, and the line is scanned. When the
// stream has no data yet (502), the partial line stays on the stack under a private marker that
// holds its length, and the retried call continues after it, as fgets does.
int32_t MS_fscanf(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  if (nargin < 1 || nargin > 2) return nargin < 1 ? KRNErrTooFewArgin : KRNErrTooManyArgin;
  uint32_t held = 0;
  const bool resumed = ctx->descTop >= 3 * static_cast<uint32_t>(nargin + 2) &&
                       KRN_GetPrivate(ctx, 0, &held) == 1;
  if (resumed) popValue(ctx);
  const int32_t argBase = resumed ? 1 : 0;
  auto abandon = [&](int32_t code) {
    if (resumed) popValue(ctx);
    return code;
  };

  int32_t fd = KRNFdConsoleInput;
  if (nargin == 2) {
    double x = 0;
    const int32_t rc = KRN_GetReal(ctx, argBase + 1, &x);
    if (rc != KRNOk) return abandon(rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc);
    fd = saturatingTruncToInt32(x);
  }
  if (!KRN_IsCharArray(ctx, argBase)) return abandon(KRNErrBadArg);
  int32_t rc = checkStreamAccess(ctx, fd);
  if (rc != KRNOk) return abandon(rc);

  int32_t room = 0;
  void *data = nullptr;
  if (resumed) {
    room = static_cast<int32_t>(typedHeader(dataAt(ctx, 0))[3]);
    data = typedElements(dataAt(ctx, 0));
  } else {
    room = -2; // half of the free data space: the scan needs the rest
    rc = KRN_BeginPushWString(ctx, &room, &data);
    if (rc != KRNOk) return rc;
  }
  int32_t count = 0;
  rc = FGetS(ctx, fd, 1, static_cast<uint16_t *>(data), static_cast<int32_t>(held), room, &count);
  if (rc == KRNNoDataYet) {
    const int32_t markRc = KRN_PushPrivate(ctx, static_cast<uint32_t>(count));
    if (markRc == KRNOk) return rc;
    rc = markRc;
  }
  if (rc == KRNOk) rc = KRN_EndPushWString(ctx, count);
  if (rc == KRNOk) rc = KRN_PickObjects(ctx, 1, 1); // the format, above the line
  if (rc != KRNOk) {
    popValue(ctx);
    return rc;
  }
  const uint32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
  int32_t lineLen = 0;
  KRN_GetArraySize(ctx, 1, nullptr, nullptr, &lineLen);
  const uint16_t *line = reinterpret_cast<const uint16_t *>(typedElements(dataAt(ctx, 1)));
  rc = LLScanf(ctx, line, lineLen, nargout);
  if (rc != KRNOk) {
    ctx->descTop = descTop;
    ctx->dataTop = dataTop;
    popValue(ctx);
    popValue(ctx);
    return rc;
  }
  const int32_t results = nargout >= 3 ? 3 : nargout >= 2 ? 2 : 1;
  KRN_RemoveObjects(ctx, results, 2 + nargin);
  return KRNOk;
}
