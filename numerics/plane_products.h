// Products of complex matrices held as two planes (real, imaginary) at separate addresses, through
// the blocked real product: the numerical kernels' complex matrices need not have their planes
// side by side as the built-ins' do. Internal to the numerical library.
#pragma once

#include <cstdint>

namespace numkernel {

// C = A*B for n x n complex planes (stride n); C overlaps neither A nor B.
void complexProduct(int32_t n, const double *Ar, const double *Ai, const double *Br, const double *Bi, double *Cr,
                    double *Ci);

} // namespace numkernel
