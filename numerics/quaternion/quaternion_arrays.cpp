// Quaternion array functions: transposes, flips, rotation, permutations, reshaping, replication,
// sums, means, cumulative sums, differences and concatenation. Each splits its operands into
// their four parts as double arrays, lets the engine's built-in for double arrays do the work on
// every part with the same extra arguments, and rebuilds the quaternion array with the
// constructor, so each behaves exactly as the built-in applied to w, x, y and z alike.
#include <cstdint>

#include "builtins/builtins.h"
#include "numerics/quaternion/quaternion.h"
#include "runtime/error_codes.h"

namespace {

// The built-in behind a selector, applied to the part and the nargin - 1 arguments above it.
int32_t applyBuiltin(KRNContext *ctx, uintptr_t selector, int32_t nargin) {
  switch (selector) {
  case '9': return MS_rot90(ctx, nargin);
  case 'F': return MS_flipdim(ctx, 0);
  case 'f': return MS_flipdim(ctx, 1);
  case 'g': return MS_flipdim(ctx, 2);
  case 'p': return MS_permute(ctx, 0);
  case 'P': return MS_permute(ctx, 1);
  case 'R': return MS_repmat(ctx, nargin);
  case 'r': return MS_reshape(ctx, nargin);
  case 's': return MS_reshape(ctx, -1);
  case 't':
  case 'T': return MS_transpose(ctx);
  case 'u': return MS_sumprod(ctx, 's', nargin);
  case 'm': return MS_sumprod(ctx, 'm', nargin);
  case 'U': return MS_cumsumprod(ctx, 0, nargin);
  case 'd': return MS_diff(ctx, nargin);
  default: return KRNErrIllegal;
  }
}

int32_t refusedPart(int32_t rc) { return rc == KRNErrWrongArgTypes ? KRNErrWrongType : rc; }

} // namespace

int32_t XF_Quaternion_IndFn(KRNContext *ctx, int32_t nargin, int32_t, void *userData) {
  const uintptr_t selector = reinterpret_cast<uintptr_t>(userData);
  if (nargin > 1) KRN_RollObjectsN(ctx, nargin, 1); // the quaternion on top, the others below
  if (const int32_t rc = explodeParts(ctx)) return rc;
  // Parts z, y, x, w in turn, each brought to the top by rotating the four.
  for (int32_t part = 0; part < 4; ++part) {
    if (part > 0) KRN_RollObjectsN(ctx, 4, 3);
    if (nargin > 1)
      if (const int32_t rc = KRN_PickObjects(ctx, 4, nargin - 1)) return rc;
    if (const int32_t rc = applyBuiltin(ctx, selector, nargin)) return refusedPart(rc);
  }
  KRN_RollObjectsN(ctx, 4, 3); // back to w, x, y, z
  if (const int32_t rc = XF_Quaternion(ctx, 4, 1, nullptr)) return rc;
  if (nargin > 1) KRN_RemoveObjects(ctx, 1, nargin - 1);
  if (selector == 'T') {
    double *planes[4] = {};
    int32_t numel = 0;
    if (const int32_t rc = GetQuat(ctx, 0, nullptr, nullptr, &numel, &planes[0], &planes[1], &planes[2], &planes[3]))
      return rc;
    for (int32_t p = 1; p < 4; ++p)
      for (int32_t i = 0; i < numel; ++i) planes[p][i] = -planes[p][i];
  }
  return KRNOk;
}

int32_t XF_Quaternion_Cat(KRNContext *ctx, int32_t nargin, int32_t, void *userData) {
  const uintptr_t selector = reinterpret_cast<uintptr_t>(userData);
  const bool withDim = selector == 'c';
  const int32_t operands = withDim ? nargin - 1 : nargin;
  if (operands < 1) return KRNErrTooFewArgin;
  // Split each operand from the first, its parts moved below the operands not yet split:
  // (dim, o1, .., oN) -> (dim, w1, x1, y1, z1, .., wN, xN, yN, zN).
  for (int32_t k = 0; k < operands; ++k) {
    const int32_t rest = operands - k; // unsplit operands on top, this one the deepest of them
    KRN_RollObjectsN(ctx, rest, 1);
    if (const int32_t rc = explodeParts(ctx)) return rc;
    if (rest > 1) KRN_RollObjectsN(ctx, rest - 1 + 4, rest - 1);
  }
  const int32_t parts = 4 * operands;
  const int32_t extra = withDim ? 1 : 0;
  for (int32_t p = 0; p < 4; ++p) {
    // p results lie above the parts; copy dim, then part p of every operand in order.
    if (withDim)
      if (const int32_t rc = KRN_PickObjects(ctx, parts + p, 1)) return rc;
    for (int32_t k = 0; k < operands; ++k)
      if (const int32_t rc = KRN_PickObjects(ctx, parts - 1 - 3 * k + extra, 1)) return rc;
    const int32_t rc = withDim ? MS_cat(ctx, nargin, -1) : MS_cat(ctx, operands, selector == 'h' ? 2 : 1);
    if (rc != KRNOk) return refusedPart(rc);
  }
  KRN_RemoveObjects(ctx, 4, parts);
  if (const int32_t rc = XF_Quaternion(ctx, 4, 1, nullptr)) return rc;
  if (withDim) KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}
