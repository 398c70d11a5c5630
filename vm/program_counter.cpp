// The program counter: the running code is named by a code reference (which region of the block
// holds it) and a byte offset from that region's base. No absolute code address survives a call
// that may move memory; the machine turns the offset into an address here and back again.
#include "vm/vm.h"

#include <cstddef>

#include "runtime/context.h"

// Static sequences are addressed from this word; the sequences themselves follow it in the
// program's constant data of their users.
const KRNBytecode _sKRNBaseStaticBase[1] = {KRNOpEndOfCode};

namespace {

uint8_t *regionBase(KRNContext *ctx) {
  switch (ctx->codeRef) {
  case KRNCodeArea:
    return reinterpret_cast<uint8_t *>(ctx->codeBase);
  case KRNCodeDataStack:
    return reinterpret_cast<uint8_t *>(ctx->dataBase);
  case KRNCodeHeap:
    return reinterpret_cast<uint8_t *>(ctx->heapBase);
  case KRNCodeStatic:
    return reinterpret_cast<uint8_t *>(const_cast<KRNBytecode *>(_sKRNBaseStaticBase));
  default:
    return nullptr;
  }
}

} // namespace

// Offsets within the block are unsigned; a static sequence may lie before or after the static
// base in the program image, so its offset is signed (stored in the same 32 bits).
KRNBytecode *KRNGetProgramCounter(KRNContext *ctx) {
  uint8_t *base = regionBase(ctx);
  if (!base) return nullptr;
  const ptrdiff_t offset = ctx->codeRef == KRNCodeStatic ? ptrdiff_t{static_cast<int32_t>(ctx->pc)}
                                                         : ptrdiff_t{ctx->pc};
  return reinterpret_cast<KRNBytecode *>(base + offset);
}

void KRNChangeProgramCounterOffset(KRNContext *ctx, const KRNBytecode *pc) {
  const uint8_t *base = regionBase(ctx);
  if (base) ctx->pc = static_cast<uint32_t>(reinterpret_cast<const uint8_t *>(pc) - base);
}
