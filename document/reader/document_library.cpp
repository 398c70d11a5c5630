// The engine library of a document: named "_ZR_" after its file, created when the document
// first compiles code, noted in the document's header element, and the place where its
// functions, its `define` constants and its generated `_menuFlags` are compiled.
//
// A document read from a file that its read hook marked as needing the sandbox compiles every
// piece of its code sandboxed, later compilations of functions already known to its library
// included: their records carry the sandbox bit, so that the code compiled from them on first
// call runs sandboxed too, whichever frame calls it.
#include <cstring>

#include "compiler/compiler.h"
#include "document/reader/document_reader.h"
#include "runtime/context.h"
#include "runtime/frames.h"

namespace {

constexpr int32_t kLibraryNameMax = 31;
constexpr int32_t kHeaderLibraryWord = 3;

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Marks every function of a library sandboxed, those already compiled included.
void sandboxLibrary(KRNContext *krn, int32_t library) {
  for (int32_t i = 1; i < krn->functionCount; ++i) {
    KRNFunctionRecord *rec = KRNRecordAt(krn, i);
    if (rec->name >= 0 || static_cast<int32_t>(rec->info & KRNRecordLibraryMask) != library) continue;
    rec->info |= KRNRecordSandboxedBit;
    if (rec->code > 0) krn->codeBase[rec->code] |= KRNCodeSandboxed; // the code header's flags
  }
}

} // namespace

int32_t AddLibForZRFile(ZRContext *ctx, const char *fileName, int32_t nameLength, char *useText,
                        int32_t *library) {
  char name[kLibraryNameMax + 1] = "_ZR_";
  int32_t n = 4;
  for (int32_t i = 0; fileName != nullptr && i < nameLength && fileName[i] != '.' && fileName[i] != '\0' &&
                      n < kLibraryNameMax;
       ++i)
    name[n++] = isNameChar(fileName[i]) ? fileName[i] : '_';
  name[n] = '\0';
  std::memcpy(useText, "use ", 4);
  std::memcpy(useText + 4, name, static_cast<size_t>(n) + 1);
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  const int32_t rc = KRN_AddLibrary(krn, name, n, 1, library);
  if (rc != 0 && !ZRIsMemoryError(rc)) KRN_DisplayErrorMessage(krn, rc, 1);
  return rc;
}

int32_t ZRGetZRFileLibrary(ZRContext *ctx, int32_t id) {
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, id, &doc) != 0) return 0;
  return ZRGetElements(ctx)[doc + kHeaderLibraryWord];
}

int32_t ZRReaderLibrary(ZRDocReader *r, int32_t *library) {
  int32_t *header = ZRGetElements(r->ctx) + r->doc;
  if (header[kHeaderLibraryWord] != 0) {
    *library = header[kHeaderLibraryWord];
    return 0;
  }
  const int32_t rc = AddLibForZRFile(r->ctx, r->fileName, r->fileNameLength, r->useText, library);
  if (rc != 0) return rc;
  r->useLength = static_cast<int32_t>(std::strlen(r->useText));
  header[kHeaderLibraryWord] = *library;
  return 0;
}

int32_t ZRCompileIntoDocument(ZRDocReader *r, const char *source, int32_t length, int32_t firstLine) {
  int32_t library = 0;
  int32_t rc = ZRReaderLibrary(r, &library);
  if (rc != 0) return rc;
  KRNContext *krn = ZR_GetKRNPtr(r->ctx);
  if (r->sandboxed) sandboxLibrary(krn, library);
  // Loading a document again (or again after growth) replaces its functions.
  rc = KRN_AddUserFunctions(krn, library, source, length, firstLine, r->sandboxed, 1, 0);
  return rc == KRNErrFunctionNotFound ? 0 : rc;
}
