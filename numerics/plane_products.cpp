// The complex product as four real products of planes: Re C = Ar*Br - Ai*Bi and
// Im C = Ai*Br + Ar*Bi, the second sum made as -(-(Ai*Br) - Ar*Bi) so that the real kernels (a
// product, and a product subtracted) serve without a negated copy of an operand.
#include "numerics/plane_products.h"

#include "builtins/builtins.h"

namespace numkernel {

void complexProduct(int32_t n, const double *Ar, const double *Ai, const double *Br, const double *Bi, double *Cr,
                    double *Ci) {
  const size_t ld = static_cast<size_t>(n), count = ld * ld;
  MultRealMatrices(n, n, n, Ar, Br, Cr);
  SubtractRealProduct(n, n, n, Ai, ld, Bi, ld, Cr, ld);
  MultRealMatrices(n, n, n, Ai, Br, Ci);
  for (size_t k = 0; k < count; ++k) Ci[k] = -Ci[k];
  SubtractRealProduct(n, n, n, Ar, ld, Bi, ld, Ci, ld);
  for (size_t k = 0; k < count; ++k) Ci[k] = -Ci[k];
}

} // namespace numkernel
