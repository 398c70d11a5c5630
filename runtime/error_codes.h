// Error codes, their identifiers and messages, the message blocks of the last error, the message
// templates, and the error built-ins of the language.
//
// Codes are integers: positive codes come from error tables registered as "+errmsgtable" hook
// records (the engine's own table `standardKRNErrorMsg` holds the codes below 10000); an
// identifier given by user code that no table knows becomes the negative name-table offset of
// that identifier. The text of an error raised with an explicit message lives in a variable-heap
// block {f64 code; bytes; NUL}; the context names the pending and the active block by index.
#pragma once

#include "runtime/krn.h"

// One record of an error table. A table ends with a record whose message is null. The first
// record of a code holds its short message; a later record of the same code in the same table
// holds its detailed template.
struct KRNErrorMsg {
  int32_t code;
  const char *identifier; // without the "KRN:" prefix
  const char *message;
};

// The engine's table: 144 short records, 34 templates and the end record.
extern const KRNErrorMsg standardKRNErrorMsg[];
constexpr int32_t KRNStandardErrorShortCount = 144;
constexpr int32_t KRNStandardErrorTemplateCount = 34;
constexpr int32_t KRNStandardErrorRecordCount =
    KRNStandardErrorShortCount + KRNStandardErrorTemplateCount;

// Stores an error table in the function field of a "+errmsgtable" record.
inline KRNXFnFunction KRNErrorTableHook(const KRNErrorMsg *table) {
  return reinterpret_cast<KRNXFnFunction>(const_cast<KRNErrorMsg *>(table));
}

// Codes of the engine's table that krn.h does not name (the krn.h names stay the only ones for
// the codes it lists).
constexpr int32_t KRNErrOutOfMemory = 8;
constexpr int32_t KRNErrNoConvergence = 9;
constexpr int32_t KRNErrUser = 10;
constexpr int32_t KRNErrUnknown = 11;
constexpr int32_t KRNErrNonVector = 22;
constexpr int32_t KRNErrNonColumnVector = 23;
constexpr int32_t KRNErrNonRowVector = 24;
constexpr int32_t KRNErrNonSquare = 26;
constexpr int32_t KRNErrBadIndexType = 27;
constexpr int32_t KRNErrNonIntegerIndex = 28;
constexpr int32_t KRNErrDeleteMultipleDims = 30;
constexpr int32_t KRNErrBadListIndex = 31;
constexpr int32_t KRNErrWrongNumIndices = 32;
constexpr int32_t KRNErrIncompatibleSelection = 33;
constexpr int32_t KRNErrBadDim = 34;
constexpr int32_t KRNErrWrongVarType = 35;
constexpr int32_t KRNErrVarargoutNotList = 36;
constexpr int32_t KRNErrFieldOfNonStruct = 37;
constexpr int32_t KRNErrElementOfNonList = 38;
constexpr int32_t KRNErrPrivateField = 40;
constexpr int32_t KRNErrIncompatibleAssignment = 41;
constexpr int32_t KRNErrInvalidID = 100;
constexpr int32_t KRNErrSemaphoreUnlocked = 101;
constexpr int32_t KRNErrNonObjectArg = 105;
constexpr int32_t KRNErrNonPermutation = 106;
constexpr int32_t KRNErrUnknownOption = 108;
constexpr int32_t KRNErrUndefinedVariable = 120;
constexpr int32_t KRNErrUndefinedFunction = 121;
constexpr int32_t KRNErrUndefinedFunOrVar = 122;
constexpr int32_t KRNErrUndefinedArgin = 123;
constexpr int32_t KRNErrTooManyArgin = 124;
constexpr int32_t KRNErrTooFewArgin = 125;
constexpr int32_t KRNErrTooManyArgout = 126;
constexpr int32_t KRNErrTooFewArgout = 127;
constexpr int32_t KRNErrVarargoutTooShort = 128;
constexpr int32_t KRNErrFreeListAssignment = 129;
constexpr int32_t KRNErrSyntax = 150;
constexpr int32_t KRNErrMissingExpr = 159;
constexpr int32_t KRNErrUnexpectedExpr = 160;
constexpr int32_t KRNErrUnrecognizedToken = 174;
constexpr int32_t KRNErrIncorrectNargin = 186;
constexpr int32_t KRNErrIncorrectNargout = 187;
constexpr int32_t KRNErrVariableNotFound = 189;
constexpr int32_t KRNErrUnboundedConstruct = 190;
constexpr int32_t KRNErrFunctionAlreadyDefined = 199;
constexpr int32_t KRNErrFunctionNotFound = 200;
constexpr int32_t KRNErrBadFunctionRef = 206;
constexpr int32_t KRNErrLibraryNotFound = 215;
constexpr int32_t KRNErrIncludeSyntax = 216;
constexpr int32_t KRNErrIncludeDepth = 217;
constexpr int32_t KRNErrReadWrite = 302;
constexpr int32_t KRNErrBadSeek = 303;
constexpr int32_t KRNErrTooManyOpenFiles = 304;
constexpr int32_t KRNErrEof = 305;
constexpr int32_t KRNErrTimeout = 306;
constexpr int32_t KRNErrUnknownCharset = 307;
constexpr int32_t KRNErrOS = 308;
constexpr int32_t KRNErrBadContext = 400;
constexpr int32_t KRNErrAssertion = 401;
constexpr int32_t KRNErrSecurityViolationGlobal = 404;
constexpr int32_t KRNErrHalted = 501;

// ---- Lookups ------------------------------------------------------------------------------------

// The record of code: the first record of code in the first table holding it; with detail, the
// next record of the same code after it in that table when there is one. Null when no table
// has the code. Tables are searched in "+errmsgtable" hook order; the engine's own table is
// searched last when no record registered it, so an engine without host tables still has its
// messages.
const KRNErrorMsg *GetErrorMsg(KRNContext *ctx, int32_t code, int32_t detail);
// The code whose identifier is id after its "KRN:" prefix, or 0.
int32_t GetErrorNumFromId(KRNContext *ctx, const uint8_t *id, int32_t len);

// ---- Message blocks ------------------------------------------------------------------------------

// Makes msg (len < 0: NUL-terminated; null: the table's short text) the pending message of code,
// with the failing function and line appended when withPosition is set and the line exceeds 1.
void KRN_SetErrorMessage(KRNContext *ctx, int32_t code, const uint8_t *msg, int32_t len,
                         int32_t withPosition);
// Frees the active message and makes the pending one active.
void KRNActivateErrorMessage(KRNContext *ctx);
// Fills the template of code and makes it the pending message with position; returns code.
// Absent arguments: varIndex -1, nameOffset 0, intArg -1, strArg null.
int32_t KRNSetFormattedErrorMessage(KRNContext *ctx, int32_t code, int32_t varIndex,
                                    int32_t nameOffset, int32_t intArg, const uint8_t *strArg);
// The same for an error found while compiling: the message takes the position the context
// records now (the function being compiled and the line the compiler reached, or that line alone
// for a command), not the running frame's, and that position stays recorded; a position on the
// first line (a text compiled on its own, as by eval) gives way to the running frame's.
int32_t KRNSetCompileErrorMessage(KRNContext *ctx, int32_t code, int32_t varIndex, int32_t nameOffset,
                                  int32_t intArg, const uint8_t *strArg);
// Raises an error from extension code (lengths < 0: NUL-terminated); returns the code that the
// extension function must return.
int32_t KRN_ThrowError(KRNContext *ctx, const uint8_t *id, int32_t idLen, const uint8_t *msg,
                       int32_t msgLen);
inline int32_t KRN_ThrowError(KRNContext *ctx, const char *id, int32_t idLen, const char *msg,
                              int32_t msgLen) {
  return KRN_ThrowError(ctx, reinterpret_cast<const uint8_t *>(id), idLen,
                        reinterpret_cast<const uint8_t *>(msg), msgLen);
}
// The code of a user identifier: a table's code, else its (negative) entry in the name table.
// Returns 0, or the name table's error (such as 205 for more than 127 characters).
int32_t KRNErrorCodeForIdentifier(KRNContext *ctx, const uint8_t *id, int32_t len, int32_t *code);
// Pushes the identifier of code ("KRN:" + identifier, or the user's identifier) as a string.
int32_t PushErrorId(KRNContext *ctx, int32_t code);
// Writes the message text of code into buf (NUL-terminated, at most bufSize - 1 bytes).
int32_t KRN_GetErrorMessage(KRNContext *ctx, int32_t code, int32_t activate, uint8_t *buf,
                            int32_t bufSize, int32_t *len);
// Writes the pending message (else the table's text of code) into buf as KRN_GetErrorMessage
// does, and drops it: an error handled where it arose leaves the last error message as it was.
int32_t KRNTakePendingErrorMessage(KRNContext *ctx, int32_t code, uint8_t *buf, int32_t bufSize, int32_t *len);
// Writes the message of code and an end of line to stream 2; with store it becomes the last
// error message.
void KRN_DisplayErrorMessage(KRNContext *ctx, int32_t code, int32_t store);

// Text of the active message block (null when none); valid until the heap changes.
const char *KRNActiveErrorText(KRNContext *ctx, int32_t *len);
// Text of the pending message when it was made for the last error and that error is code (null
// otherwise), without taking it; valid until the heap changes.
const char *KRNPendingErrorText(KRNContext *ctx, int32_t code, int32_t *len);
// Code stored in the active message block, or the last error code when there is none.
int32_t KRNActiveErrorCode(KRNContext *ctx);
