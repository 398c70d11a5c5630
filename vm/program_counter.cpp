// The program counter: the running code is named by a code reference (which region of the block
// holds it) and a byte offset from that region's base. No absolute code address survives a call
// that may move memory; the machine turns the offset into an address here and back again.
#include "vm/program_counter.h"

// Static sequences are addressed from this word; the sequences themselves follow it in the
// program's constant data of their users.
const KRNBytecode _sKRNBaseStaticBase[1] = {KRNOpEndOfCode};

// Offsets within the block are unsigned; a static sequence may lie before or after the static
// base in the program image, so its offset is signed (stored in the same 32 bits).
KRNBytecode *KRNGetProgramCounter(KRNContext *ctx) { return KRNProgramCounterAddress(ctx); }

void KRNChangeProgramCounterOffset(KRNContext *ctx, const KRNBytecode *pc) { KRNStoreProgramCounter(ctx, pc); }
