// Document files and their instances: opening a file's contents as a document or as a data file
// that names its document, the file name a document keeps, renumbering an instance, removing a
// document's elements, and the "+readlib" hook that serves a document's functions to the engine.
//
// A data file names its document by a plain file name, found beside the data file or on the
// search path: a name with a directory part, "..", a drive or a URL scheme is refused, so that a
// data file from elsewhere never opens a document from another place. The name is the header
// line's (blanks kept); words written after the name by hand are passed over when the line names
// no document and its first word does. A document that is itself a data file (.zrd, or a file
// the host found leading to one), named by a header or opened directly, runs sandboxed; one that
// holds data (its own header) is never loaded as the document a header names. The hook maps an
// engine library to the instance whose header records that library, never by re-deriving names.
#include <cstring>

#include "compiler/compiler.h"
#include "document/core/areas.h"
#include "document/core/elements.h"
#include "document/core/variable_store.h"
#include "document/reader/document_reader.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/kru.h"

namespace {

constexpr int32_t kZRDNameBuffer = 250;
constexpr int32_t kLibraryHeaderWord = 3;
constexpr int32_t kSourceHeaderWords = 6;

// Whether a document name from a data file is a plain file name (blanks allowed, no control
// characters).
bool isPlainName(const char *name, int32_t n) {
  if (n <= 0 || name[0] == '.') return false;
  for (int32_t i = 0; i < n; ++i) {
    const char c = name[i];
    if (c == '/' || c == '\\' || c == ':' || (static_cast<uint8_t>(c) < ' ' && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// A data file that names its document by a path: 10054, with a message that says why.
int32_t refuseDocumentName(KRNContext *krn, const char *name, int32_t n) {
  uint8_t text[400];
  int32_t pos = 0;
  KRUAppendString(text, &pos, "Not an ZR data file: its document '", sizeof text);
  KRUAppendText(text, &pos, name, n, sizeof text);
  KRUAppendString(text, &pos, "' is not a plain file name", sizeof text);
  KRN_SetErrorMessage(krn, ZRErrNotZRD, text, pos, 0);
  return ZRErrNotZRD;
}

bool hasLibrarySuffix(const char *name, int32_t n) { return n >= 4 && std::memcmp(name + n - 4, ".krl", 4) == 0; }

// A file opened as a data file that holds nothing to load: no byte, or the header's "%ZR" with
// no name after it.
bool isEmptyData(const char *data, int32_t length) {
  if (data == nullptr || length <= 0) return true;
  if (length < 3 || std::memcmp(data, "%ZR", 3) != 0) return false;
  for (int32_t i = 3; i < length; ++i)
    if (data[i] != ' ' && data[i] != '\t' && data[i] != '\r' && data[i] != '\n') return false;
  return true;
}

// Whether the read hooks find a document by this name (beside the data file or on the path),
// asked without a message.
bool documentFound(KRNContext *krn, const char *name, int32_t n, const char *context) {
  return KRN_FindSourceFile(krn, name, n, nullptr, 1, context) == 0;
}

// The length of the header's first word: its name up to the first blank or control character.
int32_t firstWordLength(const char *data, int32_t length) {
  int32_t n = 0;
  while (4 + n < length) {
    const uint8_t c = static_cast<uint8_t>(data[4 + n]);
    if (c <= ' ' || c == 0x7F) break;
    ++n;
  }
  return n;
}

// The document a data file names: the header line's name, blanks in it kept. A header written
// by hand may add words after the name ("%ZR my.zr saved by hand"): when the whole line is no
// plain file name, or names no document that can be read, and its first word names one, the
// first word is the name. The name goes to buffer; its length, or 10000 when it does not fit.
int32_t documentName(KRNContext *krn, const char *data, int32_t length, const char *context, char *buffer,
                     int32_t size, int32_t *nameLength) {
  int32_t n = 0;
  const int32_t rc = ZR_GetZRFilenameFromZRDFile(data, length, buffer, size, &n);
  if (rc != 0 && rc != ZRErrExhaustedResources) return rc;
  const int32_t word = firstWordLength(data, length);
  if (rc == 0 && (word == 0 || word >= n || (isPlainName(buffer, n) && documentFound(krn, buffer, n, context)))) {
    *nameLength = n; // one word, or a name with blanks that names a document
    return 0;
  }
  if (word > 0 && word < size && isPlainName(data + 4, word) && documentFound(krn, data + 4, word, context)) {
    std::memcpy(buffer, data + 4, static_cast<size_t>(word));
    buffer[word] = '\0';
    *nameLength = word;
    return 0;
  }
  *nameLength = n;
  return rc; // the whole line: refused, or not found (said by the reader)
}

} // namespace

bool ZRIsDataFileText(const char *text, int32_t length) {
  return text != nullptr && length >= 5 && std::memcmp(text, "%ZR ", 4) == 0;
}

void ZR_MarkNextFileAsData(ZRContext *ctx) { ctx->nextFileIsData = 1; }

bool ZRIsDataFileName(const char *name, int32_t n) {
  if (name == nullptr || n < 4 || name[n - 4] != '.') return false;
  for (int32_t i = 0; i < 3; ++i)
    if ((name[n - 3 + i] | 0x20) != "zrd"[i]) return false;
  return true;
}

int32_t ZR_GetZRFilenameFromZRDFile(const char *data, int32_t length, char *buffer, int32_t size,
                                    int32_t *nameLength) {
  if (!ZRIsDataFileText(data, length)) return ZRErrNotZRD;
  // The name runs to the end of the header line, so that a name with blanks reads back whole;
  // blanks at its end are no part of it.
  int32_t n = 0;
  while (4 + n < length && data[4 + n] != '\n' && data[4 + n] != '\r' && data[4 + n] != '\0') ++n;
  while (n > 0 && (data[4 + n - 1] == ' ' || data[4 + n - 1] == '\t')) --n;
  if (n > size - 1) return ZRErrExhaustedResources;
  std::memcpy(buffer, data + 4, static_cast<size_t>(n));
  buffer[n] = '\0';
  if (nameLength) *nameLength = n;
  return 0;
}

int32_t ZR_LoadFileFromData(ZRContext **pctx, int32_t *id, uint8_t *figureCreated, const char *fileName,
                            int32_t nameLength, const char *readContext, const char *data, int32_t length,
                            uint8_t keepSource, uint8_t *dataFileFlag, ZRExtensionFn extensionFn,
                            void *extensionData) {
  if (fileName != nullptr && nameLength < 0) nameLength = static_cast<int32_t>(std::strlen(fileName));
  if (fileName == nullptr) nameLength = 0;
  if (data != nullptr && length < 0) length = static_cast<int32_t>(std::strlen(data));
  // The host's mark is for this file alone, whatever becomes of its load.
  const bool marked = (*pctx)->nextFileIsData != 0;
  (*pctx)->nextFileIsData = 0;
  if (fileName != nullptr && hasLibrarySuffix(fileName, nameLength)) return ZRErrCannotOpenLib;
  if (ZRIsDataFileText(data, length)) {
    // The document is read beside the data file (its path, else its name, is the read context),
    // or on the path.
    const char *context = readContext != nullptr ? readContext : fileName;
    char name[kZRDNameBuffer];
    int32_t n = 0;
    int32_t rc = documentName(ZR_GetKRNPtr(*pctx), data, length, context, name, sizeof name, &n);
    if (rc != 0) return rc;
    if (!isPlainName(name, n)) return refuseDocumentName(ZR_GetKRNPtr(*pctx), name, n);
    if (dataFileFlag) *dataFileFlag = 1;
    // A document named as a data file (.zrd) without a header of its own is read as one:
    // sandboxed; one that holds data (a header) is refused.
    const ZRDocumentOrigin origin{ZRIsDataFileName(name, n) ? uint8_t{1} : uint8_t{0}, fileName, nameLength};
    int32_t lines = 0;
    return ZRLoadDocument(pctx, id, figureCreated, name, n, context, nullptr, 0, &lines, data, length, keepSource,
                          extensionFn, extensionData, origin);
  }
  // A data file without its header (the writer leaves it out for a document without a file name)
  // is loaded as a document text, but what it holds runs as restore code does: sandboxed, acting
  // on its own document only (by its name, or where the host found that it leads). One with
  // nothing to load is refused.
  const bool dataText = marked || ZRIsDataFileName(fileName, nameLength);
  if (dataText && isEmptyData(data, length)) return ZRErrNotZRD;
  const ZRDocumentOrigin origin{dataText ? uint8_t{1} : uint8_t{0}, nullptr, 0};
  int32_t lines = 0;
  const int32_t rc = ZRLoadDocument(pctx, id, figureCreated, fileName, nameLength, readContext, data, length, &lines,
                                    nullptr, 0, keepSource, extensionFn, extensionData, origin);
  if (rc == 0 && dataFileFlag) *dataFileFlag = 0;
  return rc;
}

int32_t ZR_GetZRFileFilename(ZRContext *ctx, int32_t id, const char **name, int32_t *length) {
  int32_t doc = 0, n = 0;
  const char *text = "";
  if (ZRGetLibOffset(ctx, id, &doc) == 0) text = ZRHeaderFileName(ZRGetElements(ctx) + doc, &n);
  if (name) *name = text;
  if (length) *length = n;
  return 0;
}

int32_t ZR_IsZRScript(ZRContext *ctx, int32_t id) {
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, id, &doc) != 0) return 0;
  const int32_t *w = ZRGetElements(ctx);
  const int32_t at = ZRNextElement(w, ctx->elementsUsed, doc);
  return ZRIsElement(w, ctx->elementsUsed, at) && w[at] == ZRElScript ? 1 : 0;
}

int32_t ZR_ChangeZRFileId(ZRContext *ctx, int32_t oldId, int32_t newId) {
  ZRInstance *in = ZRGetInstance(ctx, oldId);
  if (in == nullptr) return -1;
  int32_t doc = 0;
  if (oldId == newId || oldId <= 0 || newId <= 0 || ZRGetInstance(ctx, newId) != nullptr ||
      ZRGetLibOffset(ctx, oldId, &doc) != 0)
    return oldId;
  ZRVariableMgr *store = reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
  if (ZRV_ChangeGroupId(store, oldId, newId) != 0) return oldId;
  ZRGetElements(ctx)[doc + 2] = newId;
  in->id = newId;
  // New instances keep getting ids above every id in use.
  if (newId >= ctx->nextInstanceId) ctx->nextInstanceId = newId + 1;
  if (ctx->currentFigure == oldId) ctx->currentFigure = newId;
  return newId;
}

int32_t ZRRemoveZRLib(ZRContext *ctx, int32_t id) {
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, id, &doc) != 0) return ZRErrNonexistentInstance;
  int32_t *w = ZRGetElements(ctx);
  const int32_t used = ctx->elementsUsed;
  int32_t end = ZRNextElement(w, used, doc);
  while (ZRIsElement(w, used, end) && w[end] != ZRElHeader) end = ZRNextElement(w, used, end);
  if (end < 0) end = used;
  std::memmove(w + doc, w + end, sizeof(int32_t) * static_cast<size_t>(used - end));
  ctx->elementsUsed = used - (end - doc);
  return 0;
}

int32_t ZRXF_ReadLib(KRNContext *krn, const char *name, const char *, const char *, uint8_t *buffer,
                     int32_t bufSize, int32_t *length, int32_t *firstLine, uint8_t *sandbox, void *userData) {
  if (name == nullptr || std::strncmp(name, "_ZR_", 4) != 0) return KRNErrFileNotFound;
  const ZRFnUserData *ud = static_cast<const ZRFnUserData *>(userData);
  if (ud == nullptr || ud->ctx == nullptr) return KRNErrFileNotFound;
  ZRContext *ctx = ud->ctx;
  const int32_t *w = ZRGetElements(ctx);
  const int32_t used = ctx->elementsUsed;
  const size_t wanted = std::strlen(name);
  for (int32_t doc = 0; ZRIsElement(w, used, doc); doc = ZRNextElement(w, used, doc)) {
    if (w[doc] != ZRElHeader || w[doc + 1] < ZRLibHeaderWords) continue;
    const int32_t library = w[doc + kLibraryHeaderWord];
    if (library < 1 || library >= krn->functionCount) continue;
    int32_t n = 0;
    const char *libraryName = KRNNameAt(krn, static_cast<int32_t>(KRNRecordAt(krn, library)->info), &n);
    if (libraryName == nullptr || static_cast<size_t>(n) != wanted || std::memcmp(libraryName, name, wanted) != 0) continue;
    const ZRInstance *in = ZRGetInstance(ctx, w[doc + 2]);
    if (in == nullptr) continue;
    if (length) *length = 0;
    if (firstLine) *firstLine = 0;
    if (sandbox) *sandbox = in->sandbox;
    int32_t total = 0;
    bool first = true;
    for (int32_t e = ZRNextElement(w, used, doc); ZRIsElement(w, used, e) && w[e] != ZRElHeader;
         e = ZRNextElement(w, used, e)) {
      if (w[e] != ZRElSource || w[e + 1] < kSourceHeaderWords) continue;
      const int32_t start = w[e + 2], blockLength = w[e + 3], textLength = w[e + 5];
      if (blockLength <= 0 || start < 0 || int64_t{start} + blockLength > textLength) continue;
      if (first && firstLine) *firstLine = w[e + 4];
      first = false;
      const char *text = reinterpret_cast<const char *>(w + e + kSourceHeaderWords);
      if (buffer == nullptr) {
        total += blockLength;
        continue;
      }
      int32_t take = bufSize - total;
      if (take > blockLength) take = blockLength;
      if (take <= 0) break;
      std::memcpy(buffer + total, text + start, static_cast<size_t>(take));
      total += take;
    }
    if (length) *length = total;
    return 0;
  }
  return KRNErrFileNotFound;
}
