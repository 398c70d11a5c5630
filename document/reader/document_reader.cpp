// The document reader `ZR_LoadZRFile`: a document file's text becomes a compiled document (its
// elements at the end of the elements area), an instance with its variable group, and an engine
// library holding its functions; a text without keywords becomes a script document, a text
// that opens with a `function` header becomes a library of functions.
//
// A load is a sequence of attempts. Each attempt starts from the elements area's used count at
// entry, writes the header element and (when the file is read here) the source element that the
// parser works on, then parses every statement. An attempt that meets a memory code is undone
// and, once the block has grown, run again from the start; any other failure undoes everything
// new (instance, elements) and reports the error with its line. Before the first document
// statement a failure instead tries the text as a script.
//
// A file named as a data file (.zrd) holds data, whoever asks for it to be read as a document
// (a host opening it, the header of another data file naming it), and so does one that the host
// or the read hook finds leading to a data file (a link named otherwise): its code compiles and
// runs sandboxed, and acts on its own document only, as restore code does. The document a data
// file's header names is never itself a data file (by its content): that load is refused.
#include <cstring>

#include "compiler/compiler.h"
#include "document/reader/document_lexer.h"
#include "document/reader/document_reader.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/kru.h"
#include "runtime/search_path.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kSourceHeaderWords = 6; // type, length, block start, block length, block line, text length
constexpr int32_t kScriptHeaderWords = 3; // type, length, text length
constexpr int32_t kNoDocument = -3;       // the text held no document statement
constexpr int32_t kDocumentHoldsData = -4; // the document a data file names is itself a data file

// What a load keeps across its attempts.
struct Load {
  ZRContext **pctx;
  uint8_t *figureCreated;
  const char *fileName;
  int32_t nameLength;
  const char *readContext;
  const char *text; // the caller's text, or null: the file is read
  int32_t textLength;
  const char *data;
  int32_t dataLength;
  uint8_t keepSource;
  ZRExtensionFn extensionFn;
  void *extensionData;
  int32_t start;        // elements used at entry: the document starts here
  int32_t firstId;      // the next instance id at entry: an attempt undone gives its id back
  uint8_t console;      // the document goes into instance 0
  uint8_t menuFlagsOff; // read without `_menuFlags` after its text outgrew plot memory
  uint8_t dataName;     // the file is a data file (.zrd, or it leads to one): its code is restore code
  const char *dataFile; // the data file whose header names the document, or null
  int32_t dataFileLength;
};

int32_t *words(ZRContext *ctx) { return ZRGetElements(ctx); }
ZRVariableMgr *variableStore(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}

// The top sixteenth of the elements area keeps the long names of the document (the name
// scope); elements are written below it. The scope never covers the documents already there:
// when they reach into it, the new document has no room (and the block grows).
void placeScope(ZRDocReader *r, int32_t start) {
  const int32_t areaWords = r->ctx->elementsSize / 4;
  int32_t scopeWords = areaWords / 16;
  if (scopeWords < 16) scopeWords = 16;
  r->limit = areaWords - scopeWords;
  if (r->limit < start) r->limit = start;
  r->scope = {reinterpret_cast<uint8_t *>(words(r->ctx) + r->limit), 4 * (areaWords - r->limit), 0};
}

// The header's name: the caller's file name up to a NUL.
int32_t nameLength(const Load &load) {
  int32_t n = 0;
  while (load.fileName && n < load.nameLength && load.fileName[n]) ++n;
  return n;
}

int32_t headerWords(const Load &load) { return ZRLibHeaderLength(nameLength(load)); }

int32_t writeHeader(ZRDocReader *r, const Load &load) {
  int32_t at = 0;
  const int32_t n = nameLength(load);
  int32_t rc = ZRBeginElement(r, ZRElHeader, ZRLibHeaderLength(n), &at);
  if (rc != 0) return rc;
  ZRLibHeader *h = reinterpret_cast<ZRLibHeader *>(words(r->ctx) + at);
  h->instanceId = -1; // no instance yet
  h->library = 0;
  r->ctx->elementsUsed = at + ZRLibHeaderWords;
  if ((rc = ZRAppendPayload(r, n > 0 ? load.fileName : "", n))) return rc;
  ZREndElement(r, at);
  return 0;
}

// The document a data file names holds data itself (a file naming itself, two naming each other,
// a chain): 10054, naming both files; nothing of it is loaded.
int32_t refuseDataDocument(KRNContext *krn, const Load &load) {
  uint8_t text[600];
  int32_t length = 0;
  KRUAppendString(text, &length, "Not an ZR data file: ", sizeof text);
  if (load.dataFile != nullptr && load.dataFileLength > 0) {
    KRUAppendText(text, &length, load.dataFile, load.dataFileLength, sizeof text);
    KRUAppendString(text, &length, ": ", sizeof text);
  }
  KRUAppendString(text, &length, "its document '", sizeof text);
  KRUAppendText(text, &length, load.fileName, nameLength(load), sizeof text);
  KRUAppendString(text, &length, "' is itself a data file", sizeof text);
  KRN_SetErrorMessage(krn, ZRErrNotZRD, text, length, 0);
  return ZRErrNotZRD;
}

// Reads the file into a source element right after the header; the parser works on this copy.
int32_t readSource(ZRDocReader *r, const Load &load, uint8_t *remote) {
  const int32_t at = r->ctx->elementsUsed;
  const int64_t room = 4 * (int64_t{r->limit} - at - kSourceHeaderWords) - 1; // a NUL follows the text
  if (room < 1) return ZRErrNotEnoughMemForZRFile;
  char *buffer = reinterpret_cast<char *>(words(r->ctx) + at + kSourceHeaderWords);
  const int32_t size = room > INT32_MAX ? INT32_MAX : static_cast<int32_t>(room);
  int32_t n = 0, refusal = 0;
  KRNContext *krn = ZR_GetKRNPtr(r->ctx);
  int32_t rc = KRN_ReadFileWithRefusal(krn, load.fileName, load.nameLength, nullptr, 1, load.readContext, -1, 1,
                                       buffer, size, &n, nullptr, remote, &refusal);
  if (rc == KRNErrDataOverflow) return ZRErrNotEnoughMemForZRFile;
  if (rc == KRNErrLibraryNotFound) { // none read: said as the hosts say it of a file they read
    uint8_t text[400];
    int32_t length = 0;
    KRUAppendString(text, &length, "cannot read ", sizeof text);
    KRUAppendText(text, &length, load.fileName, nameLength(load), sizeof text);
    KRUAppendString(text, &length, ": ", sizeof text);
    KRUAppendString(text, &length, KRNReadRefusalText(refusal), sizeof text);
    KRN_SetErrorMessage(krn, rc, text, length, 0);
  }
  if (rc != 0) { // no code ran that would show why the file cannot be read
    KRN_DisplayErrorMessage(krn, rc, 1);
    return rc;
  }
  // A reader fills at most the room it is given: a full buffer may hold a cut file.
  if (n >= size) return ZRErrNotEnoughMemForZRFile;
  const int32_t mark = KRN_DecodeBOMChar(krn, reinterpret_cast<const uint8_t *>(buffer), n);
  if (mark > 0 && mark <= n) {
    std::memmove(buffer, buffer + mark, static_cast<size_t>(n - mark));
    n -= mark;
  }
  // A data file names a document, never another data file: its text would be taken for the
  // document's and saved over as data.
  if (load.data != nullptr && ZRIsDataFileText(buffer, n)) return kDocumentHoldsData;
  RemoveCharsetComment(buffer, &n);
  std::memset(buffer + n, 0, static_cast<size_t>(4 - n % 4));
  int32_t *w = words(r->ctx) + at;
  w[0] = ZRElSource;
  w[1] = kSourceHeaderWords + (n + 4) / 4;
  w[2] = w[3] = w[4] = 0;
  w[5] = n;
  r->ctx->elementsUsed = at + w[1];
  r->text = buffer;
  r->len = n;
  return 0;
}

// Notes the first functions block in a source element.
void noteFirstBlock(int32_t *source, const ZRDocReader *r, int32_t shift, int32_t lines) {
  if (!r->functionsSeen) return;
  source[2] = r->firstBlockStart - shift;
  source[3] = r->firstBlockLength;
  source[4] = r->firstBlockLine - lines;
}

// Removes the source element that follows the header; the offsets that later elements keep of
// each other (language references, the current language) move down with them.
void dropSource(ZRDocReader *r) {
  int32_t *w = words(r->ctx);
  const int32_t headerLength = w[r->doc + 1];
  const int32_t src = r->doc + headerLength;
  const int32_t n = w[src + 1];
  const int32_t used = r->ctx->elementsUsed;
  std::memmove(w + src, w + src + n, sizeof(int32_t) * static_cast<size_t>(used - src - n));
  r->ctx->elementsUsed = used - n;
  for (int32_t e = r->doc; ZRIsElement(w, r->ctx->elementsUsed, e); e = ZRNextElement(w, r->ctx->elementsUsed, e))
    if (w[e] == ZRElLanguageAlias && w[e + 1] >= 3) w[e + 2] -= n;
  ZRInstance *in = ZRGetInstance(r->ctx, r->id);
  if (in && in->language > headerLength) in->language -= n;
}

// Appends a source element holding a copy of the caller's text, its charset comment removed.
int32_t appendSourceCopy(ZRDocReader *r) {
  const int32_t at = r->ctx->elementsUsed;
  if (int64_t{r->limit} - at < kSourceHeaderWords + (int64_t{r->len} + 4) / 4) return ZRErrNotEnoughMemForZRFile;
  int32_t *w = words(r->ctx) + at;
  char *copy = reinterpret_cast<char *>(w + kSourceHeaderWords);
  std::memcpy(copy, r->text, static_cast<size_t>(r->len));
  int32_t n = r->len;
  const int32_t removedLines = RemoveCharsetComment(copy, &n);
  std::memset(copy + n, 0, static_cast<size_t>(4 - n % 4));
  w[0] = ZRElSource;
  w[1] = kSourceHeaderWords + (n + 4) / 4;
  w[2] = w[3] = w[4] = 0;
  w[5] = n;
  noteFirstBlock(w, r, r->len - n, removedLines);
  r->ctx->elementsUsed = at + w[1];
  return 0;
}

// What follows the statements: open menus, the data and source elements, `_menuFlags`, the
// make cycles, the document's libraries, the console's frames.
int32_t completeDocument(ZRDocReader *r, const Load &load) {
  if (r->menuOpen) return ZRErrMissingEndmenu;
  if (r->submenuOpen) return ZRErrMissingEndsubmenu;
  int32_t rc = 0, at = 0;
  if (load.data != nullptr) {
    if ((rc = ZRBeginElement(r, ZRElData, 3, &at)) || (rc = ZRAppendPayload(r, load.data, load.dataLength))) return rc;
    ZREndElement(r, at);
  }
  if (load.text == nullptr) {
    if (load.keepSource) noteFirstBlock(words(r->ctx) + r->doc + words(r->ctx)[r->doc + 1], r, 0, 0);
    else dropSource(r);
  } else if (load.keepSource) {
    if ((rc = appendSourceCopy(r))) return rc;
  }
  if ((rc = ZRMenuFlagsFinish(r)) || (rc = ZRCheckMakeClosure(r))) return rc;
  if (r->useLength > 0) {
    const int32_t library = ZRGetZRFileLibrary(r->ctx, r->id);
    rc = KRN_ResolveLibraries(ZR_GetKRNPtr(r->ctx), library, r->useText, r->useLength, 1, 0, 0);
    if (rc != 0) return rc;
  }
  // The console always has its frames; a document instance gets them when it is reset.
  return r->console ? ZRV_ClearVariables(variableStore(r->ctx), 0) : 0;
}

// The marks of a loaded document: a data file's own text (or a file its read hook marked as
// needing the sandbox: a link to a data file) runs sandboxed and acts on its own document only
// (no zrcall), as its restore code does. The console holds the mark of the document it holds now.
void markDataText(ZRInstance *in, const Load &load, bool remote) {
  if (in == nullptr) return;
  const uint8_t data = load.dataName || remote ? 1 : 0;
  if (data) in->sandbox = 1;
  if (data || load.console) in->dataText = data;
}

int32_t attempt(ZRDocReader *r, Load &load) {
  ZRContext *ctx = *load.pctx;
  if (load.console) {
    const int32_t rc = ZR_ClearLibMgr(ctx, 0);
    if (rc != 0) return rc;
  }
  ctx->elementsUsed = load.start;
  std::memset(r, 0, sizeof *r);
  r->ctx = ctx;
  r->doc = load.start;
  r->id = -1;
  r->line = 1;
  r->lastEntryKind = -1;
  r->console = load.console;
  r->menuFlagsOff = load.menuFlagsOff;
  r->dropDataElement = load.data != nullptr;
  r->figureCreated = load.figureCreated;
  r->fileName = load.fileName;
  r->fileNameLength = load.nameLength;
  r->extensionFn = load.extensionFn;
  r->extensionData = load.extensionData;
  placeScope(r, load.start);
  int32_t rc = writeHeader(r, load);
  if (rc != 0) return rc;
  uint8_t remote = 0;
  if (load.text == nullptr) {
    if ((rc = readSource(r, load, &remote))) return rc;
  } else {
    r->text = load.text;
    r->len = load.textLength;
  }
  r->sandboxed = ctx->defaultSandbox || remote || load.dataName;
  rc = ZRParseStatements(r);
  if (rc == 0 && r->id < 0) rc = kNoDocument;
  if (rc == 0) rc = completeDocument(r, load);
  if (rc == 0) markDataText(ZRGetInstance(ctx, r->id), load, remote);
  return rc;
}

// Undoes what an attempt made: the instance (instance 0 gets back its group with frames) and
// the elements.
void undo(ZRDocReader *r, const Load &load) {
  ZRContext *ctx = *load.pctx;
  if (r->id >= 0) {
    if (r->console) ZRResetInstanceGroup(ctx, 0, 1);
    else ZRDeleteInstance(ctx, r->id);
  }
  // The id goes back too, so that a document that loads after growth has the number it would
  // have had (documents are numbered from 1).
  if (!r->console && r->id == load.firstId) ctx->nextInstanceId = load.firstId;
  ctx->elementsUsed = load.start;
}

// A text that opens with a `function` header: a library of functions for library 0.
int32_t loadLibrary(const ZRDocReader &r, Load &load, int32_t *id) {
  KRNContext *krn = ZR_GetKRNPtr(*load.pctx);
  const int32_t rc = KRN_AddUserFunctions(krn, 0, r.text, r.len, 1, r.sandboxed, 1, 0);
  if (rc == 0 || rc == KRNErrFunctionNotFound) {
    *id = -1;
    return 0;
  }
  return rc;
}

// The text as a script document: 0, or the compiler's error (already shown). A script reached
// from a data file (which may name any plain file as its document) runs sandboxed, as the data's
// own code does, and so does one read from a file marked as needing the sandbox or a data file's
// own text.
int32_t loadScript(const ZRDocReader &r, Load &load, int32_t *id) {
  ZRContext *ctx = *load.pctx;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  const bool sandboxed = r.sandboxed || load.data != nullptr;
  KRNCodePosition saved{};
  KRN_GetPC(krn, &saved);
  int32_t rc = sandboxed ? KRNEvalSandboxedCommand(krn, r.text, r.len) : KRN_EvalCmdLineCommand(krn, r.text, r.len, 0);
  if (rc != KRNNotFinished) {
    if (!ZRIsMemoryError(rc)) KRN_SetErrorInfo(krn, rc, -1);
    return rc;
  }
  KRN_CleanStack(krn, -1); // the text compiles: it runs when its figure is made
  KRN_RestorePC(krn, &saved);

  ZRDocReader s = r;
  s.ctx = ctx;
  ctx->elementsUsed = load.start;
  const int32_t textLength = r.len;
  if (int64_t{s.limit} - load.start - headerWords(load) - kScriptHeaderWords < (int64_t{textLength} + 4) / 4)
    return ZRErrNotEnoughMemForZRFile;
  if ((rc = writeHeader(&s, load))) return rc;
  s.id = -1;
  s.console = load.console;
  s.figureCreated = load.figureCreated;
  if ((rc = load.console ? ZRResetInstanceGroup(ctx, 0, 1) : ZRNewInstance(ctx, &s.id))) return rc;
  if (load.console) s.id = 0;
  // A script keeps no variables, but figure properties are saved into its first frame.
  if (!load.console && (rc = ZRV_ClearVariables(variableStore(ctx), s.id))) {
    ZRDeleteInstance(ctx, s.id);
    return rc;
  }
  int32_t *w = words(ctx) + ctx->elementsUsed;
  std::memmove(w + kScriptHeaderWords, r.text, static_cast<size_t>(textLength)); // the text may lie just above
  std::memset(reinterpret_cast<char *>(w + kScriptHeaderWords) + textLength, 0, static_cast<size_t>(4 - textLength % 4));
  w[0] = ZRElScript;
  w[1] = kScriptHeaderWords + (textLength + 4) / 4;
  w[2] = textLength;
  ctx->elementsUsed += w[1];
  words(ctx)[load.start + 2] = s.id;
  ZRResetClick(&ctx->click);
  ZRGetInstance(ctx, s.id)->firstRun = 1;
  if (sandboxed) ZRGetInstance(ctx, s.id)->sandbox = 1;
  markDataText(ZRGetInstance(ctx, s.id), load, false);
  if (load.figureCreated) *load.figureCreated = load.console ? 0 : 1;
  *id = s.id;
  return 0;
}

// A reader's error: its message names the line of the document, the first line too (a command's
// message leaves line 1 out, a document's may not).
void setReaderError(KRNContext *krn, int32_t rc, int32_t line) {
  const KRNErrorMsg *r = GetErrorMsg(krn, rc, 0);
  uint8_t text[160];
  int32_t n = 0;
  KRUAppendString(text, &n, r != nullptr ? r->message : "Error", sizeof text);
  if (line > 0) {
    KRUAppendString(text, &n, " (", sizeof text);
    KRUAppendDecimal(text, &n, line, 0, 0, 0, 0, 0, 1, sizeof text);
    KRUAppendString(text, &n, ")", sizeof text);
  }
  KRN_SetErrorMessage(krn, rc, text, n, 0);
  KRN_SetErrorInfo(krn, rc, line); // the host's alert text adds the line itself
}

} // namespace

ZRKeptFramePlace::ZRKeptFramePlace(ZRContext **pctx) : pctx_(pctx) {
  KRNContext *krn = ZR_GetKRNPtr(*pctx);
  if (krn->currentFrame < 0) return;
  frame_ = krn->currentFrame;
  const KRNCallFrame *f = KRNFrameAt(krn, frame_);
  line_ = f->line;
  function_ = f->function;
}

ZRKeptFramePlace::~ZRKeptFramePlace() {
  KRNContext *krn = ZR_GetKRNPtr(*pctx_);
  if (frame_ < 0 || krn->currentFrame != frame_) return;
  KRNCallFrame *f = KRNFrameAt(krn, frame_);
  f->line = line_;
  f->function = function_;
}

int32_t ZR_LoadZRFile(ZRContext **pctx, int32_t *id, uint8_t *figureCreated, const char *fileName,
                      int32_t nameLength, const char *readContext, const char *text, int32_t textLength,
                      int32_t *lineCount, const char *data, int32_t dataLength, uint8_t keepSource,
                      ZRExtensionFn extensionFn, void *extensionData) {
  if (fileName != nullptr && nameLength < 0) nameLength = static_cast<int32_t>(std::strlen(fileName));
  // A data file's text, read here or given, whoever names it (a host, a data file's header, a
  // chain of them): its code compiles and runs sandboxed.
  const ZRDocumentOrigin origin{ZRIsDataFileName(fileName, nameLength) ? uint8_t{1} : uint8_t{0}, nullptr, 0};
  return ZRLoadDocument(pctx, id, figureCreated, fileName, nameLength, readContext, text, textLength, lineCount,
                        data, dataLength, keepSource, extensionFn, extensionData, origin);
}

int32_t ZRLoadDocument(ZRContext **pctx, int32_t *id, uint8_t *figureCreated, const char *fileName,
                       int32_t nameLength, const char *readContext, const char *text, int32_t textLength,
                       int32_t *lineCount, const char *data, int32_t dataLength, uint8_t keepSource,
                       ZRExtensionFn extensionFn, void *extensionData, const ZRDocumentOrigin &origin) {
  if (fileName != nullptr && nameLength < 0) nameLength = static_cast<int32_t>(std::strlen(fileName));
  if (fileName == nullptr) nameLength = 0;
  if (text == nullptr && fileName == nullptr) return KRNErrIllegal; // nothing to read
  if (text != nullptr && textLength < 0) textLength = static_cast<int32_t>(std::strlen(text));
  if (data != nullptr && dataLength < 0) dataLength = static_cast<int32_t>(std::strlen(data));
  if (figureCreated) *figureCreated = 0;
  const ZRKeptFramePlace place(pctx);
  Load load{pctx,       figureCreated, fileName,      nameLength, readContext, text,
            textLength, data,          dataLength,    keepSource, extensionFn, extensionData,
            0,          (*pctx)->nextInstanceId, 0, 0, origin.dataText, origin.dataFile, origin.dataFileLength};
  load.console = figureCreated == nullptr;
  if (load.console) {
    const ZRInstance *console = ZRGetInstance(*pctx, 0);
    if (console && console->initialised) CallTermHandlers(pctx, 0);
  } else {
    load.start = (*pctx)->elementsUsed;
  }
  for (;;) {
    ZRDocReader r;
    // The messages of memory errors wait for the growth that lets the document load again.
    const int32_t *held = ZRHoldMemoryErrors(*pctx, ZRMemoryErrorCodes());
    int32_t rc = attempt(&r, load);
    ZRHoldMemoryErrors(*pctx, held);
    if (lineCount) *lineCount = r.line;
    if (rc == 0) {
      *id = r.id;
      return 0;
    }
    undo(&r, load);
    if (rc == kDocumentHoldsData) return refuseDataDocument(ZR_GetKRNPtr(*pctx), load);
    if (rc == ZRReaderLibraryFile) rc = loadLibrary(r, load, id);
    else if (r.text != nullptr && (rc == kNoDocument || (r.id < 0 && !ZRIsMemoryError(rc))))
      rc = loadScript(r, load, id);
    if (rc == 0) return 0;
    ZRContext *ctx = *pctx;
    ctx->elementsUsed = load.start;
    if (ZRRetryAfterGrowth(pctx, rc, 1)) continue;
    if (rc == ZRErrPlotOverflow && r.menu.overflow && !load.menuFlagsOff) {
      load.menuFlagsOff = 1; // growth refused: the document loads with every entry enabled
      continue;
    }
    if (rc >= 10000) setReaderError(ZR_GetKRNPtr(*pctx), rc, r.line);
    return rc;
  }
}
