// Libraries of user functions: library records, the "use" statements that fill a library's use
// list, lazy reading of every library still unread (registering its function headers for
// compilation on demand), compiling every function of a given text at once, and the final pass
// that looks for functions still undefined.
//
// Owns no memory of its own: library texts are read into the free data stack (scratch that
// nothing else writes while a library is scanned) and function sources into the free descriptor
// stack, reserved while they compile. Invariants: a library record is read at most once per
// resolution (unread -1, then read 0 or a use list); a library that fails to read is marked
// read so that its error is reported once.
#include <cstring>

#include "compiler/language_tables.h"
#include "compiler/libraries.h"
#include "runtime/error_codes.h"
#include "runtime/kru.h"

namespace {

constexpr int32_t kBadLibraryName = 157;

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

int32_t skipBlanksOnLine(const char *text, int32_t len, int32_t p) {
  while (p < len && (text[p] == ' ' || text[p] == '\t')) ++p;
  return p;
}
// To the next '\n', '\r' or ';' (left for the blank skipper, which counts lines).
int32_t toStatementEnd(const char *text, int32_t len, int32_t p) {
  while (p < len && !isLineEnd(text[p]) && text[p] != ';') ++p;
  return p;
}
// A statement ends at a line end, a ";" or a comment that runs to the line end.
bool statementEnds(const char *text, int32_t len, int32_t p) {
  return p >= len || isLineEnd(text[p]) || text[p] == ';' || text[p] == '%' ||
         (text[p] == '/' && p + 1 < len && text[p + 1] == '/');
}

int32_t nameTooLong(KRNContext *ctx, const char *name, int32_t len) {
  return KRNSetFormattedErrorMessage(ctx, KRNErrNameTooLong, -1, 0, len,
                                     reinterpret_cast<const uint8_t *>(name));
}

// Stores the error's message (a detailed one for a long name) and the statement's line.
int32_t useError(KRNContext *ctx, int32_t code, const char *name, int32_t nameLen, int32_t line) {
  if (code == KRNErrNameTooLong) nameTooLong(ctx, name, nameLen);
  else KRN_SetErrorMessage(ctx, code, nullptr, 0, 1);
  ctx->errorLine = line;
  return code;
}

bool startsWithCli(const char *name, int32_t len) {
  return len >= 4 && std::memcmp(name, "_cli", 4) == 0;
}

// Drops the compiled code of every function of library lib.
void dropLibraryCode(KRNContext *ctx, int32_t lib) {
  for (int32_t i = 1; i < ctx->functionCount; ++i) {
    const KRNFunctionRecord *r = KRNRecordAt(ctx, i);
    if (KRNIsFunctionRecord(r) && KRNRecordLibraryIndex(r) == lib) KRNRemoveUserFnDefinition(ctx, i);
  }
}

// One name of a "use" list at text + p (n identifier characters).
int32_t useOneLibrary(KRNContext *ctx, int32_t lib, const char *name, int32_t n, bool ifExists,
                      uint8_t reload, uint8_t markForReading) {
  if (ifExists) {
    const int32_t rc = KRNReadSource(ctx, name, n, ctx->librarySuffixes, 1, nullptr, -1, 0, nullptr,
                                     0, nullptr, nullptr, nullptr, 1, nullptr);
    if (rc == KRNErrLibraryNotFound) return KRNOk;
    if (rc != KRNOk) return rc;
  }
  int32_t index = 0;
  int32_t rc = KRN_AddLibrary(ctx, name, n, 0, &index);
  if (rc != KRNOk) return rc;
  rc = KRNEnterUse(ctx, lib, index);
  if (rc != KRNOk) return rc;
  if (reload && !startsWithCli(name, n)) {
    dropLibraryCode(ctx, index);
    if (markForReading && index != lib) KRNRecordAt(ctx, index)->code = -1;
  }
  return KRNOk;
}

bool inUseList(KRNContext *ctx, int32_t lib, int32_t other) {
  int32_t cap = 0;
  const uint16_t *list = KRNUseList(ctx, lib, &cap);
  for (int32_t k = 0; k < cap; ++k)
    if (list[1 + k] == static_cast<uint16_t>(other)) return true;
  return false;
}

// Registers the function headers of text in library lib; new records become known.
int32_t registerHeaders(KRNContext *ctx, int32_t lib, const char *text, int32_t len, int32_t line,
                        bool strict, uint8_t sandboxed, int32_t otherLib) {
  int32_t pos = -1, ln = line;
  uint8_t privateFlag = 0;
  for (;;) {
    const char *name = nullptr, *cls = nullptr;
    int32_t nameLen = 0, clsLen = 0;
    int32_t rc = KRN_FindNextFunctionHeader(ctx, text, len, &pos, &ln, &name, &nameLen, &cls,
                                            &clsLen, &privateFlag, strict, 0);
    if (rc == KRNErrEof) return KRNOk;
    if (rc != KRNOk) return rc;
    int32_t index = 0;
    rc = AddUserFunctionHeader(ctx, name, nameLen, cls, clsLen, lib, privateFlag, sandboxed,
                               otherLib, &index);
    if (rc == KRNErrNameTooLong)
      return nameLen > KRNMaxNameLength ? nameTooLong(ctx, name, nameLen) : nameTooLong(ctx, cls, clsLen);
    if (rc != KRNOk) return rc;
    KRNFunctionRecord *r = KRNRecordAt(ctx, index);
    if (r->code == -1) r->code = 0;
  }
}

// The first library record still unread, or -1.
int32_t firstUnreadLibrary(KRNContext *ctx) {
  for (int32_t i = 0; i < ctx->functionCount; ++i) {
    const KRNFunctionRecord *r = KRNRecordAt(ctx, i);
    if (KRNIsLibraryRecord(r) && r->code == -1) return i;
  }
  return -1;
}

} // namespace

int32_t KRN_AddLibrary(KRNContext *ctx, const char *name, int32_t len, uint8_t read,
                       int32_t *index) {
  const int32_t n = KRNIdentifierLength(name, len < 0 ? 0x7fffffff : len);
  int32_t offset = 0;
  int32_t rc = KRNAddName(ctx, name, n, KRNMaxNameLength, &offset);
  if (rc != KRNOk) return rc;
  for (int32_t i = 1; i < ctx->functionCount; ++i) {
    const KRNFunctionRecord *r = KRNRecordAt(ctx, i);
    if (KRNIsLibraryRecord(r) && static_cast<int32_t>(r->info) == offset) {
      *index = i;
      return KRNOk;
    }
  }
  rc = KRNReserveRecord(ctx);
  if (rc != KRNOk) return rc;
  const int32_t i = ctx->functionCount++;
  KRNFunctionTableChanged(ctx);
  KRNFunctionRecord *r = KRNRecordAt(ctx, i);
  r->name = KRNRecordLibrary;
  r->info = static_cast<uint32_t>(offset);
  r->code = read ? 0 : -1;
  r->owner = 0;
  *index = i;
  return KRNOk;
}

int32_t ResolveUse(KRNContext *ctx, int32_t lib, const char *text, int32_t len, int32_t firstLine,
                   uint8_t reload, uint8_t markForReading) {
  ctx->errorFunction = -1;
  ctx->errorLine = -1;
  if (lib < 0 || lib >= ctx->functionCount || !KRNIsLibraryRecord(KRNRecordAt(ctx, lib)))
    return KRNErrIllegal;
  int32_t p = 0, line = firstLine;
  while (p < len) {
    KRNSkipBlanks(ctx, text, len, &p, KRNSkipStatement, &line);
    if (p >= len) break;
    int32_t q = p;
    const bool ifExists = KRNMatchKeyword(text, len, &q, "useifexists") != 0;
    if (!ifExists && !KRNMatchKeyword(text, len, &q, "use")) {
      p = toStatementEnd(text, len, p);
      continue;
    }
    p = skipBlanksOnLine(text, len, q);
    while (!statementEnds(text, len, p)) {
      if (!KRNIsIdentStart(text[p])) return useError(ctx, kBadLibraryName, nullptr, 0, line);
      const int32_t n = KRNIdentifierLength(text + p, len - p);
      const int32_t rc = useOneLibrary(ctx, lib, text + p, n, ifExists, reload, markForReading);
      if (rc != KRNOk) return useError(ctx, rc, text + p, n, line);
      p = skipBlanksOnLine(text, len, p + n);
      if (p >= len || text[p] != ',') break; // a statement end, or anything else, ends the list
      p = skipBlanksOnLine(text, len, p + 1);
      if (statementEnds(text, len, p)) return useError(ctx, kBadLibraryName, nullptr, 0, line);
    }
    p = toStatementEnd(text, len, p);
  }
  KRNFunctionRecord *r = KRNRecordAt(ctx, lib);
  if (r->code == -1) r->code = 0;
  return KRNOk;
}

int32_t KRN_ResolveLibraries(KRNContext *ctx, int32_t lib, const char *text, int32_t len,
                             int32_t firstLine, uint8_t reload, uint8_t strict) {
  ctx->errorFunction = -1;
  ctx->errorLine = -1;
  int32_t current = lib, otherLib = 0, line = firstLine, lastError = KRNOk;
  bool givenText = true, currentStrict = strict != 0;
  uint8_t remote = 0;
  for (;;) {
    int32_t rc = ResolveUse(ctx, current, text, len, line, reload, givenText ? 1 : 0);
    if (rc != KRNOk) {
      // A library that cannot be resolved counts as read; one already read keeps its use list.
      if (current >= 0 && current < ctx->functionCount && KRNRecordAt(ctx, current)->code == -1)
        KRNRecordAt(ctx, current)->code = 0;
      return rc;
    }
    rc = registerHeaders(ctx, current, text, len, line, currentStrict, remote, otherLib);
    if (rc != KRNOk) return rc;
    for (;;) {
      const int32_t next = firstUnreadLibrary(ctx);
      if (next < 0) return lastError;
      uint32_t bytes = 0;
      void *scratch = nullptr;
      KRN_GetAllTemporaryStorage(ctx, &bytes, &scratch);
      int32_t nameLen = 0;
      const char *name = KRNNameAt(ctx, static_cast<int32_t>(KRNRecordAt(ctx, next)->info), &nameLen);
      int32_t textLen = 0, first = 1;
      rc = name == nullptr ? KRNErrLibraryNotFound
                           : KRN_ReadFile(ctx, name, nameLen, ctx->librarySuffixes, 1, nullptr,
                                          KRNLibraryIncludeDepth, 1, static_cast<char *>(scratch),
                                          bytes > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(bytes),
                                          &textLen, &first, &remote);
      if (rc != KRNOk) {
        KRNRecordAt(ctx, next)->code = 0;
        lastError = rc;
        continue;
      }
      current = next;
      text = static_cast<const char *>(scratch);
      len = textLen;
      line = first;
      currentStrict = true;
      givenText = false;
      otherLib = inUseList(ctx, lib, next) ? lib : 0;
      break;
    }
  }
}

int32_t KRN_AddUserFunctions(KRNContext *ctx, int32_t lib, const char *text, int32_t len,
                             int32_t firstLine, uint8_t sandboxed, uint8_t replace,
                             uint8_t lenient) {
  int32_t rc = KRN_ResolveLibraries(ctx, lib, text, len, firstLine, 1, lenient ? 0 : 1);
  if (rc != KRNOk) return rc;
  int32_t pos = -1, line = firstLine;
  uint8_t privateFlag = 0;
  for (;;) {
    const char *name = nullptr, *cls = nullptr;
    int32_t nameLen = 0, clsLen = 0;
    rc = KRN_FindNextFunctionHeader(ctx, text, len, &pos, &line, &name, &nameLen, &cls, &clsLen,
                                    &privateFlag, lenient ? 0 : 1, 0);
    if (rc == KRNErrEof) break;
    if (rc != KRNOk) return rc;
    if (nameLen > KRNMaxNameLength) return nameTooLong(ctx, name, nameLen);
    if (clsLen > KRNMaxNameLength) return nameTooLong(ctx, cls, clsLen);
    int32_t index = 0;
    rc = AddUserFunctionHeader(ctx, name, nameLen, cls, clsLen, lib, privateFlag, sandboxed, 0,
                               &index);
    if (rc != KRNOk) return rc;
    if (replace) KRNRemoveUserFnDefinition(ctx, index);
    rc = KRNAddUserFunctionById(ctx, index, text + pos, len - pos, 1, line, 0);
    if (rc != KRNOk) return rc;
    // No file serves the source of a function typed at the prompt or given to the base library:
    // its own text is kept with its code. A function whose text cannot be kept is not kept
    // either, so that no compiled function lacks the source it was compiled from.
    if (KRNKeepsFunctionTexts(ctx, lib)) {
      rc = KRNKeepFunctionText(ctx, index, text + pos, KRNFunctionTextLength(ctx, text, len, pos), line);
      if (rc != KRNOk) {
        KRNRemoveUserFnDefinition(ctx, index);
        return rc;
      }
    }
  }
  return KRN_ResolveUndefinedFunctions(ctx, 0);
}

int32_t KRN_ResolveUndefinedFunctions(KRNContext *ctx, uint8_t alsoKnown) {
  bool missing = false;
  for (int32_t i = 0; i < ctx->functionCount;) {
    KRNFunctionRecord *r = KRNRecordAt(ctx, i);
    if (!KRNIsFunctionRecord(r) || !(r->code == -1 || (alsoKnown && r->code == 0))) {
      ++i;
      continue;
    }
    ctx->errorFunction = -1;
    r->code = 0;
    KRNReservedSource source;
    int32_t rc = KRNReadSourceReserved(ctx, i, &source);
    if (rc != KRNOk) {
      KRNSetFormattedErrorMessage(ctx, KRNErrFunctionNotFound, -1, KRNRecordAt(ctx, i)->name, -1,
                                  nullptr);
      missing = true;
      ++i;
      continue;
    }
    rc = KRNAddUserFunctionById(ctx, i, source.text, source.len, 1, source.line, 0);
    KRNReleaseSource(ctx, source);
    if (rc != KRNOk) return rc;
    i = 0; // compiling may have declared more functions
  }
  return missing ? KRNErrFunctionNotFound : KRNOk;
}
