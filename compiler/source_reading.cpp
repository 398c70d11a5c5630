// Reading source text through the host's hooks: library and function files by name ("+readlib",
// "+readfn"), with the final newline, byte-order mark, charset conversion and the splicing of
// "include" statements; the scan that finds function headers without compiling; and the
// source of one function: the text kept for it when it has one (a function typed at the prompt
// or defined in a script), else cut from its library at its own header.
//
// Owns nothing between calls: every text lives in the caller's buffer. Invariants of a read: the
// text never outgrows bufSize; an include statement is replaced by the whole included text (or
// by nothing for a missing "includeifexists"), so the spliced text holds no include statements.
#include <cstring>

#include "compiler/language_tables.h"
#include "compiler/libraries.h"
#include "runtime/error_codes.h"
#include "runtime/kru.h"
#include "runtime/search_path.h"

// A suffix list is a run of NUL-terminated strings ended by an empty one; the literal's own
// terminator supplies the final empty string, so this list holds ".m" alone.
const char KRNFunctionFileSuffixes[] = ".m\0";

namespace {

// Codes returned by the header scan; the statement compiler reports the same situations under the
// same numbers.
constexpr int32_t kIncludeNotPermitted = 158;
constexpr int32_t kBadFunctionHeader = 152;
constexpr int32_t kBadDefinition = 153;
constexpr int32_t kFunctionHeaderExpected = 211;

// Converts buf in place, may change *len, and must stay within bufSize; returning KRNHookPassOn
// hands the text to the next hook in the chain.
typedef int32_t (*ConvertCharsetHook)(KRNContext *ctx, uint8_t *buf, int32_t bufSize, int32_t *len,
                                      void *userData);

// A hook registered with its own user data gets that data; otherwise it gets the context's default
// client data.
void *userDataOf(KRNContext *ctx, const KRNXFnStruct *r) {
  return r->userData ? r->userData : ctx->defaultClientData;
}

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Stops at the first non-blank character or at len, and never crosses a line end.
int32_t skipBlanksOnLine(const char *text, int32_t len, int32_t p) {
  while (p < len && isBlank(text[p])) ++p;
  return p;
}
int32_t toLineEnd(const char *text, int32_t len, int32_t p) {
  while (p < len && !isLineEnd(text[p])) ++p;
  return p;
}
// Past the next '\n', '\r' or ';' (or to the end).
int32_t pastStatementEnd(const char *text, int32_t len, int32_t p) {
  while (p < len && !isLineEnd(text[p]) && text[p] != ';') ++p;
  // Steps past the separator itself; at the end of the text it returns len unchanged.
  return p < len ? p + 1 : p;
}

// Offers the read to every hook of the chain, once per suffix, until one does not pass it on. A
// file that a hook finds but cannot read is passed over as one not found; when no hook reads one,
// the first such refusal is the answer (else 300).
int32_t callReadHooks(KRNContext *ctx, const char *name, const char *suffixList, bool isLibrary,
                      const char *callerPath, char *buf, int32_t bufSize, int32_t *len,
                      int32_t *firstLine, uint8_t *remote) {
  // Libraries and single function files are served by different hook chains.
  const char *hookName = isLibrary ? "+readlib" : "+readfn";
  // rc doubles as the loop condition: the search goes on only while every answer so far is "not
  // found".
  int32_t rc = KRNErrFileNotFound, refusal = KRNErrFileNotFound;
  const KRNXFnStruct *r = nullptr;
  const auto ask = [&](const char *suffix) {
    const KRNReadLibHookFn fn = KRNHookAs<KRNReadLibHookFn>(r->fn);
    rc = fn(ctx, name, suffix, callerPath, reinterpret_cast<uint8_t *>(buf), bufSize, len, firstLine, remote,
            userDataOf(ctx, r));
    // A refusal is recorded only the first time, then turned back into "not found" so that later
    // suffixes and hooks are still asked.
    if (!KRNIsReadRefusal(rc)) return;
    if (refusal == KRNErrFileNotFound) refusal = rc;
    rc = KRNErrFileNotFound;
  };
  while (rc == KRNErrFileNotFound &&
         (r = KRN_GetExtensionFunction(ctx, hookName, r, 0, nullptr)) != nullptr) {
    if (r->fn == nullptr) continue;
    // Without a suffix list, each hook is asked once with a null suffix.
    if (suffixList == nullptr) {
      ask(nullptr);
      continue;
    }
    // For ".m\0" the hook is asked with ".m"; s then reaches the empty string and the loop ends.
    // The loop also stops at the first answer other than "not found".
    for (const char *s = suffixList; *s != 0 && rc == KRNErrFileNotFound; s += std::strlen(s) + 1) ask(s);
  }
  // When no hook read the file, the result is the first refusal if there was one, and plain "not
  // found" otherwise.
  return rc == KRNErrFileNotFound ? refusal : rc;
}

// The first hook that does not pass the text on decides the result; with no hooks, or when all
// pass on, the text stays as it is and the result is KRNOk.
int32_t convertCharset(KRNContext *ctx, char *buf, int32_t bufSize, int32_t *len) {
  const KRNXFnStruct *r = nullptr;
  while ((r = KRN_GetExtensionFunction(ctx, "+convertcharset", r, 0, nullptr)) != nullptr) {
    if (r->fn == nullptr) continue;
    const int32_t rc = KRNHookAs<ConvertCharsetHook>(r->fn)(
        ctx, reinterpret_cast<uint8_t *>(buf), bufSize, len, userDataOf(ctx, r));
    if (rc != KRNHookPassOn) return rc;
  }
  return KRNOk;
}

int32_t fileError(KRNContext *ctx, int32_t code, const char *fileName) {
  return KRNSetFormattedErrorMessage(ctx, code, -1, 0, KRUStringLength(fileName),
                                     reinterpret_cast<const uint8_t *>(fileName));
}

// Carries the settings of the outer read into every nested read of an included file.
struct ReadRequest {
  const char *suffixList;
  bool isLibrary;
  const char *callerPath;
  // The number of nesting levels still allowed; an include statement met at 0 is an error, even an
  // optional one.
  int32_t includeDepth;
  uint8_t convert;
  bool quiet; // inside an optional include: a missing file anywhere below only empties it
};

// Replaces every include statement of buf[0..*len) by the included text.
int32_t spliceIncludes(KRNContext *ctx, const ReadRequest &q, const char *fileName, char *buf,
                       int32_t bufSize, int32_t *len, uint8_t *remote) {
  int32_t pos = 0;
  while (pos < *len) {
    // Moves to the start of the next statement, passing over blanks and comments.
    KRNSkipBlanks(ctx, buf, *len, &pos, KRNSkipStatement, nullptr);
    if (pos >= *len) break;
    const int32_t start = pos;
    int32_t p = pos;
    const bool ifExists = KRNMatchKeyword(buf, *len, &p, "includeifexists") != 0;
    if (!ifExists && !KRNMatchKeyword(buf, *len, &p, "include")) {
      // Any other statement is skipped whole, to just after its line end or ';'.
      pos = pastStatementEnd(buf, *len, pos);
      continue;
    }
    const int32_t nameStart = skipBlanksOnLine(buf, *len, p);
    int32_t e = nameStart;
    while (e < *len && KRNIsIdentChar(buf[e])) ++e;
    const int32_t nameLen = e - nameStart;
    e = skipBlanksOnLine(buf, *len, e);
    // The name must be one identifier, separated from the keyword by at least one blank and
    // followed by nothing but blanks up to the line end. "include foo" passes; "include foo bar"
    // is a syntax error.
    if (nameLen == 0 || nameStart == p || (e < *len && !isLineEnd(buf[e])))
      return fileError(ctx, KRNErrIncludeSyntax, fileName);
    if (q.includeDepth == 0) return fileError(ctx, KRNErrIncludeDepth, fileName);

    int32_t included = 0;
    uint8_t nestedRemote = 0;
    // The included file is read into the free space after the current text, one level shallower.
    // Its remote flag is collected only while the outer flag is still 0. It is read quietly inside
    // an optional include, so a missing file returns a code without setting a message.
    int32_t rc = KRNReadSource(ctx, buf + nameStart, nameLen, q.suffixList, q.isLibrary,
                               q.callerPath, q.includeDepth - 1, q.convert, buf + *len,
                               bufSize - *len, &included, nullptr,
                               (remote != nullptr && *remote == 0) ? &nestedRemote : nullptr,
                               (q.quiet || ifExists) ? 1 : 0, nullptr);
    // For includeifexists, every kind of "not found", including one raised deeper down, just makes
    // the inclusion empty.
    if (ifExists && (rc == KRNErrFileNotFound || rc == KRNErrSourceNotFound ||
                     rc == KRNErrLibraryNotFound)) {
      rc = KRNOk;
      included = 0;
    }
    if (rc != KRNOk) return rc;
    if (nestedRemote && remote != nullptr) *remote = 1;
    // The tail starts at e, the line end of the include statement, so that line end is kept.
    const int32_t tail = *len - e;
    if (bufSize - *len - included < tail) return KRNErrDataOverflow;
    // Three moves rotate the text. With *len=20, start=5, e=15 and included=8, the tail of 5 bytes
    // goes to [28,33), the included text to [5,13), and the tail to [13,18), giving a new *len of
    // 18.
    std::memmove(buf + *len + included, buf + e, static_cast<size_t>(tail));
    std::memmove(buf + start, buf + *len, static_cast<size_t>(included));
    std::memmove(buf + start + included, buf + *len + included, static_cast<size_t>(tail));
    *len = *len - (e - start) + included;
    // The scan resumes at the start of the spliced text. That text was already spliced when it was
    // read, so it holds no include statements and is simply stepped over.
    pos = start;
  }
  return KRNOk;
}

// ---- Header scan ------------------------------------------------------------------------------

struct HeaderScan {
  const char *text;
  int32_t len;
  int32_t p;
};

// Reads an identifier, optionally "Class::name". False when no identifier starts at p.
bool readQualifiedName(HeaderScan &s, const char **name, int32_t *nameLen, const char **cls,
                       int32_t *clsLen) {
  // On failure, name and class keep their previous values.
  if (s.p >= s.len || !KRNIsIdentStart(s.text[s.p])) return false;
  const int32_t first = s.p;
  while (s.p < s.len && KRNIsIdentChar(s.text[s.p])) ++s.p;
  *name = s.text + first;
  *nameLen = s.p - first;
  *cls = nullptr;
  *clsLen = 0;
  // "Shape::area" yields class "Shape" and name "area"; a "::" with no identifier after it fails.
  if (s.p + 1 < s.len && s.text[s.p] == ':' && s.text[s.p + 1] == ':') {
    const int32_t second = s.p + 2;
    if (second >= s.len || !KRNIsIdentStart(s.text[second])) return false;
    *cls = *name;
    *clsLen = *nameLen;
    s.p = second;
    while (s.p < s.len && KRNIsIdentChar(s.text[s.p])) ++s.p;
    *name = s.text + second;
    *nameLen = s.p - second;
  }
  return true;
}

struct HeaderResult {
  const char *name = nullptr;
  int32_t nameLen = 0;
  const char *cls = nullptr;
  int32_t clsLen = 0;
  // Set when a bracketed output list is not closed on its line or is not followed by "="; the
  // header scan then returns its code without setting a message.
  bool badOutputList = false;
};

// Parses the header after "function" (s.p at its first non-blank); 0 or 152.
int32_t parseHeader(HeaderScan &s, HeaderResult *h) {
  bool outputList = false;
  // Precondition: s.p < s.len. The contents of the output list are not checked; the scan only
  // looks for the first ']' or ')' on the line.
  if (s.text[s.p] == '(' || s.text[s.p] == '[') {
    while (s.p < s.len && !isLineEnd(s.text[s.p]) && s.text[s.p] != ']' && s.text[s.p] != ')') ++s.p;
    h->badOutputList = true;
    if (s.p >= s.len || isLineEnd(s.text[s.p])) return kBadFunctionHeader;
    s.p = skipBlanksOnLine(s.text, s.len, s.p + 1);
    if (s.p >= s.len || s.text[s.p] != '=') return kBadFunctionHeader;
    s.p = skipBlanksOnLine(s.text, s.len, s.p + 1);
    h->badOutputList = false;
    outputList = true;
  }
  if (!readQualifiedName(s, &h->name, &h->nameLen, &h->cls, &h->clsLen)) return kBadFunctionHeader;
  // With an output list, the name read after "=" is the whole header.
  if (outputList) return KRNOk;
  const int32_t afterName = skipBlanksOnLine(s.text, s.len, s.p);
  // "y = Cls::m" replaces the first name read with "m" and its class "Cls"; "==" is not taken as
  // an assignment.
  if (afterName < s.len && s.text[afterName] == '=' &&
      !(afterName + 1 < s.len && s.text[afterName + 1] == '=')) {
    s.p = skipBlanksOnLine(s.text, s.len, afterName + 1);
    if (!readQualifiedName(s, &h->name, &h->nameLen, &h->cls, &h->clsLen)) return kBadFunctionHeader;
  }
  return KRNOk;
}

} // namespace

// ---- Reading files ------------------------------------------------------------------------------

int32_t KRNReadSource(KRNContext *ctx, const char *name, int32_t nameLen, const char *suffixList,
                      uint8_t isLibrary, const char *callerPath, int32_t includeDepth,
                      uint8_t convertCharset, char *buf, int32_t bufSize, int32_t *len,
                      int32_t *firstLine, uint8_t *remoteFlag, uint8_t quietNotFound, int32_t *refusal) {
  if (remoteFlag) *remoteFlag = 0;
  if (refusal) *refusal = 0;
  // File names are kept whole (a document's name may be long); one that no candidate path could
  // hold is not found rather than cut to another name.
  char fileName[KRNCandidateMaxLength + 1];
  int32_t n = 0;
  // Copies until the first NUL, until nameLen characters when nameLen is not negative, or until
  // KRNCandidateMaxLength characters.
  while (n < KRNCandidateMaxLength && (nameLen < 0 || n < nameLen) && name[n] != 0) {
    fileName[n] = name[n];
    ++n;
  }
  fileName[n] = 0;
  const int32_t missing = isLibrary ? KRNErrLibraryNotFound : KRNErrSourceNotFound;
  // The limit stopped the copy while more of the name remained: the read reports "not found".
  if ((nameLen < 0 || n < nameLen) && name[n] != 0)
    return quietNotFound ? missing : fileError(ctx, missing, fileName);

  int32_t textLen = 0, line = 1;
  uint8_t remote = 0;
  // Without a buffer, the hooks get a size of 0, which makes this call an existence check.
  int32_t rc = callReadHooks(ctx, fileName, suffixList, isLibrary != 0, callerPath, buf,
                             buf ? bufSize : 0, &textLen, &line, &remote);
  // A refusal fails the read in the same way as a missing file; only *refusal tells the two apart.
  if (rc == KRNErrFileNotFound || KRNIsReadRefusal(rc)) {
    if (refusal) *refusal = rc;
    return quietNotFound ? missing : fileError(ctx, missing, fileName);
  }
  if (rc != KRNOk) return rc;
  if (remoteFlag) *remoteFlag = remote;
  if (firstLine) *firstLine = line;
  if (len) *len = 0;
  // An existence check ends here once a hook has found the file.
  if (buf == nullptr) return KRNOk;
  // An empty file counts as missing. Outside quiet mode, its message is also activated.
  if (textLen < 1) {
    if (quietNotFound) return missing;
    fileError(ctx, missing, fileName);
    KRNActivateErrorMessage(ctx);
    return missing;
  }
  if (textLen > bufSize) return KRNErrDataOverflow; // a hook that overran its buffer
  // Only reads that splice includes get a final newline. That newline needs one byte, and the
  // check also keeps one byte to spare beyond it.
  if (includeDepth >= 0 && !isLineEnd(buf[textLen - 1])) {
    if (bufSize <= textLen + 1) return KRNErrDataOverflow;
    buf[textLen++] = '\n';
  }
  if (ctx->bomDecoder != nullptr) {
    // The decoder returns the length of the byte-order mark; a length that does not fit inside the
    // text is ignored.
    const int32_t mark = ctx->bomDecoder(reinterpret_cast<const uint8_t *>(buf), textLen);
    if (mark > 0 && mark <= textLen) {
      std::memmove(buf, buf + mark, static_cast<size_t>(textLen - mark));
      textLen -= mark;
    }
  }
  if (convertCharset) {
    rc = ::convertCharset(ctx, buf, bufSize, &textLen);
    if (rc != KRNOk) return rc;
  }
  if (includeDepth >= 0) {
    const ReadRequest request{suffixList, isLibrary != 0, callerPath, includeDepth, convertCharset,
                              quietNotFound != 0};
    // Without a caller flag, the local one collects the remote state of the included files.
    rc = spliceIncludes(ctx, request, fileName, buf, bufSize, &textLen,
                        remoteFlag ? remoteFlag : &remote);
    if (rc != KRNOk) return rc;
  }
  if (len) *len = textLen;
  return KRNOk;
}

// Not quiet, and with no refusal output: a missing file always sets a message.
int32_t KRN_ReadFile(KRNContext *ctx, const char *name, int32_t nameLen, const char *suffixList,
                     uint8_t isLibrary, const char *callerPath, int32_t includeDepth,
                     uint8_t convertCharset, char *buf, int32_t bufSize, int32_t *len,
                     int32_t *firstLine, uint8_t *remoteFlag) {
  return KRNReadSource(ctx, name, nameLen, suffixList, isLibrary, callerPath, includeDepth,
                       convertCharset, buf, bufSize, len, firstLine, remoteFlag, 0, nullptr);
}

int32_t KRN_ReadFileWithRefusal(KRNContext *ctx, const char *name, int32_t nameLen, const char *suffixList,
                                uint8_t isLibrary, const char *callerPath, int32_t includeDepth,
                                uint8_t convertCharset, char *buf, int32_t bufSize, int32_t *len,
                                int32_t *firstLine, uint8_t *remoteFlag, int32_t *refusal) {
  return KRNReadSource(ctx, name, nameLen, suffixList, isLibrary, callerPath, includeDepth,
                       convertCharset, buf, bufSize, len, firstLine, remoteFlag, 0, refusal);
}

// Reports only whether the file exists: no buffer, no includes, and quiet, so a missing file
// returns its code without a message.
int32_t KRN_FindSourceFile(KRNContext *ctx, const char *name, int32_t nameLen, const char *suffixList,
                           uint8_t isLibrary, const char *callerPath) {
  return KRNReadSource(ctx, name, nameLen, suffixList, isLibrary, callerPath, -1, 0, nullptr, 0, nullptr,
                       nullptr, nullptr, 1, nullptr);
}

// ---- Function headers ---------------------------------------------------------------------------

int32_t KRN_FindNextFunctionHeader(KRNContext *ctx, const char *text, int32_t len, int32_t *pos,
                                   int32_t *line, const char **name, int32_t *nameLen,
                                   const char **className, int32_t *classLen,
                                   uint8_t *privateFlag, uint8_t strict, uint8_t quiet) {
  // A negative *pos starts at the top; otherwise the scan resumes at the header returned by the
  // previous call.
  const bool resume = *pos >= 0;
  int32_t p = resume ? (*pos < len ? *pos : len) : 0;
  int32_t ln = (line != nullptr && *line >= 1) ? *line : 1;
  // True after a function header, so that in strict mode the lines of its body are accepted.
  bool inside = false;
  KRNSkipBlanks(ctx, text, len, &p, KRNSkipStatement, &ln);
  // Resuming skips the header line found last time. After "function" the following lines are that
  // function's body; a "define" is a single line, so no body follows it.
  if (resume) {
    int32_t q = p;
    if (KRNMatchKeyword(text, len, &q, "function")) {
      p = toLineEnd(text, len, q);
      inside = true;
    } else if (KRNMatchKeyword(text, len, &q, "define")) {
      p = toLineEnd(text, len, q);
    }
  }
  int32_t code = KRNOk;
  bool badOutputList = false;
  for (;;) {
    KRNSkipBlanks(ctx, text, len, &p, KRNSkipStatement, &ln);
    if (p >= len) return KRNErrEof;
    *pos = p;
    if (line) *line = ln;
    int32_t q = p;
    if (KRNMatchKeyword(text, len, &q, "function")) {
      HeaderScan s{text, len, skipBlanksOnLine(text, len, q)};
      // "function" with nothing after it on the line falls through to the strict check as an
      // ordinary statement.
      if (s.p < len && !isLineEnd(text[s.p])) {
        HeaderResult h;
        code = parseHeader(s, &h);
        badOutputList = h.badOutputList;
        if (code == KRNOk) {
          if (name) *name = h.name;
          if (nameLen) *nameLen = h.nameLen;
          if (className) *className = h.cls;
          if (classLen) *classLen = h.clsLen;
          return KRNOk;
        }
        break;
      }
    } else if (KRNMatchKeyword(text, len, &q, "define")) {
      const int32_t d = skipBlanksOnLine(text, len, q);
      if (d < len && !isLineEnd(text[d])) {
        // A definition must name an identifier; its length is measured by KRNIdentifierLength.
        if (!KRNIsIdentStart(text[d])) {
          code = kBadDefinition;
          break;
        }
        if (name) *name = text + d;
        if (nameLen) *nameLen = KRNIdentifierLength(text + d, len - d);
        if (className) *className = nullptr;
        if (classLen) *classLen = 0;
        return KRNOk;
      }
    } else if (KRNMatchKeyword(text, len, &q, "useifexists") ||
               KRNMatchKeyword(text, len, &q, "use")) {
      // A "use" statement is skipped to its line end, across any ';' on it.
      p = q;
      while (p < len && !isLineEnd(text[p]) && text[p] != ';') ++p;
      p = toLineEnd(text, len, p);
      continue;
    } else if (KRNMatchKeyword(text, len, &q, "includeifexists") ||
               KRNMatchKeyword(text, len, &q, "include")) {
      // The scanned text is meant to be already spliced, so an include statement stops the scan.
      code = kIncludeNotPermitted;
      break;
    } else if (KRNMatchKeyword(text, len, &q, "private")) {
      // public and private set the flag for the headers that follow, and each ends the current
      // function body.
      if (privateFlag) *privateFlag = 1;
      inside = false;
      p = toLineEnd(text, len, q);
      continue;
    } else if (KRNMatchKeyword(text, len, &q, "public")) {
      if (privateFlag) *privateFlag = 0;
      inside = false;
      p = toLineEnd(text, len, q);
      continue;
    } else if (KRNMatchKeyword(text, len, &q, "endfunction")) {
      inside = false;
      p = toLineEnd(text, len, q);
      continue;
    }
    // In strict mode, any statement outside a function body stops the scan.
    if (strict && !inside) {
      code = kFunctionHeaderExpected;
      break;
    }
    p = toLineEnd(text, len, p);
  }
  if (!quiet) {
    // The message names the line where the scan stopped (no function holds it).
    ctx->errorFunction = -1;
    ctx->errorLine = ln;
    if (!badOutputList) KRNSetCompileErrorMessage(ctx, code, -1, 0, -1, nullptr);
    // Set again after the message call, so errorLine holds the scan's line once this returns.
    ctx->errorLine = ln;
  }
  return code;
}

// ---- The source of one function ---------------------------------------------------------------

int32_t KRNGetFunctionSourceCode(KRNContext *ctx, int32_t index, char *buf, int32_t bufSize,
                                 int32_t *len, int32_t *line) {
  // Index 0 and indices at or past the function count are rejected.
  if (index < 1 || index >= ctx->functionCount) return KRNErrUndefinedFunOrVar;
  const KRNFunctionRecord *r = KRNRecordAt(ctx, index);
  if (!KRNIsFunctionRecord(r)) return KRNErrUndefinedFunOrVar;
  int32_t fnLen = 0, clsLen = 0;
  const char *fn = KRNNameAt(ctx, r->name, &fnLen);
  // A negative owner names the function's class; otherwise the function has none.
  const char *cls = r->owner < 0 ? KRNNameAt(ctx, r->owner, &clsLen) : nullptr;
  char fnName[KRNMaxNameLength + 1] = {0};
  char clsName[KRNMaxNameLength + 1] = {0};
  // Names longer than KRNMaxNameLength are cut. The buffers start zeroed, so each copy stays
  // NUL-terminated.
  fnLen = fnLen > KRNMaxNameLength ? KRNMaxNameLength : fnLen;
  clsLen = clsLen > KRNMaxNameLength ? KRNMaxNameLength : clsLen;
  if (fn) std::memcpy(fnName, fn, static_cast<size_t>(fnLen));
  if (cls) std::memcpy(clsName, cls, static_cast<size_t>(clsLen));
  if (line) *line = 1;
  const char *kept = nullptr;
  int32_t keptLen = 0, keptLine = 1;
  // A kept text, typed at the prompt or defined in a script, takes precedence over any file.
  if (KRNKeptFunctionText(ctx, index, &kept, &keptLen, &keptLine)) {
    if (keptLen > bufSize) return KRNErrDataOverflow;
    if (keptLen > 0) std::memcpy(buf, kept, static_cast<size_t>(keptLen));
    if (len) *len = keptLen;
    if (line) *line = keptLine;
    return KRNOk;
  }
  const int32_t lib = KRNRecordLibraryIndex(r);
  // The prompt's libraries have no file: a function of theirs without a kept text has no source.
  if (KRNIsPromptLibrary(ctx, lib)) return fileError(ctx, KRNErrSourceNotFound, fnName);
  // Without a library, the function is read from its own ".m" file: no includes, no charset
  // conversion, and not quiet.
  if (lib < 1)
    return KRN_ReadFile(ctx, fnName, fnLen, KRNFunctionFileSuffixes, 0, nullptr, -1, 0, buf, bufSize,
                        len, line, nullptr);

  if (lib >= ctx->functionCount || !KRNIsLibraryRecord(KRNRecordAt(ctx, lib)))
    return fileError(ctx, KRNErrSourceNotFound, fnName);
  int32_t libLen = 0;
  const char *libName = KRNNameAt(ctx, static_cast<int32_t>(KRNRecordAt(ctx, lib)->info), &libLen);
  char libFile[KRNMaxNameLength + 1] = {0};
  libLen = libLen > KRNMaxNameLength ? KRNMaxNameLength : libLen;
  if (libName) std::memcpy(libFile, libName, static_cast<size_t>(libLen));
  int32_t textLen = 0, first = 1;
  // A library is read with its includes spliced up to KRNLibraryIncludeDepth and with charset
  // conversion, so the header scan never meets an include statement.
  int32_t rc = KRN_ReadFile(ctx, libFile, libLen, ctx->librarySuffixes, 1, nullptr,
                            KRNLibraryIncludeDepth, 1, buf, bufSize, &textLen, &first, nullptr);
  if (rc != KRNOk) return rc;
  int32_t pos = -1, ln = 1;
  uint8_t privateFlag = 0;
  for (;;) {
    const char *n = nullptr, *c = nullptr;
    int32_t nl = 0, cl = 0;
    // Strict and not quiet: a malformed library stops the search with a message.
    rc = KRN_FindNextFunctionHeader(ctx, buf, textLen, &pos, &ln, &n, &nl, &c, &cl, &privateFlag, 1, 0);
    if (rc == KRNErrEof) return fileError(ctx, KRNErrSourceNotFound, fnName);
    if (rc != KRNOk) return rc;
    // Names are compared in their cut form. A function without a class matches only a header
    // without one.
    if (nl == fnLen && cl == clsLen && std::memcmp(n, fnName, static_cast<size_t>(nl)) == 0 &&
        (cl == 0 || std::memcmp(c, clsName, static_cast<size_t>(cl)) == 0))
      break;
  }
  // The text is moved down so that it starts at the function's header and runs to the end of the
  // library.
  std::memmove(buf, buf + pos, static_cast<size_t>(textLen - pos));
  if (len) *len = textLen - pos;
  if (line) *line = ln + first - 1;
  return KRNOk;
}
