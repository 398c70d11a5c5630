// Symbols, the global association lists and variable assignment.
//
// The symbol area is a byte array of entries {length byte, characters}; bit 7 of the length
// byte marks a read-only symbol and a symbol's id is the offset of its length byte. Entries are
// only appended. Association lists are lists of entries (key . value), newest first; the
// global lists are the cars of root cells 1-4 and a frame's environment is the car of its E4.
#include <cassert>

#include "lisp/lisp_internal.h"

namespace ovk {

i32 OVKFindSymbol(OVKContext *ctx, const char *name, i32 length, u32 *id) {
  if (length < 0) length = static_cast<i32>(std::strlen(name));
  // Names longer than a length byte can hold are refused rather than cut, so that two
  // different names never become one symbol.
  if (length > 127) return kOvkNoSymbolSpace;
  i32 used = ctx->symbolAreaUsed;
  u32 hash = 2166136261u;
  for (i32 i = 0; i < length; ++i) hash = (hash ^ static_cast<u8>(name[i])) * 16777619u;
  u32 &known = ctx->symbolsByHash[hash & (kSymbolHashes - 1)];
  auto named = [&](u32 off) {
    return SymbolLength(ctx, off) == length &&
           std::memcmp(ctx->symbols + off + 1, name, static_cast<size_t>(length)) == 0;
  };
  if (known > 0 && static_cast<i32>(known - 1) < used && named(known - 1)) {
    *id = known - 1;
    return kOvkOk;
  }
  for (i32 off = 0; off < used; off += 1 + SymbolLength(ctx, static_cast<u32>(off))) {
    if (named(static_cast<u32>(off))) {
      *id = static_cast<u32>(off);
      known = *id + 1;
      return kOvkOk;
    }
  }
  if (used + length + 1 > ctx->symbolAreaSize) return kOvkNoSymbolSpace;
  // The name may already lie in the free end of the area (the reader builds it there).
  std::memmove(ctx->symbols + used + 1, name, static_cast<size_t>(length));
  ctx->symbols[used] = static_cast<u8>(length | (length > 0 && name[0] == ':' ? 0x80 : 0));
  ctx->symbolAreaUsed = used + length + 1;
  *id = static_cast<u32>(used);
  known = *id + 1;
  return kOvkOk;
}

i32 OVKGetSymbolString(OVKContext *ctx, u32 id, const char **chars, i32 *length) {
  *chars = SymbolChars(ctx, id);
  *length = SymbolLength(ctx, id);
  return kOvkOk;
}

void MakeSymbolReadOnly(OVKContext *ctx, u32 id) { ctx->symbols[id] |= 0x80; }

u32 GetSymbol(OVKContext *ctx, const char *name) {
  u32 id;
  return OVKFindSymbol(ctx, name, -1, &id) ? kNil : id;
}

u32 AlistFindWord(const OVKContext *ctx, OVKValue list, u32 key) {
  i32 guard = ctx->cellCount;
  while (list.type == kWordCell && list.word != kNil && guard-- > 0) {
    u32 c = list.word;
    if (IsFloatCell(ctx, c)) break;
    OVKValue entry = Car(ctx, c);
    if (entry.type == kWordCell && entry.word != kNil && !IsFloatCell(ctx, entry.word) &&
        ctx->cells[entry.word].car == key)
      return entry.word;
    list = Cdr(ctx, c);
  }
  return kNil;
}

u32 GlobalFind(OVKContext *ctx, u32 root, u32 key) {
  const OVKValue list = Car(ctx, root);
  const u32 head = list.type == kWordCell ? list.word : kNil;
  OVKGlobalLookup &l = ctx->globalLookups[(key * 4 + root) & (kGlobalLookups - 1)];
  if (l.root == root && l.head == head && l.key == key) return l.entry;
  const u32 entry = AlistFindWord(ctx, list, key);
  l = OVKGlobalLookup{root, head, key, entry};
  return entry;
}

OVKValue InnermostEnv(const OVKContext *ctx) {
  u32 frame = TopFrame(ctx);
  if (frame == kNil) return kNilValue;
  u32 e4 = FrameElement(ctx, frame, 4);
  return e4 == kNil ? kNilValue : Car(ctx, e4);
}

u32 LookupFnOrVar(OVKContext *ctx, u32 list, i32 local, i32 inCdr, u32 symbol) {
  if (local) {
    u32 entry = AlistFindWord(ctx, InnermostEnv(ctx), symbol);
    if (entry != kNil) return entry;
  }
  if (inCdr == 0 && list >= kRootFunctions && list <= kRootProperties) return GlobalFind(ctx, list, symbol);
  return AlistFindWord(ctx, Slot(ctx, list, inCdr), symbol);
}

i32 AddEntry(OVKContext *ctx, u32 holder, i32 inCdr, OVKValue key, u32 *entry) {
  OVKValue old = Slot(ctx, holder, inCdr);
  u32 link;
  i32 st = NewCons(ctx, holder, inCdr, &link);
  if (st) return st;
  // The old list stays reachable through the new list cell while the entry is allocated.
  SetCar(ctx, link, old);
  u32 e;
  st = NewCons(ctx, kNil, 0, &e);
  if (st) {
    SetSlot(ctx, holder, inCdr, old);
    return st;
  }
  SetCdr(ctx, link, old);
  SetCar(ctx, link, CellValue(e));
  SetCar(ctx, e, key);
  *entry = e;
  return kOvkOk;
}

i32 AddNamedEntry(OVKContext *ctx, u32 list, i32 inCdr, u32 symbol, i32 lookupFirst,
                  i32 checkReadOnly, u32 *entry) {
  if (checkReadOnly && SymbolReadOnly(ctx, symbol)) return kOvkConstant;
  if (lookupFirst) {
    u32 found = LookupFnOrVar(ctx, list, list == kRootVariables, inCdr, symbol);
    if (found != kNil) {
      *entry = found;
      return kOvkOk;
    }
  }
  return AddEntry(ctx, list, inCdr, SymbolValue(symbol), entry);
}

i32 SetVar(OVKContext *ctx, u32 symbol, u32 valueCell) {
  if (SymbolReadOnly(ctx, symbol)) return kOvkConstant;
  OVKValue value = Car(ctx, valueCell);
  u32 entry = LookupFnOrVar(ctx, kRootVariables, 1, 0, symbol);
  if (entry == kNil) {
    i32 st = AddEntry(ctx, kRootVariables, 0, SymbolValue(symbol), &entry);
    if (st) return st;
    value = Car(ctx, valueCell);
  }
  SetCdr(ctx, entry, value);
  return kOvkOk;
}

OVKValue SymbolVariable(OVKContext *ctx, u32 symbol, i32 *status) {
  *status = kOvkOk;
  if (SymbolReadOnly(ctx, symbol)) {
    return symbol == ctx->sym[kSymNil] ? kNilValue : SymbolValue(symbol);
  }
  u32 entry = LookupFnOrVar(ctx, kRootVariables, 1, 0, symbol);
  if (entry == kNil) {
    *status = SetSymbolError(ctx, symbol, kOvkUnknownVariable);
    return kNilValue;
  }
  return Cdr(ctx, entry);
}

void ResetErrorContext(OVKContext *ctx) { SetCar(ctx, kRootErrorContext, kNilValue); }

i32 SetSymbolError(OVKContext *ctx, u32 symbol, i32 code) {
  SetCar(ctx, kRootErrorContext, symbol == kNil ? kNilValue : SymbolValue(symbol));
  return code;
}

i32 SetValueError(OVKContext *ctx, OVKValue v, i32 code) {
  SetCar(ctx, kRootErrorContext, v);
  return code;
}

}  // namespace ovk
