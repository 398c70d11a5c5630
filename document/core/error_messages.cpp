// The document engine's error tables and the texts the host shows for any status code.
//
// `standardZRErrorMsg` holds one record per document-engine code (10005 after 10007, as the
// table has always been ordered); `zrErrorMsg` gives the engine's messages the text of 10001.
// Both end with a record whose message is null. ZR_GetErrorMsg writes into one static buffer of
// 256 bytes (process-wide state outside the block), valid until its next call; a document-engine
// error that the engine explained (its table text, ": " and why: a data file refused) is told
// with that explanation.
#include "document/document.h"

#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/kru.h"

// Each record is code, short identifier, message text. Lookup scans this table linearly and takes
// the first record with the code, so lookup does not depend on the order of the records.
const KRNErrorMsg standardZRErrorMsg[] = {
    {10000, "exhaustedRsrc", "Exhausted resources"},
    {10001, "plotOverflow", "Plot memory overflow"},
    {10002, "tooSmallNameBuf", "Too small name buffer"},
    {10003, "noMoreNameSlot", "No more name slot"},
    {10004, "notEnoughMemForZR", "Too small ZR buffer"},
    {10006, "notEnoughMemForZRFile", "Not enough memory for decoding ZR file"},
    {10007, "circularMakeDep", "Circular make dependance"},
    {10005, "tooSmallUndoBuf", "Too small Undo buffer"},
    {10008, "tooManyVarInUndoBuf", "Too many variables for the Undo buffer"},
    {10009, "varTooLargeForUndo", "Variable too large for the Undo buffer"},
    {10010, "varNotFound", "Variable not found"},
    {10011, "varDuplicate", "Variable already exists"},
    {10012, "unexpectedStdVar", "Standard variable unexpected here"},
    {10013, "syntaxError", "Syntax error in ZR file"},
    {10014, "unknownKeyword", "Unknown ZR file keyword"},
    {10015, "unknownUIOption", "Unknown userinterface option"},
    {10016, "unexpectedChar", "Unexpected character in ZR file"},
    {10017, "emptyString", "Invalid empty string"},
    {10018, "blockExpected", "Block of text expected"},
    {10019, "unterminatedBlock", "Unterminated block of text"},
    {10020, "stringExpected", "String expected"},
    {10021, "charExpected", "Character expected"},
    {10022, "unterminatedString", "Unterminated string"},
    {10023, "badVarDecl", "Bad variable declaration"},
    {10024, "badDef", "Bad definition"},
    {10025, "badFunDef", "Bad function declaration"},
    {10026, "missingFunDecl", "Missing function declaration"},
    {10027, "unterminatedOutArgs", "Unterminated list of output arguments"},
    {10028, "unterminatedInArgs", "Unterminated list of input arguments"},
    {10029, "unexpectedCharOutArgs", "Unexpected character in list of output arguments"},
    {10030, "unexpectedCharInArgs", "Unexpected character in list of input arguments"},
    {10031, "missingEqualInFunDecl", "Missing '=' after list of output arguments"},
    {10032, "badFunName", "Bad function name in function declaration"},
    {10033, "varNameAsFunName", "Variable name used as function name"},
    {10034, "unexpectedCharAfterFunDecl", "Unexpected character after function declaration"},
    {10035, "missingListOfVar", "Missing list of variables"},
    {10036, "unterminatedListOfVar", "Unterminated list of variables"},
    {10037, "unexpectedCharInListOfVar", "Unexpected character in list of variables"},
    {10038, "badFunBlock", "Bad block of source code"},
    {10039, "undefElement", "Undefined element"},
    {10040, "nonexistentInstance", "Nonexistent instance"},
    {10041, "cannotCreateFigure", "Cannot create new figure"},
    {10042, "invalidFigureId", "Invalid figure ID"},
    {10043, "nonexistentUndoSet", "Nonexistent set of variables in the Undo buffer"},
    {10044, "invalidMultipleDecl", "Invalid multiple declaration"},
    {10045, "invalidDeclHere", "Declaration invalid here"},
    {10046, "menuendMismatch", "\"endmenu\" not matching \"beginmenu\""},
    {10047, "submenuendMismatch", "\"endsubmenu\" not matching \"beginsubmenu\""},
    {10048, "nestedMenu", "Nested menus"},
    {10049, "nestedSubmenu", "Nested submenus"},
    {10050, "missingEndmenu", "Missing \"endmenu\""},
    {10051, "missingEndsubmenu", "Missing \"endsubmenu\""},
    {10052, "menuOutsideBeginmenu", "\"menu\" outside \"beginmenu\"/\"endmenu\""},
    {10053, "extAfterFunctions", "\"extension\" after \"function\""},
    {10054, "notZRD", "Not an ZR data file"},
    {10055, "cannotOpenLib", "Library file cannot be opened in place of ZR file"},
    {10056, "ZRSrcNotAvailable", "ZR file source code not available"},
    {10057, "cannotUndo", "Cannot undo"},
    {10058, "cannotRedo", "Cannot redo"},
    {10059, "nameCollision", "Names differ only after the 28 characters a document keeps"},
    {0, nullptr, nullptr},
};

// ZR_GetErrorMsg never reads this table. Its own lookup goes only through standardZRErrorMsg, so
// for 10001 it reports "Plot memory overflow".
const KRNErrorMsg zrErrorMsg[] = {
    {10001, "plotOverflow", "Not enough memory for plot"},
    {0, nullptr, nullptr},
};

namespace {

// The limit passed to every append below. Text past it is cut, and the terminator lands in the
// last byte.
constexpr int32_t kMessageSize = 256;
// ZR_GetErrorMsg and explained both fill this one buffer. Each call overwrites the text that an
// earlier returned pointer still points to.
char messageBuffer[kMessageSize];

// Stops at the record with a null message. Returns null for a code with no record, such as 10060,
// and the caller then writes "Error 10060".
const char *tableMessage(int32_t code) {
  for (const KRNErrorMsg *r = standardZRErrorMsg; r->message != nullptr; ++r)
    if (r->code == code) return r->message;
  return nullptr;
}

// The engine's message of the error when it explains the table's text ("Not an ZR data file: its
// document ... is not a plain file name"), copied into the buffer; else null.
const char *explained(ZRContext *ctx, int32_t code, const char *message) {
  // With no context there is no engine to ask, and with no table text there is no prefix to match.
  if (ctx == nullptr || message == nullptr) return nullptr;
  int32_t n = 0;
  // The engine's pending text for this code, and its byte length in n.
  const char *own = KRNPendingErrorText(ZR_GetKRNPtr(ctx), code, &n);
  const size_t k = std::strlen(message);
  // Accepted only when the text starts with the whole table message, followed by ": " and at least
  // one more byte. For "Not an ZR data file" (k = 19), own[19] must be ':', own[20] must be ' ',
  // and n must be at least 22.
  if (own == nullptr || static_cast<size_t>(n) <= k + 2 || std::memcmp(own, message, k) != 0 || own[k] != ':' ||
      own[k + 1] != ' ')
    return nullptr;
  int32_t pos = 0;
  KRUAppendText(messageBuffer, &pos, own, n, kMessageSize);
  // KRUAppendText may stop at the limit, so the terminator goes at pos, or in the last byte when
  // pos reached 256.
  messageBuffer[pos < kMessageSize ? pos : kMessageSize - 1] = '\0';
  return messageBuffer;
}

} // namespace

// Codes above 9999 belong to the document engine and get table text plus a line suffix. Lower
// codes are the language engine's, or are reported by number when there is no context.
const char *ZR_GetErrorMsg(ZRContext *ctx, int32_t code) {
  // Returned as a literal, so the shared buffer keeps its earlier contents for this code.
  if (code == KRNErrInitialization) return "Initialization error";
  int32_t pos = 0;
  char *buf = messageBuffer;
  // Emptied first so that every path below builds its text from the start.
  buf[0] = '\0';
  if (code > 9999) {
    // This code skips the table lookup and always gets the literal text.
    const char *message = code == ZRErrExhaustedResources ? "Exhausted resources" : tableMessage(code);
    // An explained message is returned as the engine wrote it, without the line suffix.
    if (const char *own = explained(ctx, code, message)) return own;
    if (message != nullptr) {
      KRUAppendString(buf, &pos, message, kMessageSize);
    } else {
      // An unknown code is shown by number, for example "Error 10060".
      KRUAppendString(buf, &pos, "Error ", kMessageSize);
      KRUAppendDecimal(buf, &pos, code, 0, 0, 0, 0, 0, 0, kMessageSize);
    }
    const int32_t line = ctx ? KRN_GetErrorInfo(ZR_GetKRNPtr(ctx), nullptr, 0, nullptr, 0) : 0;
    if (line > 0) {
      KRUAppendString(buf, &pos, " (line ", kMessageSize);
      KRUAppendDecimal(buf, &pos, line, 0, 0, 0, 0, 0, 0, kMessageSize);
      KRUAppendString(buf, &pos, ")", kMessageSize);
    }
  } else if (ctx != nullptr) {
    int32_t len = 0;
    // The engine writes at most 253 bytes and reports how many in len, which becomes the end
    // position.
    KRN_GetErrorMessage(ZR_GetKRNPtr(ctx), code, 0, reinterpret_cast<uint8_t *>(buf), 253, &len);
    pos = len;
  } else {
    // Without a context the engine cannot be asked, so the code is shown as, for example, "KRN
    // error 42".
    KRUAppendString(buf, &pos, "KRN error ", kMessageSize);
    KRUAppendDecimal(buf, &pos, code, 0, 0, 0, 0, 0, 0, kMessageSize);
  }
  // The common terminator for the paths above. A pos that reached 256 puts it in the last byte
  // instead.
  buf[pos < kMessageSize ? pos : kMessageSize - 1] = '\0';
  return buf;
}
