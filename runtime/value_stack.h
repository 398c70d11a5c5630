// Internal helpers of the value stack: descriptor and data access by depth, room tests, and
// the shape and kind tests that every value-API file shares.
//
// The value at depth k has its descriptor in the three words ending 3k words below the
// descriptor top, and its data in the `size` units that end at the data top minus the sizes of
// the values above it. Addresses computed here are valid only until data moves.
#pragma once

#include <cassert>
#include <cstring>

#include "runtime/context.h"

namespace krn {

inline uint32_t *descriptorAt(KRNContext *ctx, int32_t depth) {
  assert(depth >= 0 && static_cast<uint32_t>(3 * (depth + 1)) <= ctx->descTop);
  return ctx->descBase + ctx->descTop - 3 * static_cast<uint32_t>(depth + 1);
}

inline uint32_t flagsAt(KRNContext *ctx, int32_t depth) { return descriptorAt(ctx, depth)[0]; }
inline uint32_t sizeAt(KRNContext *ctx, int32_t depth) { return descriptorAt(ctx, depth)[1]; }
inline uint32_t auxAt(KRNContext *ctx, int32_t depth) { return descriptorAt(ctx, depth)[2]; }

// Unit index (from the data base) where the data of the value at depth starts.
inline uint32_t dataStartAt(KRNContext *ctx, int32_t depth) {
  uint32_t start = ctx->dataTop;
  const uint32_t *d = ctx->descBase + ctx->descTop;
  for (int32_t k = 0; k <= depth; ++k) {
    d -= 3;
    start -= d[1];
  }
  return start;
}

inline uint8_t *dataAt(KRNContext *ctx, int32_t depth) {
  return reinterpret_cast<uint8_t *>(ctx->dataBase + dataStartAt(ctx, depth));
}

inline uint8_t *dataTopAddress(KRNContext *ctx) {
  return reinterpret_cast<uint8_t *>(ctx->dataBase + ctx->dataTop);
}

// Room tests. "Strict": the new top must stay below the capacity.
inline bool descriptorFull(KRNContext *ctx, uint32_t words = 3) {
  return static_cast<uint64_t>(ctx->descTop) + words >= ctx->descCapacity;
}
// A refused request is kept in refusedUnits for the growth that may follow.
inline int32_t dataRefused(KRNContext *ctx, uint64_t units) {
  ctx->refusedUnits = units;
  return KRNErrDataOverflow;
}
// An array beyond the limits of one array (more elements than an integer, char or logical array
// may have): no room ever serves it.
inline int32_t dataBeyondLimits(KRNContext *ctx) { return dataRefused(ctx, UINT64_MAX); }
inline bool dataFullStrict(KRNContext *ctx, uint64_t units) {
  if (ctx->dataTop + units < ctx->dataCapacity) return false;
  ctx->refusedUnits = units;
  return true;
}
// The top may reach the capacity exactly.
inline bool dataExceeds(KRNContext *ctx, uint64_t units) {
  if (ctx->dataTop + units <= ctx->dataCapacity) return false;
  ctx->refusedUnits = units;
  return true;
}

// Appends a descriptor; the caller has made the room tests and placed the data.
inline void pushDescriptor(KRNContext *ctx, uint32_t flags, uint32_t size, uint32_t aux) {
  assert(ctx->descTop + 3 <= ctx->descCapacity && ctx->dataTop + uint64_t{size} <= ctx->dataCapacity);
  uint32_t *d = ctx->descBase + ctx->descTop;
  d[0] = flags;
  d[1] = size;
  d[2] = aux;
  ctx->descTop += 3;
  ctx->dataTop += size;
}

inline void popValue(KRNContext *ctx) {
  assert(ctx->descTop >= 3 && ctx->descBase[ctx->descTop - 2] <= ctx->dataTop);
  ctx->dataTop -= ctx->descBase[ctx->descTop - 2];
  ctx->descTop -= 3;
}

// A borrowed argument: a value that a built-in reads where it lies, in a variable's own heap
// block, instead of a copy on the stack. Its descriptor is {KRNFlagVarRef, 0, block}: no data
// units on the stack (a variable reference proper has four), the block's offset in the heap in
// the aux word. The machine pushes one only as an argument of a built-in that reads it (its
// single argument, or both operands of * and dot) and changes nothing (the value stays where it
// is until the built-in returns), and takes it back when the built-in does not consume it;
// readers that do not know it see a kind they refuse.
inline bool isBorrowed(const uint32_t *d) { return d[0] == KRNFlagVarRef && d[1] == 0; }

// The value header of a borrowed argument's block: flags, size and aux words of the value, a
// spare word, then its data units.
inline uint32_t *borrowedValue(KRNContext *ctx, const uint32_t *d) {
  return reinterpret_cast<uint32_t *>(ctx->heapBase + d[2]);
}

// An extension function listed as a borrowing reader is given its one argument borrowed when the
// machine can (a load of a variable followed at once by its call with one argument and at most
// one output). It must only read that argument, start no code, and either push its own results
// or fail with the stack left for the machine to take back (it then runs again as usual).
// acceptBorrowed lists fn (false when the list is full); takesBorrowed tells whether fn is listed.
inline bool acceptBorrowed(KRNContext *ctx, KRNXFnFunction fn) {
  for (KRNXFnFunction &slot : ctx->borrowingReaders)
    if (slot == nullptr || slot == fn) {
      slot = fn;
      return true;
    }
  return false;
}
inline bool takesBorrowed(const KRNContext *ctx, KRNXFnFunction fn) {
  for (const KRNXFnFunction slot : ctx->borrowingReaders)
    if (slot != nullptr && slot == fn) return true;
  return false;
}

// Kind tests on a flags word.
inline bool isPlainDouble(uint32_t flags) { return (flags & KRNFlagNotPlainMask) == 0; }
inline bool isPlainRealDouble(uint32_t flags) { return (flags & KRNFlagKindMask) == 0; }
inline bool isBinary(uint32_t flags) {
  return (flags & KRNFlagNotPlainMask) == KRNFlagBinary;
}
inline bool isListFamily(uint32_t flags) { return (flags & KRNFlagNotPlainMask) == KRNFlagList; }
inline bool isTypedTag(uint32_t tag) {
  return tag == KRNTagTypedArray || tag == KRNTagChar || tag == KRNTagLogical;
}
inline bool isIntegerCode(uint32_t code) {
  switch (code) {
  case 1: case 2: case 4: case 8: case 129: case 130: case 132: case 136:
    return true;
  default:
    return false;
  }
}

// Units occupied by a typed-array header of ndims dimensions.
inline uint32_t headerUnits(uint32_t ndims) { return (ndims + 3) >> 1; }

// Typed-array header fields of a value's data.
inline uint32_t *typedHeader(uint8_t *data) { return reinterpret_cast<uint32_t *>(data); }
inline uint8_t *typedElements(uint8_t *data) {
  return data + 8 * static_cast<size_t>(headerUnits(typedHeader(data)[1]));
}

// Product of ndims dims; false on 32-bit overflow. Negative dims count as 0.
inline bool dimsProduct(uint32_t ndims, const int32_t *dims, uint32_t *numel) {
  uint64_t n = 1;
  for (uint32_t i = 0; i < ndims; ++i) {
    int64_t d = dims[i] < 0 ? 0 : dims[i];
    n *= static_cast<uint64_t>(d);
    if (n > 0xffffffffu) return false;
  }
  *numel = static_cast<uint32_t>(n);
  return true;
}

// A dimension list after the array shape rules: trailing 1s dropped while more than two
// remain; one dim d gives d x 1; none gives 1 x 1. Negative dims read as 0. The caller still
// turns an array with no elements into 0 x 0 (see emptyShape).
struct Shape {
  uint32_t ndims;
  const int32_t *ext; // the caller's dims, or null when small holds them
  int32_t small[2];
  int32_t dim(uint32_t i) const {
    int32_t d = ext ? ext[i] : small[i];
    return d < 0 ? 0 : d;
  }
};

inline Shape normaliseShape(uint32_t ndims, const int32_t *dims) {
  Shape s{};
  while (ndims > 2 && dims[ndims - 1] == 1) --ndims;
  if (ndims >= 2) {
    s.ndims = ndims;
    s.ext = dims;
    return s;
  }
  s.small[0] = ndims == 0 ? 1 : dims[0];
  s.small[1] = 1;
  s.ndims = 2;
  return s;
}

inline void emptyShape(Shape &s) {
  s.small[0] = s.small[1] = 0;
  s.ndims = 2;
  s.ext = nullptr;
}

// Element count of a shape; false on 32-bit overflow at any step.
inline bool shapeProduct(const Shape &s, uint32_t *numel) {
  uint64_t n = 1;
  for (uint32_t i = 0; i < s.ndims; ++i) {
    n *= static_cast<uint64_t>(s.dim(i));
    if (n > 0xffffffffu) return false;
  }
  *numel = static_cast<uint32_t>(n);
  return true;
}

// Pushes binary data of nbytes (rounded up to units, the tail of the last unit zeroed).
int32_t pushBinaryBytes(KRNContext *ctx, uint32_t tag, uint64_t nbytes, uint8_t **data);

// Writes a typed-array header {code, ndims, dims, zero pad} at data.
inline void writeTypedHeader(uint8_t *data, uint32_t code, const Shape &s) {
  uint32_t *h = reinterpret_cast<uint32_t *>(data);
  h[0] = code;
  h[1] = s.ndims;
  for (uint32_t i = 0; i < s.ndims; ++i) h[2 + i] = static_cast<uint32_t>(s.dim(i));
  if (s.ndims & 1) h[2 + s.ndims] = 0;
}

// Sum of the data units of the top n values.
inline uint64_t unitsOfTop(KRNContext *ctx, int32_t n) {
  assert(n >= 0 && 3 * static_cast<uint64_t>(n) <= ctx->descTop);
  uint64_t u = 0;
  const uint32_t *d = ctx->descBase + ctx->descTop;
  for (int32_t k = 0; k < n; ++k) {
    d -= 3;
    u += d[1];
  }
  return u;
}

// Converts a double to int32 by truncation toward zero, saturating; NaN gives INT32_MIN.
inline int32_t saturatingTruncToInt32(double x) {
  if (x != x) return INT32_MIN;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// True when x converts to int32 by truncation and back unchanged.
inline bool isInt32Representable(double x) {
  return x >= -2147483648.0 && x <= 2147483647.0 && x == static_cast<double>(static_cast<int32_t>(x));
}

// Element i of an integer-coded array, extended to 64 bits by its own signedness (uint64
// elements keep their bits).
inline int64_t integerElement(const uint8_t *p, uint32_t code, size_t i) {
  switch (code) {
  case KRNElInt8: return reinterpret_cast<const int8_t *>(p)[i];
  case KRNElInt16: return reinterpret_cast<const int16_t *>(p)[i];
  case KRNElInt32: return reinterpret_cast<const int32_t *>(p)[i];
  case KRNElInt64: return reinterpret_cast<const int64_t *>(p)[i];
  case KRNElUInt8: return p[i];
  case KRNElUInt16: return reinterpret_cast<const uint16_t *>(p)[i];
  case KRNElUInt32: return reinterpret_cast<const uint32_t *>(p)[i];
  default: return static_cast<int64_t>(reinterpret_cast<const uint64_t *>(p)[i]);
  }
}

// Stores the low 8*size bits of bits as element i of an array of that element size.
inline void storeIntegerElement(uint8_t *p, uint32_t size, size_t i, uint64_t bits) {
  switch (size) {
  case 1: p[i] = static_cast<uint8_t>(bits); break;
  case 2: reinterpret_cast<uint16_t *>(p)[i] = static_cast<uint16_t>(bits); break;
  case 4: reinterpret_cast<uint32_t *>(p)[i] = static_cast<uint32_t>(bits); break;
  default: reinterpret_cast<uint64_t *>(p)[i] = bits; break;
  }
}

} // namespace krn

// For a built-in that the machine lets make its result in the receiving variable's block (a row
// of its opcode table marked KRNHandlerResultInPlace, called as y = f(...)): the data units of
// y's block made ready, as the store would make it, for the plain double matrix that the
// built-in has just pushed as its result and not yet written; the built-in writes its result
// there instead, and must then succeed. Null, with nothing changed, when no store follows the
// call, the value is not a plain double matrix or the heap has no room (the built-in then writes
// its result on the stack as usual). The machine does the work (the context's
// storeResultInPlace).
inline uint64_t *KRNStoreResultInPlace(KRNContext *ctx) {
  return ctx->borrowStoreSlot != 0 && ctx->storeResultInPlace != nullptr ? ctx->storeResultInPlace(ctx)
                                                                          : nullptr;
}
