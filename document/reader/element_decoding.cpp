// Writing the compiled elements of a document as it is read: elements and their words, string
// and text payloads, variable declarations, and the names that a document declares or
// references, entered in the name table and in the variable group of its instance.
//
// Invariants: nothing is written at or above the reader's limit (the name scope lies there); a
// write that does not fit answers 10006, the code with which the block's growth enlarges the
// elements area, and changes nothing; every name entered is first checked against the longer
// names of the same document, so that two different names never share one id because the name
// table keeps only their first 28 characters.
#include <cstring>

#include "document/reader/document_lexer.h"
#include "document/reader/document_reader.h"

namespace {

constexpr int32_t kPayloadRoom = 3; // a payload is written only with this many free words

int32_t *words(ZRDocReader *r) { return ZRGetElements(r->ctx); }
int32_t freeWords(ZRDocReader *r) { return r->limit - r->ctx->elementsUsed; }
NameMgr *nameTable(ZRDocReader *r) { return reinterpret_cast<NameMgr *>(ZRAreaStart(r->ctx, ZRAreaNames)); }

bool isStandardArgument(int32_t nameId) { return nameId >= 1 && nameId <= 39; }

// Checks a name against the longer names of the document; the scope's own shortage of room is
// the elements area's.
int32_t checkScope(ZRDocReader *r, const char *name, int32_t length) {
  const int32_t rc = NMgr_CheckNameInScope(&r->scope, name, length);
  return rc == ZRErrExhaustedResources ? ZRErrNotEnoughMemForZRFile : rc;
}

} // namespace

int32_t ZRBeginElement(ZRDocReader *r, int32_t type, int32_t minWords, int32_t *at) {
  if (freeWords(r) < minWords) return ZRErrNotEnoughMemForZRFile;
  int32_t *w = words(r) + r->ctx->elementsUsed;
  w[0] = type;
  w[1] = 2;
  *at = r->ctx->elementsUsed;
  r->element = *at;
  r->ctx->elementsUsed += 2;
  return 0;
}

void ZREndElement(ZRDocReader *r, int32_t at) { words(r)[at + 1] = r->ctx->elementsUsed - at; }

int32_t ZRAppendWord(ZRDocReader *r, int32_t word) {
  if (freeWords(r) < 1) return ZRErrNotEnoughMemForZRFile;
  words(r)[r->ctx->elementsUsed++] = word;
  return 0;
}

int32_t ZRAppendPayload(ZRDocReader *r, const char *bytes, int32_t length) {
  const int32_t n = 1 + (length + 4) / 4;
  if (freeWords(r) < kPayloadRoom || freeWords(r) < n) return ZRErrNotEnoughMemForZRFile;
  int32_t *w = words(r) + r->ctx->elementsUsed;
  std::memset(w, 0, sizeof(int32_t) * static_cast<size_t>(n));
  w[0] = length;
  std::memcpy(w + 1, bytes, static_cast<size_t>(length));
  r->ctx->elementsUsed += n;
  return 0;
}

int32_t DecodeString(ZRDocReader *r, int32_t *start, int32_t *length) {
  int32_t s = 0, n = 0;
  const int32_t rc = SkipString(r->text, r->len, &r->pos, &r->line, &s, &n);
  if (rc != 0) return rc;
  if (start) *start = s;
  if (length) *length = n;
  return ZRAppendPayload(r, r->text + s, n);
}

int32_t DecodeBlockOfText(ZRDocReader *r) {
  int32_t s = 0, n = 0;
  const int32_t rc = SkipBlockOfText(r->text, r->len, &r->pos, &r->line, &s, &n, nullptr);
  if (rc != 0) return rc;
  while (n > 0 && std::strchr(" \t\r\n", r->text[s]) != nullptr) ++s, --n;
  return ZRAppendPayload(r, r->text + s, n);
}

int32_t ZREnterName(ZRDocReader *r, int32_t start, int32_t length, int32_t *nameId) {
  int32_t rc = checkScope(r, r->text + start, length);
  if (rc != 0) return rc;
  rc = NMgr_AddName(nameTable(r), r->text + start, length, nameId);
  return rc == ZRErrVarDuplicate ? 0 : rc; // an existing name keeps its id
}

int32_t ZRDeclareVariable(ZRDocReader *r, int32_t nameId, uint8_t nonDumpable) {
  // A special argument's name cannot be a variable: handlers would read the click instead.
  if (isStandardArgument(nameId)) return ZRErrUnexpectedStdVar;
  return ZRV_AddVariable(ZRReaderStore(r), r->id, nameId, nonDumpable);
}

int32_t DecodeVarDecl(ZRDocReader *r, uint8_t nonDumpable) {
  int32_t declared = 0;
  for (;;) {
    int32_t s = 0, n = 0;
    if (SkipName(r->text, r->len, &r->pos, &r->line, declared > 0, &s, &n) == 0) {
      int32_t nameId = 0;
      int32_t rc = ZREnterName(r, s, n, &nameId);
      if (rc == 0) rc = ZRDeclareVariable(r, nameId, nonDumpable);
      if (rc != 0) {
        r->pos = s;
        return rc;
      }
      ++declared;
      continue;
    }
    if (declared == 0) return ZRErrBadVarDecl;
    if (SkipBlanks(r->text, r->len, &r->pos, &r->line)) break;
    if (r->text[r->pos] != ';') return ZRErrBadVarDecl;
    ++r->pos;
    break;
  }
  return 0;
}

int32_t ZRResolveVariableName(ZRDocReader *r, int32_t start, int32_t length, uint64_t allowedStd,
                              int32_t *nameId) {
  const char *name = r->text + start;
  int32_t rc = checkScope(r, name, length);
  if (rc != 0) return rc;
  int32_t id = 0;
  if (NMgr_GetNameID(nameTable(r), name, length, &id) == 0) {
    if (isStandardArgument(id)) {
      if (id >= 64 || !(allowedStd & (uint64_t{1} << id))) return ZRErrUnexpectedStdVar;
      *nameId = id;
      return 0;
    }
    if (ZRV_IsVariable(ZRReaderStore(r), r->id, id)) {
      *nameId = id;
      return 0;
    }
  }
  if (!r->implicit) return ZRErrVarNotFound;
  rc = ZREnterName(r, start, length, &id);
  if (rc == 0) rc = ZRDeclareVariable(r, id, 0);
  if (rc == 0) *nameId = id;
  return rc;
}
