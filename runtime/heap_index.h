// The index of the variable heap's free runs (runtime/heap_index.cpp), kept by the allocator
// (runtime/heap.cpp) once a first-fit walk has had to step over many live blocks.
//
// A free run is a maximal stretch of free blocks, merged or not: first fit from the heap start
// takes the first run of at least r + 1 units (a header and r data units) and gives its start.
// The index holds every run, the index's own block counted as free, in a tree ordered by address
// in which each node knows the longest run below it, so that the first run long enough is found
// in logarithmic time whatever the holes: exactly the block the walk from the start would choose.
// It lives in a heap block of its own, placed at the top of the highest free run long enough; a
// request that would need its units takes it away first, and so does anything that rewrites the
// heap behind the allocator's back (the clearing sweep).
#pragma once

#include "runtime/context.h"

// Builds the index when none exists: 0, or 5 when no run can hold it (the allocator then waits a
// while before trying again).
int32_t KRNHeapBuildIndex(KRNContext *ctx);

// With the index: the block first fit takes for r units (r >= 1), taken as the walk takes it
// (free blocks merged, the rest split off); 0 with *index, or 5. Without an index: -1.
int32_t KRNHeapIndexAllocate(KRNContext *ctx, uint32_t r, int32_t *index);

// Tells the index that the units [headerUnit, headerUnit + units) have just become free (a freed
// block, the free rest of a shortened one). Nothing without an index.
void KRNHeapIndexFreed(KRNContext *ctx, uint32_t headerUnit, uint32_t units);

// Frees the index's block and forgets it (the next walks start from the heap start).
void KRNHeapDropIndex(KRNContext *ctx);
