// The document reader's state during one attempt at loading a document, and the steps that the
// reader's files share: writing elements into the elements area, entering the names a document
// declares or references, decoding strings, blocks, variable and handler declarations, the
// document's engine library, the generated `_menuFlags` function and the make-cycle check.
//
// An attempt never grows the block: a step that finds an area full answers its memory code, and
// the reader grows the block and starts the whole parse again. So the addresses held here (the
// text, which may lie in the elements area, and the menu-flags buffer in plot memory) stay valid
// for the attempt. Elements are written from the elements area's used count up to `limit`; the
// words above `limit` hold the record of long names (the name scope).
//
// Internal to document/reader/.
#pragma once

#include <cstdint>

#include "document/core/areas.h"
#include "document/document.h"
#include "document/core/elements.h"
#include "document/core/name_table.h"
#include "document/core/variable_store.h"

// The place in error messages that the frame running when a document or its data is loaded
// shows (normally the base workspace's), kept across the load: a text that fails to compile
// marks that frame with its own function and line, and its message is made then; a later message
// of another cause (another document's) must not carry that place. The frame is found again by
// its index, which growth of the block keeps.
class ZRKeptFramePlace {
public:
  explicit ZRKeptFramePlace(ZRContext **pctx);
  ~ZRKeptFramePlace();
  ZRKeptFramePlace(const ZRKeptFramePlace &) = delete;
  ZRKeptFramePlace &operator=(const ZRKeptFramePlace &) = delete;

private:
  ZRContext **pctx_;
  int32_t frame_ = -1;
  int32_t line_ = -1;
  int32_t function_ = -1;
};

// The kinds of menu-like entries, in the order of `_menuFlags`'s outputs.
enum ZRMenuKind : int32_t { ZRMenuKindMenu, ZRMenuKindImport, ZRMenuKindExport, ZRMenuKindCount };

struct ZRMenuFlagsText {
  char *buffer;       // free plot memory, or null: no function is generated
  int32_t size;       // its bytes
  int32_t pos;        // where the body goes on (from ZRMenuFlagsBodyStart)
  int32_t kind;       // kind of the list being written, -1 before the first entry
  uint8_t expression; // an enable or checkmark expression was given
  uint8_t overflow;   // the text outgrew the buffer
  uint8_t started;    // the buffer was asked for
};
constexpr int32_t ZRMenuFlagsBodyStart = 4096;

struct ZRDocReader {
  ZRContext *ctx;
  const char *text;
  int32_t len;
  int32_t pos;
  int32_t line;
  int32_t doc;        // word index of the document's header element
  int32_t id;         // the document's instance; -1 before the first document statement
  int32_t limit;      // words of the elements area that elements may reach
  int32_t element;    // word index of the element being written
  NMgrNameScope scope;
  uint8_t implicit;   // undeclared names in handler declarations become variables
  uint8_t sandboxed;  // the document's code compiles sandboxed
  uint8_t console;    // the document goes into instance 0
  uint8_t functionsSeen;
  uint8_t inFigure;
  uint8_t menuFlagsOff;   // no `_menuFlags` this attempt (its text outgrew plot memory)
  uint32_t figureHandlers; // per figure: bits of the handler kinds declared without element id
  uint8_t onceSeen;       // input, output, idle, default keydown
  uint8_t menuOpen, submenuOpen, freeMenus, menuBlocks;
  uint8_t entryKinds;     // bit per ZRMenuKind that had entries
  int32_t lastEntryKind;  // -1 none
  int32_t autoValue;      // the last `_auto` define value
  int32_t defines;        // define elements so far: their word offsets from the header element
                          // lie below the name scope's end (ZRReaderDefines)
  int32_t firstBlockStart, firstBlockLength, firstBlockLine; // of the first functions block
  uint8_t dropDataElement; // the caller gave data text
  uint8_t *figureCreated;  // the caller's byte, set at the first document statement (may be null)
  const char *fileName;   // as the caller gave it (may be null)
  int32_t fileNameLength;
  char useText[40];       // "use " and the library's name, resolved at the end
  int32_t useLength;
  int32_t (*extensionFn)(ZRContext *, const char *, int32_t, void *);
  void *extensionData;
  ZRMenuFlagsText menu;
};

// The word offsets of the document's define elements, taken from the top of the name scope.
inline const int32_t *ZRReaderDefines(const ZRDocReader *r) {
  return reinterpret_cast<const int32_t *>(r->scope.buffer + r->scope.size);
}

inline ZRVariableMgr *ZRReaderStore(ZRDocReader *r) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(r->ctx, ZRAreaVariables));
}

// ---- Elements (element_decoding.cpp) ---------------------------------------------------------
// Starts an element of a type, after checking that minWords free words remain (10006 when not);
// gives its word index.
int32_t ZRBeginElement(ZRDocReader *r, int32_t type, int32_t minWords, int32_t *at);
// Fills in the length of the element that starts at word at.
void ZREndElement(ZRDocReader *r, int32_t at);
int32_t ZRAppendWord(ZRDocReader *r, int32_t word);
// Appends a string payload {u32 length, bytes, NUL, padding}.
int32_t ZRAppendPayload(ZRDocReader *r, const char *bytes, int32_t length);
// The string at the position, appended as a payload; its place in the text.
int32_t DecodeString(ZRDocReader *r, int32_t *start, int32_t *length);
// The block at the position, without its leading blanks and line ends, appended as a payload.
int32_t DecodeBlockOfText(ZRDocReader *r);
// A list of variable names up to the end of the statement or a ';'.
int32_t DecodeVarDecl(ZRDocReader *r, uint8_t nonDumpable);
// Enters a name of the document in the name table (checked against the longer names met
// before); its id. 10059 for a name that agrees with a different one in the characters kept.
int32_t ZREnterName(ZRDocReader *r, int32_t start, int32_t length, int32_t *nameId);
// Declares a name of the document as a variable of its instance.
int32_t ZRDeclareVariable(ZRDocReader *r, int32_t nameId, uint8_t nonDumpable);
// The id of a variable named in a handler declaration or a watch list: a declared variable, a
// standard name that the handler kind allows, or (in implicit mode) a new variable.
int32_t ZRResolveVariableName(ZRDocReader *r, int32_t start, int32_t length, uint64_t allowedStd,
                              int32_t *nameId);

// ---- Handler declarations (handler_declarations.cpp) -----------------------------------------
// A handler declaration of an element of the given type, appended as a `ZRHandlerDecl`.
int32_t DecodeFunctionDecl(ZRDocReader *r, int32_t elementType);
// Standard names that a handler of this element type may use as inputs and outputs (bit id).
uint64_t ZRAllowedStandardInputs(int32_t elementType);
uint64_t ZRAllowedStandardOutputs(int32_t elementType);

// ---- The document's engine library (document_library.cpp) ------------------------------------
// The library of the document being read, created (and noted in its header) on first need.
int32_t ZRReaderLibrary(ZRDocReader *r, int32_t *library);
// Compiles source text into the document's library with the document's sandbox mark.
int32_t ZRCompileIntoDocument(ZRDocReader *r, const char *source, int32_t length, int32_t firstLine);
int32_t AddLibForZRFile(ZRContext *ctx, const char *fileName, int32_t nameLength, char *useText,
                        int32_t *library);

// ---- Document files (document_files.cpp) ------------------------------------------------------
// Whether a file name has the extension of data files, ".zrd" in any case: what such a file
// holds runs sandboxed and acts on its own document only, however it is reached.
bool ZRIsDataFileName(const char *name, int32_t length);
// Whether a text is a data file's: it starts with "%ZR " and has five bytes at least.
bool ZRIsDataFileText(const char *text, int32_t length);

// ---- Loading (document_reader.cpp) -------------------------------------------------------------
// Where a document's text comes from, beyond what ZR_LoadZRFile is told.
struct ZRDocumentOrigin {
  uint8_t dataText;         // a data file's text (by its name, or where it leads): sandboxed
  const char *dataFile;     // the data file whose header names the document (for messages), or null
  int32_t dataFileLength;
};
// ZR_LoadZRFile with the text's origin. A document read by name for a data file (data given)
// whose text is itself a data file's is refused: 10054, whose message names both files.
int32_t ZRLoadDocument(ZRContext **pctx, int32_t *id, uint8_t *figureCreated, const char *fileName,
                       int32_t nameLength, const char *readContext, const char *text, int32_t textLength,
                       int32_t *lineCount, const char *data, int32_t dataLength, uint8_t keepSource,
                       ZRExtensionFn extensionFn, void *extensionData, const ZRDocumentOrigin &origin);

// ---- Menu flags (menu_flags.cpp) ----------------------------------------------------------------
// Adds one entry of a kind, with its enable and checkmark expressions (null when absent).
int32_t ZRMenuFlagsAddEntry(ZRDocReader *r, int32_t kind, const char *enable, int32_t enableLength,
                            const char *check, int32_t checkLength);
// Completes and compiles `_menuFlags` when an expression was given.
int32_t ZRMenuFlagsFinish(ZRDocReader *r);

// ---- Make dependencies (make_closure.cpp) -------------------------------------------------------
// 10007 when the document's make handlers depend on each other in a cycle.
int32_t ZRCheckMakeClosure(ZRDocReader *r);

// ---- Statements (document_statements.cpp) -------------------------------------------------------
// The answer of a text that opens with `function` without a block: a library of functions.
constexpr int32_t ZRReaderLibraryFile = -2;
// Parses the statements from the position to the end of the text.
int32_t ZRParseStatements(ZRDocReader *r);
// Creates the document's instance at its first document statement.
int32_t ZRReaderStartDocument(ZRDocReader *r);
