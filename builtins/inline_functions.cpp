// The built-in inline: makes an inline function value from a complete function definition, or
// from an expression for which it writes the definition itself (argument names given or chosen,
// captured variables, outputs of one call forwarded). Anonymous functions compile to this call.
//
// The value is binary data of tag 1: u16 L, L code words (code header, then bytecode), u16 T,
// T bytes of the definition's text, zero bytes up to a whole unit, then optionally the captured
// values as one serialised object up to the end of the value. A value made by sandboxed code
// has the sandboxed flag in its code header, so it runs sandboxed wherever it is called later.
// It is compiled in place: the value is first pushed over half of the free data stack (the
// other half is the compiler's scratch), then shrunk to its size. Generated text is written
// into a string reserved over the free data stack. Nothing is kept between calls; the only addresses held are those of values
// below the ones being pushed, which pushes never move.
#include <cstring>

#include "builtins/builtins.h"
#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/lists.h"
#include "runtime/value_stack.h"

namespace {

constexpr uint16_t kInlineTag = KRNTagInlineFunction;
constexpr int32_t kInlineFunction = -2; // error positions name "(inline)"
constexpr int32_t kMaxStoredLength = 0xffff; // L and T are 16-bit fields
constexpr int32_t kMaxNames = 128;           // explicit argument names of one expression

enum class Capture { None, Single, Multiple };

// Bytes written into a reserved string; overflow is remembered and reported once at the end.
struct TextWriter {
  char *out;
  int32_t room;
  int32_t n = 0;
  bool overflow = false;

  void put(const char *s, int32_t len) {
    if (len <= 0) return;
    if (overflow || len > room - n) {
      overflow = true;
      return;
    }
    std::memcpy(out + n, s, static_cast<size_t>(len));
    n += len;
  }
  void put(const char *s) { put(s, static_cast<int32_t>(std::strlen(s))); }
  void put(const uint8_t *s, int32_t len) { put(reinterpret_cast<const char *>(s), len); }
  void putNumber(int64_t v) {
    char digits[24];
    int32_t k = 0;
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (k > 0) put(&digits[--k], 1);
  }
};

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }

bool isDefinition(const uint8_t *text, int32_t len) {
  int32_t p = 0;
  while (p < len && isBlank(text[p])) ++p;
  const char *t = reinterpret_cast<const char *>(text);
  int32_t q = p;
  if (KRNMatchKeyword(t, len, &q, "function")) return true;
  q = p;
  return KRNMatchKeyword(t, len, &q, "define") != 0;
}

// Calls visit(name, length) for each field name of the structure at depth, in order.
template <typename Visit> void forEachFieldName(KRNContext *ctx, int32_t depth, Visit visit) {
  int32_t fields = 0;
  KRN_GetList(ctx, depth, &fields, nullptr);
  for (int32_t k = 1; k <= fields; ++k) { // fields are numbered from 1
    const uint8_t *name = nullptr;
    int32_t len = 0;
    KRN_GetFieldName(ctx, depth, k, &name, &len);
    visit(k, name, len);
  }
}

// Whether a captured variable of the structure at depth is named by the one letter c.
bool isCapturedName(KRNContext *ctx, int32_t depth, char c) {
  bool named = false;
  forEachFieldName(ctx, depth, [&](int32_t, const uint8_t *name, int32_t len) {
    named = named || (len == 1 && name[0] == static_cast<uint8_t>(c));
  });
  return named;
}

// The argument letter of an expression without names: a lowercase letter other than i and j
// standing alone (no lowercase letter next to it), the nearest to 'x', the first on a tie.
// A letter that names a captured variable is never taken (the definition would name it twice):
// captured is the depth of the captured structure, or -1 without one. With no candidate the
// letter is 'x', or while 'x' is captured the nearest free letter below it.
char automaticName(KRNContext *ctx, const uint8_t *expr, int32_t len, int32_t captured) {
  const auto taken = [&](char c) { return captured >= 0 && isCapturedName(ctx, captured, c); };
  char best = 0;
  int32_t bestDistance = 1000;
  for (int32_t k = 0; k < len; ++k) {
    const char c = static_cast<char>(expr[k]);
    if (!isLower(c) || c == 'i' || c == 'j') continue;
    if (k > 0 && isLower(static_cast<char>(expr[k - 1]))) continue;
    if (k + 1 < len && isLower(static_cast<char>(expr[k + 1]))) continue;
    const int32_t distance = c > 'x' ? c - 'x' : 'x' - c;
    if (distance < bestDistance && !taken(c)) {
      best = c;
      bestDistance = distance;
    }
  }
  if (best) return best;
  char fallback = 'x';
  while ((taken(fallback) || fallback == 'i' || fallback == 'j') && fallback > 'a') --fallback;
  return fallback;
}

// P + 1 for the last explicit name of the form "_" followed by digits (P = 0 for "_" alone), or
// -1 when no name has that form. Names are byte strings.
struct Name {
  const uint8_t *chars;
  int32_t len;
};

int64_t hiddenSuffix(const Name *names, int32_t count) {
  int64_t suffix = -1;
  for (int32_t k = 0; k < count; ++k) {
    const Name &nm = names[k];
    if (nm.len < 1 || nm.chars[0] != '_') continue;
    int64_t p = 0;
    bool digits = true;
    for (int32_t c = 1; c < nm.len && digits; ++c) {
      digits = nm.chars[c] >= '0' && nm.chars[c] <= '9';
      if (digits && p < 100000000) p = 10 * p + (nm.chars[c] - '0');
    }
    if (digits) suffix = p + 1;
  }
  return suffix;
}

// What an expression-based definition is made from.
struct Expression {
  const uint8_t *text;
  int32_t len;
  bool varargout;
  Capture capture;
  int32_t captureDepth; // depth of the captured structure while the names are read
  Name names[kMaxNames];
  int32_t nameCount;
};

void writeFieldNames(KRNContext *ctx, int32_t depth, TextWriter &w) {
  forEachFieldName(ctx, depth, [&](int32_t k, const uint8_t *name, int32_t len) {
    if (k > 1) w.put(",");
    w.put(name, len);
  });
}

// The definition of an expression (steps a to e), written into w. depth: the captured
// structure's depth now.
void writeDefinition(KRNContext *ctx, const Expression &e, int32_t depth, TextWriter &w) {
  w.put(e.varargout ? "function varargout=f(" : "function y=f(");
  int64_t suffix = -1;
  if (e.nameCount > 0) {
    if (e.capture == Capture::Single) {
      writeFieldNames(ctx, depth, w);
    } else if (e.capture == Capture::Multiple) {
      suffix = hiddenSuffix(e.names, e.nameCount);
      w.put("_");
      if (suffix >= 0) w.putNumber(suffix);
    }
    if (e.capture != Capture::None) w.put(",");
    for (int32_t k = 0; k < e.nameCount; ++k) {
      if (k > 0) w.put(",");
      w.put(e.names[k].chars, e.names[k].len);
    }
  } else {
    if (e.capture == Capture::Single) writeFieldNames(ctx, depth, w);
    if (e.capture == Capture::Multiple) w.put("_");
    if (e.capture != Capture::None) w.put(",");
    const char letter =
        automaticName(ctx, e.text, e.len, e.capture == Capture::None ? -1 : depth);
    w.put(&letter, 1);
  }
  w.put(");");
  if (e.capture == Capture::Multiple) {
    w.put("(");
    writeFieldNames(ctx, depth, w);
    w.put(")=deal(_");
    if (suffix >= 0) w.putNumber(suffix);
    w.put("{:});");
  }
  if (!e.varargout) {
    w.put("y=");
    w.put(e.text, e.len);
    w.put(";");
    return;
  }
  int32_t open = 0;
  while (open < e.len && e.text[open] != '(') ++open;
  int32_t close = e.len;
  if (open < e.len) {
    close = e.len - 1;
    while (close > open && e.text[close] != ')') --close;
    if (close == open) close = e.len; // no closing parenthesis: the rest of the text
  }
  w.put("varargout=apply(@");
  w.put(e.text, open);
  w.put(",{");
  if (open < e.len) w.put(e.text + open + 1, close - open - 1);
  w.put("},nargout);");
}

// Reads the arguments of an expression form below the top (nargin values, the text deepest):
// pops a logical last argument, classifies a captured structure, narrows the names to bytes.
// args receives the values left (text, names and the structure).
int32_t readExpressionArguments(KRNContext *ctx, int32_t nargin, Expression *e, int32_t *args) {
  int32_t n = nargin;
  e->varargout = false;
  e->capture = Capture::None;
  if (n > 1 && KRN_IsLogicalArray(ctx, 0)) {
    uint8_t mode = 0;
    const int32_t rc = KRN_PopPredicate(ctx, &mode);
    if (rc != KRNOk) return rc;
    e->varargout = mode != 0;
    --n;
  }
  if (n > 1 && !KRN_IsCharArray(ctx, 0)) {
    const uint32_t *d = krn::descriptorAt(ctx, 0);
    int32_t fields = 0;
    if (krn::isListFamily(d[0])) KRN_GetList(ctx, 0, &fields, nullptr);
    if (krn::isListFamily(d[0]) && fields == 0 && (d[2] == KRNListPlain || d[2] == KRNListStruct)) {
      krn::popValue(ctx); // an empty list or structure captures nothing
      --n;
    } else if (!krn::isListFamily(d[0]) || d[2] != KRNListStruct) {
      return KRNErrWrongType; // the field names of anything else cannot be read
    } else {
      e->capture = fields == 1 ? Capture::Single : Capture::Multiple;
    }
  }
  const int32_t firstName = e->capture == Capture::None ? 0 : 1;
  e->nameCount = n - 1 - firstName;
  if (e->nameCount > kMaxNames) return KRNErrTooManyArgin;
  for (int32_t k = 0; k < e->nameCount; ++k) {
    uint8_t *chars = nullptr;
    int32_t len = 0;
    const int32_t depth = firstName + e->nameCount - 1 - k;
    const int32_t rc = KRN_ConvertStringInPlace(ctx, depth, &chars, &len);
    if (rc != KRNOk) return rc;
    e->names[k] = {chars, len};
  }
  *args = n;
  return KRNOk;
}

bool hasReadfnHook(KRNContext *ctx) {
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t)
    for (int32_t i = 0; i < ctx->xfnTables[t].count; ++i)
      if (std::strncmp(ctx->xfnTables[t].table[i].name, "+readfn", 32) == 0) return true;
  return false;
}

// Compiles the definition text into a new inline value pushed on the top; on failure nothing
// is left of it.
int32_t compileInline(KRNContext *ctx, int32_t lib, const uint8_t *text, int32_t len) {
  if (krn::descriptorFull(ctx)) return KRNErrStackOverflow;
  const uint32_t half = (ctx->dataCapacity - ctx->dataTop) / 2;
  if (half < 2) return KRNErrDataOverflow;
  void *data = nullptr;
  int32_t rc = KRN_PushBinaryData(ctx, kInlineTag, 8 * half, &data);
  if (rc != KRNOk) return rc;
  const uint32_t start = krn::dataStartAt(ctx, 0);
  // Errors found by the compiler name the inline function, line 1 of its text, not the caller.
  KRNCallFrame *caller = ctx->currentFrame >= 0 ? KRNFrameAt(ctx, ctx->currentFrame) : nullptr;
  const int32_t callerFunction = caller ? caller->function : -1;
  const int32_t callerLine = caller ? caller->line : -1;
  if (caller) {
    caller->function = kInlineFunction;
    caller->line = 1;
  }
  ctx->errorFunction = kInlineFunction;
  uint32_t words = 0;
  rc = KRNCompile(ctx, static_cast<uint32_t>(lib), reinterpret_cast<const char *>(text), len, 1,
                  reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(data) + 2), 4 * half - 1,
                  &words, nullptr, nullptr, 0, kInlineFunction, 1, 0, nullptr, 0,
                  hasReadfnHook(ctx) ? 1 : 0, 0, 0);
  if (caller) { // the context's error position keeps naming the inline function
    caller = KRNFrameAt(ctx, ctx->currentFrame);
    caller->function = callerFunction;
    caller->line = callerLine;
  }
  if (rc != KRNOk) {
    krn::popValue(ctx);
    // The code is written into the data stack: a full code buffer asks for data-stack room.
    return rc == KRNErrCodeOverflow ? KRNErrDataOverflow : rc;
  }
  if (words > kMaxStoredLength || len > kMaxStoredLength) {
    krn::popValue(ctx);
    return KRNErrObjectTooLarge;
  }
  const uint64_t bytes = 4 + 2 * uint64_t{words} + static_cast<uint64_t>(len);
  const uint32_t units = static_cast<uint32_t>((bytes + 7) / 8);
  if (uint64_t{start} + units > ctx->dataCapacity) {
    krn::popValue(ctx);
    return KRNErrDataOverflow;
  }
  uint8_t *p = reinterpret_cast<uint8_t *>(ctx->dataBase + start);
  const uint16_t l = static_cast<uint16_t>(words), t = static_cast<uint16_t>(len);
  std::memcpy(p, &l, 2);
  if (KRNIsSandboxed(ctx)) { // made by sandboxed code: it runs sandboxed wherever it is called
    uint16_t flags = 0;
    std::memcpy(&flags, p + 2, 2);
    flags = static_cast<uint16_t>((flags & ~KRNCodeTrusted) | KRNCodeSandboxed);
    std::memcpy(p + 2, &flags, 2);
  }
  std::memcpy(p + 2 + 2 * size_t{words}, &t, 2);
  std::memcpy(p + 4 + 2 * size_t{words}, text, static_cast<size_t>(len));
  std::memset(p + bytes, 0, 8 * size_t{units} - bytes);
  krn::descriptorAt(ctx, 0)[1] = units;
  ctx->dataTop = start + units;
  return KRNOk;
}

// Appends the value at depth (rolled to the top first) to the inline value below it as one
// serialised object. For an expression the structure becomes its field values: one value for a
// single capture, a plain list of them for several.
int32_t attachCaptured(KRNContext *ctx, int32_t depth, Capture capture) {
  KRN_RollObjectsN(ctx, depth + 1, 1);
  int32_t rc = KRNOk;
  if (capture != Capture::None) {
    int32_t count = 0;
    if ((rc = KRN_ExplodeList(ctx, &count)) != KRNOk) return rc;
    if (capture == Capture::Multiple && (rc = KRN_MakeList(ctx, count, false, nullptr, 0)) != KRNOk)
      return rc;
  }
  uint32_t need = 0;
  KRN_GetStackObjectSize(ctx, 0, &need);
  if (uint64_t{ctx->dataTop} + need > ctx->dataCapacity) return KRNErrDataOverflow;
  // Serialised above the top, then moved down over the value's own data, right after the code.
  uint64_t *above = ctx->dataBase + ctx->dataTop;
  KRN_CopyStackObject(ctx, 0, reinterpret_cast<double *>(above));
  const uint32_t end = ctx->dataTop - krn::sizeAt(ctx, 0);
  std::memmove(ctx->dataBase + end, above, 8 * size_t{need});
  ctx->descTop -= 3;
  krn::descriptorAt(ctx, 0)[1] += need;
  ctx->dataTop = end + need;
  return KRNOk;
}

// Writes the definition of an expression into a new string on the top and compiles it into an
// inline value above it. The captured structure, if any, is just below the new string.
int32_t writeAndCompile(KRNContext *ctx, int32_t library, const Expression &e) {
  int32_t room = -1;
  void *out = nullptr;
  int32_t rc = KRN_BeginPushString(ctx, &room, &out);
  if (rc != KRNOk) return rc;
  TextWriter w{static_cast<char *>(out), room};
  writeDefinition(ctx, e, 1, w);
  if (w.overflow) return KRNErrDataOverflow;
  if ((rc = KRN_EndPushString(ctx, w.n)) != KRNOk) return rc;
  uint8_t *definition = nullptr;
  int32_t length = 0;
  if ((rc = KRN_ConvertStringInPlace(ctx, 0, &definition, &length)) != KRNOk) return rc;
  return compileInline(ctx, library, definition, length);
}

} // namespace

int32_t MS_inline(KRNContext *ctx, int32_t library, int32_t nargin) {
  if (nargin < 1) return KRNErrTooFewArgin;
  if (ctx->descTop < 3u * static_cast<uint32_t>(nargin)) return KRNErrIllegal;
  const uint32_t argumentsStart = ctx->descTop - 3u * static_cast<uint32_t>(nargin);
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "S*");
  if (rc != KRNOk) return rc;
  uint8_t *text = nullptr;
  int32_t len = 0;
  // Encoded as eval encodes its text, so that characters beyond ASCII reach the compiler whole.
  if ((rc = KRN_ConvertStringToBytes(ctx, nargin - 1, false, &text, &len)) != KRNOk) return rc;
  bool blank = true;
  for (int32_t k = 0; k < len && blank; ++k) blank = isBlank(text[k]);
  if (blank) return KRNErrBadArg;

  Capture capture = Capture::None;
  int32_t capturedDepth = -1; // depth of the captured values once the inline value is pushed
  if (isDefinition(text, len)) {
    if (nargin > 2) return KRNErrTooManyArgin;
    if ((rc = compileInline(ctx, library, text, len)) != KRNOk) return rc;
    if (nargin == 2) capturedDepth = 1;
  } else {
    Expression e{};
    e.text = text;
    e.len = len;
    int32_t args = 0;
    if ((rc = readExpressionArguments(ctx, nargin, &e, &args)) != KRNOk) return rc;
    capture = e.capture;
    const uint32_t before = ctx->descTop;
    rc = writeAndCompile(ctx, library, e);
    const bool stackFull = rc == KRNErrStackOverflow || rc == KRNErrDataOverflow;
    if (rc != KRNOk && e.varargout && !stackFull) {
      // Forwarding every output needs the function apply; where it cannot be compiled the
      // expression still makes an inline function of one output. A text that does not compile
      // either way is a syntax error.
      KRN_RemoveObjects(ctx, 0, static_cast<int32_t>((ctx->descTop - before) / 3));
      e.varargout = false;
      rc = writeAndCompile(ctx, library, e);
      if (rc != KRNOk && rc != KRNErrStackOverflow && rc != KRNErrDataOverflow) {
        KRN_SetErrorMessage(ctx, 0, nullptr, 0, 0);
        return KRNErrSyntax;
      }
    }
    if (rc != KRNOk) return rc;
    if (capture != Capture::None) capturedDepth = 2;
  }
  if (capturedDepth > 0 && (rc = attachCaptured(ctx, capturedDepth, capture)) != KRNOk) return rc;
  const int32_t below = static_cast<int32_t>((ctx->descTop - argumentsStart) / 3) - 1;
  KRN_RemoveObjects(ctx, 1, below);
  return KRNOk;
}
