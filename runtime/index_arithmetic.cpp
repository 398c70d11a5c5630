// Index arithmetic: subscripts and linear offsets, decomposition along a dimension, the
// normalisation of index values and the analysis of index expressions.
#include "runtime/indexing.h"

int32_t KRNSubscript2Index(int32_t, const int32_t *, int32_t, const int32_t *) { return 0; }

void KRNIndex2Subscript(int32_t, const int32_t *, int32_t, int32_t *) {}

void KRNArrayAlongDim(int32_t, const int32_t *, int32_t *, int32_t out[3]) {
  out[0] = out[1] = out[2] = 1;
}

int32_t KRNConvertIndicesToInt(KRNContext *, int32_t, uint32_t, int32_t *, bool) {
  return KRNErrNotSupported;
}

int32_t KRNIndexedArraySize(KRNContext *, int32_t, const int32_t *, int32_t, const int32_t *,
                            int32_t, uint32_t, int32_t *, int32_t *, int32_t *, int32_t *, uint8_t,
                            int32_t **, uint8_t **, int32_t *, int32_t *, uint8_t *) {
  return KRNErrNotSupported;
}
