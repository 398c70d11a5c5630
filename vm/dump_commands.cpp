// The entry points of the dump writer: the extension function dumpvar, which writes one value as
// source text to a stream or returns the text as a string; KRNDumpAllVar, which writes every
// variable of the current frame as "name = value;" lines; and KRNVarToStruct (the built-in
// variables), which gathers the same variables into a structure. The last two share one walk
// over the frame's variables, ProcessVariables.
//
// dumpvar's returned text is composed in a string pushed on the value stack below its
// arguments, first as large as the value's text may need, larger only when it did not fit, and
// cut to the text in place; nothing is kept between calls.
#include <cstring>

#include "builtins/value_dump.h"
#include "compiler/compiler.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/lists.h"
#include "runtime/streams.h"
#include "runtime/value_stack.h"
#include "vm/engine_functions.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kBadFileId = 301;
constexpr int32_t kDigits = 15;

// Narrows the name argument at depth 1 to bytes when there is one.
int32_t nameArgument(KRNContext *ctx, int32_t nargin, const char **name, int32_t *len) {
  *name = nullptr;
  *len = 0;
  if (nargin < 2) return KRNOk;
  uint8_t *s = nullptr;
  const int32_t rc = KRN_ConvertStringInPlace(ctx, 1, &s, len);
  if (rc == KRNOk) *name = s ? reinterpret_cast<const char *>(s) : "";
  return rc;
}

int32_t dumpToStream(KRNContext *ctx, int32_t nargin, int32_t nargout, int32_t fd) {
  const char *name = nullptr;
  int32_t len = 0;
  int32_t rc = nameArgument(ctx, nargin, &name, &len);
  if (rc == KRNOk) rc = KRNDumpAnyKindOfDumpableObj(ctx, nullptr, 0, nullptr, fd, name, len, kDigits);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 0, nargin - 1);
  return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
}

// Characters first offered for the text of a value of the given data units: a number takes up
// to about 25 characters and a character 1 (2 when escaped); a text that needs more is composed
// again in four times the room, so that the work follows the value, not the free room.
uint32_t firstTextRoom(uint32_t units) { return 1024 + 32 * units; }

// One attempt at composing the text in a string of `room` characters pushed below the
// arguments, the value dumped from a copy (a failed attempt leaves the arguments whole). The
// text is written at the start of that string, which becomes the result in place: the
// arguments above it are removed and it is cut to the text's length, nothing copied.
// Returns 0 with the string in place of the arguments, or the dump's error with the stack as
// it was.
int32_t dumpToStringIn(KRNContext *ctx, int32_t nargin, uint32_t room) {
  uint32_t base = 0;
  KRN_GetContext(ctx, &base);
  int32_t reserved = static_cast<int32_t>(room);
  void *data = nullptr;
  int32_t rc = KRN_BeginPushWString(ctx, &reserved, &data);
  if (rc != KRNOk) return rc;
  KRN_RollObjectsN(ctx, nargin + 1, nargin);
  const char *name = nullptr;
  int32_t len = 0;
  if ((rc = nameArgument(ctx, nargin, &name, &len)) == KRNOk) rc = KRN_PickObjects(ctx, 0, 1);
  int32_t nd = 0, d[2] = {0, 0}, numel = 0, elSize = 0;
  uint8_t isUnsigned = 0;
  if (rc == KRNOk) rc = KRN_GetIntArray(ctx, nargin + 1, &nd, d, &numel, &elSize, &isUnsigned, &data);
  uint16_t *text = static_cast<uint16_t *>(data);
  int32_t length = 0;
  if (rc == KRNOk) rc = KRNDumpAnyKindOfDumpableObj(ctx, text, numel, &length, -1, name, len, kDigits);
  uint32_t top = 0;
  KRN_GetContext(ctx, &top);
  if (rc != KRNOk) {
    // What the dump left above the arguments, then the string below them.
    if (top > base + 3) KRN_RemoveObjects(ctx, 0, static_cast<int32_t>((top - base - 3) / 3));
    KRN_RemoveObjects(ctx, nargin, 1);
    return rc;
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return KRN_EndPushWString(ctx, length);
}

int32_t dumpToString(KRNContext *ctx, int32_t nargin) {
  uint32_t bytes = 0;
  void *storage = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &bytes, &storage);
  // As much of the scratch as one char array may hold (a large data stack holds more), less
  // room for the copy of the value that is dumped.
  const uint64_t copy = 8 * uint64_t{krn::sizeAt(ctx, 0)} + 64;
  const uint64_t chars = bytes > copy ? (bytes - copy) / 2 : 0;
  const uint32_t most = chars > KRNMaxIntArrayElements ? KRNMaxIntArrayElements : static_cast<uint32_t>(chars);
  uint32_t room = firstTextRoom(krn::sizeAt(ctx, 0));
  for (;;) {
    if (room > most) room = most;
    const int32_t rc = dumpToStringIn(ctx, nargin, room);
    if (rc != KRNErrDataOverflow || room == most) return rc;
    room = room > most / 4 ? most : 4 * room;
  }
}

int32_t writeDeclaration(KRNContext *ctx, int32_t fd, bool global, const char *name, int32_t len) {
  const char *word = global ? "global " : "persistent ";
  KRN_Write(ctx, fd, reinterpret_cast<const uint8_t *>(word), static_cast<int32_t>(std::strlen(word)));
  KRN_Write(ctx, fd, reinterpret_cast<const uint8_t *>(name), len);
  KRN_WriteEol(ctx, fd);
  return KRNOk;
}

KRNXFnStruct record(const char *name, KRNXFnFunction fn, uint8_t minIn, uint8_t maxIn,
                    uint8_t minOut, uint8_t maxOut) {
  return KRNXFnRecord(name, fn, minIn, maxIn, minOut, maxOut, nullptr, -1);
}

int32_t dumpvarEntry(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  return XF_DumpVar(ctx, nargin, nargout);
}

const KRNXFnStruct dumpTable[] = {
    record("dumpvar", dumpvarEntry, 1, 3, 0, 1),
    {},
};

} // namespace

int32_t ProcessVariables(KRNContext *ctx, int32_t fd, int32_t declare) {
  if (fd < 0) {
    const int32_t rc = KRN_MakeList(ctx, 0, false, reinterpret_cast<const uint8_t *>(""), 0);
    if (rc != KRNOk) return rc;
  }
  const int32_t index = KRNVariableFrame(ctx);
  if (index < 0 || KRNFrameAt(ctx, index)->names < 0) return KRNOk;
  const int32_t count = KRNFrameAt(ctx, index)->locals;
  for (int32_t i = 0; i < count; ++i) {
    // The frame and its names are read again after every call that may push.
    const int32_t slot = KRNFrameSlots(KRNFrameAt(ctx, index))[i];
    if (slot < 0 || !KRNIsHeapBlock(ctx, slot)) continue;
    const char *names = KRNFrameNames(ctx, index);
    if (names == nullptr) return KRNOk;
    char name[KRNVarNameBytes];
    std::memcpy(name, names + KRNVarNameBytes * static_cast<size_t>(i), KRNVarNameBytes);
    const int32_t len = static_cast<int32_t>(strnlen(name, KRNVarNameBytes));
    const bool link = (KRNVarBlockHeader(ctx, slot)[0] & KRNFlagVarRef) != 0;
    if (link && declare && fd >= 0) {
      const int32_t rec = static_cast<int32_t>(KRNVarBlockHeader(ctx, slot)[6]);
      const bool global = rec >= 1 && rec < ctx->functionCount && KRNFunctionRecordAt(ctx, rec)[3] == -1;
      writeDeclaration(ctx, fd, global, name, len);
    }
    const int32_t block = KRNSlotValueBlock(ctx, slot);
    if (block < 0) continue;
    int32_t rc = KRNPushVarBlock(ctx, block);
    if (rc == KRNOk)
      rc = fd < 0 ? KRN_MakeList(ctx, 1, true, reinterpret_cast<const uint8_t *>(name), len)
                  : KRNDumpAnyKindOfDumpableObj(ctx, nullptr, 0, nullptr, fd, name, len, kDigits);
    if (rc != KRNOk) return rc;
  }
  return KRNOk;
}

int32_t KRNVarToStruct(KRNContext *ctx) { return ProcessVariables(ctx, -1, 0); }

int32_t XF_DumpVar(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  if (nargin < 1 || nargin > 3) return nargin < 1 ? KRNErrTooFewArgin : KRNErrTooManyArgin;
  int32_t fd = 1;
  if (nargin == 3) {
    if (nargout > 0) return KRNErrTooManyArgout;
    int32_t rc = KRN_GetInt(ctx, 2, &fd);
    if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
    if (rc != KRNOk) return rc;
    if (fd < 0) return kBadFileId;
  }
  if (nargout <= 0) return dumpToStream(ctx, nargin, nargout, fd);
  return dumpToString(ctx, nargin);
}

int32_t KRNDumpAllVar(KRNContext *ctx, int32_t fd, int32_t declare) {
  if (fd < 0) return kBadFileId;
  KRN_IOControlBuffering(ctx, fd, 1);
  const int32_t rc = ProcessVariables(ctx, fd, declare);
  KRN_IOControlBuffering(ctx, fd, 0);
  return rc;
}

const KRNXFnStruct *KRNDumpFunctionTable() { return dumpTable; }
