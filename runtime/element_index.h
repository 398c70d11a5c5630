// Indexes of element offsets for list-family values (lists, cells, structs, struct arrays,
// objects) held in variable blocks, so that reaching element k of a large run, counting its
// elements and finding the element that encloses a unit do not walk the run from its start.
//
// The stored layout stays as it is: an index lies beside the value, in a heap block of its own,
// and knows the offsets of a prefix of the run (grown on demand). Whoever changes the layout of
// a variable block tells the index: KRNElementResized for one element that grew, shrank or was
// written anew, KRNForgetElementIndexes for anything else (and the heap's free does it for
// blocks that go). The context holds a few indexes (KRNElementIndex); addresses are fetched
// again on every call, so the memory block may move between calls.
#pragma once

#include <cstdint>

#include "runtime/context.h"

// Unit offset, counted from the start of the value's data, of element k (0-based; a hidden dims
// element is element 0) of the list-family value whose element header is at unit `offset` of
// variable block `block`; -1 when the run ends before element k.
int64_t KRNElementOffsetAt(KRNContext *ctx, int32_t block, uint32_t offset, int64_t k);

// Number of elements in the run of that value.
int64_t KRNElementCountAt(KRNContext *ctx, int32_t block, uint32_t offset);

// The element whose header is at unit `offset` of block went from oldSize to newSize data units.
// kept: its data up to the smaller size stayed as it was (room added or cut at its end); else it
// was written anew. Call once per change, for the innermost element that changed; the sizes of
// the enclosing elements may be updated before or after.
void KRNElementResized(KRNContext *ctx, int32_t block, uint32_t offset, uint32_t oldSize,
                       uint32_t newSize, bool kept);

// Forgets the indexes of values in block: its layout changed in a way not told element by element,
// or it was freed. Inline: the heap's free calls it for every block.
inline void KRNForgetElementIndexes(KRNContext *ctx, int32_t block) {
  for (KRNElementIndex &e : ctx->elementIndexes)
    if (e.block == block && block > 0) {
      e.block = 0;
      e.count = 0;
    }
}

// The value of block moved whole to block to (same offsets): its indexes follow it.
void KRNMoveElementIndexes(KRNContext *ctx, int32_t from, int32_t to);

// Forgets every index and its store without freeing anything (the heap was emptied).
void KRNDropElementIndexes(KRNContext *ctx);

// Adds delta to the size word of every element of block that encloses the element whose header
// is at unit `offset` (the variable's own header included), stepping over indexed runs by their
// index instead of walking them.
void KRNUpdateEnclosingSizes(KRNContext *ctx, int32_t block, uint32_t offset, int32_t delta);
