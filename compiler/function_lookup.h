// Internal form of the user-function lookup, by name-table offsets instead of texts: the
// search order (the library itself, then its use list from the most recently used library) and
// the private rule live here once.
#pragma once

#include "compiler/function_table.h"

// Index of the first function record named nameOffset whose class is classOffset (or any class
// when anyClass; a constructor, whose class is its own name, always matches), searched in lib
// and, with useChains, in the libraries of lib's use list. -1 when none. classOut (may be null)
// receives the class offset of the record found.
int32_t KRNFindFunctionRecord(KRNContext *ctx, int32_t nameOffset, int32_t classOffset,
                              bool anyClass, int32_t lib, bool useChains, int32_t *classOut);
