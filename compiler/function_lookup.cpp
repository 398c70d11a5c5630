// Resolving a name used as a function: user functions (methods of an object argument's class and
// of its parents first, then plain functions) seen from the calling library through its use
// list; extension functions of the registered tables, where a record typed for an extension
// type wins when such a value is among the arguments; the built-in functions. Also the arity
// queries and function-reference values (with the sandbox mark of those made by sandboxed code).
//
// Owns no memory. The parent search keeps one pair of positions per level in the temporary
// storage above the data top; nothing is pushed while it runs, so positions stay valid.
#include <cstring>

#include "compiler/function_lookup.h"
#include "compiler/language_tables.h"
#include "compiler/libraries.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/kru.h"
#include "runtime/lists.h"
#include "runtime/value_stack.h"

namespace {

constexpr int32_t kExtensionOpcodeBase = 333;
constexpr uint8_t kAnyCount = 64; // bit 6 of a maximum: any number
// A reference made by sandboxed code: name length, library, name, NUL, then this mark byte.
constexpr uint32_t kMarkedRefBytes = 6;
constexpr uint8_t kSandboxMark = 1;

bool isObjectDescriptor(uint32_t flags, uint32_t aux) {
  return krn::isListFamily(flags) && aux > KRNListFree;
}

bool searchLibrary(KRNContext *ctx, int32_t nameOffset, int32_t classOffset, bool anyClass,
                   int32_t library, int32_t caller, int32_t *found) {
  const bool privateVisible = library == caller || ctx->ignorePrivate != 0;
  for (int32_t i = 0; i < ctx->functionCount; ++i) {
    const KRNFunctionRecord *r = KRNRecordAt(ctx, i);
    if (r->name != nameOffset || KRNRecordLibraryIndex(r) != library) continue;
    if (!anyClass && r->owner != classOffset && r->owner != nameOffset) continue;
    if (!privateVisible && (r->info & KRNRecordPrivateBit)) continue;
    *found = i;
    return true;
  }
  return false;
}

// Copies a name-table entry into a NUL-terminated buffer.
void copyEntry(KRNContext *ctx, int32_t offset, char out[KRNMaxNameLength + 1]) {
  int32_t len = 0;
  const char *chars = KRNNameAt(ctx, offset, &len);
  if (chars == nullptr) len = 0;
  if (len > KRNMaxNameLength) len = KRNMaxNameLength;
  if (len > 0) std::memcpy(out, chars, static_cast<size_t>(len));
  out[len] = 0;
}

int32_t undefinedFunction(KRNContext *ctx, int32_t code, int32_t count, const char *name) {
  return KRNSetFormattedErrorMessage(ctx, code, -1, 0, code == KRNErrUndefinedFunction ? -1 : count,
                                     reinterpret_cast<const uint8_t *>(name));
}

// Depth (0 = top) of the first of the nargin top values, in call order, that satisfies pick.
template <typename Pick> int32_t firstArgument(KRNContext *ctx, int32_t nargin, Pick pick) {
  const int32_t available = static_cast<int32_t>(ctx->descTop / 3);
  if (nargin > available) nargin = available;
  for (int32_t depth = nargin - 1; depth >= 0; --depth)
    if (pick(krn::flagsAt(ctx, depth), krn::auxAt(ctx, depth))) return depth;
  return -1;
}

// Depth-first search of the parents of the object at depth for a method named nameOffset.
int32_t findInParents(KRNContext *ctx, int32_t depth, int32_t nameOffset, int32_t lib,
                      int32_t *classOut, int32_t *found) {
  struct Level {
    uint64_t pos, end; // byte offsets from the data-stack base
  };
  uint32_t bytes = 0;
  void *scratch = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &bytes, &scratch);
  Level *levels = static_cast<Level *>(scratch);
  const uint32_t capacity = bytes / sizeof(Level);
  const uint8_t *base = reinterpret_cast<const uint8_t *>(ctx->dataBase);
  if (capacity == 0) return KRNErrDataOverflow;
  const uint64_t start = 8 * uint64_t{krn::dataStartAt(ctx, depth)};
  levels[0] = {start, start + 8 * uint64_t{krn::sizeAt(ctx, depth)}};
  uint32_t n = 1;
  while (n > 0) {
    Level &top = levels[n - 1];
    if (top.pos + sizeof(KRNListElementHeader) > top.end) {
      --n;
      continue;
    }
    KRNListElementHeader h;
    std::memcpy(&h, base + top.pos, sizeof h);
    const uint64_t data = top.pos + sizeof h;
    const uint64_t next = data + 8 * uint64_t{h.size};
    if (next > top.end) { // damaged value: stop looking inside it
      --n;
      continue;
    }
    top.pos = next;
    if (!isObjectDescriptor(h.flags, h.aux) || h.nameId != static_cast<int32_t>(h.aux)) continue;
    const int32_t i = KRNFindFunctionRecord(ctx, nameOffset, static_cast<int32_t>(h.aux), false,
                                            lib, true, classOut);
    if (i >= 0) {
      *found = i;
      return KRNOk;
    }
    if (n == capacity) return KRNErrDataOverflow;
    levels[n++] = {data, next};
  }
  return KRNOk;
}

bool countFits(int32_t n, uint8_t lo, uint8_t hi) {
  return n >= lo && ((hi & kAnyCount) != 0 || n <= hi);
}

bool sameName(const KRNXFnStruct &r, const char *name) {
  return std::strncmp(r.name, name, sizeof r.name) == 0 && r.name[sizeof r.name - 1] == 0;
}

// One pass over the extension records; typedTag > 0 keeps only records of that binary tag,
// 0 keeps the untyped ones.
bool searchExtensions(KRNContext *ctx, const char *name, int32_t nargin, int32_t nargout,
                      int32_t typedTag, int32_t *remembered, const KRNXFnStruct **record,
                      int32_t *opcode) {
  int32_t global = 0;
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    for (int32_t k = 0; k < entry.count; ++k, ++global) {
      const KRNXFnStruct &r = entry.table[k];
      if (typedTag > 0 ? KRNExtensionTypeTag(t, r.number) != typedTag : r.number > 0) continue;
      if (!sameName(r, name)) continue;
      if (!countFits(nargin, r.minNargin, r.maxNargin)) {
        *remembered = KRNErrIncorrectNargin;
        continue;
      }
      if (nargout != -1 && !countFits(nargout, r.minNargout, r.maxNargout)) {
        *remembered = KRNErrIncorrectNargout;
        continue;
      }
      *record = &r;
      if (opcode) *opcode = kExtensionOpcodeBase + global;
      return true;
    }
  }
  return false;
}

int32_t userFunction(KRNContext *ctx, const char *name, int32_t lib, int32_t nargin,
                     int32_t *fnIndex, int32_t *classOut) {
  const int32_t nameOffset = KRNFindName(ctx, name, KRNIdentifierLength(name, 99));
  if (nameOffset == 0) return KRNOk;
  if (classOut != nullptr) {
    const int32_t depth =
        firstArgument(ctx, nargin, [](uint32_t f, uint32_t a) { return isObjectDescriptor(f, a); });
    if (depth >= 0) {
      const int32_t cls = static_cast<int32_t>(krn::auxAt(ctx, depth));
      *classOut = cls;
      *fnIndex = KRNFindFunctionRecord(ctx, nameOffset, cls, false, lib, true, classOut);
      if (*fnIndex >= 0) return KRNOk;
      const int32_t rc = findInParents(ctx, depth, nameOffset, lib, classOut, fnIndex);
      if (rc != KRNOk || *fnIndex >= 0) return rc;
    }
  }
  *fnIndex = KRNFindFunctionRecord(ctx, nameOffset, 0, false, lib, true, classOut);
  return KRNOk;
}

} // namespace

// ---- User functions by name ---------------------------------------------------------------------

int32_t KRNFindFunctionRecord(KRNContext *ctx, int32_t nameOffset, int32_t classOffset,
                              bool anyClass, int32_t lib, bool useChains, int32_t *classOut) {
  int32_t found = -1;
  if (!searchLibrary(ctx, nameOffset, classOffset, anyClass, lib, lib, &found) && useChains) {
    int32_t cap = 0;
    const uint16_t *list = KRNUseList(ctx, lib, &cap);
    if (cap < 0) return -1;
    for (int32_t k = cap - 1; k >= 0 && found < 0; --k) {
      const uint16_t used = list[1 + k];
      if (used == KRNUseSlotFree) continue;
      searchLibrary(ctx, nameOffset, classOffset, anyClass, used, lib, &found);
    }
  }
  if (found >= 0 && classOut) *classOut = KRNRecordAt(ctx, found)->owner;
  return found;
}

int32_t KRNGetFunctionIndex(KRNContext *ctx, const char *name, int32_t nameLen,
                            const char *className, int32_t classLen, int32_t lib,
                            uint8_t useChains, int32_t *classOut) {
  if (name == nullptr || lib < 0 || lib >= ctx->functionCount) return -1;
  const int32_t nameOffset = KRNFindName(ctx, name, KRNIdentifierLength(name, nameLen));
  if (nameOffset == 0) return -1;
  const bool anyClass = classLen < 0;
  int32_t classOffset = 0;
  if (className != nullptr && !anyClass) {
    classOffset = KRNFindName(ctx, className, KRNIdentifierLength(className, classLen));
    if (classOffset == 0) return -1;
  }
  return KRNFindFunctionRecord(ctx, nameOffset, classOffset, anyClass, lib, useChains != 0,
                               classOut);
}

int32_t KRNGetFunctionOrMethodIndex(KRNContext *ctx, const char *name, int32_t len, int32_t lib) {
  if (len < 0) len = 0x7fffffff;
  int32_t colon = 0;
  while (colon < len && name[colon] != 0 && name[colon] != ':') ++colon;
  if (colon >= len || name[colon] != ':') return KRNGetFunctionIndex(ctx, name, len, nullptr, 0, lib, 1, nullptr);
  if (colon + 1 >= len || name[colon + 1] != ':') return KRNBadQualifier;
  if (colon == 0) return -1; // an empty class name matches nothing
  return KRNGetFunctionIndex(ctx, name + colon + 2, len - colon - 2, name, colon, lib, 1, nullptr);
}

namespace {

// Whether record i holds a function that a call would run: compiled code, a library function
// whose file is read when it is first called, or a function of the base library whose own file
// a reading hook serves. A record that a call of a name not yet defined left in the base
// library, or that a definition which failed to compile left in a prompt library, holds none.
bool holdsFunction(KRNContext *ctx, int32_t i) {
  const KRNFunctionRecord *r = KRNRecordAt(ctx, i);
  if (r->code > 0) return true;
  const int32_t lib = KRNRecordLibraryIndex(r);
  if (KRNIsPromptLibrary(ctx, lib)) return false;
  if (lib != 0) return true;
  char name[KRNMaxNameLength + 1];
  copyEntry(ctx, r->name, name);
  return KRNReadSource(ctx, name, -1, KRNFunctionFileSuffixes, 0, nullptr, -1, 0, nullptr, 0,
                       nullptr, nullptr, nullptr, 1, nullptr) == KRNOk;
}

} // namespace

int32_t KRNGetPromptFunctionIndex(KRNContext *ctx, const char *name, int32_t len) {
  if (len < 0) len = 0x7fffffff;
  int32_t colon = 0;
  while (colon < len && name[colon] != 0 && name[colon] != ':') ++colon;
  const char *method = name;
  int32_t methodLen = colon;
  int32_t classOffset = 0;
  if (colon < len && name[colon] == ':') {
    if (colon + 1 >= len || name[colon + 1] != ':') return KRNBadQualifier;
    if (colon == 0) return -1; // an empty class name matches nothing
    classOffset = KRNFindName(ctx, name, KRNIdentifierLength(name, colon));
    if (classOffset == 0) return -1;
    method = name + colon + 2;
    methodLen = len - colon - 2;
  }
  const int32_t nameOffset = KRNFindName(ctx, method, KRNIdentifierLength(method, methodLen));
  if (nameOffset == 0 || ctx->functionCount < 1) return -1;
  // The base library, then the libraries it uses from the most recently used on: the prompt
  // library among them, and every library a command line named in "use".
  int32_t found = -1;
  if (searchLibrary(ctx, nameOffset, classOffset, false, 0, 0, &found) && holdsFunction(ctx, found))
    return found;
  int32_t cap = 0;
  const uint16_t *list = KRNUseList(ctx, 0, &cap);
  for (int32_t k = cap - 1; k >= 0; --k) {
    const uint16_t used = list[1 + k];
    if (used == KRNUseSlotFree) continue;
    if (searchLibrary(ctx, nameOffset, classOffset, false, used, 0, &found) && holdsFunction(ctx, found))
      return found;
  }
  return -1;
}

// ---- The full search ----------------------------------------------------------------------------

int32_t KRNWhichFunction(KRNContext *ctx, const char *name, int32_t lib, int32_t nargin,
                         int32_t nargout, int32_t *fnIndex, int32_t *classOut,
                         const KRNXFnStruct **xfnRecord, int32_t *opcode,
                         const KRNBuiltinRecord **builtin) {
  if (fnIndex) *fnIndex = -1;
  if (classOut) *classOut = 0;
  if (xfnRecord) *xfnRecord = nullptr;
  if (builtin) *builtin = nullptr;
  if (fnIndex != nullptr) {
    const int32_t rc = userFunction(ctx, name, lib < 0 ? 0 : lib, nargin, fnIndex, classOut);
    if (rc != KRNOk) return rc;
    if (*fnIndex >= 0) return KRNOk;
  }
  int32_t remembered = 0;
  if (xfnRecord != nullptr) {
    const int32_t depth = firstArgument(ctx, nargin, [](uint32_t f, uint32_t a) {
      return krn::isBinary(f) && a >= KRNTagFirstExtension;
    });
    // A record typed for the argument's type wins; untyped records serve every other call.
    if (depth >= 0 && searchExtensions(ctx, name, nargin, nargout,
                                       static_cast<int32_t>(krn::auxAt(ctx, depth)), &remembered,
                                       xfnRecord, opcode))
      return KRNOk;
    if (searchExtensions(ctx, name, nargin, nargout, 0, &remembered, xfnRecord, opcode))
      return KRNOk;
  }
  if (builtin != nullptr) {
    const int32_t i = KRNFindBuiltin(name, -1);
    if (i >= 0) {
      const KRNBuiltinRecord &b = _krnbf[i];
      if (!KRNArgsAccept(b.nin, nargin)) return KRNErrIncorrectNargin;
      if (nargout != -1 && !KRNArgsAccept(b.nout, nargout)) return KRNErrIncorrectNargout;
      *builtin = &b;
      return KRNOk;
    }
  }
  const int32_t code = remembered ? remembered : KRNErrUndefinedFunction;
  return undefinedFunction(ctx, code, code == KRNErrIncorrectNargout ? nargout : nargin, name);
}

// ---- Arity queries -------------------------------------------------------------------------------

int32_t KRN_GetFunctionNarg(KRNContext *ctx, const char *name, const char *className, int32_t lib,
                            uint8_t useChains, int32_t *nargin, int32_t *nargout,
                            uint8_t *varargin, uint8_t *varargout) {
  const int32_t index = className != nullptr
                            ? KRNGetFunctionIndex(ctx, name, 99, className, 99, lib, useChains, nullptr)
                            : KRNGetFunctionOrMethodIndex(ctx, name, 99, lib);
  if (index == KRNBadQualifier) return KRNErrBadArg;
  if (index >= 0) {
    if (KRNRecordAt(ctx, index)->code <= 0) {
      const int32_t rc = KRNAddUserFunctionById(ctx, index, nullptr, 0, 1, 1, 0);
      if (rc != KRNOk) return rc;
    }
    const KRNCodeHeader *h =
        reinterpret_cast<const KRNCodeHeader *>(ctx->codeBase + KRNRecordAt(ctx, index)->code);
    if (nargin) *nargin = h->nargin;
    if (nargout) *nargout = h->nargout;
    if (varargin) *varargin = (h->flags & KRNCodeVarargin) ? 1 : 0;
    if (varargout) *varargout = (h->flags & KRNCodeVarargout) ? 1 : 0;
    return KRNOk;
  }
  if (const KRNXFnStruct *r = KRN_GetExtensionFunction(ctx, name, nullptr, 0, nullptr)) {
    if (nargin) *nargin = r->maxNargin;
    if (nargout) *nargout = r->maxNargout;
    if (varargin) *varargin = (r->maxNargin & kAnyCount) ? 1 : 0;
    if (varargout) *varargout = (r->maxNargout & kAnyCount) ? 1 : 0;
    return KRNOk;
  }
  const int32_t b = KRNFindBuiltin(name, -1);
  if (b >= 0) {
    if (nargin) *nargin = KRNArgsMax(_krnbf[b].nin);
    if (nargout) *nargout = KRNArgsMax(_krnbf[b].nout);
    if (varargin) *varargin = 0;
    if (varargout) *varargout = 0;
    return KRNOk;
  }
  return KRNSetFormattedErrorMessage(ctx, KRNErrUndefinedFunOrVar, -1, 0, -1,
                                     reinterpret_cast<const uint8_t *>(name));
}

int32_t KRN_GetFunctionParamName(KRNContext *ctx, const char *name, int32_t lib, uint8_t output, int32_t j,
                                 char out[KRNVarNameBytes]) {
  const int32_t index = KRNGetFunctionOrMethodIndex(ctx, name, 99, lib);
  if (index < 0 || KRNRecordAt(ctx, index)->code <= 0) return 0;
  const uint16_t *h = ctx->codeBase + KRNRecordAt(ctx, index)->code;
  const uint16_t flags = h[0], variables = h[1], nargin = h[2], nargout = h[3];
  if ((flags & KRNCodeNoNames) || j < 0 || j >= (output ? nargout : nargin)) return 0;
  // Outputs are the first variables; each input names its variable in the header.
  const int32_t slot = output ? j : h[4 + j];
  if (slot >= variables) return 0;
  std::memcpy(out, h + 4 + nargin + 16 * slot, KRNVarNameBytes);
  return 1;
}

int32_t KRN_GetObjectNarg(KRNContext *ctx, int32_t depth, int32_t classOffset, int32_t lib,
                          int32_t *nargin, int32_t *nargout) {
  // Room for a reference to a method, "Class::method".
  char name[2 * KRNMaxNameLength + 3] = {0};
  int32_t len = 0;
  int32_t rc = KRN_GetString(ctx, depth, reinterpret_cast<uint8_t *>(name), KRNMaxNameLength, &len);
  if (rc == KRNErrObjectTooLarge) return KRNErrUndefinedFunction;
  if (rc == KRNOk) {
    name[len] = 0;
  } else {
    const uint32_t flags = krn::flagsAt(ctx, depth), tag = krn::auxAt(ctx, depth);
    if (!krn::isBinary(flags)) return rc;
    if (tag == KRNTagInlineFunction) {
      const uint16_t *code = nullptr;
      rc = KRNGetInline(ctx, depth, &code, nullptr, nullptr, nullptr);
      if (rc != KRNOk) return rc;
      KRNCodeHeader h;
      std::memcpy(&h, code, sizeof h);
      if (nargin) *nargin = h.nargin;
      if (nargout) *nargout = h.nargout;
      return KRNOk;
    }
    if (tag != KRNTagFunctionRef || krn::sizeAt(ctx, depth) == 0) return rc;
    const uint8_t *data = krn::dataAt(ctx, depth);
    uint16_t n = 0, refLib = 0;
    std::memcpy(&n, data, 2);
    std::memcpy(&refLib, data + 2, 2);
    if (n > 2 * KRNMaxNameLength + 2 || 4 + uint64_t{n} > 8 * uint64_t{krn::sizeAt(ctx, depth)})
      return KRNErrUndefinedFunction;
    std::memcpy(name, data + 4, n);
    name[n] = 0;
    lib = refLib;
  }
  char cls[KRNMaxNameLength + 1] = {0};
  if (classOffset != 0) copyEntry(ctx, classOffset, cls);
  return KRN_GetFunctionNarg(ctx, name, classOffset != 0 ? cls : nullptr, lib, 1, nargin, nargout,
                             nullptr, nullptr);
}

// ---- Function references -------------------------------------------------------------------------

int32_t KRN_PushFunctionRef(KRNContext *ctx, const char *name, int32_t len, int32_t lib) {
  if (len < 0) len = KRUStringLength(name);
  if (len > 0xffff) return KRNErrNameTooLong;
  const bool sandboxed = KRNIsSandboxed(ctx);
  const uint32_t bytes = static_cast<uint32_t>(len) + (sandboxed ? kMarkedRefBytes : 5);
  void *data = nullptr;
  const int32_t rc = KRN_PushBinaryData(ctx, KRNTagFunctionRef, bytes, &data);
  if (rc != KRNOk) return rc;
  uint8_t *p = static_cast<uint8_t *>(data);
  std::memset(p, 0, 8 * ((size_t{bytes} + 7) / 8)); // the padding too: no stray mark
  const uint16_t n = static_cast<uint16_t>(len), l = static_cast<uint16_t>(lib);
  std::memcpy(p, &n, 2);
  std::memcpy(p + 2, &l, 2);
  if (len > 0) std::memcpy(p + 4, name, static_cast<size_t>(len));
  p[4 + len] = 0;
  if (sandboxed) p[5 + len] = kSandboxMark;
  return KRNOk;
}

bool KRNFunctionRefSandboxed(const void *refData, uint64_t bytes) {
  const uint8_t *p = static_cast<const uint8_t *>(refData);
  if (bytes < 4) return false;
  uint16_t n = 0;
  std::memcpy(&n, p, 2);
  return uint64_t{n} + kMarkedRefBytes <= bytes && p[5 + n] == kSandboxMark;
}

void KRNGetFunctionRefName(KRNContext *, const void *refData, const char **name, int32_t *len) {
  const uint8_t *p = static_cast<const uint8_t *>(refData);
  uint16_t n = 0;
  std::memcpy(&n, p, 2);
  if (name) *name = reinterpret_cast<const char *>(p + 4);
  if (len) *len = n;
}

const char *KRN_GetExtFunctionModuleNameByFn(KRNContext *ctx, const KRNXFnStruct *record) {
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    const char *module = nullptr; // a table's records before its first marker belong to none
    for (int32_t k = 0; k < entry.count; ++k) {
      const KRNXFnStruct &r = entry.table[k];
      if (&r == record) return module;
      if (r.name[0] == '@' || r.name[0] == '!') module = r.name + 1;
    }
  }
  return nullptr;
}
