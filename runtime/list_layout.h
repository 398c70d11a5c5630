// Internal helpers of the list-family layout, shared by the list, reshape and option files.
//
// A list-family value's data is a run of elements without gaps: a two-unit header {flags,
// size, aux, name id} and `size` data units each. Cell and struct arrays open with the hidden
// dims element: header {0x02, 2 + ((k + 1) >> 1), 3, 0}, typed-array header {4, 2, 1, k}, the k
// int32 values and a zero pad word when k is odd, 4 + ((k + 1) >> 1) units in all. Offsets
// here count 8-byte units from the start of a value's data.
#pragma once

#include <cstring>

#include "runtime/value_stack.h"

namespace krn {

inline KRNListElementHeader *elementAt(uint8_t *data, uint64_t unit) {
  return reinterpret_cast<KRNListElementHeader *>(data + 8 * unit);
}
inline const KRNListElementHeader *elementAt(const uint8_t *data, uint64_t unit) {
  return reinterpret_cast<const KRNListElementHeader *>(data + 8 * unit);
}

// Units of the whole element (header included) that starts at unit.
inline uint64_t elementUnits(const uint8_t *data, uint64_t unit) {
  return 2 + static_cast<uint64_t>(elementAt(data, unit)->size);
}

inline int32_t countElements(const uint8_t *data, uint32_t units) {
  int32_t n = 0;
  for (uint64_t pos = 0; pos + 2 <= units; pos += elementUnits(data, pos)) ++n;
  return n;
}

// Unit offset of element k (1-based, a hidden dims element counting as element 1), or -1 when
// the run ends before it.
inline int64_t elementOffset(const uint8_t *data, uint32_t units, int32_t k) {
  if (k < 1) return -1;
  uint64_t pos = 0;
  for (int32_t i = 1; i < k; ++i) {
    if (pos + 2 > units) return -1;
    pos += elementUnits(data, pos);
  }
  if (pos + 2 > units) return -1;
  return static_cast<int64_t>(pos);
}

// Size of a hidden dims element holding k values.
constexpr uint32_t hiddenElementUnits(uint32_t k) { return 4 + ((k + 1) >> 1); }

// Number of values k of the hidden dims element at the start of data, and their address.
inline const int32_t *hiddenValues(const uint8_t *data, uint32_t *k) {
  const uint32_t *typed = reinterpret_cast<const uint32_t *>(data + 16);
  *k = typed[3];
  return reinterpret_cast<const int32_t *>(typed + 4);
}

// Writes a hidden dims element of the ndims dims (negatives written as 0), followed by the
// field count when nfields >= 0.
inline void writeHiddenElement(uint8_t *at, uint32_t ndims, const int32_t *dims, int32_t nfields) {
  const uint32_t k = ndims + (nfields >= 0 ? 1 : 0);
  KRNListElementHeader *h = reinterpret_cast<KRNListElementHeader *>(at);
  h->flags = KRNFlagBinary;
  h->size = 2 + ((k + 1) >> 1);
  h->aux = KRNTagTypedArray;
  h->nameId = 0;
  uint32_t *typed = reinterpret_cast<uint32_t *>(at + 16);
  typed[0] = KRNElInt32;
  typed[1] = 2;
  typed[2] = 1;
  typed[3] = k;
  int32_t *values = reinterpret_cast<int32_t *>(typed + 4);
  for (uint32_t i = 0; i < ndims; ++i) values[i] = dims[i] < 0 ? 0 : dims[i];
  if (nfields >= 0) values[ndims] = nfields;
  if (k & 1) values[k] = 0;
}

inline bool isArrayKind(uint32_t aux) { return aux == KRNListCell || aux == KRNListStructArray; }
inline bool isObjectKind(uint32_t aux) { return aux > KRNListFree; }

// Copies units of data; the areas may overlap.
inline void moveUnits(uint8_t *to, const uint8_t *from, uint64_t units) {
  if (units) std::memmove(to, from, 8 * static_cast<size_t>(units));
}

} // namespace krn
