// The embedded Lisp interpreter: public interface.
//
// One interpreter lives in one heap block that its host allocates and hands to OVKInit; the
// interpreter never allocates memory of its own and never grows the block. The block is split
// into an array of 8-byte cells with a parallel array of tag bytes, an area of variable-sized
// blocks (strings, arrays, binary data) and an area of symbol names. Every reference inside the
// heap is a cell index, a block word index or a symbol-area offset.
//
// Evaluation never recurses on the host stack: pending evaluations are frames on a Lisp stack
// kept in the heap (root cell 0), and OVKEval performs one step. Every function returns an
// integer status (0 done, 34 continue, 40 suspended for an engine call, other values are the
// error codes whose texts OVKPrintErrorMsg writes).
#pragma once

#include <cstdint>

namespace ovk {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;

// Status codes shared by every function of the interpreter.
enum OVKStatus : i32 {
  kOvkOk = 0,
  kOvkNoCons = 1,          // "Not enough cons"
  kOvkNoSymbolSpace = 2,   // "Not enough space for symbol"
  kOvkNoBlock = 3,         // block area full (printed as "Unknown error")
  kOvkEof = 4,
  kOvkUnexpectedEof = 5,
  kOvkRightParen = 6,
  kOvkDot = 7,
  kOvkDots = 8,
  kOvkRightParenExpected = 9,
  kOvkBadBackslash = 11,
  kOvkUnclosedString = 12,
  kOvkSingleEscape = 13,
  kOvkMultipleEscape = 14,
  kOvkUnknownFunction = 15,
  kOvkUnknownVariable = 16,
  kOvkDottedList = 17,
  kOvkTooFew = 18,
  kOvkTooMany = 19,
  kOvkBadType = 20,
  kOvkBadArgument = 21,
  kOvkUnknownType = 22,
  kOvkIllegalCoercion = 23,
  kOvkNotSequence = 24,
  kOvkBadParams = 25,
  kOvkBadBody = 26,
  kOvkNonFunction = 27,
  kOvkNonFunctionArg = 28,
  kOvkBlockNotFound = 29,
  kOvkTagNotFound = 30,
  kOvkConstant = 31,
  kOvkIndexRange = 32,
  kOvkUndefinedIo = 33,
  kOvkContinue = 34,
  kOvkInterrupted = 35,
  kOvkCorruptFrame = 36,
  kOvkInit = 37,
  kOvkOutOfMemory = 38,
  kOvkNotImplemented = 39,
  kOvkSuspend = 40,
};

// Word types of a value (3 bits of a tag byte).
enum OVKWordType : u8 {
  kWordCell = 0,
  kWordSymbol = 1,
  kWordMarker = 2,
  kWordFixnum = 3,
  kWordSubr = 4,
  kWordChar = 5,
  kWordBlock = 6,
  kWordArray = 7,
};

constexpr u32 kNil = 0xFFFFFFFFu;        // the cell word of the empty list
constexpr u32 kClosureMarker = 0;        // marker words
constexpr u32 kStreamMarker = 1;
constexpr u8 kTagFloat = 0x40;           // the cell holds one IEEE double
constexpr u8 kTagMark = 0x80;            // collector mark
constexpr u32 kBlockFree = 0x40000000u;  // block header bits
constexpr u32 kBlockDestructor = 0x20000000u;
constexpr u32 kBlockMark = 0x80000000u;
constexpr u32 kBlockSizeMask = 0x1FFFFFFFu;
constexpr u32 kBinaryTypeBase = 1024;    // block type of binary data: 1024 + n
constexpr i32 kMaxSubrTables = 8;
constexpr i32 kMaxDestructors = 16;
constexpr i32 kReadBuffers = 4;
constexpr i32 kBlockCursorClasses = 32;

// Root cells: cars of cells 0-7.
enum OVKRoot : u32 {
  kRootStack = 0,
  kRootFunctions = 1,
  kRootMacros = 2,
  kRootVariables = 3,
  kRootProperties = 4,
  kRootReserved = 5,
  kRootErrorContext = 6,
  kRootFreeList = 7,
};

struct OVKCell {
  u32 car;
  u32 cdr;
};
static_assert(sizeof(OVKCell) == 8, "a cell is two 32-bit words");

// A value as it is stored in the car or cdr of a cell: a word and its word type.
struct OVKValue {
  u32 word;
  u8 type;
};

struct OVKContext;

// Subr function: state points at the frame's state word, argCell is the argument/result cell.
using OVKSubrFn = i32 (*)(OVKContext *ctx, u32 *state, u32 argCell, u32 param);
using OVKPrintFn = void (*)(const char *text, i32 length, void *data);
using OVKDestructor = void (*)(u32 blockType, u32 size, void *data);

struct OVKSubr {
  OVKSubrFn fn;       // null ends a table
  u32 special;        // 1: arguments are handed over unevaluated
  u32 param;          // variant code; 0: the table's data word is handed over
  const char *name;   // bound in the global function list; may be null
};

struct OVKReadBuffer {
  const char *text;
  i32 length;
  i32 position;
};

// Ids of the predefined symbols, interned in this order by OVKReset.
enum OVKPredefined : i32 {
  kSymNil, kSymT, kSymQuote, kSymBackquote, kSymComma, kSymCommaAt, kSymLambda, kSymOptional,
  kSymRest, kSymBody, kSymKey, kSymAux, kSymFunction, kSymList, kSymString, kSymStandardInput,
  kSymStandardOutput, kPredefinedCount
};

// One remembered lookup in a global list (functions, macros, variables, properties): the list's
// first cell when it was made, the key and the entry found (kNil: none). Entries are only ever
// added at the front of these lists and never removed, so a lookup stays right while the list
// starts with the same cell.
struct OVKGlobalLookup {
  u32 root;
  u32 head;
  u32 key;
  u32 entry;
};
constexpr i32 kGlobalLookups = 512; // a power of two
constexpr i32 kSymbolHashes = 4096;  // a power of two

struct OVKContext {
  OVKCell *cells;
  u8 *tags;
  i32 cellCount;
  u8 *symbols;
  i32 symbolAreaSize;
  i32 symbolAreaUsed;
  const OVKSubr *subrTables[kMaxSubrTables];
  u32 subrTableData[kMaxSubrTables];
  i32 subrTableCount;
  i32 subrTableLength[kMaxSubrTables];  // records before each table's end mark
  OVKPrintFn printCallback;
  void *printData;
  i32 eolMode;          // 0 "\r", 1 "\n", 2 "\r\n"
  u32 *blocks;          // null when the block area is empty
  i32 blockAreaWords;
  // Where the first-fit search for a block starts, by size class: below blockCursors[k] every free
  // block is shorter than the class's bound (heap.cpp); class 0's bound is 1 word, so below its
  // cursor every block is in use. Valid until the next sweep, which resets them.
  u32 blockCursors[kBlockCursorClasses];
  u32 gensymCounter;
  OVKReadBuffer readBuffers[kReadBuffers];
  u32 sym[kPredefinedCount];
  u32 subrEval, subrProgn, subrTagbody, subrSetq;
  // Destructors of binary blocks: word 3 of a binary block holds a slot number + 1 here.
  OVKDestructor destructors[kMaxDestructors];
  i32 destructorCount;
  // Set once the heap holds a valid interpreter (OVKReset then frees its blocks first).
  i32 heapReady;
  // Debug aid: collect garbage at every cell and block allocation.
  i32 collectEveryAllocation;
  // Lookups in the global lists, so that a call does not walk the list of every function.
  OVKGlobalLookup globalLookups[kGlobalLookups];
  // Symbols by a hash of their name (id + 1, 0 none; checked against the name on use), so that
  // interning a known name does not walk the symbol area.
  u32 symbolsByHash[kSymbolHashes];
};

// Unpacked argument written by OVKCheckType.
enum OVKArgKind : i32 {
  kArgCell = 0, kArgSymbol = 1, kArgBool = 2, kArgInt = 3, kArgDouble = 4, kArgChar = 5,
  kArgText = 6, kArgElements = 7, kArgBinary = 8
};

struct OVKArgValue {
  union {
    u32 word;        // cell index, symbol id (-1 nil), boolean
    i32 integer;     // integer or character code
    double real;
    const char *text;
    u32 *elements;
    void *data;
  };
  i32 count;         // length, element count or data size
  i32 kind;
  i32 spare;
};

// Heap, cells and blocks.
i32 OVKInit(OVKContext *ctx, void *heap, i32 size);
i32 OVKReset(OVKContext *ctx);
void OVKSetPrintCB(OVKContext *ctx, OVKPrintFn cb, void *data, i32 eolMode);
i32 NewCons(OVKContext *ctx, u32 parent, i32 inCdr, u32 *cell);
i32 NewFloat(OVKContext *ctx, u32 parent, i32 inCdr, double value, u32 *cell);
i32 NewBlock(OVKContext *ctx, u32 bytes, u32 *block);
void OVKCollectGarbage(OVKContext *ctx);
i32 GetCarFloat(OVKContext *ctx, u32 cell, double *value);
u32 OVKGetCdr(OVKContext *ctx, u32 cell);
i32 GetArrayElements(OVKContext *ctx, u32 block, u32 **elements, i32 *count);

// Symbols and association lists.
i32 OVKFindSymbol(OVKContext *ctx, const char *name, i32 length, u32 *id);
i32 OVKGetSymbolString(OVKContext *ctx, u32 id, const char **chars, i32 *length);
void MakeSymbolReadOnly(OVKContext *ctx, u32 id);
u32 GetSymbol(OVKContext *ctx, const char *name);
// The entry of key in the global list of root cell root (kRootFunctions ... kRootProperties),
// or kNil: AlistFindWord over that list, remembered.
u32 GlobalFind(OVKContext *ctx, u32 root, u32 key);
u32 LookupFnOrVar(OVKContext *ctx, u32 list, i32 local, i32 inCdr, u32 symbol);
i32 AddNamedEntry(OVKContext *ctx, u32 list, i32 inCdr, u32 symbol, i32 lookupFirst,
                  i32 checkReadOnly, u32 *entry);
i32 SetVar(OVKContext *ctx, u32 symbol, u32 valueCell);
void ResetErrorContext(OVKContext *ctx);
i32 SetSymbolError(OVKContext *ctx, u32 symbol, i32 code);

// Subr tables.
i32 OVKAddSubrTable(OVKContext *ctx, const OVKSubr *table, u32 data);
i32 AddSubrDef(OVKContext *ctx, i32 table);
i32 FindSubrByName(OVKContext *ctx, const char *name, u32 *ref);
extern const OVKSubr subrTable[];

// Argument specifications.
i32 OVKCheckType(OVKContext *ctx, u32 cell, const char **spec, OVKArgValue *out, i32 *count,
                 u32 errorSymbol);

// Evaluator.
i32 OVKNewStack(OVKContext *ctx, OVKSubrFn fn, u32 *argCell);
i32 NewStackFrame(OVKContext *ctx, const char *subrName, i32 blockName, i32 hasArg, u32 *cell,
                  i32 inheritEnv);
i32 SetEvalFrame(OVKContext *ctx, u32 cell);
i32 SetFunctionFrame(OVKContext *ctx, u32 lambda, u32 args, u32 env, i32 keepCaller,
                     i32 allowBody);
i32 OVKEval(OVKContext *ctx);
i32 OVKResume(OVKContext *ctx);
i32 IsMacroOrSpecForm(OVKContext *ctx, u32 symbol);
i32 subr_eval(OVKContext *ctx, u32 *state, u32 argCell, u32 param);

// Reader.
i32 OVKBasicRead(OVKContext *ctx, const char *source, i32 length, i32 *position, i32 target);

// Printer, messages and results.
void OVKPrint(OVKContext *ctx, i32 cell, i32 inCdr, i32 depth, i32 raw, i32 newline);
void OVKWriteFloat(OVKContext *ctx, double value, i32 digits, char format);
void OVKPrintEol(OVKContext *ctx);
void PrintCString(OVKContext *ctx, const char *text);
void OVKPrintErrorMsg(OVKContext *ctx, i32 code);
const char *OVKErrorText(i32 code);
void OVKDumpLists(OVKContext *ctx);
i32 OVKSetResultNil(OVKContext *ctx, u32 cell);
i32 OVKSetResultT(OVKContext *ctx, u32 cell);
i32 OVKSetResultInt(OVKContext *ctx, u32 cell, i32 value);
i32 OVKSetResultChar(OVKContext *ctx, u32 cell, i32 code);
i32 OVKSetResultSymbol(OVKContext *ctx, u32 cell, u32 id);
i32 OVKSetResultFloat(OVKContext *ctx, u32 cell, double value);
i32 OVKSetResultString(OVKContext *ctx, u32 cell, const char *text, i32 length);
i32 OVKSetResultBinary(OVKContext *ctx, u32 cell, u32 type, u32 size, OVKDestructor destructor,
                       void **data);
i32 OVKSetResultFloatArray(OVKContext *ctx, u32 cell, const double *values, i32 rank,
                           const i32 *dims);

// ---- TOKR: a lexer whose syntax is configured at run time ----------------------------------
// A lexer lives in one caller-supplied block (aligned for TOKRLexer) that it never grows: the
// header below, then syntax entries appended at `used` and linked by byte offsets from the
// block's start. Each entry is {u32 text length, u32 offset of the next entry of its list
// (0: none), u32 id or flags, text bytes}; a text may hold several alternatives separated by
// runs of blanks. The source is attached by address and never copied or modified.

// Status codes of TOKR functions.
enum TOKRStatus : i32 {
  kTokrOk = 0,
  kTokrFull = 1,           // TOKRNew: block too small; adding: the entry does not fit
  kTokrBadBase = 2,        // a number base above 36
  kTokrNoSource = 3,
  kTokrEnd = 4,
  kTokrInvalid = 5,        // no element can start here, or an exponent without digits
  kTokrUnclosedString = 6,
  kTokrNothingToUnnext = 7,
  kTokrClosedWithError = 8,  // a string closed by a delimiter that asks for it
};

// Kinds of the elements TOKRNext returns.
enum TOKRKind : i32 {
  kTokrInteger = 1,
  kTokrBasedInteger = 2,
  kTokrFloat = 3,
  kTokrString = 5,
  kTokrToken = 6,
  kTokrKeyword = 7,
  kTokrIdentifier = 8,
};

// Flags of a string-delimiter entry (its id word).
constexpr u32 kTokrEscapeMask = 0xFF;       // 0 none, 1 doubled delimiter, 2 backslash
constexpr u32 kTokrMultiLine = 0x100;
constexpr u32 kTokrErrorOnClose = 0x200;

struct TOKRLexer {
  u32 used;       // offset of the first free byte
  u32 capacity;   // the block size rounded down to a multiple of 4
  u32 caseMode;   // 1 case-sensitive, 0 ignore case
  u32 reserved;
  u32 firstNumBasePrefix, firstToken, firstKeyword, firstStringDelimiter, firstLineComment,
      firstBlockComment;
  const char *source;  // null: no source attached
  i32 sourceLength;
  i32 position;
  i32 line;
  i32 previousPosition;  // where the last TOKRNext started, -1: none
  i32 previousLine;
};

struct TOKRElement {
  i32 kind;
  i32 integer;        // kinds 1, 2: the value; 6, 7: the entry's id
  double real;        // kind 3
  const char *text;   // kinds 5, 8: the text in the source
  i32 length;
};

i32 TOKRNew(void *block, u32 size);
i32 TOKRSetCaseMode(TOKRLexer *lexer, i32 mode);
i32 TOKRAddToken(TOKRLexer *lexer, u32 id, const char *text, i32 length);
i32 TOKRAddKeyword(TOKRLexer *lexer, u32 id, const char *text, i32 length);
i32 TOKRAddLineComment(TOKRLexer *lexer, const char *text, i32 length);
i32 TOKRAddBlockComment(TOKRLexer *lexer, const char *text, i32 length);
i32 TOKRAddNumBasePrefix(TOKRLexer *lexer, i32 base, const char *text, i32 length);
i32 TOKRAddStringDelimiters(TOKRLexer *lexer, u32 escapeMode, i32 multiLine, i32 errorOnClose,
                            const char *chars, i32 length);
i32 TOKRAttachSource(TOKRLexer *lexer, const char *text, i32 length);
i32 TOKRNext(TOKRLexer *lexer, TOKRElement *element);
i32 TOKRUnnext(TOKRLexer *lexer);
i32 TOKRGetLineOfPreviousElement(const TOKRLexer *lexer);

// ---- The lexer's Lisp bindings and the bridge to the numeric language ------------------------
using OVKAllocateFn = void *(*)(u32 size);
using OVKReleaseFn = void (*)(void *p);
// Adds the table of lexer built-ins (tokr-new, tokr-next, ...); allocate and release serve the
// private copies of attached source texts.
i32 OVKTOKRInstall(OVKContext *ctx, OVKAllocateFn allocate, OVKReleaseFn release);
extern const OVKSubr subrTOKRTable[];

// Releases what live objects own outside the heap (runs the destructors of every binary block)
// before the heap itself is released; the interpreter is empty afterwards.
void OVKReleaseObjects(OVKContext *ctx);

// The library written in Lisp that the interpreter loads at start.
extern const char kBootstrapLibrary[];
extern const i32 kBootstrapLibraryLength;

}  // namespace ovk

// The extension table of the `lisp` function (group "@lisp"), for `experimentalcommand`.
struct KRNXFnStruct;
const KRNXFnStruct *OVKLispFunctionTable();
