// Indexed read, assignment and deletion of arrays; cell and struct arrays through offsets.
#include "runtime/indexing.h"

int32_t KRNPushIndexedMatrix(KRNContext *, const void *, const void *, int32_t, const int32_t *,
                             uint32_t, int32_t, bool, int32_t, uint32_t) {
  return KRNErrNotSupported;
}

int32_t KRNPushIndexedList(KRNContext *, const void *, int32_t, uint32_t) {
  return KRNErrNotSupported;
}

int32_t KRNSetIndexedVar(KRNContext *, void *, void *, int32_t, const int32_t *, int32_t, bool,
                         bool, bool, int32_t, uint32_t, uint8_t *) {
  return KRNErrNotSupported;
}

int32_t KRNDelIndexedVar(KRNContext *, int32_t *, int32_t *, int32_t, uint32_t, int32_t[4],
                         int32_t **, uint8_t **) {
  return KRNErrNotSupported;
}

int32_t KRNMakeCellOffsetArray(KRNContext *, int32_t, bool) { return KRNErrNotSupported; }

int32_t KRNNewCellArrayFromOffsets(KRNContext *, int32_t, int32_t, int32_t) {
  return KRNErrNotSupported;
}
