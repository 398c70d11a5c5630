// Public interface of the compiler: the user-function table and its code area, libraries and
// the reading of their sources, function lookup, and compilation of source text to bytecode.
// Callers outside compiler/ include this header only.
#pragma once

#include <cstdint>

#include "runtime/krn.h"

struct KRNBuiltinRecord;

// =============================================================================================
// Function table, code area, libraries and function lookup.
//
// The code area (16-bit units from its base) holds the record table [0, 8 x maximum), compiled
// code and use lists growing upward to the code top, a free gap, and the name table at the end.
// Every code offset stored in a record is in 16-bit units from the base.

// One record of the user-function table (four 32-bit words). Record 0 is the base library.
struct KRNFunctionRecord {
  int32_t name;  // word 0: negative name offset (function), 0 (library), 1 (variable)
  uint32_t info; // word 1: function: private, sandboxed and library bits; others: name offset
  int32_t code;  // word 2: function: -1 declared, 0 known, > 0 code-header offset;
                 //         library: -1 unread, 0 read, > 0 use-list offset; variable: heap block
  int32_t owner; // word 3: class-name offset of a method (else 0); persistent owner / -1 global
};
static_assert(sizeof(KRNFunctionRecord) == 16, "a function record is four words");

constexpr int32_t KRNRecordLibrary = 0;
constexpr int32_t KRNRecordVariable = 1;
constexpr uint32_t KRNRecordPrivateBit = 0x80000000u;
constexpr uint32_t KRNRecordSandboxedBit = 0x40000000u;
constexpr uint32_t KRNRecordLibraryMask = 0x3fffffffu;

// The start of a compiled function (u16 fields; flags are KRNCodeHeaderFlags of
// runtime/frames.h), followed by nargin input-slot words, the 32-byte variable names unless
// KRNCodeNoNames, and the bytecode.
struct KRNCodeHeader {
  uint16_t flags;
  uint16_t variables;
  uint16_t nargin;
  uint16_t nargout;
};

// Record i of the table; valid until the code area moves.
KRNFunctionRecord *KRNRecordAt(KRNContext *ctx, int32_t i);
// Units between the code top and the name table that code may still take.
int64_t KRNCodeFreeGap(KRNContext *ctx);

// Finds (in lib only) or creates the record of a function header; with otherLib, a public
// header takes over otherLib's record of that name. Grows the table when full and no code runs.
// 0, 12 (lib is no library), 198, or the name table's 204, 205, 7, 6.
int32_t AddUserFunctionHeader(KRNContext *ctx, const char *name, int32_t nameLen,
                              const char *className, int32_t classLen, int32_t lib,
                              uint8_t isPrivate, uint8_t sandboxed, int32_t otherLib,
                              int32_t *index);
// Compiles function index into the code area (text null: its source is read first, and the
// compilation stops at the next header). 0, 199 (already compiled), 122 (no source), or errors
// of reading and compiling; on failure the function stays known (word 2 = 0).
int32_t KRNAddUserFunctionById(KRNContext *ctx, int32_t index, const char *text, int32_t textLen,
                               uint8_t stopAtNextFunction, int32_t firstLine, uint8_t stripNames);
int32_t KRN_AddUserFunction(KRNContext *ctx, const char *name, const char *className, int32_t lib,
                            const char *text, int32_t textLen, int32_t firstLine,
                            uint8_t sandboxed);
// Undoes the last KRN_AddUserFunction (call it only right after one that succeeded).
void KRN_RemoveLastUserFunction(KRNContext *ctx);
// Removes the compiled code of one function and compacts the area; the function stays known.
void KRNRemoveUserFnDefinition(KRNContext *ctx, int32_t index);
void KRN_ClearUserFunctions(KRNContext *ctx);
// Library of the innermost frame; 0 without a frame and in the base workspace.
int32_t KRN_GetCurrentLibrary(KRNContext *ctx);
int32_t KRNGetLibraryNameOfFunction(KRNContext *ctx, int32_t index, const char **chars,
                                    int32_t *len);
// Reads the source of function index into buf, starting at its own header; line receives the
// header's line in its file. 0, 122 (no such function), 214 (not found), 3 or a hook's error.
int32_t KRNGetFunctionSourceCode(KRNContext *ctx, int32_t index, char *buf, int32_t bufSize,
                                 int32_t *len, int32_t *line);

// Compiles the source of user function fnIndex (text from its header) into code (room: capacity
// words) and sets *codeLength; library lib is the lookup context; with stopAtNextFunction the
// text ends at the next function header; defineUndefined declares unknown called functions;
// stripNames leaves the variable names out. The name table may grow while it runs: output must
// stay below the table's lowest entry. Returns 0 or an engine error code.
int32_t KRNCompileFunctionBody(KRNContext *ctx, int32_t lib, const char *text, int32_t textLen,
                               uint8_t stopAtNextFunction, uint16_t *code, int64_t capacity,
                               uint32_t *codeLength, int32_t fnIndex, int32_t firstLine,
                               uint8_t defineUndefined, uint8_t stripNames);

// Libraries and source reading. Texts are bytes; names are identifiers of at most 32 chars.
// Reads file name through the "+readlib" (isLibrary) or "+readfn" hooks, once per suffix of
// suffixList. buf null: only asks whether it exists. includeDepth >= 0 adds a final newline and
// splices include statements (at most that many levels). 0, 215 / 214 (not found or empty), 3
// (buffer too small), 216 / 217 (include syntax / depth) or a hook's error.
int32_t KRN_ReadFile(KRNContext *ctx, const char *name, int32_t nameLen, const char *suffixList,
                     uint8_t isLibrary, const char *callerPath, int32_t includeDepth,
                     uint8_t convertCharset, char *buf, int32_t bufSize, int32_t *len,
                     int32_t *firstLine, uint8_t *remoteFlag);
// KRN_ReadFile that also tells why it found no file it could read: *refusal is 300 when no file
// is there, else the reader's refusal of the first one there (runtime/search_path.h), 0 when a
// file was read.
int32_t KRN_ReadFileWithRefusal(KRNContext *ctx, const char *name, int32_t nameLen, const char *suffixList,
                                uint8_t isLibrary, const char *callerPath, int32_t includeDepth,
                                uint8_t convertCharset, char *buf, int32_t bufSize, int32_t *len,
                                int32_t *firstLine, uint8_t *remoteFlag, int32_t *refusal);
// Whether the read hooks find a file (as KRN_ReadFile would read it), asked without reading it
// and without an error message: 0 found, 215 / 214 not found, or a hook's error.
int32_t KRN_FindSourceFile(KRNContext *ctx, const char *name, int32_t nameLen, const char *suffixList,
                           uint8_t isLibrary, const char *callerPath);
// Finds the next "function" or "define" header from the statement at *pos (-1: the start).
// 0 found (pos and line at its statement), 305 no more, or 152, 153, 158, 211.
int32_t KRN_FindNextFunctionHeader(KRNContext *ctx, const char *text, int32_t len, int32_t *pos,
                                   int32_t *line, const char **name, int32_t *nameLen,
                                   const char **className, int32_t *classLen,
                                   uint8_t *privateFlag, uint8_t strict, uint8_t quiet);
// Finds or adds the library record named by the identifier at name (len < 0: whole text).
int32_t KRN_AddLibrary(KRNContext *ctx, const char *name, int32_t len, uint8_t read,
                       int32_t *index);
// Enters the libraries of text's "use" statements in lib's use list (reload: drops their
// compiled code; markForReading: their files are read again).
int32_t ResolveUse(KRNContext *ctx, int32_t lib, const char *text, int32_t len, int32_t firstLine,
                   uint8_t reload, uint8_t markForReading);
// ResolveUse and header registration for text in lib, then for every library still unread,
// each read once into the free data stack. Returns the first error of text's own resolution, or
// the last failed library read (0 when all were read).
int32_t KRN_ResolveLibraries(KRNContext *ctx, int32_t lib, const char *text, int32_t len,
                             int32_t firstLine, uint8_t reload, uint8_t strict);
// Resolves the libraries of text, then compiles every function of text in lib. Libraries are
// read into the free data stack, so text must not lie there.
int32_t KRN_AddUserFunctions(KRNContext *ctx, int32_t lib, const char *text, int32_t len,
                             int32_t firstLine, uint8_t sandboxed, uint8_t replace,
                             uint8_t lenient);
// Looks for and compiles every function declared but not looked for (alsoKnown: every function
// not compiled). 0, 200 when a source was missing (reported, the others go on), or a compile
// error.
int32_t KRN_ResolveUndefinedFunctions(KRNContext *ctx, uint8_t alsoKnown);

// Function lookup. The index functions answer -1 for "not found" and never set a message.
int32_t KRNGetFunctionIndex(KRNContext *ctx, const char *name, int32_t nameLen,
                            const char *className, int32_t classLen, int32_t lib,
                            uint8_t useChains, int32_t *classOut);
// Index, -1 when not found, or -107 for a malformed "::" qualifier (a positive 107 could not be
// told from an index).
constexpr int32_t KRNBadQualifier = -107;
int32_t KRNGetFunctionOrMethodIndex(KRNContext *ctx, const char *name, int32_t len, int32_t lib);
// The user function that a call of name (possibly class "::" method) typed at the prompt runs:
// looked up in the base library, then in the libraries it uses, from the most recently used
// on, passing over records that hold no function (a name called before it was defined, a
// definition that failed to compile). Index, -1, or KRNBadQualifier. The debugger, echo and
// the profiler name functions this way, at the prompt and while suspended alike.
int32_t KRNGetPromptFunctionIndex(KRNContext *ctx, const char *name, int32_t len);
// The full search for name (NUL-terminated) called with the nargin top values as arguments:
// user functions (methods of the first object argument's class and parents first), extension
// functions (a record typed for the first extension-type argument first), built-ins. A null out
// pointer skips its kind. 0, 121, 186, 187 (with their messages; none for a built-in's count),
// or 3 when the parent search outgrows the scratch storage. opcode: 333 + global index.
int32_t KRNWhichFunction(KRNContext *ctx, const char *name, int32_t lib, int32_t nargin,
                         int32_t nargout, int32_t *fnIndex, int32_t *classOut,
                         const KRNXFnStruct **xfnRecord, int32_t *opcode,
                         const KRNBuiltinRecord **builtin);
int32_t KRN_GetFunctionNarg(KRNContext *ctx, const char *name, const char *className, int32_t lib,
                            uint8_t useChains, int32_t *nargin, int32_t *nargout,
                            uint8_t *varargin, uint8_t *varargout);
// The 32-byte name (NUL-padded) of input (output nonzero: output) parameter j of the compiled
// user function name in lib: 1, or 0 when it is not a compiled user function, was compiled
// without names, or has no such parameter.
int32_t KRN_GetFunctionParamName(KRNContext *ctx, const char *name, int32_t lib, uint8_t output, int32_t j,
                                 char out[32]);
int32_t KRN_GetObjectNarg(KRNContext *ctx, int32_t depth, int32_t classOffset, int32_t lib,
                          int32_t *nargin, int32_t *nargout);
// Pushes a reference to a function name of library lib. A reference made by sandboxed code
// carries the sandbox mark (a byte 1 after the name's NUL), so that wherever it is called later
// its function runs as sandboxed code would call it.
int32_t KRN_PushFunctionRef(KRNContext *ctx, const char *name, int32_t len, int32_t lib);
void KRNGetFunctionRefName(KRNContext *ctx, const void *refData, const char **name,
                           int32_t *len);
// Whether the function reference whose data (bytes long) is refData carries the sandbox mark.
bool KRNFunctionRefSandboxed(const void *refData, uint64_t bytes);
const char *KRN_GetExtFunctionModuleNameByFn(KRNContext *ctx, const KRNXFnStruct *record);
// =============================================================================================

// =============================================================================================
// Bytecode, instruction descriptors, the language's tables and literals.
//
// Opcodes and descriptors (compiler/bytecode.h), reserved words, operators, built-ins and the
// shared scanners (compiler/language_tables.h), literal compilation and constant folding
// (compiler/literals.h).
#include "compiler/bytecode.h"
#include "compiler/language_tables.h"
#include "compiler/literals.h"
// =============================================================================================

// =============================================================================================
// Statement text, the variable table and jump optimisation.
//
// Normalised statement text and assignment detection (compiler/statement_text.h), statement
// boundaries and open constructs of source text (compiler/statement_scanner.h), variable names
// of the code being compiled (compiler/variable_table.h), the in-place jump optimiser and
// jump-offset encoding (compiler/jump_optimisation.h).
#include "compiler/jump_optimisation.h"
#include "compiler/statement_scanner.h"
#include "compiler/statement_text.h"
#include "compiler/variable_table.h"
// =============================================================================================

// =============================================================================================
// Expressions.
//
// The operator-precedence expression compiler and the compiler-stack entry it shares with the
// statement compiler (compiler/expression_compiler.h).
#include "compiler/expression_compiler.h"
// =============================================================================================

// =============================================================================================
// Statements: compilation of source text to bytecode.
//
// KRNCompile turns source text into bytecode in the caller's buffer: a user
// function (fnIndex >= 0: code header, names, body ending with 321), statements (fnIndex -1,
// exprNargout 0: command lines and eval text, ending with 322) or expressions (exprNargout >= 1;
// with exprCount a comma-separated list of single values whose number exprCount receives).
// varNames / varCount / maxVars: the workspace variables of statement code (32-byte names;
// variables first assigned are appended), null for a function. ansFlag: shown and silent values
// go to variable 0 when it is named "ans". defineUndefined: unknown called names become new
// user-function records. skipFunctions: `function` ... `endfunction` texts and `define` lines are
// skipped. stripNames: a function's variable names are left out of its header.
// The statement records live in the free data stack and the compiler stack in the free
// descriptor stack while it runs; nothing may push values meanwhile. On success the error line
// becomes 0 and the context's current function (error function) -1. Returns 0 or an engine
// error code, with the error line set to the failing statement's line.
int32_t KRNCompile(KRNContext *ctx, uint32_t libIndex, const char *text, int32_t textLength,
                   uint32_t stopAtFunction, uint16_t *code, uint32_t codeCapacity,
                   uint32_t *codeLength, char *varNames, uint32_t *varCount, uint32_t maxVars,
                   int32_t fnIndex, int32_t firstLine, int32_t exprNargout, uint32_t *exprCount,
                   uint8_t ansFlag, uint8_t defineUndefined, uint8_t skipFunctions,
                   uint8_t stripNames);
// =============================================================================================
