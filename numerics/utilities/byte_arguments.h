// The bytes an argument stands for, for the encoders and the digests: a char array narrowed in
// place to its characters, which must be bytes (from 0 to 255: wider text is encoded with
// utf8encode first), or every byte of every element of an integer or logical array in
// little-endian order. The bytes stay in the argument's own storage.
// Internal to numerics/utilities/.
#pragma once

#include <cstdint>

#include "runtime/krn.h"

namespace numlib {

// 0 with *bytes and *count set; 103 for a char array holding a character beyond 255 (left as it
// is); 44 for any other value (the machine may then try a method).
int32_t ArgumentBytes(KRNContext *ctx, int32_t depth, uint8_t **bytes, int64_t *count);

} // namespace numlib
