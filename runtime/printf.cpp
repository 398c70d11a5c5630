// The printf engine `LLSprintf` and its value cursor (the built-ins sprintf, fprintf, error and
// warning format with it).
//
// Memory: the text is built in place in the free data space, at the address where the elements
// of the result will lie; on success a char array of the written length is pushed over the same
// place, without copying (the push only writes its header below the text). Numbers
// are formatted as bytes at the current output position and widened in place (last byte first).
// Invariants: nothing is written at or beyond `room` characters, where room leaves exactly the
// space the final char array needs; the arguments below the data top never move while the
// text is built, so the cursor's data addresses stay valid.
#include "runtime/printf.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "runtime/error_codes.h"
#include "runtime/kru.h"
#include "runtime/streams.h"
#include "runtime/value_stack.h"
#include "runtime/whole_numbers.h"

using namespace krn;

// ---- Value cursor -------------------------------------------------------------------------------

namespace {

// Element count of an accepted argument (a plain double matrix or a typed array), or -1.
int32_t acceptedCount(KRNContext *ctx, int32_t depth, const void **data, uint32_t *code) {
  const uint32_t *d = descriptorAt(ctx, depth);
  if (isPlainDouble(d[0])) {
    const uint32_t planes = (d[0] & KRNFlagComplex) ? 2 : 1;
    if (data) *data = dataAt(ctx, depth);
    if (code) *code = KRNElDouble;
    return d[2] == 0 ? 0 : static_cast<int32_t>(d[1] / planes);
  }
  if (!isBinary(d[0]) || !isTypedTag(d[2])) return -1;
  uint8_t *p = dataAt(ctx, depth);
  int32_t numel = 0;
  KRN_GetArraySize(ctx, depth, nullptr, nullptr, &numel);
  if (data) *data = typedElements(p);
  if (code) *code = typedHeader(p)[0];
  return numel;
}

bool isSingleCode(uint32_t code) { return code == KRNElSingle || code == KRNElSingleComplex; }
bool isDoubleCode(uint32_t code) { return code == KRNElDouble || code == KRNElDoubleComplex; }
bool is64BitCode(uint32_t code) { return code == KRNElInt64 || code == KRNElUInt64; }

} // namespace

int32_t LLSGetNextArg(KRNContext *ctx, const void **data, uint32_t *elementCode, int32_t *count,
                      int32_t *nextDepth, int32_t *elementIndex) {
  if (*nextDepth < 0) return KRNErrIndexOutOfRange;
  const int32_t n = acceptedCount(ctx, *nextDepth, data, elementCode);
  if (n < 0) return KRNErrWrongType;
  *count = n;
  *elementIndex = 0;
  --*nextDepth;
  return KRNOk;
}

int32_t LLSGetNextNumber(KRNContext *ctx, int32_t asInt, const void **data, uint32_t *elementCode,
                         int32_t *count, int32_t *nextDepth, int32_t *elementIndex, void *out,
                         int64_t *out64) {
  while (*elementIndex >= *count) {
    const int32_t rc = LLSGetNextArg(ctx, data, elementCode, count, nextDepth, elementIndex);
    if (rc != KRNOk) return rc;
  }
  const size_t i = static_cast<size_t>((*elementIndex)++);
  const uint32_t code = *elementCode;
  if (isDoubleCode(code) || isSingleCode(code)) {
    const double x = isDoubleCode(code) ? static_cast<const double *>(*data)[i]
                                        : static_cast<const float *>(*data)[i];
    if (asInt) *static_cast<int32_t *>(out) = saturatingTruncToInt32(x);
    else *static_cast<double *>(out) = x;
    return KRNOk;
  }
  const int64_t v = integerElement(static_cast<const uint8_t *>(*data), code, i);
  if (asInt) {
    *static_cast<int32_t *>(out) = static_cast<int32_t>(static_cast<uint32_t>(v));
    return KRNOk;
  }
  *static_cast<double *>(out) =
      code == KRNElUInt64 ? static_cast<double>(static_cast<uint64_t>(v)) : static_cast<double>(v);
  if (out64 && is64BitCode(code)) *out64 = v;
  return KRNOk;
}

// ---- Formatter ------------------------------------------------------------------------------------

namespace {

// Result of one directive: go on, or the output is finished (successfully).
enum class Step { Next, Finished };

struct Directive {
  bool left = false, plus = false, space = false, alternate = false, zeroStart = false;
  int32_t width = 0;
  bool precisionGiven = false;
  int32_t precision = 4; // -1: unlimited
};

class Formatter {
public:
  Formatter(KRNContext *ctx, const uint16_t *format, int32_t formatLen, int32_t firstValueDepth,
            uint16_t *out, int32_t room, int32_t eolMode)
      : ctx_(ctx), fmt_(format), flen_(formatLen), out_(out), room_(room), eolMode_(eolMode) {
    nextDepth_ = firstValueDepth;
  }

  // Runs the format, reusing it while values remain. 0, 3 (no room) or a '*' value's error.
  int32_t run() {
    for (;;) {
      tookValue_ = false;
      for (int32_t i = 0; i < flen_;) {
        int32_t rc = KRNOk;
        const Step s = element(&i, &rc);
        if (rc != KRNOk) return rc;
        if (full_ || pos_ >= room_) return KRNErrDataOverflow;
        if (s == Step::Finished) return KRNOk;
      }
      if (!tookValue_ || !valuesRemain()) return KRNOk;
    }
  }

  int32_t length() const { return pos_; }

private:
  // ---- Output --------------------------------------------------------------------------------
  void put(uint16_t c) {
    if (pos_ < room_) out_[pos_++] = c;
    else full_ = true;
  }
  // A character of the text; with byte output a line feed becomes the stream's line end.
  void putText(uint16_t c) {
    if (c != '\n' || eolMode_ < 0) return put(c);
    if (eolMode_ == 2) put('\r');
    put(eolMode_ == 0 ? '\r' : '\n');
  }
  void blanks(int64_t n) {
    for (; n > 0 && !full_; --n) put(' ');
  }
  // Runs a byte appender at the output position and widens its bytes in place. A text that ends
  // near the room may have been cut by the appender: that counts as no room.
  template <typename Append> void appendBytes(Append append) {
    const int32_t size = room_ - pos_;
    uint8_t *bytes = reinterpret_cast<uint8_t *>(out_ + pos_);
    int32_t n = 0;
    append(bytes, &n, size);
    if (n < 0) n = 0;
    for (int32_t i = n; i-- > 0;) {
      const uint8_t b = bytes[i];
      out_[pos_ + i] = b;
    }
    pos_ += n;
    if (static_cast<int64_t>(n) + kSlack > size) full_ = true;
  }

  // ---- Values --------------------------------------------------------------------------------
  int32_t nextInt(int32_t *v) {
    return LLSGetNextNumber(ctx_, 1, &data_, &code_, &count_, &nextDepth_, &index_, v, nullptr);
  }
  int32_t nextReal(double *x, int64_t *raw) {
    return LLSGetNextNumber(ctx_, 0, &data_, &code_, &count_, &nextDepth_, &index_, x, raw);
  }
  // True when an element of the current argument or a later non-empty argument is left (an
  // argument of another kind would end the output, so it counts as none).
  bool valuesRemain() {
    if (index_ < count_) return true;
    for (int32_t depth = nextDepth_; depth >= 0; --depth) {
      const int32_t n = acceptedCount(ctx_, depth, nullptr, nullptr);
      if (n < 0) return false;
      if (n > 0) return true;
    }
    return false;
  }

  // ---- Format elements -------------------------------------------------------------------------
  static bool isLetter(uint16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  static bool isDigit(uint16_t c) { return c >= '0' && c <= '9'; }

  // One character or one directive (a conversion with its flags) starting at *i.
  Step element(int32_t *i, int32_t *rc) {
    const uint16_t c = fmt_[*i];
    if (c != '%' || *i + 1 == flen_) {
      putText(c);
      ++*i;
      return Step::Next;
    }
    return directive(i, rc);
  }

  // Decimal digits at *j, saturating far above any room.
  int32_t digits(int32_t *j) {
    int64_t v = 0;
    while (*j < flen_ && isDigit(fmt_[*j])) {
      if (v < 100000000) v = v * 10 + (fmt_[*j] - '0');
      ++*j;
    }
    return static_cast<int32_t>(v);
  }

  // A '*' value: Finished when no value is left; other errors go to *rc.
  Step starValue(int32_t *v, int32_t *rc) {
    const int32_t r = nextInt(v);
    if (r == KRNErrIndexOutOfRange) return Step::Finished;
    if (r != KRNOk) {
      *rc = r;
      return Step::Finished;
    }
    tookValue_ = true;
    return Step::Next;
  }

  Step directive(int32_t *i, int32_t *rc) {
    Directive s;
    int32_t j = *i + 1;
    for (int32_t k = j; k < flen_; ++k)
      if (isLetter(fmt_[k])) {
        if (fmt_[k] == 's') s.precision = -1;
        break;
      }
    for (; j < flen_; ++j) {
      const uint16_t f = fmt_[j];
      if (f == '-') s.left = true;
      else if (f == '+') s.plus = true;
      else if (f == ' ') s.space = true;
      else if (f == '#') s.alternate = true;
      else break;
    }
    if (j < flen_ && fmt_[j] == '*') {
      ++j;
      int32_t w = 0;
      if (starValue(&w, rc) == Step::Finished) return Step::Finished;
      if (w < 0) {
        s.left = true;
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      s.width = w;
    } else if (j < flen_) {
      s.zeroStart = fmt_[j] == '0';
      s.width = digits(&j);
    }
    if (j < flen_ && fmt_[j] == '.') {
      ++j;
      int32_t p = 0;
      if (j < flen_ && fmt_[j] == '*') {
        ++j;
        if (starValue(&p, rc) == Step::Finished) return Step::Finished;
      } else {
        p = digits(&j);
      }
      if (p >= 0) {
        s.precision = p;
        s.precisionGiven = true;
      }
    }
    if (j >= flen_) { // cut off before its letter: only its last character
      putText(fmt_[flen_ - 1]);
      *i = flen_;
      return Step::Next;
    }
    const uint16_t letter = fmt_[j];
    *i = j + 1;
    return conversion(letter, s, i);
  }

  Step conversion(uint16_t letter, const Directive &s, int32_t *i) {
    switch (letter) {
    case '%': put('%'); return Step::Next;
    case 'c': return character(s);
    case 'd': case 'i': return decimal(s);
    case 'o': case 'x': case 'X': return radix(letter, s);
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
    case 'n': case 'N': case 'k': case 'K':
      return real(letter, s);
    case 's': return string(s);
    default:
      // Not a conversion: '%' is written and the letter is read again as text.
      put('%');
      *i -= 1;
      return Step::Next;
    }
  }

  Step character(const Directive &s) {
    int32_t v = 0;
    if (nextInt(&v) != KRNOk) return Step::Finished;
    tookValue_ = true;
    if (!s.left) blanks(static_cast<int64_t>(s.width) - 1);
    putText(static_cast<uint16_t>(v));
    if (s.left) blanks(static_cast<int64_t>(s.width) - 1);
    return Step::Next;
  }

  // The real conversion of values an integer conversion cannot show.
  void realFallback(double x, const Directive &s, bool upper) {
    const int32_t precision = s.precisionGiven ? s.precision : 4;
    appendBytes([&](uint8_t *b, int32_t *n, int32_t size) {
      KRUAppendReal(b, n, x, precision, 'g', s.width, s.left, upper, s.plus, s.space,
                    s.precisionGiven, s.alternate, size);
    });
  }

  int32_t minDigits(const Directive &s) const { return s.precisionGiven ? s.precision : 1; }

  Step decimal(const Directive &s) {
    double x = 0;
    int64_t raw = 0;
    if (nextReal(&x, &raw) != KRNOk) return Step::Finished;
    tookValue_ = true;
    if (isIntegerCode(code_)) {
      // Integer elements are shown exactly, uint64 as unsigned.
      const int64_t v = is64BitCode(code_) ? raw : static_cast<int64_t>(x);
      appendBytes([&](uint8_t *b, int32_t *n, int32_t size) {
        KRUAppendDecimal64(b, n, v, code_ == KRNElUInt64, s.width, s.left, s.plus, s.space,
                           minDigits(s), size);
      });
      return Step::Next;
    }
    if (!std::isfinite(x)) {
      realFallback(x, s, false);
      return Step::Next;
    }
    // Rounded half up and written exactly, however large: a whole double has every digit.
    const double whole = KRNRoundHalfUp(x);
    appendBytes([&](uint8_t *b, int32_t *n, int32_t size) {
      KRUAppendWholeReal(b, n, whole, s.width, s.left, s.plus, s.space, minDigits(s), size);
    });
    return Step::Next;
  }

  Step radix(uint16_t letter, const Directive &s) {
    double x = 0;
    int64_t raw = 0;
    if (nextReal(&x, &raw) != KRNOk) return Step::Finished;
    tookValue_ = true;
    const bool upper = letter == 'X';
    const bool octal = letter == 'o';
    if (!std::isfinite(x) || x < 0) {
      realFallback(x, s, upper);
      return Step::Next;
    }
    uint64_t v = 0;
    bool wide = false;
    if (is64BitCode(code_)) {
      v = static_cast<uint64_t>(raw);
      wide = true;
    } else {
      v = static_cast<uint64_t>(std::fmod(std::trunc(x), 4294967296.0));
    }
    appendBytes([&](uint8_t *b, int32_t *n, int32_t size) {
      if (octal && wide) KRUAppendOctal64(b, n, v, s.width, s.left, s.alternate, minDigits(s), size);
      else if (octal) KRUAppendOctal(b, n, static_cast<uint32_t>(v), s.width, s.left, s.alternate,
                                     minDigits(s), size);
      else if (wide) KRUAppendHexa64(b, n, v, s.width, s.left, upper, s.alternate, minDigits(s), size);
      else KRUAppendHexa(b, n, static_cast<uint32_t>(v), s.width, s.left, upper, s.alternate,
                         minDigits(s), size);
    });
    return Step::Next;
  }

  Step real(uint16_t letter, const Directive &s) {
    double x = 0;
    if (nextReal(&x, nullptr) != KRNOk) return Step::Finished;
    tookValue_ = true;
    const bool upper = letter >= 'A' && letter <= 'Z';
    const int lower = upper ? letter - 'A' + 'a' : letter;
    const bool zeroPad = s.zeroStart;
    const int32_t precision = s.precision < 0 ? 4 : s.precision;
    appendBytes([&](uint8_t *b, int32_t *n, int32_t size) {
      KRUAppendReal(b, n, x, precision, lower, s.width, s.left, upper, s.plus, s.space, zeroPad,
                    s.alternate, size);
    });
    return Step::Next;
  }

  // The rest of the current argument (the next one when it is used up) as characters.
  Step string(const Directive &s) {
    while (index_ >= count_)
      if (LLSGetNextArg(ctx_, &data_, &code_, &count_, &nextDepth_, &index_) != KRNOk)
        return Step::Finished;
    tookValue_ = true;
    const int64_t available = count_ - index_;
    const int64_t shown = s.precision < 0 ? available : std::min<int64_t>(available, s.precision);
    if (!s.left) blanks(s.width - shown);
    for (int64_t k = 0; k < shown && !full_; ++k) {
      int32_t v = 0;
      nextInt(&v);
      putText(static_cast<uint16_t>(v));
    }
    if (s.left) blanks(s.width - shown);
    index_ = count_;
    return Step::Next;
  }

  static constexpr int32_t kSlack = 8;

  KRNContext *ctx_;
  const uint16_t *fmt_;
  int32_t flen_;
  uint16_t *out_;
  int32_t room_;
  int32_t eolMode_; // -1 line feeds stay; 0 CR, 1 LF, 2 CR LF
  int32_t pos_ = 0;
  bool full_ = false;
  bool tookValue_ = false;
  // Value cursor.
  const void *data_ = nullptr;
  uint32_t code_ = KRNElDouble;
  int32_t count_ = 0;
  int32_t nextDepth_ = -1;
  int32_t index_ = 0;
};

// The line end of the output stream: the first "+write" record that accepts an empty write to
// stream 1 decides by its first flag byte; LF when none accepts.
int32_t outputLineEnd(KRNContext *ctx) {
  for (const KRNXFnStruct *rec = KRN_GetExtensionFunction(ctx, "+write", nullptr, 0, nullptr);
       rec != nullptr; rec = KRN_GetExtensionFunction(ctx, "+write", rec, 0, nullptr)) {
    if (rec->fn == nullptr) continue;
    static const uint8_t kNothing[1] = {0};
    void *userData = rec->userData ? rec->userData : ctx->defaultClientData;
    if (KRNHookAs<KRNWriteHookFn>(rec->fn)(ctx, KRNFdStdout, kNothing, 0, userData) != KRNOk)
      continue;
    return rec->minNargin == 1 ? 1 : rec->minNargin == 2 ? 2 : 0;
  }
  return 1;
}

} // namespace

int32_t LLSprintf(KRNContext *ctx, int32_t nargs, int32_t toBytes, const uint8_t **text,
                  int32_t *len) {
  if (nargs <= 0) return KRNErrTooFewArgin;
  if (!KRN_IsCharArray(ctx, nargs - 1)) return KRNErrBadArg;
  const int32_t eolMode = toBytes ? outputLineEnd(ctx) : -1;

  // The text is written where the elements of the final char array will lie: above the data
  // top, after the array's two header units. Room: what that array can hold while its push
  // leaves the top below the capacity.
  if (descriptorFull(ctx)) return KRNErrStackOverflow;
  uint16_t *out = reinterpret_cast<uint16_t *>(dataTopAddress(ctx) + 16);
  const int64_t room64 = 4 * (static_cast<int64_t>(ctx->dataCapacity) - ctx->dataTop - 3);
  if (room64 <= 0) return KRNErrDataOverflow;
  const int32_t room = room64 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(room64);

  int32_t formatLen = 0;
  KRN_GetArraySize(ctx, nargs - 1, nullptr, nullptr, &formatLen);
  const uint16_t *format =
      reinterpret_cast<const uint16_t *>(typedElements(dataAt(ctx, nargs - 1)));
  Formatter f(ctx, format, formatLen, nargs - 2, out, room, eolMode);
  int32_t rc = f.run();
  if (rc != KRNOk) return rc;

  uint16_t *result = nullptr;
  rc = KRN_PushCharString(ctx, f.length(), &result);
  if (rc != KRNOk) return rc;
  assert(f.length() == 0 || result == out);
  if (text == nullptr) return KRNOk;

  uint8_t *bytes = nullptr;
  int32_t nbytes = 0;
  rc = KRN_ConvertStringToBytes(ctx, 0, false, &bytes, &nbytes);
  popValue(ctx); // the bytes stay in scratch storage until the next push
  if (rc != KRNOk) return rc;
  *text = bytes;
  if (len) *len = nbytes;
  return KRNOk;
}
