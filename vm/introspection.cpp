// Introspection commands, extension functions of the "@KRN" group: `info` and `inmem`
// (`XF_Info`, user data 'i' and 'm'), `which` (`XF_WhichLib`), `isglobal` (`XF_IsGlobal`) and
// `iskeyword` (`XF_IsKeyword`).
//
// They only read the engine's tables (frames, the user-function table, the name table, the
// extension tables, the keyword list and the thread list) and never change them. Listings are
// written to stream 1 with buffering on, or returned: records are built on the value stack (an
// empty list first, each record appended) and turned into a struct array at the end. Every
// address into the block is fetched again after each push.
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/extension_functions.h"
#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"
#include "runtime/streams.h"
#include "runtime/threads.h"
#include "runtime/value_stack.h"
#include "vm/engine_functions.h"
#include "vm/vm.h"

namespace {

// The text that info returns, or writes as one line, when it is called without an argument.
constexpr char kVersion[] = "KRN 5.1";
// Byte width of a variable-name slot in a frame's name block, and the cap applied to every name
// copied, compared or measured in this file.
constexpr int32_t kNameBytes = 32;

// ---- Small writers and pushers -------------------------------------------------------------------

int32_t put(KRNContext *ctx, const char *text, int32_t len = -1) {
  // A negative len means text is null-terminated and is measured here; an empty text writes
  // nothing and counts as success.
  if (len < 0) len = static_cast<int32_t>(std::strlen(text));
  return len > 0 ? KRN_Write(ctx, KRNFdStdout, reinterpret_cast<const uint8_t *>(text), len) : KRNOk;
}

int32_t putLine(KRNContext *ctx, const char *text, int32_t len = -1) {
  const int32_t rc = put(ctx, text, len);
  return rc != KRNOk ? rc : KRN_WriteEol(ctx, KRNFdStdout);
}

int32_t putInt(KRNContext *ctx, int64_t v) {
  char buf[24];
  int32_t n = 0;
  const bool negative = v < 0;
  // Negating in unsigned arithmetic also works for the most negative int64_t, whose absolute value
  // does not fit in int64_t.
  uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    // Digits fill buf from its end backwards. For -42: '2' goes into the last byte, then '4', then
    // '-' below them, n becomes 3, and the last three bytes "-42" are written.
    buf[sizeof buf - 1 - n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (negative) buf[sizeof buf - 1 - n++] = '-';
  return put(ctx, buf + sizeof buf - n, n);
}

// Same length rule as put, but the text becomes a string value pushed on the stack.
int32_t pushText(KRNContext *ctx, const char *text, int32_t len = -1) {
  if (len < 0) len = static_cast<int32_t>(std::strlen(text));
  return KRN_PushString(ctx, len, reinterpret_cast<const uint8_t *>(text));
}

// Appends the value on the top to the struct below it as field name.
int32_t addField(KRNContext *ctx, const char *name) {
  // Wraps the top value into the record below under the given field name. addField, newRecord and
  // appendToList all build records through KRN_MakeList with different counts and flags.
  return KRN_MakeList(ctx, 1, true, reinterpret_cast<const uint8_t *>(name),
                      static_cast<int32_t>(std::strlen(name)));
}

// newRecord starts an empty record for addField to fill; appendToList adds the finished top record
// to the list below it.
int32_t newRecord(KRNContext *ctx) { return KRN_MakeList(ctx, 0, false, reinterpret_cast<const uint8_t *>(""), 0); }
int32_t appendToList(KRNContext *ctx) { return KRN_MakeList(ctx, 1, true, nullptr, 0); }

// Text of a name-table entry; null and length 0 for none.
const char *nameText(KRNContext *ctx, int32_t offset, int32_t *len) {
  *len = 0;
  // Only negative offsets designate name-table entries here, so zero or positive offsets give null
  // with length 0.
  if (offset >= 0) return nullptr;
  return KRNNameAt(ctx, offset, len);
}

// ---- Variables of the current scope ---------------------------------------------------------------

int32_t frameVariableCount(KRNContext *ctx, int32_t frame) {
  // A frame without a name block has no listable variables. The count is the smaller of locals and
  // slot count, clamped at zero.
  if (frame < 0 || KRNFrameNames(ctx, frame) == nullptr) return 0;
  const KRNCallFrame *f = KRNFrameAt(ctx, frame);
  const int32_t n = f->locals < KRNFrameSlotCount(f) ? f->locals : KRNFrameSlotCount(f);
  return n < 0 ? 0 : n;
}

// Name of variable k of the frame, copied out (the block may move meanwhile).
int32_t variableName(KRNContext *ctx, int32_t frame, int32_t k, char name[kNameBytes]) {
  // Names lie at a fixed 32-byte stride. strnlen gives their length because a name that fills all
  // 32 bytes has no terminator.
  std::memcpy(name, KRNFrameNames(ctx, frame) + kNameBytes * static_cast<size_t>(k), kNameBytes);
  return static_cast<int32_t>(strnlen(name, kNameBytes));
}

int32_t slotOf(KRNContext *ctx, int32_t frame, int32_t k) { return KRNFrameSlots(KRNFrameAt(ctx, frame))[k]; }

// The command line reserves a slot for ans before any result exists; until it holds a value it
// is no variable of the user's.
bool isListed(KRNContext *ctx, int32_t frame, int32_t k) {
  char name[kNameBytes];
  // Any variable not named exactly "ans" is listed unconditionally; ans is listed only once its
  // slot has a value block.
  if (variableName(ctx, frame, k, name) != 3 || std::memcmp(name, "ans", 3) != 0) return true;
  return KRNSlotValueBlock(ctx, slotOf(ctx, frame, k)) >= 0;
}

// Slot index of the variable called name in the frame, or -1 (names compared over 32 bytes).
int32_t findVariable(KRNContext *ctx, int32_t frame, const uint8_t *name, int32_t len) {
  // Longer names are cut to 32 bytes, so two names that share their first 32 bytes compare equal.
  if (len > kNameBytes) len = kNameBytes;
  const int32_t n = frameVariableCount(ctx, frame);
  for (int32_t k = 0; k < n; ++k) {
    char v[kNameBytes];
    if (variableName(ctx, frame, k, v) == len && std::memcmp(v, name, static_cast<size_t>(len)) == 0) return k;
  }
  return -1;
}

// True when the slot is a link to a global variable's record.
bool isGlobalLink(KRNContext *ctx, int32_t slot) {
  // Only a heap block flagged as a variable reference can link to a global; its target block is
  // then compared with the global records.
  if (!KRNIsHeapBlock(ctx, slot) || (KRNVarBlockHeader(ctx, slot)[0] & KRNFlagVarRef) == 0) return false;
  const int32_t shared = KRNSlotValueBlock(ctx, slot);
  // Index 0 is skipped; a global is a variable record with owner -1 whose code field equals the
  // shared block.
  for (int32_t i = 1; i < ctx->functionCount; ++i) {
    const KRNFunctionRecord *r = KRNRecordAt(ctx, i);
    if (r->name == KRNRecordVariable && r->owner == -1 && r->code == shared && shared >= 0) return true;
  }
  return false;
}

// ---- Descriptions of values (option v) ------------------------------------------------------------

int32_t putSize(KRNContext *ctx, const char *label, uint32_t units) {
  // The size is given in 8-byte units and written in bytes, so 3 units print as 24.
  const int32_t rc = put(ctx, label);
  return rc != KRNOk ? rc : KRN_WriteReal(ctx, KRNFdStdout, 8.0 * units);
}

int32_t putArrayKind(KRNContext *ctx, const char *label, int32_t ndims, bool complex) {
  int32_t rc = put(ctx, label);
  if (rc == KRNOk) rc = KRN_WriteReal(ctx, KRNFdStdout, ndims);
  if (rc == KRNOk && complex) rc = put(ctx, " complex");
  return rc;
}

// Objects print their class name and size; cells, structs and struct arrays print an element or
// field count; other lists print a length and a size.
int32_t describeList(KRNContext *ctx, const uint32_t *d) {
  if (krn::isObjectKind(d[2])) {
    int32_t len = 0;
    const char *cls = KRNNameAt(ctx, static_cast<int32_t>(d[2]), &len);
    // Zero-filled with one spare byte, so the class name, capped at 32 bytes, stays
    // null-terminated for put.
    char name[kNameBytes + 1] = {};
    if (cls) std::memcpy(name, cls, static_cast<size_t>(len < kNameBytes ? len : kNameBytes));
    int32_t rc = put(ctx, "object class=");
    if (rc == KRNOk) rc = put(ctx, name);
    return rc != KRNOk ? rc : putSize(ctx, " size=", d[1]);
  }
  int32_t count = 0;
  // A single struct counts its fields; struct arrays and cells count their elements. When the
  // shape query fails, count stays 0.
  if (d[2] == KRNListStruct || d[2] == KRNListStructArray || d[2] == KRNListCell) {
    int32_t ndims = 0, numel = 0, nfields = 0;
    int32_t dims[KRNMaxCellDims];
    void *first = nullptr;
    const char kind = d[2] == KRNListCell ? 'c' : 's';
    if (KRNGetCellArrayOrStruct(ctx, 0, kind, &ndims, dims, &numel, &nfields, &first) == KRNOk)
      count = d[2] == KRNListStruct ? nfields : numel;
  } else {
    void *first = nullptr;
    KRN_GetList(ctx, 0, &count, &first);
  }
  const bool isStruct = d[2] == KRNListStruct || d[2] == KRNListStructArray;
  int32_t rc = put(ctx, isStruct ? "struct size=" : "list length=");
  if (rc == KRNOk) rc = KRN_WriteReal(ctx, KRNFdStdout, count);
  if (rc == KRNOk && !isStruct) rc = putSize(ctx, " size=", d[1]);
  return rc;
}

// Writes the description of the value on the top.
int32_t describeTop(KRNContext *ctx) {
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  // Plain doubles print as rows x columns, for example "3x4" or "3x4 complex".
  if (krn::isPlainDouble(d[0])) {
    int32_t dims[2] = {0, 0};
    KRN_GetArraySize(ctx, 0, nullptr, dims, nullptr);
    int32_t rc = putInt(ctx, dims[0]);
    if (rc == KRNOk) rc = put(ctx, "x");
    if (rc == KRNOk) rc = putInt(ctx, dims[1]);
    if (rc == KRNOk && (d[0] & KRNFlagComplex)) rc = put(ctx, " complex");
    return rc;
  }
  if (krn::isListFamily(d[0])) return describeList(ctx, d);
  if (krn::isBinary(d[0])) {
    if (d[2] == KRNTagInlineFunction) return putSize(ctx, "inline function size=", d[1]);
    if (krn::isTypedTag(d[2])) {
      int32_t ndims = 0;
      KRN_GetArraySize(ctx, 0, &ndims, nullptr, nullptr);
      if (d[2] == KRNTagChar) return putArrayKind(ctx, "char array ndim=", ndims, false);
      if (d[2] == KRNTagLogical) return putArrayKind(ctx, "logical array ndim=", ndims, false);
      // The element code in the typed header tells whether a numeric array holds complex double or
      // complex single data.
      const uint32_t code = krn::typedHeader(krn::dataAt(ctx, 0))[0];
      return putArrayKind(ctx, "array ndim=", ndims, code == KRNElDoubleComplex || code == KRNElSingleComplex);
    }
  }
  // Any other binary value, including typed arrays without a recognised tag, is described only by
  // its size.
  return putSize(ctx, "binary data size=", d[1]);
}

// Writes one line per listed variable as "name (description)", or "No variable" when none is
// listed.
int32_t writeVariables(KRNContext *ctx) {
  const int32_t frame = KRNVariableFrame(ctx);
  const int32_t n = frameVariableCount(ctx, frame);
  int32_t listed = 0;
  // Listed variables are counted first, so the "No variable" line can be chosen before anything is
  // written.
  for (int32_t k = 0; k < n; ++k) listed += isListed(ctx, frame, k) ? 1 : 0;
  if (listed == 0) return putLine(ctx, "No variable");
  for (int32_t k = 0; k < n; ++k) {
    if (!isListed(ctx, frame, k)) continue;
    char name[kNameBytes];
    const int32_t len = variableName(ctx, frame, k, name);
    int32_t rc = put(ctx, name, len);
    if (rc == KRNOk) rc = put(ctx, " (");
    if (rc != KRNOk) return rc;
    const int32_t slot = slotOf(ctx, frame, k);
    const int32_t block = KRNSlotValueBlock(ctx, slot);
    // Globals are checked before the value block, so a global link prints "global" and is not
    // described.
    if (isGlobalLink(ctx, slot)) {
      rc = put(ctx, "global");
    } else if (block < 0) {
      rc = put(ctx, "not defined");
    } else {
      // The value is copied onto the stack so that describeTop can inspect it, then removed
      // whatever the outcome; a failed push returns at once.
      if ((rc = KRNPushVarBlock(ctx, block)) != KRNOk) return rc;
      rc = describeTop(ctx);
      KRN_RemoveObjects(ctx, 0, 1);
    }
    if (rc == KRNOk) rc = putLine(ctx, ")");
    if (rc != KRNOk) return rc;
  }
  return KRNOk;
}

// Returns a struct array of records with fields name and defined, covering the same variables the
// text listing shows.
int32_t returnVariables(KRNContext *ctx) {
  int32_t rc = KRN_MakeList(ctx, 0, false, nullptr, 0);
  const int32_t frame = KRNVariableFrame(ctx);
  const int32_t n = frameVariableCount(ctx, frame);
  // The loop stops at the first failed push, leaving the partial list on the stack with the error
  // code.
  for (int32_t k = 0; rc == KRNOk && k < n; ++k) {
    if (!isListed(ctx, frame, k)) continue;
    char name[kNameBytes];
    const int32_t len = variableName(ctx, frame, k, name);
    const bool defined = KRNSlotValueBlock(ctx, slotOf(ctx, frame, k)) >= 0;
    if ((rc = newRecord(ctx)) == KRNOk && (rc = pushText(ctx, name, len)) == KRNOk && (rc = addField(ctx, "name")) == KRNOk &&
        (rc = KRN_PushBoolean(ctx, defined ? 1 : 0)) == KRNOk && (rc = addField(ctx, "defined")) == KRNOk)
      rc = appendToList(ctx);
  }
  return rc != KRNOk ? rc : KRN_ListToStructArray(ctx);
}

// ---- The function table (options f, m, I, l, g, p) --------------------------------------------------

enum class TableKind { Functions, Methods, Loaded, Libraries, Globals, Persistents };

// Texts point into engine tables and stay valid only until the next push. A null library or cls
// means that part does not apply.
struct Entry {
  const char *name;
  int32_t nameLen;
  const char *library; // functions only
  int32_t libraryLen;
  const char *cls; // methods only
  int32_t clsLen;
  bool isPrivate;
  bool loaded;
};

// Whether record i belongs to the listing, and its texts. Pointers are valid until a push.
bool entryOf(KRNContext *ctx, TableKind kind, int32_t i, Entry *e) {
  const KRNFunctionRecord *r = KRNRecordAt(ctx, i);
  *e = {};
  // Function records have a negative name. A nonzero owner makes one a method, and a positive code
  // offset marks it as loaded.
  if (r->name < 0) {
    const bool method = r->owner != 0;
    e->loaded = r->code > 0;
    if (kind == TableKind::Functions && method) return false;
    if (kind == TableKind::Methods && !method) return false;
    if (kind == TableKind::Loaded && !e->loaded) return false;
    if (kind != TableKind::Functions && kind != TableKind::Methods && kind != TableKind::Loaded) return false;
    KRNGetFunctionName(ctx, i, &e->name, &e->nameLen);
    // The library is itself a record, found through the masked bits of info and named like a
    // function.
    KRNGetFunctionName(ctx, static_cast<int32_t>(r->info & KRNRecordLibraryMask), &e->library, &e->libraryLen);
    if (method) e->cls = nameText(ctx, r->owner, &e->clsLen);
    e->isPrivate = (r->info & KRNRecordPrivateBit) != 0;
    return true;
  }
  if (r->name == KRNRecordLibrary) {
    if (kind != TableKind::Libraries) return false;
    KRNGetFunctionName(ctx, i, &e->name, &e->nameLen);
    return true;
  }
  if (r->name != KRNRecordVariable) return false;
  // Variable records with owner -1 are globals; every other owner makes one a persistent.
  if (kind == TableKind::Globals && r->owner != -1) return false;
  if (kind == TableKind::Persistents && r->owner == -1) return false;
  if (kind != TableKind::Globals && kind != TableKind::Persistents) return false;
  e->name = nameText(ctx, static_cast<int32_t>(r->info), &e->nameLen);
  // A variable whose name offset does not resolve is skipped.
  return e->name != nullptr;
}

bool isFunctionListing(TableKind kind) {
  return kind == TableKind::Functions || kind == TableKind::Methods || kind == TableKind::Loaded;
}

int32_t writeEntry(KRNContext *ctx, TableKind kind, const Entry &e) {
  if (!isFunctionListing(kind)) return putLine(ctx, e.name, e.nameLen);
  // Functions not yet loaded are bracketed, except in the loaded-only listing. For example, a
  // private, unloaded method f of class C in library L prints "(L/.C::f)".
  const bool bracket = !e.loaded && kind != TableKind::Loaded;
  int32_t rc = bracket ? put(ctx, "(") : KRNOk;
  if (rc == KRNOk) rc = put(ctx, e.library, e.libraryLen);
  if (rc == KRNOk) rc = put(ctx, e.isPrivate ? "/." : "/");
  if (rc == KRNOk && e.cls) {
    rc = put(ctx, e.cls, e.clsLen);
    if (rc == KRNOk) rc = put(ctx, "::");
  }
  if (rc == KRNOk) rc = put(ctx, e.name, e.nameLen);
  if (rc == KRNOk && bracket) rc = put(ctx, ")");
  return rc != KRNOk ? rc : KRN_WriteEol(ctx, KRNFdStdout);
}

// Copies the texts of an entry so that pushes cannot move them away.
struct EntryCopy {
  char name[kNameBytes + 1];
  char library[kNameBytes + 1];
  char cls[kNameBytes + 1];
  int32_t nameLen, libraryLen, clsLen;
  bool loaded;
};

// A null source gives an empty text. Longer texts are cut to 32 bytes and always terminated.
void copyText(char *to, int32_t *toLen, const char *from, int32_t len) {
  if (from == nullptr) len = 0;
  if (len > kNameBytes) len = kNameBytes;
  if (len > 0) std::memcpy(to, from, static_cast<size_t>(len));
  to[len] = 0;
  *toLen = len;
}

// Non-function listings push only the name text, so listTable returns them as a plain list of
// strings rather than a struct array.
int32_t pushEntryRecord(KRNContext *ctx, TableKind kind, const Entry &e) {
  if (!isFunctionListing(kind)) return pushText(ctx, e.name, e.nameLen);
  // The texts are copied before the first push, since each push may move the tables that Entry
  // points into.
  EntryCopy c{};
  copyText(c.name, &c.nameLen, e.name, e.nameLen);
  copyText(c.library, &c.libraryLen, e.library, e.libraryLen);
  copyText(c.cls, &c.clsLen, e.cls, e.clsLen);
  int32_t rc = newRecord(ctx);
  if (rc == KRNOk && (rc = pushText(ctx, c.library, c.libraryLen)) == KRNOk) rc = addField(ctx, "library");
  // Only method and loaded listings carry a class field, and only the loaded listing omits the
  // loaded field, because every entry in it is loaded.
  if (rc == KRNOk && kind != TableKind::Functions) {
    if ((rc = pushText(ctx, c.cls, c.clsLen)) == KRNOk) rc = addField(ctx, "class");
  }
  if (rc == KRNOk && (rc = pushText(ctx, c.name, c.nameLen)) == KRNOk) rc = addField(ctx, "name");
  if (rc == KRNOk && kind != TableKind::Loaded) {
    if ((rc = KRN_PushBoolean(ctx, e.loaded ? 1 : 0)) == KRNOk) rc = addField(ctx, "loaded");
  }
  return rc;
}

int32_t listTable(KRNContext *ctx, TableKind kind, bool toValue) {
  if (toValue) {
    int32_t rc = KRN_MakeList(ctx, 0, false, nullptr, 0);
    for (int32_t i = 0; rc == KRNOk && i < ctx->functionCount; ++i) {
      Entry e;
      if (!entryOf(ctx, kind, i, &e)) continue;
      if ((rc = pushEntryRecord(ctx, kind, e)) == KRNOk) rc = appendToList(ctx);
    }
    if (rc == KRNOk && isFunctionListing(kind)) rc = KRN_ListToStructArray(ctx);
    return rc;
  }
  // The table always holds the base library: "empty" means no entry besides it, and for the
  // function listing no function at all.
  bool anyFunction = false;
  // Detects whether any function record exists. The library check below relies on the function
  // count alone, so the globals and persistents listings also print "No library" when empty.
  for (int32_t i = 0; i < ctx->functionCount && !anyFunction; ++i) anyFunction = KRNRecordAt(ctx, i)->name < 0;
  if (kind == TableKind::Functions && !anyFunction) return putLine(ctx, "No user function");
  if (kind != TableKind::Functions && ctx->functionCount <= 1) return putLine(ctx, "No library");
  for (int32_t i = 0; i < ctx->functionCount; ++i) {
    Entry e;
    if (!entryOf(ctx, kind, i, &e)) continue;
    // The first failed write ends the listing and returns its code.
    if (const int32_t rc = writeEntry(ctx, kind, e)) return rc;
  }
  return KRNOk;
}

// ---- Built-in functions and operators (options b, o) --------------------------------------------

int32_t listNatives(KRNContext *ctx, bool operators, bool toValue) {
  // Enumerates native entries by increasing index until the lookup returns null; operators are
  // asked for with the second flag.
  int32_t rc = toValue ? KRN_MakeList(ctx, 0, false, nullptr, 0) : KRNOk;
  for (int32_t k = 0; rc == KRNOk; ++k) {
    const char *module = "KRN";
    int32_t inSection = 1;
    const char *name = KRNGetNativeFunName(ctx, k, operators ? 1 : 0, &module, &inSection);
    if (name == nullptr) break;
    // Operators always count as being in their section, so they never get the " u" mark or a false
    // flag.
    if (operators) inSection = 1;
    const int32_t nameLen = static_cast<int32_t>(strnlen(name, kNameBytes));
    // A null module gives length 0, so module and its slash are printed empty.
    const int32_t moduleLen = module ? static_cast<int32_t>(strnlen(module, kNameBytes)) : 0;
    if (!toValue) {
      if (!operators) {
        rc = put(ctx, module, moduleLen);
        if (rc == KRNOk) rc = put(ctx, "/");
      }
      if (rc == KRNOk) rc = put(ctx, name, nameLen);
      if (rc == KRNOk && !inSection) rc = put(ctx, " u");
      if (rc == KRNOk) rc = KRN_WriteEol(ctx, KRNFdStdout);
      continue;
    }
    // The native name and module are copied before any push, as with table entries; both are at
    // most 32 bytes because of strnlen.
    char nameCopy[kNameBytes], moduleCopy[kNameBytes];
    std::memcpy(nameCopy, name, static_cast<size_t>(nameLen));
    if (moduleLen > 0) std::memcpy(moduleCopy, module, static_cast<size_t>(moduleLen));
    if ((rc = newRecord(ctx)) != KRNOk) break;
    if ((rc = pushText(ctx, nameCopy, nameLen)) == KRNOk) rc = addField(ctx, "name");
    if (rc == KRNOk && (rc = pushText(ctx, moduleCopy, moduleLen)) == KRNOk) rc = addField(ctx, "module");
    if (rc == KRNOk && (rc = KRN_PushBoolean(ctx, inSection ? 1 : 0)) == KRNOk) rc = addField(ctx, "trusted");
    if (rc == KRNOk) rc = appendToList(ctx);
  }
  return rc == KRNOk && toValue ? KRN_ListToStructArray(ctx) : rc;
}

// ---- Threads, sizes and the functions a running function uses ----------------------------------

int32_t listThreads(KRNContext *ctx, bool toValue) {
  // Follows the thread list from its head through next links until a link of 0.
  int32_t rc = toValue ? KRN_MakeList(ctx, 0, false, nullptr, 0) : KRNOk;
  int32_t guard = 0;
  // guard caps the walk at 1<<20 records, so a cyclic list still ends.
  for (int32_t t = ctx->threadListHead; rc == KRNOk && t != 0 && guard < (1 << 20); ++guard) {
    const KRNThreadRecord *r = KRNThreadRecordAt(ctx, t);
    // The fields are read before any push, so the record pointer is not used after the stack
    // grows.
    const int32_t id = r->id, next = r->next;
    const double total = r->accumulatedTime;
    if (!toValue) {
      if ((rc = putInt(ctx, id)) == KRNOk) rc = KRN_WriteEol(ctx, KRNFdStdout);
    } else if ((rc = newRecord(ctx)) == KRNOk) {
      if ((rc = KRN_PushReal(ctx, id)) == KRNOk) rc = addField(ctx, "id");
      if (rc == KRNOk && (rc = KRN_PushReal(ctx, total)) == KRNOk) rc = addField(ctx, "totaltime");
      if (rc == KRNOk) rc = appendToList(ctx);
    }
    t = next;
  }
  return rc == KRNOk && toValue ? KRN_ListToStructArray(ctx) : rc;
}

int32_t listSizes(KRNContext *ctx, bool toValue) {
  // The sizes a user of the engine sees are those of its 32-bit records.
  if (toValue) {
    // As a value this is one record with fields int and ptr, both 4, not a struct array.
    int32_t rc = newRecord(ctx);
    if (rc == KRNOk && (rc = KRN_PushReal(ctx, 4)) == KRNOk) rc = addField(ctx, "int");
    if (rc == KRNOk && (rc = KRN_PushReal(ctx, 4)) == KRNOk) rc = addField(ctx, "ptr");
    return rc;
  }
  int32_t rc = put(ctx, "int: ");
  if (rc == KRNOk) rc = KRN_WriteReal(ctx, KRNFdStdout, 4);
  if (rc == KRNOk) rc = putLine(ctx, " bytes");
  if (rc == KRNOk) rc = put(ctx, "ptr: ");
  if (rc == KRNOk) rc = KRN_WriteReal(ctx, KRNFdStdout, 4);
  if (rc == KRNOk) rc = putLine(ctx, " bytes");
  return rc;
}

// The user function the innermost frame runs, or -1 (command line, scripts, inline code): the
// function whose compiled code holds the program counter.
int32_t runningFunction(KRNContext *ctx) {
  // Only code running from the code area can be matched to a function; a negative frame also gives
  // -1.
  if (ctx->currentFrame < 0 || ctx->codeRef != KRNCodeArea) return -1;
  // The function chosen is the one whose code starts closest below the program counter's unit. For
  // example, with code starts 100 and 250 and pc 520, unit is 260 and the record at 250 wins.
  const int32_t unit = static_cast<int32_t>(ctx->pc / 2);
  int32_t best = -1;
  for (int32_t i = 1; i < ctx->functionCount; ++i) {
    const KRNFunctionRecord *r = KRNRecordAt(ctx, i);
    if (r->name < 0 && r->code > 0 && r->code <= unit && (best < 0 || r->code > KRNRecordAt(ctx, best)->code)) best = i;
  }
  return best;
}

// The k-th distinct user function that the running function's code calls (in code order): its
// record index, or -1 when there are no more. The code is walked from its first instruction to
// its return; the walk stops at a malformed length or the code top.
int32_t usedFunction(KRNContext *ctx, int32_t fn, int32_t k) {
  // The first instruction is found by skipping the header's fixed part, the nargin entries and,
  // unless the code has no names, the variables' entries.
  const uint32_t start = static_cast<uint32_t>(KRNRecordAt(ctx, fn)->code);
  const auto *h = reinterpret_cast<const KRNCodeHeader *>(ctx->codeBase + start);
  uint32_t unit = start + 4 + h->nargin + ((h->flags & KRNCodeNoNames) ? 0u : 16u * h->variables);
  int32_t found = 0;
  for (uint32_t at = unit; at < ctx->codeTop;) {
    const KRNBytecode *instr = ctx->codeBase + at;
    // A return or end-of-code instruction ends the walk, as does a non-positive length, since
    // advancing would then loop or misread.
    if (*instr == KRNOpReturn || *instr == KRNOpEndOfCode) break;
    const int32_t n = KRNGetInstrLength(instr);
    if (n <= 0) break;
    if (*instr == KRNOpCallUser && at + 1 < ctx->codeTop) {
      const int32_t callee = instr[1];
      bool seen = false;
      // Earlier calls of the same function were counted already.
      for (uint32_t q = unit; q < at && !seen;) {
        const KRNBytecode *e = ctx->codeBase + q;
        if (*e == KRNOpCallUser && e[1] == instr[1]) seen = true;
        const int32_t m = KRNGetInstrLength(e);
        if (m <= 0) break;
        q += static_cast<uint32_t>(m);
      }
      // Callees outside the function table are ignored. found counts distinct callees, and the
      // k-th is returned.
      if (!seen && callee >= 0 && callee < ctx->functionCount && found++ == k) return callee;
    }
    at += static_cast<uint32_t>(n);
  }
  return -1;
}

int32_t listUsedFunctions(KRNContext *ctx, bool toValue) {
  int32_t rc = toValue ? KRN_MakeList(ctx, 0, false, nullptr, 0) : KRNOk;
  const int32_t fn = runningFunction(ctx);
  // Each step rescans from the start for the k-th callee; with no running function the list stays
  // empty.
  for (int32_t k = 0; rc == KRNOk && fn >= 0; ++k) {
    const int32_t callee = usedFunction(ctx, fn, k);
    if (callee < 0) break;
    const char *chars = nullptr;
    int32_t n = 0;
    KRNGetFunctionName(ctx, callee, &chars, &n);
    char name[kNameBytes];
    // The callee's name is capped at 32 bytes and copied before any push can move it.
    if (n > kNameBytes) n = kNameBytes;
    std::memcpy(name, chars, static_cast<size_t>(n));
    if (toValue) {
      if ((rc = pushText(ctx, name, n)) == KRNOk) rc = appendToList(ctx);
    } else {
      rc = putLine(ctx, name, n);
    }
  }
  return rc;
}

// Maps an option letter to its listing: v for variables, f, m, I, l, g and p for the function
// table, u for used functions, b and o for natives, t for threads and s for sizes.
int32_t listing(KRNContext *ctx, char option, bool toValue) {
  switch (option) {
  case 'v': return toValue ? returnVariables(ctx) : writeVariables(ctx);
  case 'f': return listTable(ctx, TableKind::Functions, toValue);
  case 'm': return listTable(ctx, TableKind::Methods, toValue);
  case 'I': return listTable(ctx, TableKind::Loaded, toValue);
  case 'l': return listTable(ctx, TableKind::Libraries, toValue);
  case 'g': return listTable(ctx, TableKind::Globals, toValue);
  case 'p': return listTable(ctx, TableKind::Persistents, toValue);
  case 'u': return listUsedFunctions(ctx, toValue);
  case 'b': return listNatives(ctx, false, toValue);
  case 'o': return listNatives(ctx, true, toValue);
  case 't': return listThreads(ctx, toValue);
  case 's': return listSizes(ctx, toValue);
  default: return KRNErrUnknownOption;
  }
}

// The zero check is needed because strchr also finds the terminator when searching for 0.
bool isListingLetter(char c) { return c != 0 && std::strchr("vfmIlgpubots", c) != nullptr; }

int32_t runListing(KRNContext *ctx, char option, int32_t nargout) {
  // A single output returns the listing as a value; otherwise it is written with buffering
  // switched on for its duration.
  if (nargout == 1) return listing(ctx, option, true);
  KRN_IOControlBuffering(ctx, KRNFdStdout, 1);
  const int32_t rc = listing(ctx, option, false);
  // Buffering is switched off before the error check, so a failed listing does not leave stream 1
  // buffered.
  KRN_IOControlBuffering(ctx, KRNFdStdout, 0);
  if (rc != KRNOk) return rc;
  // A negative nargout, presumably a call used as an expression statement, still needs a value, so
  // a void one is pushed.
  return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
}

// Reads the argument at the top as text; its conversion error is returned.
int32_t argumentText(KRNContext *ctx, uint8_t **text, int32_t *len) {
  return KRN_ConvertStringInPlace(ctx, 0, text, len);
}

} // namespace

int32_t XF_Info(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  if (nargin > 1) return KRNErrTooManyArgin;
  // The user data tells inmem, registered with 'm', from info, which shares this function.
  if (reinterpret_cast<uintptr_t>(userData) == 'm') {
    if (nargin != 0) return KRNErrTooManyArgin;
    return runListing(ctx, 'I', nargout);
  }
  if (nargin == 0) {
    if (nargout == 1) return pushText(ctx, kVersion);
    const int32_t rc = putLine(ctx, kVersion);
    if (rc != KRNOk) return rc;
    return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
  }
  uint8_t *text = nullptr;
  int32_t len = 0;
  if (const int32_t rc = argumentText(ctx, &text, &len)) return rc;
  // Only the first character of the argument counts, so "functions" selects f. An empty argument
  // gives option 0, which is rejected.
  const char option = len > 0 ? static_cast<char>(text[0]) : 0;
  // "I" is inmem's listing, not an option of info.
  if (option == 'I' || !isListingLetter(option)) return KRNErrUnknownOption;
  // The argument is removed before the listing, which builds its records at the top of the stack.
  KRN_RemoveObjects(ctx, 0, 1);
  return runListing(ctx, option, nargout);
}

int32_t XF_WhichLib(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  // Looks the name up as a variable of the current scope, then as a function or method of the
  // current library, then as a native. It returns "(var)/name", the function's full name,
  // "(native)/name" or an empty text.
  if (nargin != 1) return nargin < 1 ? KRNErrTooFewArgin : KRNErrTooManyArgin;
  uint8_t *text = nullptr;
  int32_t len = 0;
  if (const int32_t rc = argumentText(ctx, &text, &len)) return rc;
  char name[256];
  // The argument is cut to 255 characters and copied before it is removed from the stack.
  if (len > static_cast<int32_t>(sizeof name) - 1) len = static_cast<int32_t>(sizeof name) - 1;
  std::memcpy(name, text, static_cast<size_t>(len));
  name[len] = 0;
  KRN_RemoveObjects(ctx, 0, 1);
  char out[3 * kNameBytes + 16];
  int32_t outLen = 0;
  auto prefixed = [&](const char *prefix) {
    const int32_t p = static_cast<int32_t>(std::strlen(prefix));
    // The name part of the prefixed text is capped at 32 bytes, which the out buffer allows for.
    const int32_t n = len < kNameBytes ? len : kNameBytes;
    std::memcpy(out, prefix, static_cast<size_t>(p));
    std::memcpy(out + p, name, static_cast<size_t>(n));
    outLen = p + n;
  };
  if (len > 0 && findVariable(ctx, KRNVariableFrame(ctx), reinterpret_cast<const uint8_t *>(name), len) >= 0) {
    prefixed("(var)/");
  } else if (len > 0 && len <= kNameBytes) {
    const int32_t index = KRNGetFunctionOrMethodIndex(ctx, name, len, KRN_GetCurrentLibrary(ctx));
    if (index >= 0) {
      KRNGetFullFunctionName(ctx, index, out, static_cast<int32_t>(sizeof out), &outLen);
    } else {
      for (int32_t k = 0;; ++k) {
        const char *native = KRNGetNativeFunName(ctx, k, 0, nullptr, nullptr);
        if (native == nullptr) break;
        // strnlen caps the native's length at 32, and an exact length match is required, so a
        // prefix of a native name does not match.
        if (strnlen(native, kNameBytes) == static_cast<size_t>(len) && std::memcmp(native, name, static_cast<size_t>(len)) == 0) {
          prefixed("(native)/");
          break;
        }
      }
    }
  }
  // When nothing matched, outLen is still 0 and an empty text is pushed.
  return pushText(ctx, out, outLen);
}

int32_t XF_IsGlobal(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin != 1) return nargin < 1 ? KRNErrTooFewArgin : KRNErrTooManyArgin;
  uint8_t *text = nullptr;
  int32_t len = 0;
  if (const int32_t rc = argumentText(ctx, &text, &len)) return rc;
  const int32_t frame = KRNVariableFrame(ctx);
  // The text is read while the argument is still on the stack, and the argument is removed only
  // afterwards. An empty name is never global.
  const int32_t k = len > 0 ? findVariable(ctx, frame, text, len) : -1;
  const bool global = k >= 0 && isGlobalLink(ctx, slotOf(ctx, frame, k));
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushBoolean(ctx, global ? 1 : 0);
}

int32_t XF_IsKeyword(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  if (nargin > 1) return KRNErrTooManyArgin;
  if (nargin == 0) {
    int32_t count = 0;
    // Without an argument, every keyword is pushed and the count gathered into one list.
    for (const char *k = KRNNextKeyword(nullptr); k != nullptr; k = KRNNextKeyword(k), ++count)
      if (const int32_t rc = pushText(ctx, k)) return rc;
    return KRN_MakeList(ctx, count, false, nullptr, 0);
  }
  uint8_t *text = nullptr;
  int32_t len = 0;
  if (const int32_t rc = argumentText(ctx, &text, &len)) return rc;
  bool found = false;
  for (const char *k = KRNNextKeyword(nullptr); k != nullptr && !found; k = KRNNextKeyword(k))
    found = std::strlen(k) == static_cast<size_t>(len) && std::memcmp(k, text, static_cast<size_t>(len)) == 0;
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushBoolean(ctx, found ? 1 : 0);
}

namespace {

using krnxf::record;

// The group record "@KRN" comes first, then one record per command; an empty record ends the
// table.
const KRNXFnStruct kIntrospectionTable[] = {
    record("@KRN", nullptr, 0, 0, 0, 0, 0),
    record("info", XF_Info, 'i', 0, 1, 0, 1),
    record("inmem", XF_Info, 'm', 0, 0, 0, 1),
    record("which", XF_WhichLib, 0, 1, 1, 1, 1),
    record("isglobal", XF_IsGlobal, 0, 1, 1, 1, 1),
    record("iskeyword", XF_IsKeyword, 0, 0, 1, 1, 1),
    {},
};

} // namespace

// Returns the static table; the caller gets an address that stays valid for the program's
// lifetime.
const KRNXFnStruct *KRNIntrospectionFunctionTable() { return kIntrospectionTable; }
