// help and lookfor (`XF_HelpFn`, `XF_LookFor`), extension functions of the "@Zerran" group.
//
// Documentation is the comment right after a function's header in its library source, or an
// entry of a help file (one per module, suffix list 'h'): a header line starting in column 0
// names the function (optionally Class::name) and the comment that follows is its help. Help
// written as markup (first text line starting with "=") goes to stream 4, plain help to stream
// 1. Both commands work in the free scratch space above the value stack: files are read into it
// one at a time, so nothing is allocated; lookfor keeps the link lines it already wrote in the
// last quarter of that space. The scratch address is fetched again after every call that may
// move the block.
#include <cstring>

#include "builtins/extension_functions.h"
#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"

namespace {

constexpr int32_t kStdout = 1;
constexpr int32_t kMarkup = 4;
constexpr int32_t kNameMax = 32;
constexpr int32_t kNotFound = KRNErrLibraryNotFound; // 215: a missing help file

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isEol(char c) { return c == '\n' || c == '\r'; }

int32_t lineEnd(const char *t, int32_t len, int32_t p) {
  while (p < len && !isEol(t[p])) ++p;
  return p;
}
int32_t nextLine(const char *t, int32_t len, int32_t p) {
  p = lineEnd(t, len, p);
  if (p < len && t[p] == '\r') ++p;
  if (p < len && t[p] == '\n') ++p;
  return p;
}
bool startsWith(const char *t, int32_t len, int32_t p, const char *s) {
  const int32_t n = static_cast<int32_t>(std::strlen(s));
  return p + n <= len && std::memcmp(t + p, s, static_cast<size_t>(n)) == 0;
}
int32_t skipBlanks(const char *t, int32_t len, int32_t p) {
  while (p < len && isBlank(t[p])) ++p;
  return p;
}
int32_t skipBlanksAndEols(const char *t, int32_t len, int32_t p) {
  while (p < len && (isBlank(t[p]) || isEol(t[p]))) ++p;
  return p;
}
// A line holding only "*/" (blanks around it allowed).
bool isBlockEnd(const char *t, int32_t len, int32_t p) {
  p = skipBlanks(t, len, p);
  if (!startsWith(t, len, p, "*/")) return false;
  p = skipBlanks(t, len, p + 2);
  return p >= len || isEol(t[p]);
}

int32_t write(KRNContext *ctx, int32_t fd, const char *t, int32_t n) {
  return n > 0 ? KRN_Write(ctx, fd, reinterpret_cast<const uint8_t *>(t), n) : KRNOk;
}
int32_t writeLine(KRNContext *ctx, int32_t fd, const char *t, int32_t n) {
  const int32_t rc = write(ctx, fd, t, n);
  return rc != KRNOk ? rc : KRN_WriteEol(ctx, fd);
}

} // namespace

// ---- Scanning sources and help files ------------------------------------------------------------

// Position after the header line, its "..." continuation lines and the line ends after them.
int32_t SkipFunHeader(const char *text, int32_t len) {
  int32_t p = 0;
  for (;;) {
    const int32_t end = lineEnd(text, len, p);
    int32_t e = end;
    while (e > p && isBlank(text[e - 1])) --e;
    const bool continued = e - p >= 3 && std::memcmp(text + e - 3, "...", 3) == 0;
    p = nextLine(text, len, p);
    if (!continued || p >= len) break;
  }
  while (p < len && isEol(text[p])) ++p;
  return p;
}

// Position of the first "%", "//" or "/*"; len when there is none.
int32_t SkipFunNames(const char *text, int32_t len) {
  for (int32_t p = 0; p < len; ++p) {
    if (text[p] == '%') return p;
    if (text[p] == '/' && p + 1 < len && (text[p + 1] == '/' || text[p + 1] == '*')) return p;
  }
  return len;
}

// The next entry header from *pos: 1 with its name (and class, split at "::"), *pos at the
// header line; 0 at the end. Comment lines and "/*" ... "*/" blocks (markers at a line's start)
// are never headers.
int32_t FindNextFunctionHeaderInHlpFile(const char *text, int32_t len, int32_t *pos, const char **name,
                                        int32_t *nameLen, const char **cls, int32_t *clsLen) {
  bool inBlock = false;
  for (int32_t p = *pos; p < len; p = nextLine(text, len, p)) {
    if (inBlock) {
      if (startsWith(text, len, p, "*/")) inBlock = false;
      continue;
    }
    if (startsWith(text, len, p, "/*")) {
      inBlock = true;
      continue;
    }
    const char c = text[p];
    if (isBlank(c) || isEol(c) || c == '%' || startsWith(text, len, p, "//")) continue;
    int32_t e = p;
    while (e < len && !isBlank(text[e]) && !isEol(text[e])) ++e;
    const char *word = text + p;
    int32_t n = e - p;
    const char *sep = nullptr;
    for (int32_t k = 0; k + 1 < n; ++k)
      if (word[k] == ':' && word[k + 1] == ':') {
        sep = word + k;
        break;
      }
    if (cls) *cls = sep ? word : nullptr;
    if (clsLen) *clsLen = sep ? static_cast<int32_t>(sep - word) : 0;
    if (sep) {
      n -= static_cast<int32_t>(sep + 2 - word);
      word = sep + 2;
    }
    *name = word;
    *nameLen = n;
    *pos = p;
    return 1;
  }
  *pos = len;
  return 0;
}

namespace {

// Whether text at p starts a comment that can be help.
bool startsComment(const char *t, int32_t len, int32_t p) {
  return p < len && (t[p] == '%' || startsWith(t, len, p, "//") || startsWith(t, len, p, "/*"));
}

// Text of a line comment at p (after its marker) and its end; false when p holds no marker.
bool lineCommentText(const char *t, int32_t len, int32_t p, int32_t *from, int32_t *to) {
  if (p < len && t[p] == '%') *from = p + 1;
  else if (startsWith(t, len, p, "//")) *from = p + 2;
  else return false;
  *to = lineEnd(t, len, *from);
  return true;
}

bool isEmptyText(const char *t, int32_t from, int32_t to) {
  for (int32_t k = from; k < to; ++k)
    if (!isBlank(t[k])) return false;
  return true;
}

// Writes the "%" / "//" comment at p (blanks before its first line already skipped).
int32_t writeLineComment(KRNContext *ctx, const char *t, int32_t len, int32_t p) {
  int32_t fd = 0, rc = KRNOk, from = 0, to = 0;
  while (rc == KRNOk && lineCommentText(t, len, p, &from, &to)) {
    if (fd == 0 && !isEmptyText(t, from, to)) {
      fd = t[from] == '=' ? kMarkup : kStdout;
      KRN_IOControlBuffering(ctx, fd, 1);
    }
    if (fd != 0) rc = writeLine(ctx, fd, t + from, to - from);
    p = nextLine(t, len, to);
  }
  if (fd == 0) fd = kStdout;
  if (rc == KRNOk) rc = KRN_WriteEol(ctx, fd);
  KRN_IOControlBuffering(ctx, fd, 0);
  return rc;
}

// Writes the "/*" block at p.
int32_t writeBlockComment(KRNContext *ctx, const char *t, int32_t len, int32_t p) {
  p = skipBlanksAndEols(t, len, p + 2);
  int32_t end = p;
  while (end < len && !(isBlockEnd(t, len, end) && (end == 0 || isEol(t[end - 1])))) end = nextLine(t, len, end);
  // A closing "*/" on the first text line itself ends the block there.
  const int32_t fd = p < end && t[p] == '=' ? kMarkup : kStdout;
  KRN_IOControlBuffering(ctx, fd, 1);
  int32_t rc = KRNOk;
  if (fd == kMarkup) {
    rc = write(ctx, fd, t + p, end - p);
  } else {
    bool lastEmpty = false;
    for (int32_t q = p; rc == KRNOk && q < end; q = nextLine(t, len, q)) {
      const int32_t e = lineEnd(t, len, q);
      const bool empty = isEmptyText(t, q, e);
      if (!(empty && lastEmpty)) rc = writeLine(ctx, fd, t + q, empty ? 0 : e - q);
      lastEmpty = empty;
    }
    if (rc == KRNOk) rc = KRN_WriteEol(ctx, fd);
  }
  KRN_IOControlBuffering(ctx, fd, 0);
  return rc;
}

int32_t writeComment(KRNContext *ctx, const char *t, int32_t len, int32_t p) {
  return startsWith(t, len, p, "/*") ? writeBlockComment(ctx, t, len, p) : writeLineComment(ctx, t, len, p);
}

// The free scratch space above the value stack.
struct Scratch {
  char *base;
  int32_t size;
};
Scratch scratch(KRNContext *ctx) {
  uint32_t n = 0;
  void *p = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &n, &p);
  return {static_cast<char *>(p), n > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(n)};
}

// Reads help file module into buf: 0, kNotFound, or a read error.
int32_t readHelpFile(KRNContext *ctx, const char *module, char *buf, int32_t size, int32_t *len) {
  int32_t line = 0;
  uint8_t remote = 0;
  *len = 0;
  const int32_t rc = KRN_ReadFile(ctx, module, static_cast<int32_t>(std::strlen(module)), KRN_GetSuffixList(ctx, 'h'),
                                  1, nullptr, -1, 1, buf, size, len, &line, &remote);
  return rc == KRNErrSourceNotFound || rc == kNotFound ? kNotFound : rc;
}

enum class Found { NoFile, NoEntry, NoComment, Written };

// Looks for name in help file module; writes its help unless quiet. Entry tells whether the
// file has an entry of that name at all.
int32_t helpFromFile(KRNContext *ctx, const char *module, const char *name, int32_t nameLen, bool quiet,
                     Found *found) {
  const Scratch s = scratch(ctx);
  int32_t len = 0;
  int32_t rc = readHelpFile(ctx, module, s.base, s.size, &len);
  if (rc == kNotFound) {
    *found = Found::NoFile;
    return KRNOk;
  }
  if (rc != KRNOk) return rc;
  const char *t = s.base;
  int32_t pos = 0;
  const char *n = nullptr;
  int32_t nl = 0;
  while (FindNextFunctionHeaderInHlpFile(t, len, &pos, &n, &nl, nullptr, nullptr)) {
    const char *headerName = t + pos;
    int32_t e = pos;
    while (e < len && !isBlank(t[e]) && !isEol(t[e])) ++e;
    const int32_t headerLen = e - pos;
    if (headerLen == nameLen && std::memcmp(headerName, name, static_cast<size_t>(nameLen)) == 0) {
      // The comment on the header line after the names, or on the lines that follow.
      int32_t p = SkipFunNames(t + e, lineEnd(t, len, e) - e) + e;
      if (p >= lineEnd(t, len, e)) p = skipBlanks(t, len, nextLine(t, len, e));
      if (!startsComment(t, len, p)) {
        *found = Found::NoComment;
        return KRNOk;
      }
      *found = Found::Written;
      return quiet ? KRNOk : writeComment(ctx, t, len, p);
    }
    pos = nextLine(t, len, pos);
  }
  *found = Found::NoEntry;
  return KRNOk;
}

// Searches the help files from module on: module, then "KRN" or "other" as the rules say.
int32_t helpFromFiles(KRNContext *ctx, const char *module, const char *name, int32_t nameLen, bool quiet,
                      bool *anyEntry, bool *written) {
  char current[kNameMax + 1];
  std::strncpy(current, module, kNameMax);
  current[kNameMax] = 0;
  for (int32_t step = 0; step < 3; ++step) {
    Found f = Found::NoFile;
    if (const int32_t rc = helpFromFile(ctx, current, name, nameLen, quiet, &f)) return rc;
    if (f == Found::Written || f == Found::NoComment) *anyEntry = true;
    if (f == Found::Written) {
      *written = true;
      return KRNOk;
    }
    if (std::strcmp(current, "other") == 0) break;
    const bool toKrn = f == Found::NoEntry && std::strcmp(current, "KRN") != 0;
    std::strcpy(current, toKrn ? "KRN" : "other");
  }
  return KRNOk;
}

// The module whose help file documents an extension or built-in function of that name.
void moduleOf(KRNContext *ctx, const char *name, char module[kNameMax + 1]) {
  std::strcpy(module, "KRN");
  const KRNXFnStruct *chosen = nullptr;
  for (const KRNXFnStruct *r = KRN_GetExtensionFunction(ctx, name, nullptr, 0, nullptr); r != nullptr;
       r = KRN_GetExtensionFunction(ctx, name, r, 0, nullptr)) {
    if (chosen == nullptr || (chosen->number != 0 && r->number == 0)) chosen = r;
  }
  if (chosen == nullptr) return;
  const char *m = KRN_GetExtFunctionModuleNameByFn(ctx, chosen);
  if (m == nullptr) return;
  std::strncpy(module, m, kNameMax);
  module[kNameMax] = 0;
}

// help(name): 0 with *known (a user function or an entry in a help file searched).
int32_t helpAbout(KRNContext *ctx, const char *name, int32_t nameLen, bool quiet, bool *known) {
  bool anyEntry = false, written = false;
  char module[kNameMax + 1];
  const int32_t index = KRNGetFunctionOrMethodIndex(ctx, name, nameLen, KRN_GetCurrentLibrary(ctx));
  if (index >= 0) {
    *known = true;
    if (quiet) return KRNOk;
    const Scratch s = scratch(ctx);
    int32_t len = 0, line = 0;
    int32_t rc = KRNGetFunctionSourceCode(ctx, index, s.base, s.size, &len, &line);
    if (rc == KRNOk) {
      const int32_t p = skipBlanks(s.base, len, SkipFunHeader(s.base, len));
      if (startsComment(s.base, len, p)) return writeComment(ctx, s.base, len, p);
    } else if (rc != KRNErrSourceNotFound && rc != kNotFound && rc != KRNErrUndefinedFunOrVar &&
               rc != KRNErrDataOverflow) {
      return rc;
    }
    const char *lib = nullptr;
    int32_t libLen = 0;
    if (KRNGetLibraryNameOfFunction(ctx, index, &lib, &libLen) == KRNOk && lib && libLen > 0) {
      if (libLen > kNameMax) libLen = kNameMax;
      std::memcpy(module, lib, static_cast<size_t>(libLen));
      module[libLen] = 0;
    } else {
      std::strcpy(module, "other");
    }
  } else {
    char z[kNameMax + 1];
    const int32_t n = nameLen < kNameMax ? nameLen : kNameMax;
    std::memcpy(z, name, static_cast<size_t>(n));
    z[n] = 0;
    moduleOf(ctx, z, module);
  }
  if (const int32_t rc = helpFromFiles(ctx, module, name, nameLen, quiet, &anyEntry, &written)) return rc;
  *known = *known || anyEntry;
  if (quiet || written) return KRNOk;
  static const char kSorry[] = "Sorry, no help about ";
  int32_t rc = write(ctx, kStdout, kSorry, sizeof kSorry - 1);
  if (rc == KRNOk) rc = writeLine(ctx, kStdout, name, nameLen);
  return rc;
}

int32_t writeUsage(KRNContext *ctx) {
  static const char kLine1[] =
      "Type \"help fn\" to get help on function fn or \"help 'op'\" to get help on operator op.";
  static const char kLine2[] =
      "Type \"lookfor str\" to get a list of functions whose short description contains \"str\".";
  int32_t rc = writeLine(ctx, kStdout, kLine1, sizeof kLine1 - 1);
  if (rc == KRNOk) rc = writeLine(ctx, kStdout, kLine2, sizeof kLine2 - 1);
  return rc;
}

} // namespace

int32_t XF_HelpFn(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (nargin > 1) return KRNErrTooManyArgin;
  if (nargin == 0) {
    if (nargout == 1) return KRN_PushBoolean(ctx, 1);
    const int32_t rc = writeUsage(ctx);
    return rc != KRNOk ? rc : nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
  }
  uint8_t *text = nullptr;
  int32_t len = 0;
  if (const int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &text, &len)) return rc;
  char name[2 * kNameMax + 3];
  if (len > static_cast<int32_t>(sizeof name)) len = static_cast<int32_t>(sizeof name);
  std::memcpy(name, text, static_cast<size_t>(len));
  KRN_RemoveObjects(ctx, 0, 1); // the scratch space starts where the name was
  bool known = false;
  const int32_t rc = helpAbout(ctx, name, len, nargout == 1, &known);
  if (rc != KRNOk) return rc;
  if (nargout == 1) return KRN_PushBoolean(ctx, known ? 1 : 0);
  return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
}

// ---- lookfor ------------------------------------------------------------------------------------

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool containsNoCase(const char *t, int32_t n, const char *s, int32_t m) {
  if (m == 0) return true;
  for (int32_t i = 0; i + m <= n; ++i) {
    int32_t k = 0;
    while (k < m && lowerAscii(t[i + k]) == lowerAscii(s[k])) ++k;
    if (k == m) return true;
  }
  return false;
}

// The link lines written so far live at the end of the scratch space: a run of records
// {i32 length; bytes} from `start`, growing toward its end.
struct LookFor {
  KRNContext *ctx;
  const char *word;
  int32_t wordLen;
  int32_t fileEnd;   // scratch bytes reserved for one file and the line being built
  int32_t seenStart; // offset of the record area in the scratch space
  int32_t seenUsed;  // bytes of records
  int32_t seenSize;
};

bool alreadyWritten(KRNContext *ctx, const LookFor &lf, const char *key, int32_t keyLen) {
  const char *area = scratch(ctx).base + lf.seenStart;
  for (int32_t p = 0; p + 4 <= lf.seenUsed;) {
    int32_t n = 0;
    std::memcpy(&n, area + p, 4);
    if (n == keyLen && std::memcmp(area + p + 4, key, static_cast<size_t>(n)) == 0) return true;
    p += 4 + n;
  }
  return false;
}

void remember(KRNContext *ctx, LookFor &lf, const char *key, int32_t keyLen) {
  if (lf.seenUsed + 4 + keyLen > lf.seenSize) return;
  char *area = scratch(ctx).base + lf.seenStart;
  std::memcpy(area + lf.seenUsed, &keyLen, 4);
  std::memmove(area + lf.seenUsed + 4, key, static_cast<size_t>(keyLen));
  lf.seenUsed += 4 + keyLen;
}

void appendBytes(char *buf, int32_t *n, const char *s, int32_t len) {
  std::memcpy(buf + *n, s, static_cast<size_t>(len));
  *n += len;
}

// Builds "##[[help:C::name|C::name]]## description" at line (room bytes) and writes it once.
int32_t writeLink(LookFor &lf, char *line, int32_t room, const char *cls, int32_t clsLen, const char *name,
                  int32_t nameLen, const char *desc, int32_t descLen) {
  if (2 * (nameLen + clsLen) + descLen + 34 > room) return KRNOk;
  const bool oror = nameLen == 2 && std::memcmp(name, "||", 2) == 0;
  int32_t n = 0;
  appendBytes(line, &n, "##[[help:", 9);
  if (clsLen > 0) {
    appendBytes(line, &n, cls, clsLen);
    appendBytes(line, &n, "::", 2);
  }
  if (oror) appendBytes(line, &n, "oror", 4);
  else appendBytes(line, &n, name, nameLen);
  appendBytes(line, &n, "|", 1);
  if (clsLen > 0) {
    appendBytes(line, &n, cls, clsLen);
    appendBytes(line, &n, "::", 2);
  }
  appendBytes(line, &n, name, nameLen);
  appendBytes(line, &n, "]]## ", 5);
  const int32_t keyLen = n;
  appendBytes(line, &n, desc, descLen);
  if (alreadyWritten(lf.ctx, lf, line, keyLen)) return KRNOk;
  remember(lf.ctx, lf, line, keyLen);
  return write(lf.ctx, kMarkup, line, n);
}

constexpr int32_t kDescriptionLines = 4;

bool endsSentence(const char *t, int32_t d, int32_t e) {
  while (e > d && isBlank(t[e - 1])) --e;
  return e > d && (t[e - 1] == '.' || t[e - 1] == '!' || t[e - 1] == '?');
}

// The text of the comment line after the one that ends at e (its comment leader and blanks
// skipped): its start in *d and end in *e; false when there is none or it is empty.
bool nextCommentLine(const char *t, int32_t len, bool block, int32_t *d, int32_t *e) {
  int32_t p = nextLine(t, len, *e);
  if (p >= len || *e >= len) return false;
  p = skipBlanks(t, len, p);
  if (block) {
    if (startsWith(t, len, p, "*/")) return false;
    if (p < len && t[p] == '*') p = skipBlanks(t, len, p + 1);
  } else if (p < len && t[p] == '%') {
    p = skipBlanks(t, len, p + 1);
  } else if (startsWith(t, len, p, "//")) {
    p = skipBlanks(t, len, p + 2);
  } else {
    return false;
  }
  const int32_t end = lineEnd(t, len, p);
  if (end <= p || startsWith(t, len, p, "*/")) return false;
  *d = p;
  *e = end;
  return true;
}

// Copies the sentence that starts at t + d (its first line ends at e) into out (room bytes),
// its lines joined with one blank; returns its length.
int32_t joinSentence(const char *t, int32_t len, int32_t d, int32_t e, bool block, char *out, int32_t room) {
  int32_t n = 0;
  for (int32_t lines = 1;; ++lines) {
    int32_t end = e;
    while (end > d && isBlank(t[end - 1])) --end;
    if (n > 0 && n < room) out[n++] = ' ';
    const int32_t take = end - d < room - n ? end - d : room - n;
    if (take > 0) std::memcpy(out + n, t + d, static_cast<size_t>(take));
    n += take;
    if (lines == kDescriptionLines || endsSentence(t, d, e) || !nextCommentLine(t, len, block, &d, &e)) break;
  }
  return n;
}

// One function's help text at text (len bytes from the blanks before its comment): a hit when
// its description line (the comment's second line) is not empty and the word occurs in the
// name or in its description. line/room: where the link line (first half) and the description
// (second half) may be built.
int32_t LookForInHelp(LookFor &lf, const char *t, int32_t len, const char *cls, int32_t clsLen, const char *name,
                      int32_t nameLen, char *line, int32_t room) {
  int32_t p = skipBlanks(t, len, 0);
  if (!startsComment(t, len, p)) return KRNOk;
  int32_t d = 0;
  if (startsWith(t, len, p, "/*")) {
    d = skipBlanksAndEols(t, len, p + 2);
    d = nextLine(t, len, d);
  } else {
    d = nextLine(t, len, p);
    while (d < len && isEol(t[d])) ++d;
    if (d < len && t[d] == '%') ++d;
    else if (startsWith(t, len, d, "//")) d += 2;
  }
  d = skipBlanks(t, len, d);
  const int32_t e = lineEnd(t, len, d);
  if (e <= d || startsWith(t, len, d, "*/")) return KRNOk;
  // The description is the sentence that starts on that line, over the lines it takes, joined
  // with single blanks (at most kDescriptionLines lines).
  char *desc = line + room / 2;
  const int32_t descLen = joinSentence(t, len, d, e, startsWith(t, len, p, "/*"), desc, room / 2);
  if (!containsNoCase(name, nameLen, lf.word, lf.wordLen) && !containsNoCase(desc, descLen, lf.word, lf.wordLen))
    return KRNOk;
  return writeLink(lf, line, room / 2, cls, clsLen, name, nameLen, desc, descLen);
}

int32_t lookForInText(LookFor &lf, const char *t, int32_t len, bool helpFile, char *line, int32_t room) {
  if (helpFile) {
    int32_t pos = 0;
    const char *name = nullptr, *cls = nullptr;
    int32_t nameLen = 0, clsLen = 0;
    while (FindNextFunctionHeaderInHlpFile(t, len, &pos, &name, &nameLen, &cls, &clsLen)) {
      int32_t e = pos;
      while (e < len && !isBlank(t[e]) && !isEol(t[e])) ++e;
      int32_t p = SkipFunNames(t + e, lineEnd(t, len, e) - e) + e;
      if (p >= lineEnd(t, len, e)) p = nextLine(t, len, e);
      if (const int32_t rc = LookForInHelp(lf, t + p, len - p, cls, clsLen, name, nameLen, line, room)) return rc;
      pos = nextLine(t, len, pos);
    }
    return KRNOk;
  }
  int32_t pos = -1, lineNo = 0;
  for (;;) {
    const char *name = nullptr, *cls = nullptr;
    int32_t nameLen = 0, clsLen = 0;
    uint8_t isPrivate = 0;
    const int32_t rc = KRN_FindNextFunctionHeader(lf.ctx, t, len, &pos, &lineNo, &name, &nameLen, &cls, &clsLen,
                                                  &isPrivate, 0, 1);
    if (rc != KRNOk) break;
    if (!isPrivate) {
      const int32_t h = SkipFunHeader(t + pos, len - pos) + pos;
      if (const int32_t w = LookForInHelp(lf, t + h, len - h, cls, cls ? clsLen : 0, name, nameLen, line, room))
        return w;
    }
    pos = nextLine(t, len, pos);
  }
  return KRNOk;
}

// Reads one file (a library source or a help file) into the file part of the scratch space and
// looks through it.
int32_t lookForInFile(LookFor &lf, const char *fileName, int32_t nameLen, bool helpFile) {
  Scratch s = scratch(lf.ctx);
  const int32_t half = lf.fileEnd / 2;
  int32_t len = 0, lineNo = 0;
  uint8_t remote = 0;
  const int32_t rc = KRN_ReadFile(lf.ctx, fileName, nameLen, KRN_GetSuffixList(lf.ctx, helpFile ? 'h' : 'l'), 1,
                                  nullptr, -1, 1, s.base, half, &len, &lineNo, &remote);
  if (rc != KRNOk) return KRNOk; // a missing or unreadable file has no hits
  s = scratch(lf.ctx);
  return lookForInText(lf, s.base, len, helpFile, s.base + len, lf.fileEnd - len);
}

bool alreadyTried(KRNContext *ctx, const KRNXFnStruct *upTo, int32_t table, int32_t record) {
  for (int32_t t = 0; t <= table; ++t) {
    const KRNXFnTableEntry &e = ctx->xfnTables[t];
    const int32_t last = t == table ? record : e.count;
    for (int32_t r = 0; r < last; ++r) {
      const char *n = e.table[r].name;
      if ((n[0] == '@' || n[0] == '!') && std::strcmp(n + 1, upTo->name + 1) == 0) return true;
    }
  }
  return false;
}

} // namespace

int32_t XF_LookFor(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  if (nargin != 1) return nargin < 1 ? KRNErrTooFewArgin : KRNErrTooManyArgin;
  if (!KRN_IsCharArray(ctx, 0)) return KRNErrWrongArgTypes;
  uint8_t *text = nullptr;
  int32_t len = 0;
  if (const int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &text, &len)) return rc;
  char word[256];
  if (len > static_cast<int32_t>(sizeof word)) len = static_cast<int32_t>(sizeof word);
  std::memcpy(word, text, static_cast<size_t>(len));
  KRN_RemoveObjects(ctx, 0, 1);
  const Scratch s = scratch(ctx);
  LookFor lf{ctx, word, len, 0, 0, 0, 0};
  lf.seenSize = s.size / 4;
  lf.fileEnd = s.size - lf.seenSize;
  lf.seenStart = lf.fileEnd;
  int32_t rc = KRNOk;
  // Libraries of the function table: their sources, then their help files.
  for (int32_t i = 1; rc == KRNOk && i < ctx->functionCount; ++i) {
    if (KRNRecordAt(ctx, i)->name != KRNRecordLibrary) continue;
    const char *chars = nullptr;
    int32_t n = 0;
    KRNGetFunctionName(ctx, i, &chars, &n);
    char lib[kNameMax + 1];
    if (n > kNameMax) n = kNameMax;
    std::memcpy(lib, chars, static_cast<size_t>(n));
    rc = lookForInFile(lf, lib, n, false);
    if (rc == KRNOk) rc = lookForInFile(lf, lib, n, true);
    if (KRN_CheckAbort(ctx)) return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
  }
  // The modules of the extension tables, each once, "KRN" last.
  for (int32_t t = 0; rc == KRNOk && t < ctx->xfnTableCount; ++t) {
    for (int32_t r = 0; rc == KRNOk && r < ctx->xfnTables[t].count; ++r) {
      const KRNXFnStruct *rec = ctx->xfnTables[t].table + r;
      if (rec->name[0] != '@' && rec->name[0] != '!') continue;
      if (std::strcmp(rec->name + 1, "KRN") != 0 && !alreadyTried(ctx, rec, t, r))
        rc = lookForInFile(lf, rec->name + 1, static_cast<int32_t>(strnlen(rec->name + 1, kNameMax)), true);
      if (KRN_CheckAbort(ctx)) return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
    }
  }
  if (rc == KRNOk) rc = lookForInFile(lf, "KRN", 3, true);
  if (rc == KRNOk) rc = lookForInFile(lf, "other", 5, true);
  if (rc != KRNOk) return rc;
  return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
}

namespace {

using krnxf::record;

const KRNXFnStruct kHelpTable[] = {
    record("@Zerran", nullptr, 0, 0, 0, 0, 0),
    record("help", XF_HelpFn, 0, 0, 1, 0, 1),
    record("lookfor", XF_LookFor, 0, 1, 1, 0, 0),
    {},
};

} // namespace

const KRNXFnStruct *KRNHelpFunctionTable() { return kHelpTable; }
