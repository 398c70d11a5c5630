// Writer of any value as source text: lists, cell arrays, structures, struct arrays, objects,
// n-dimensional arrays, inline functions, function references and extension types (through
// their "+wdump" / "+dump" hooks); two-dimensional arrays go to KRNDumpVar.
//
// Nesting is walked without recursion: each list-family value opens a level of a fixed 30-entry
// stack; its elements wait on the value stack above it, the next one on top, and the value
// itself stays below them until its level closes (a value nested deeper than the stack answers
// 184, "Too many nested (), [] and {}", the text's own limit). Level flags are one bit per level
// in 32-bit words shifted as levels open and close. On success everything pushed has been
// removed and the dumped value is gone.
//
// A list, cell array or struct array of more elements than one row of a bracket takes is
// written as braced pieces of at most that many joined in a bracket ("reshape([{...},{...}],
// [dims])"), so that its text reads back at any size; smaller ones are written as always.
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/value_dump.h"
#include "compiler/compiler.h"
#include "runtime/context.h"
#include "runtime/kru.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"
#include "runtime/value_stack.h"

namespace {

constexpr int32_t kMaxLevels = 30;
constexpr int32_t kMargin = 50;
constexpr int32_t kTooManyNested = 184; // "Too many nested (), [] and {}": no reader takes more

// A value nested deeper than the level stack: its text could not be read back either.
int32_t tooDeep(KRNContext *ctx) {
  static constexpr char kMessage[] =
      "Too many nested (), [] and {}: the value is nested more than 30 levels deep";
  KRN_SetErrorMessage(ctx, kTooManyNested, reinterpret_cast<const uint8_t *>(kMessage),
                      static_cast<int32_t>(sizeof kMessage - 1), 1);
  return kTooManyNested;
}

// Punctuation output: appended to the buffer (3 when it does not fit) or written at once.
struct Out {
  KRNContext *ctx;
  uint16_t *buf;
  int32_t cap;
  int32_t *pos;
  int32_t fd;
  bool stream;

  int32_t text(const char *s, int32_t len = -1) {
    if (len < 0) len = static_cast<int32_t>(std::strlen(s));
    if (stream) {
      if (len > 0) KRN_Write(ctx, fd, reinterpret_cast<const uint8_t *>(s), len);
      return KRNOk;
    }
    if (*pos + len > cap) return KRNErrDataOverflow;
    for (int32_t i = 0; i < len; ++i)
      buf[(*pos)++] = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(s[i])));
    return KRNOk;
  }
  int32_t decimal(int32_t k) {
    char digits[16];
    int32_t n = 0;
    KRUAppendDecimal(reinterpret_cast<uint8_t *>(digits), &n, k, 0, 0, 0, 0, 0, 1, sizeof digits);
    return text(digits, n);
  }
  int32_t lineEnd() {
    if (!stream) return text("\n");
    KRN_WriteEol(ctx, fd);
    return KRN_CheckAbort(ctx) != 0 ? KRNErrHalted : KRNOk;
  }
  // ",[d1,d2,...])"
  int32_t dims(const int32_t *d, int32_t nd) {
    int32_t rc = text(",[");
    for (int32_t i = 0; i < nd && rc == KRNOk; ++i) {
      if (i > 0) rc = text(",");
      if (rc == KRNOk) rc = decimal(d[i]);
    }
    return rc == KRNOk ? text("])") : rc;
  }
};

struct Levels {
  int32_t count[kMaxLevels + 1];
  int32_t total[kMaxLevels + 1];
  int32_t depth;
  uint32_t brace, dims, names, object, pieces; // bit 0: the current level
};

// Calls KRNDumpVar with the output of this dump.
int32_t dumpArray(Out &o, const void *re, const void *im, int32_t m, int32_t n, bool isDouble,
                  bool isSingle, bool isChar, bool isLogical, int32_t elSize, bool isUnsigned,
                  int32_t digits) {
  return KRNDumpVar(o.ctx, o.stream ? nullptr : o.buf, o.stream ? 0 : o.cap,
                    o.stream ? nullptr : o.pos, o.fd, nullptr, 0, re, im, m, n, isDouble,
                    isSingle, isChar, isLogical, elSize, isUnsigned, digits);
}

// Writes the array on top (any numeric, char or logical kind) without removing it; 43 when the
// top is not such an array.
int32_t dumpTopArray(Out &o, int32_t digits) {
  KRNContext *ctx = o.ctx;
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  if (KRN_GetMatrix(ctx, 0, &m, &n, &re, &im) == KRNOk)
    return dumpArray(o, re, im, m, n, true, false, false, false, 8, false, digits);
  int32_t nd = 0, dims[KRNMaxCellDims + 2] = {0}, numel = 0, elSize = 8;
  const void *data = nullptr, *imag = nullptr;
  bool isDouble = false, isSingle = false, isChar = false, isLogical = false;
  uint8_t isUnsigned = 0;
  float *sre = nullptr, *sim = nullptr;
  void *idata = nullptr;
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  if (!(d[0] & KRNFlagBinary) ||
      (d[2] != KRNTagTypedArray && d[2] != KRNTagChar && d[2] != KRNTagLogical))
    return KRNErrWrongType;
  const uint8_t *header = krn::dataAt(ctx, 0);
  uint32_t ndStored = 0;
  std::memcpy(&ndStored, header + 4, 4);
  if (ndStored > static_cast<uint32_t>(KRNMaxCellDims + 2)) return KRNErrWrongType;
  if (KRN_GetDoubleArray(ctx, 0, &nd, dims, &numel, &re, &im) == KRNOk) {
    data = re, imag = im, isDouble = true;
  } else if (KRN_GetSingleArray(ctx, 0, &nd, dims, &numel, &sre, &sim) == KRNOk) {
    data = sre, imag = sim, isSingle = true, elSize = -1;
  } else if (KRN_GetIntArray(ctx, 0, &nd, dims, &numel, &elSize, &isUnsigned, &idata) == KRNOk) {
    data = idata;
    isChar = d[2] == KRNTagChar;
    isLogical = d[2] == KRNTagLogical;
  } else {
    return KRNErrWrongType;
  }
  if (nd <= 2) {
    return dumpArray(o, data, imag, nd > 0 ? dims[0] : 1, nd > 1 ? dims[1] : 1, isDouble,
                     isSingle, isChar, isLogical, elSize, isUnsigned != 0, digits);
  }
  int32_t rc = o.text("reshape(");
  if (rc == KRNOk)
    rc = dumpArray(o, data, imag, 1, numel, isDouble, isSingle, isChar, isLogical, elSize,
                   isUnsigned != 0, digits);
  return rc == KRNOk ? o.dims(dims, nd) : rc;
}

// Opens the list-family value on top as a new level.
int32_t openList(Out &o, Levels &lv) {
  KRNContext *ctx = o.ctx;
  if (lv.depth >= kMaxLevels) return tooDeep(ctx);
  const uint32_t kind = krn::auxAt(ctx, 0);
  bool brace = false, dims = false, names = false, object = false;
  int32_t rc = KRNOk;
  if (kind > KRNListFree) {
    object = names = true;
    if ((rc = o.text("class(")) != KRNOk) return rc;
  }
  if ((rc = KRN_PickObjects(ctx, 0, 1)) != KRNOk) return rc;
  const char *head = "struct(";
  if (kind == KRNListPlain) {
    head = "";
    brace = true;
  } else if (kind == KRNListCell) {
    head = "reshape(";
    brace = dims = true;
  } else if (kind == KRNListStructArray) {
    if ((rc = MS_FieldNames(ctx)) != KRNOk) return rc;
    KRN_RollObjectsN(ctx, 2, 1);
    if ((rc = MS_struct2cell(ctx)) != KRNOk) return rc;
    if ((rc = KRN_PickObjects(ctx, 0, 1)) != KRNOk) return rc;
    head = "cell2struct(reshape(";
    brace = dims = names = true;
  } else {
    names = true;
  }
  int32_t count = 0;
  if ((rc = KRN_ExplodeList(ctx, &count)) != KRNOk) return rc;
  if (count > 1) KRN_SwapObjects(ctx, count);
  const bool pieces = brace && count > KRNMaxBracketValues;
  if ((rc = o.text(head)) != KRNOk) return rc;
  if (brace && (rc = o.text(pieces ? "[{" : "{")) != KRNOk) return rc;
  ++lv.depth;
  lv.count[lv.depth] = count;
  lv.total[lv.depth] = count;
  lv.brace = (lv.brace << 1) | brace;
  lv.dims = (lv.dims << 1) | dims;
  lv.names = (lv.names << 1) | names;
  lv.object = (lv.object << 1) | object;
  lv.pieces = (lv.pieces << 1) | pieces;
  return KRNOk;
}

// "+wdump" / "+dump" of an extension type; the hook removes the value.
typedef int32_t (*DumpHook)(KRNContext *ctx, void *buf, int32_t bufSize, int32_t *len,
                            void *userData);

int32_t dumpExtension(Out &o, uint32_t tag) {
  KRNContext *ctx = o.ctx;
  const KRNXFnStruct *rec =
      KRN_GetExtensionFunction(ctx, "+wdump", nullptr, static_cast<int32_t>(tag), nullptr);
  const bool wide = rec != nullptr;
  if (!rec) rec = KRN_GetExtensionFunction(ctx, "+dump", nullptr, static_cast<int32_t>(tag), nullptr);
  if (!rec || !rec->fn) return KRNErrWrongType;
  const DumpHook hook = KRNHookAs<DumpHook>(rec->fn);
  void *user = rec->userData ? rec->userData : ctx->defaultClientData;
  ctx->runningExtensionTag = static_cast<int32_t>(tag);
  int32_t len = 0;
  if (!o.stream) {
    const int32_t free = o.cap - *o.pos;
    const int32_t rc = hook(ctx, o.buf + *o.pos, free, &len, user);
    if (rc != KRNOk) return rc;
    if (wide) *o.pos += len < 0 ? 0 : len > free ? free : len;
    else ExpandAsciiToWString(o.buf, o.pos, len > free ? free : len, o.cap);
    return KRNOk;
  }
  uint32_t bytes = 0;
  void *storage = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &bytes, &storage);
  void *scratch = nullptr;
  int32_t rc = KRN_PushBinaryData(ctx, 0, (bytes / 4) & ~7u, &scratch);
  if (rc != KRNOk) return rc;
  KRN_SwapObjects(ctx, 2);
  uint32_t size = 0, scratchTag = 0;
  KRN_GetBinaryData(ctx, 1, &scratchTag, &size, &scratch);
  const int32_t capacity = static_cast<int32_t>(wide ? size / 2 : size);
  rc = hook(ctx, scratch, capacity, &len, user);
  if (rc != KRNOk) return rc;
  KRN_GetBinaryData(ctx, 0, &scratchTag, &size, &scratch); // the hook may have moved data
  if (len > capacity) len = capacity;
  if (len > 0) {
    if (wide) WriteWString(ctx, o.fd, static_cast<uint16_t *>(scratch), len, capacity);
    else KRN_Write(ctx, o.fd, static_cast<const uint8_t *>(scratch), len);
  }
  KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}

// Writes an inline function; opened is set when its captured values opened a level.
int32_t dumpInline(Out &o, Levels &lv, int32_t digits, bool *opened) {
  KRNContext *ctx = o.ctx;
  const uint8_t *text = nullptr;
  int32_t len = 0;
  const double *captured = nullptr;
  int32_t rc = KRNGetInline(ctx, 0, nullptr, &text, &len, &captured);
  if (rc != KRNOk) return rc;
  const bool hasCaptured = captured != nullptr;
  if ((rc = o.text("inline(")) != KRNOk) return rc;
  // The definition is kept encoded as the compiler read it.
  if ((rc = KRN_PushByteString(ctx, len, text)) != KRNOk) return rc;
  if ((rc = dumpTopArray(o, digits)) != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 0, 1);
  if (!hasCaptured) {
    KRN_RemoveObjects(ctx, 0, 1);
    return o.text(")");
  }
  if (lv.depth >= kMaxLevels) return tooDeep(ctx);
  if ((rc = o.text(",")) != KRNOk) return rc;
  KRNGetInline(ctx, 0, nullptr, nullptr, nullptr, &captured); // read again after the pushes
  if ((rc = KRN_PushObject(ctx, captured)) != KRNOk) return rc;
  ++lv.depth;
  lv.count[lv.depth] = lv.total[lv.depth] = 1;
  lv.brace <<= 1;
  lv.dims <<= 1;
  lv.names <<= 1;
  lv.object <<= 1;
  lv.pieces <<= 1;
  *opened = true;
  return KRNOk;
}

// Writes the value on top (not a list) and removes it.
int32_t dumpValue(Out &o, Levels &lv, int32_t digits, bool *opened) {
  KRNContext *ctx = o.ctx;
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  const uint32_t flags = d[0], tag = d[2];
  if ((flags & KRNFlagNotPlainMask) == 0 ||
      ((flags & KRNFlagBinary) && (tag == KRNTagTypedArray || tag == KRNTagChar || tag == KRNTagLogical))) {
    const int32_t rc = dumpTopArray(o, digits);
    if (rc == KRNOk) KRN_RemoveObjects(ctx, 0, 1);
    return rc;
  }
  if (!(flags & KRNFlagBinary) || (flags & (KRNFlagList | KRNFlagVarRef | KRNFlagVoid | KRNFlagPrivate)))
    return KRNErrWrongType;
  if (tag == KRNTagInlineFunction) return dumpInline(o, lv, digits, opened);
  if (tag == KRNTagFunctionRef) {
    const char *name = nullptr;
    int32_t len = 0;
    KRNGetFunctionRefName(ctx, krn::dataAt(ctx, 0), &name, &len);
    int32_t rc = o.text("@");
    if (rc == KRNOk && name) rc = o.text(name, len);
    if (rc == KRNOk) KRN_RemoveObjects(ctx, 0, 1);
    return rc;
  }
  if (tag >= KRNTagFirstExtension) return dumpExtension(o, tag);
  return KRNErrWrongType;
}

// ", ..." and a line end between the elements of a level; between two pieces of a level
// written in pieces, the one brace closes and the next opens.
int32_t separator(Out &o, const Levels &lv) {
  const bool pieceEnds = (lv.pieces & 1) &&
                         (lv.total[lv.depth] - lv.count[lv.depth]) % KRNMaxBracketValues == 0;
  int32_t rc = o.text(pieceEnds ? "}, ..." : ", ...");
  if (rc == KRNOk) rc = o.lineEnd();
  return rc == KRNOk && pieceEnds ? o.text("{") : rc;
}

int32_t writeFieldName(Out &o, Levels &lv) {
  KRNContext *ctx = o.ctx;
  const int32_t waiting = lv.count[lv.depth];
  const int32_t k = lv.total[lv.depth] - waiting + 1;
  const uint8_t *name = nullptr;
  int32_t len = 0;
  if (KRN_GetFieldName(ctx, waiting, k, &name, &len) != KRNOk || name == nullptr) len = 0;
  int32_t rc = o.text("'");
  if (rc == KRNOk && len > 0) rc = o.text(reinterpret_cast<const char *>(name), len);
  return rc == KRNOk ? o.text("',") : rc;
}

int32_t closeLevel(Out &o, Levels &lv) {
  KRNContext *ctx = o.ctx;
  int32_t rc = o.text(lv.brace & 1 ? (lv.pieces & 1 ? "}]" : "}") : ")");
  if (rc != KRNOk) return rc;
  if (lv.object & 1) {
    int32_t len = 0;
    const char *cls = KRNNameAt(ctx, static_cast<int32_t>(krn::auxAt(ctx, 0)), &len);
    if ((rc = o.text(", '")) != KRNOk) return rc;
    if (cls && (rc = o.text(cls, len)) != KRNOk) return rc;
    if ((rc = o.text("')")) != KRNOk) return rc;
  } else if (lv.dims & 1) {
    int32_t nd = 0, dims[KRNMaxCellDims + 2] = {0}, numel = 0;
    if ((rc = KRN_GetCellArray(ctx, 0, &nd, dims, &numel, nullptr)) != KRNOk) return rc;
    if ((rc = o.dims(dims, nd)) != KRNOk) return rc;
  }
  KRN_RemoveObjects(ctx, 0, 1);
  if ((lv.names & 1) && (lv.dims & 1)) {
    int32_t count = 0;
    if ((rc = KRN_ExplodeList(ctx, &count)) != KRNOk) return rc;
    if (count > 1) KRN_SwapObjects(ctx, count);
    if ((rc = o.text(",{")) != KRNOk) return rc;
    for (int32_t i = 0; i < count; ++i) {
      uint8_t *s = nullptr;
      int32_t len = 0;
      if ((rc = KRN_ConvertStringInPlace(ctx, 0, &s, &len)) != KRNOk) return rc;
      if (i > 0 && (rc = o.text(",")) != KRNOk) return rc;
      if ((rc = o.text("'")) != KRNOk || (rc = o.text(reinterpret_cast<const char *>(s), len)) != KRNOk ||
          (rc = o.text("'")) != KRNOk)
        return rc;
      KRN_RemoveObjects(ctx, 0, 1);
    }
    if ((rc = o.text("})")) != KRNOk) return rc;
  }
  lv.brace >>= 1;
  lv.dims >>= 1;
  lv.names >>= 1;
  lv.object >>= 1;
  lv.pieces >>= 1;
  --lv.depth;
  if (--lv.count[lv.depth] > 0) return separator(o, lv);
  return KRNOk;
}

// Whether the value on top nests lists (lists, cells, structs, objects) deeper than the level
// stack holds, so that nothing is written or pushed for it: one pass over its data with a
// stack of the ends of the lists open around the position, never longer than the limit.
bool nestedTooDeep(KRNContext *ctx) {
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  if (!krn::isListFamily(d[0])) return false;
  const uint8_t *data = krn::dataAt(ctx, 0);
  uint64_t ends[kMaxLevels - 1];
  int32_t open = 1; // the value itself
  ends[0] = d[1];
  uint64_t pos = 0;
  while (open > 0) {
    if (pos + 2 > ends[open - 1]) {
      pos = ends[--open];
      continue;
    }
    const auto *h = reinterpret_cast<const KRNListElementHeader *>(data + 8 * pos);
    const uint64_t next = pos + 2 + h->size;
    if (next > ends[open - 1]) return false; // damaged: the writer reports it
    if (!krn::isListFamily(h->flags)) {
      pos = next;
      continue;
    }
    if (open == kMaxLevels - 1) return true;
    ends[open++] = next;
    pos += 2;
  }
  return false;
}

} // namespace

void KRNDumpStackNeeds(KRNContext *ctx, uint64_t *dataUnits, uint64_t *descWords) {
  constexpr uint64_t kScratchUnits = 64; // an array's text is composed in the free data stack
  *dataUnits = kScratchUnits;
  *descWords = 0;
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  if (!krn::isListFamily(d[0])) return;
  const uint8_t *data = krn::dataAt(ctx, 0);
  // Each open list: its end, and the room it takes while open: three copies of its data at most
  // (the duplicate, its elements, a struct array's cell of values) and a descriptor per element.
  struct Open {
    uint64_t end, units, words;
  } open[kMaxLevels];
  uint64_t units = 0, words = 0, mostUnits = 0, mostWords = 0;
  int32_t depth = 0;
  auto enter = [&](uint64_t start, uint64_t end) {
    const uint64_t count = static_cast<uint64_t>(krn::countElements(data + 8 * start, static_cast<uint32_t>(end - start)));
    open[depth++] = {end, 3 * (end - start) + 8, 3 * count + 12};
    units += open[depth - 1].units;
    words += open[depth - 1].words;
    if (units > mostUnits) mostUnits = units;
    if (words > mostWords) mostWords = words;
  };
  enter(0, d[1]);
  for (uint64_t pos = 0; depth > 0;) {
    const Open &top = open[depth - 1];
    if (pos + 2 > top.end) {
      units -= top.units;
      words -= top.words;
      pos = top.end;
      --depth;
      continue;
    }
    const auto *h = reinterpret_cast<const KRNListElementHeader *>(data + 8 * pos);
    const uint64_t next = pos + 2 + h->size;
    if (next > top.end) break; // damaged: the writer reports it
    if (!krn::isListFamily(h->flags)) {
      pos = next;
      continue;
    }
    if (depth == kMaxLevels) break; // too deep: the writer refuses it before pushing anything
    enter(pos + 2, next);
    pos += 2;
  }
  *dataUnits += mostUnits;
  *descWords = mostWords;
}

int32_t KRNDumpAnyKindOfDumpableObj(KRNContext *ctx, uint16_t *wbuf, int32_t wbufSize,
                                    int32_t *wpos, int32_t fd, const char *name, int32_t nameLen,
                                    int32_t digits) {
  const bool stream = fd >= 0;
  int32_t localPos = 0;
  if (!stream && (wbuf == nullptr || wbufSize < kMargin)) return KRNErrDataOverflow;
  if (wpos) *wpos = 0;
  Out o{ctx, wbuf, wbufSize, wpos ? wpos : &localPos, fd, stream};
  if (ctx->descTop < 3) return KRNErrWrongType;
  if (nestedTooDeep(ctx)) return tooDeep(ctx);
  int32_t rc = KRNOk;
  if (name) {
    if (nameLen < 0) nameLen = static_cast<int32_t>(std::strlen(name));
    if ((rc = o.text(name, nameLen)) != KRNOk || (rc = o.text(" = ")) != KRNOk) return rc;
  }
  Levels lv{};
  lv.depth = 1;
  lv.count[1] = lv.total[1] = 1;
  while (lv.depth <= kMaxLevels) {
    if (!stream && *o.pos + kMargin > o.cap) return KRNErrDataOverflow;
    if (lv.count[lv.depth] == 0) {
      if (lv.depth == 1) break;
      if ((rc = closeLevel(o, lv)) != KRNOk) return rc;
      continue;
    }
    if ((lv.names & 1) && !(lv.dims & 1) && (rc = writeFieldName(o, lv)) != KRNOk) return rc;
    if (KRN_GetList(ctx, 0, nullptr, nullptr) == KRNOk) {
      if ((rc = openList(o, lv)) != KRNOk) return rc;
      continue;
    }
    bool opened = false;
    if ((rc = dumpValue(o, lv, digits, &opened)) != KRNOk) return rc;
    if (opened) continue;
    if (--lv.count[lv.depth] > 0 && (rc = separator(o, lv)) != KRNOk) return rc;
  }
  if (name) {
    if ((rc = o.text(";")) != KRNOk) return rc;
    if (!stream) return o.text("\n");
    KRN_WriteEol(ctx, fd);
  }
  return KRNOk;
}
