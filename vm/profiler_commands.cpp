// The profile command (start, pause, resume, reset, stop and report of the line profiler), the
// report writer with its own small format language, experimentalcommand (registers extension
// tables that are not registered at start) and hasfeature (asks the host's feature list).
//
// Owns no engine memory: the profiler's data is the context's (one time block of f64 per line);
// the report reads the profiled function's source into the free descriptor stack and writes
// through a 128-byte buffer of its own. The format is 16-bit text; directives are "%", an
// optional width, an optional "." and precision, and a letter (l, t, p, s, or "%%").
#include <cstring>

#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/heap.h"
#include "runtime/kru.h"
#include "runtime/notifications.h"
#include "runtime/streams.h"
#include "runtime/value_stack.h"
#include "compiler/compiler.h"
#include "vm/engine_functions.h"
#include "vm/vm.h"

namespace {

constexpr uint16_t kDefaultFormat[] = {'%', '4', 'l', '%', '9', '.', '3', 't', '%', '6',
                                       '.', '1', 'p', '%', '%', ' ', '%', 's', '\n'};
constexpr int32_t kDefaultFormatLen = 19;
static_assert(sizeof kDefaultFormat / sizeof kDefaultFormat[0] == kDefaultFormatLen);
constexpr int32_t kOutSize = 128;
constexpr int32_t kOutReserve = 20;
constexpr int32_t kMaxSourceChars = 100000;

// ---- Report --------------------------------------------------------------------------------

// The report's output line: bytes gathered and written to stream 1 when room runs short.
struct ReportOut {
  KRNContext *ctx;
  uint8_t buf[kOutSize];
  int32_t len;
  int32_t rc;
};

void flush(ReportOut *o) {
  if (o->len > 0 && o->rc == KRNOk) o->rc = KRN_Write(o->ctx, 1, o->buf, o->len);
  o->len = 0;
}

void room(ReportOut *o, int32_t need) {
  if (o->len + need > kOutSize - kOutReserve) flush(o);
}

void putByte(ReportOut *o, uint8_t b) {
  room(o, 1);
  o->buf[o->len++] = b;
}

// A format character: through the multibyte encoder from 128 up when one is installed.
void putChar(ReportOut *o, uint16_t c) {
  if (c < 128 || o->ctx->mbEncoder == nullptr) {
    putByte(o, static_cast<uint8_t>(c));
    return;
  }
  room(o, 8);
  int32_t pos = o->len;
  if (o->ctx->mbEncoder(c, o->buf, &pos, kOutSize) == 0 && pos > o->len && pos <= kOutSize)
    o->len = pos;
  else
    o->buf[o->len++] = static_cast<uint8_t>(c);
}

void putBlanks(ReportOut *o, int32_t n) {
  for (int32_t i = 0; i < n; ++i) putByte(o, ' ');
}

void putFixed(ReportOut *o, double x, int32_t width, int32_t precision) {
  if (width > kOutSize - kOutReserve - 40) width = kOutSize - kOutReserve - 40;
  if (precision > 30) precision = 30;
  flush(o);
  KRUAppendReal(o->buf, &o->len, x, precision, 'f', width, 0, 0, 0, 0, 0, 0, kOutSize);
}

// The source text and the position of its next line.
struct Source {
  const char *text;
  int32_t len;
  int32_t pos;
  bool read;
};

bool sourceUsedUp(const Source &s) { return s.read && s.pos >= s.len; }

// Writes at most maxChars characters of the next source line and moves past its end (CR, LF,
// CR LF or LF CR counted once).
void putSourceLine(ReportOut *o, Source *s, int32_t maxChars) {
  if (!s->read) return;
  int32_t p = s->pos, written = 0;
  while (p < s->len && s->text[p] != '\n' && s->text[p] != '\r') {
    if (written++ < maxChars) putByte(o, static_cast<uint8_t>(s->text[p]));
    ++p;
  }
  if (p < s->len) {
    const char first = s->text[p++];
    if (p < s->len && (s->text[p] == '\n' || s->text[p] == '\r') && s->text[p] != first) ++p;
  }
  s->pos = p;
}

struct LineFacts {
  int32_t lineNumber;
  double time;
  double share;
  bool small; // share at or below the threshold
};

// A "%%" that follows at i after only blanks and tabs.
bool percentFollows(const uint16_t *f, int32_t n, int32_t i) {
  while (i < n && (f[i] == ' ' || f[i] == '\t')) ++i;
  return i + 1 < n && f[i] == '%' && f[i + 1] == '%';
}

int32_t readDigits(const uint16_t *f, int32_t n, int32_t *i, int32_t dflt) {
  if (*i >= n || f[*i] < '0' || f[*i] > '9') return dflt;
  int32_t v = 0;
  while (*i < n && f[*i] >= '0' && f[*i] <= '9') {
    if (v < 1000000) v = v * 10 + (f[*i] - '0');
    ++*i;
  }
  return v;
}

// One round of the format for one line.
void runFormat(ReportOut *o, const uint16_t *f, int32_t n, const LineFacts &line, Source *src) {
  bool blankPercent = false; // a small share's "%%" prints a blank
  for (int32_t i = 0; i < n && o->rc == KRNOk; ++i) {
    const uint16_t c = f[i];
    if (c == '\n') {
      flush(o);
      if (o->rc == KRNOk) o->rc = KRN_WriteEol(o->ctx, 1);
      continue;
    }
    if (c != '%') {
      if (c != ' ' && c != '\t') blankPercent = false;
      putChar(o, c);
      continue;
    }
    if (i + 1 >= n) {
      putByte(o, '%');
      break;
    }
    if (f[i + 1] == '%') {
      putByte(o, blankPercent ? ' ' : '%');
      blankPercent = false;
      ++i;
      continue;
    }
    ++i;
    const int32_t width = readDigits(f, n, &i, 0);
    int32_t precision = -1;
    if (i < n && f[i] == '.') {
      ++i;
      precision = readDigits(f, n, &i, 0);
    }
    if (i >= n) break;
    blankPercent = false;
    switch (f[i]) {
    case 'l':
      putFixed(o, line.lineNumber, width, precision < 0 ? 0 : precision);
      break;
    case 't':
      putFixed(o, line.time, width, precision < 0 ? 3 : precision);
      break;
    case 'p':
      if (line.small) {
        putBlanks(o, width);
        blankPercent = percentFollows(f, n, i + 1);
      } else {
        putFixed(o, line.share, width, precision < 0 ? 1 : precision);
      }
      break;
    case 's':
      putSourceLine(o, src, precision < 0 ? kMaxSourceChars : precision);
      break;
    default:
      break; // an unknown directive prints nothing
    }
  }
  flush(o);
}

double lineTime(KRNContext *ctx, int32_t k) {
  double t = 0;
  std::memcpy(&t, KRNHeapBlockData(ctx, ctx->profilerTimeBlock) + k, 8);
  return t;
}

// The profiled function's source, read into the free descriptor stack.
Source readSource(KRNContext *ctx) {
  Source s{nullptr, 0, 0, false};
  if (ctx->profiledFunction < 0) return s;
  char *buf = reinterpret_cast<char *>(ctx->descBase + ctx->descTop);
  const uint64_t free = 4 * uint64_t{ctx->descCapacity - ctx->descTop};
  const int32_t size = free > INT32_MAX ? INT32_MAX : static_cast<int32_t>(free);
  int32_t len = 0, line = 0;
  if (size <= 0 || KRNGetFunctionSourceCode(ctx, ctx->profiledFunction, buf, size, &len, &line) != KRNOk)
    return s;
  // The reader may have called the host: the free stack is found again.
  s.text = reinterpret_cast<const char *>(ctx->descBase + ctx->descTop);
  s.len = len < 0 ? 0 : len > size ? size : len;
  s.read = true;
  return s;
}

// ---- The profile command -------------------------------------------------------------------

bool textIs(const uint8_t *s, int32_t len, const char *word) {
  return static_cast<size_t>(len) == std::strlen(word) && std::memcmp(s, word, static_cast<size_t>(len)) == 0;
}

// Removes the arguments and, when no output slot was asked for, leaves a void value.
int32_t finish(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  KRN_RemoveObjects(ctx, 0, nargin);
  return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
}

int32_t startProfiling(KRNContext *ctx, int32_t nargin, int32_t nargout, int32_t depth) {
  uint8_t name[KRNMaxIdentifierLength * 4 + 1] = {};
  int32_t len = 0;
  int32_t rc = KRN_GetString(ctx, depth, name, sizeof name - 1, &len);
  if (rc == KRNErrObjectTooLarge) len = sizeof name - 1; // reported as unknown below
  else if (rc != KRNOk) return rc;
  if ((rc = finish(ctx, nargin, nargout)) != KRNOk) return rc;
  return KRN_StartProfiler(ctx, reinterpret_cast<const char *>(name), len);
}

// The 16-bit characters of the char array at depth.
int32_t charArray(KRNContext *ctx, int32_t depth, const uint16_t **chars, int32_t *len) {
  const uint32_t *d = krn::descriptorAt(ctx, depth);
  if (!krn::isBinary(d[0]) || d[2] != KRNTagChar) return KRNErrWrongType;
  uint8_t *data = krn::dataAt(ctx, depth);
  const uint32_t *h = krn::typedHeader(data);
  uint64_t n = 1;
  for (uint32_t k = 0; k < h[1]; ++k) n *= h[2 + k];
  *chars = reinterpret_cast<const uint16_t *>(krn::typedElements(data));
  *len = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  return KRNOk;
}

int32_t profileReport(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  const uint16_t *format = nullptr;
  int32_t len = 0;
  if (nargin == 2 && charArray(ctx, 0, &format, &len) != KRNOk) return KRNErrWrongType;
  // The format stays on the data stack while the report runs: the report's own scratch is the
  // free descriptor stack, and nothing it calls moves the block.
  const int32_t rc = KRNProfileReport(ctx, 1, format, len);
  return rc != KRNOk ? rc : finish(ctx, nargin, nargout);
}

} // namespace

int32_t KRNProfileReport(KRNContext *ctx, double threshold, const uint16_t *format, int32_t formatLen) {
  if (ctx->profilerTimeBlock < 0 || !KRNIsHeapBlock(ctx, ctx->profilerTimeBlock)) {
    static const uint8_t none[] = "No profile data is available.";
    const int32_t rc = KRN_Write(ctx, 1, none, sizeof none - 1);
    return rc != KRNOk ? rc : KRN_WriteEol(ctx, 1);
  }
  if (format == nullptr || formatLen <= 0) {
    format = kDefaultFormat;
    formatLen = kDefaultFormatLen;
  }
  Source src = readSource(ctx);
  const int32_t lines = ctx->profilerLineCount;
  double total = 0;
  for (int32_t k = 0; k < lines; ++k) total += lineTime(ctx, k);
  ReportOut out{ctx, {}, 0, KRNOk};
  KRN_IOControlBuffering(ctx, 1, 1);
  for (int32_t k = 0; k < lines && out.rc == KRNOk; ++k) {
    LineFacts facts;
    facts.lineNumber = ctx->profilerFirstLine + k;
    facts.time = lineTime(ctx, k);
    facts.share = total > 0 ? 100 * facts.time / total : 0;
    facts.small = !(facts.share > threshold);
    runFormat(&out, format, formatLen, facts, &src);
    if (sourceUsedUp(src)) break;
  }
  if (out.rc == KRNOk) out.rc = KRN_WriteEol(ctx, 1);
  KRN_IOControlBuffering(ctx, 1, 0);
  return out.rc;
}

int32_t XF_Profile(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (nargin == 0) return nargout >= 1 ? KRN_PushBoolean(ctx, 0) : KRNOk;
  const int32_t first = nargin - 1;
  uint8_t word[16] = {};
  int32_t len = 0;
  const int32_t rc = KRN_GetString(ctx, first, word, sizeof word, &len);
  if (rc == KRNErrObjectTooLarge) return startProfiling(ctx, nargin, nargout, first);
  if (rc != KRNOk) return KRNErrWrongArgTypes;
  const bool switchWord = textIs(word, len, "on") || textIs(word, len, "off") ||
                          textIs(word, len, "reset") || textIs(word, len, "done");
  if (switchWord) {
    if (nargin > 1) return KRNErrTooManyArgin;
    if (textIs(word, len, "off")) ctx->profilerRunning = 0;
    else if (textIs(word, len, "on")) ctx->profilerRunning = 1;
    else if (textIs(word, len, "done")) KRN_StopProfiler(ctx);
    else {
      if (KRNIsHeapBlock(ctx, ctx->profilerTimeBlock))
        std::memset(KRNHeapBlockData(ctx, ctx->profilerTimeBlock), 0,
                    8 * static_cast<size_t>(ctx->profilerLineCount));
      ctx->profilerRunning = 1;
    }
    return finish(ctx, nargin, nargout);
  }
  if (textIs(word, len, "report")) return profileReport(ctx, nargin, nargout);
  if (textIs(word, len, "function")) {
    if (nargin < 2) return KRNErrTooFewArgin;
    return startProfiling(ctx, nargin, nargout, 0);
  }
  return startProfiling(ctx, nargin, nargout, first);
}

// ---- Features and experimental tables ----------------------------------------------------------

int32_t XF_HasFeature(KRNContext *ctx, int32_t nargin, int32_t, void *userData) {
  if (nargin != 1) return KRNErrIllegal;
  uint8_t *name = nullptr;
  int32_t len = 0;
  int32_t rc = KRN_ConvertStringToBytes(ctx, 0, false, &name, &len);
  if (rc != KRNOk) return rc;
  const char *list = static_cast<const char *>(userData);
  bool found = false;
  if (list != nullptr) {
    // Lines are separated by runs of newlines; an empty list holds one empty line.
    const char *p = list;
    while (!found) {
      const char *end = p;
      while (*end != '\0' && *end != '\n') ++end;
      found = end - p == len && std::memcmp(p, name, static_cast<size_t>(len)) == 0;
      if (*end == '\0') break;
      p = end;
      while (*p == '\n') ++p;
      if (*p == '\0') break;
    }
  }
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushBoolean(ctx, found ? 1 : 0);
}

int32_t KRNEnableExperimentalCmd(KRNContext *ctx, const KRNExperimentalCmd *table, const char *name,
                                 int32_t len) {
  if (len < 0) len = static_cast<int32_t>(std::strlen(name));
  for (; table != nullptr && table->table != nullptr; ++table) {
    if (std::strlen(table->name) == static_cast<size_t>(len) &&
        std::memcmp(table->name, name, static_cast<size_t>(len)) == 0)
      return KRN_AddExtensionFunctions(ctx, table->table, 0);
  }
  return KRNErrUnknownOption;
}

int32_t XF_ExperimentalCmd(KRNContext *ctx, int32_t nargin, int32_t, void *userData) {
  const KRNExperimentalCmd *table = static_cast<const KRNExperimentalCmd *>(userData);
  if (nargin == 0) {
    for (; table != nullptr && table->table != nullptr; ++table) {
      int32_t rc = KRN_Write(ctx, 1, reinterpret_cast<const uint8_t *>(table->name),
                             static_cast<int32_t>(std::strlen(table->name)));
      if (rc == KRNOk) rc = KRN_WriteEol(ctx, 1);
      if (rc != KRNOk) return rc;
    }
    return KRNOk;
  }
  for (int32_t k = 0; k < nargin; ++k) { // from the last argument to the first
    uint8_t name[64] = {};
    int32_t len = 0;
    int32_t rc = KRN_PopString(ctx, name, sizeof name, &len);
    if (rc == KRNErrObjectTooLarge) rc = KRNErrUnknownOption; // longer than any table's name
    if (rc == KRNOk) rc = KRNEnableExperimentalCmd(ctx, table, reinterpret_cast<char *>(name), len);
    if (rc != KRNOk && rc != KRNErrInitialization) return rc;
  }
  return KRNOk;
}

namespace {

constexpr uint8_t kAny = 64;
const char kFeatures[] = "fileio";
const KRNExperimentalCmd kNoExperimental[] = {{nullptr, nullptr}};

KRNXFnStruct record(const char *name, KRNXFnFunction fn, const void *userData, uint8_t minIn,
                    uint8_t maxIn, uint8_t minOut, uint8_t maxOut) {
  return KRNXFnRecord(name, fn, minIn, maxIn, minOut, maxOut, const_cast<void *>(userData));
}

} // namespace

void KRNMakeProfilerFunctionTable(KRNXFnStruct *table6, const char *features,
                                  const KRNExperimentalCmd *experimental) {
  table6[0] = record("@profile", nullptr, nullptr, 0, 0, 0, 0);
  table6[1] = record("profile", XF_Profile, nullptr, 0, 2, 0, 1);
  table6[2] = record("@Zerran", nullptr, nullptr, 0, 0, 0, 0);
  table6[3] = record("hasfeature", XF_HasFeature, features, 1, 1, 1, 1);
  table6[4] = record("experimentalcommand", XF_ExperimentalCmd, experimental, 0, kAny, 0, 0);
  table6[5] = KRNXFnStruct{};
}

const KRNXFnStruct *KRNProfilerFunctionTable() {
  static const struct Table {
    KRNXFnStruct records[6];
    Table() { KRNMakeProfilerFunctionTable(records, kFeatures, kNoExperimental); }
  } table;
  return table.records;
}
