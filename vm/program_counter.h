// The program counter as the machine keeps it: the code reference names the region of the block
// that holds the running code and the stored offset is counted from that region's base (signed
// for static sequences, which may lie on either side of their base). Inline forms of
// KRNGetProgramCounter and KRNChangeProgramCounterOffset for the execution loop and the calls.
#pragma once

#include <cstddef>

#include "runtime/context.h"
#include "vm/vm.h"

// Base of the region that code reference codeRef names; null for none.
inline uint8_t *KRNCodeRegionBase(KRNContext *ctx, int32_t codeRef) {
  // Selected without a branch: the code of a loop at the prompt and that of a function lie in
  // different regions, and both run often.
  uint8_t *base = nullptr;
  base = codeRef == KRNCodeStatic ? reinterpret_cast<uint8_t *>(const_cast<KRNBytecode *>(_sKRNBaseStaticBase)) : base;
  base = codeRef == KRNCodeHeap ? reinterpret_cast<uint8_t *>(ctx->heapBase) : base;
  base = codeRef == KRNCodeArea ? reinterpret_cast<uint8_t *>(ctx->codeBase) : base;
  base = codeRef == KRNCodeDataStack ? reinterpret_cast<uint8_t *>(ctx->dataBase) : base;
  return base;
}

// The program counter's address when base is the current region's base (null: none).
inline KRNBytecode *KRNProgramCounterFrom(KRNContext *ctx, uint8_t *base) {
  if (!base) return nullptr;
  const ptrdiff_t offset = ctx->codeRef == KRNCodeStatic ? ptrdiff_t{static_cast<int32_t>(ctx->pc)}
                                                         : ptrdiff_t{ctx->pc};
  return reinterpret_cast<KRNBytecode *>(base + offset);
}

// Stores pc as the offset from base, the current region's base (null: nothing stored).
inline void KRNStoreProgramCounterFrom(KRNContext *ctx, const uint8_t *base, const KRNBytecode *pc) {
  if (base) ctx->pc = static_cast<uint32_t>(reinterpret_cast<const uint8_t *>(pc) - base);
}

inline KRNBytecode *KRNProgramCounterAddress(KRNContext *ctx) {
  return KRNProgramCounterFrom(ctx, KRNCodeRegionBase(ctx, ctx->codeRef));
}

inline void KRNStoreProgramCounter(KRNContext *ctx, const KRNBytecode *pc) {
  KRNStoreProgramCounterFrom(ctx, KRNCodeRegionBase(ctx, ctx->codeRef), pc);
}
