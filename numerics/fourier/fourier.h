// Discrete Fourier transform kernels of the numerical library (internal to numerics/fourier/).
//
// Vectors are equally spaced doubles: element t of a vector lies at base[t * stride], its real
// and imaginary parts in two separate planes. Forward transforms use e^(-2 pi i j t / N); the
// inverse ones e^(+2 pi i j t / N) and divide by N.
#pragma once

#include <cstdint>

#include "runtime/krn.h"

// Radix-2 transform of one vector of N elements (N a power of two) by decimation in time:
// x is read at stride (elements from len on count as zeros, xIm null as a zero plane), the
// result is written to out at outStride. x and out must not overlap.
void fft(const double *xRe, const double *xIm, int64_t len, int64_t stride, double *outRe,
         double *outIm, int64_t N, int64_t outStride, int32_t inverse);

// Transforms count vectors of any length N, element stride stride, first elements dist apart,
// into the same positions of out. xIm null: real input, transformed in pairs (vector 2k is the
// real part and 2k + 1 the imaginary part of one complex vector); when count is odd the last
// vector is transformed alone as a complex vector of half its length, which needs N even. The
// input planes serve as scratch and do not survive. work (workLen doubles, at least 2N plus 24
// bytes per factor of 3 in N) holds the roots and, when it has room, the buffers that keep long
// transforms in the cache. With out the input's own planes (outRe == xRe; for real input outIm
// is the input's imaginary plane, whose contents are ignored) the transform is made in place,
// which takes InPlaceScratch(N) more doubles of work. Returns 0, 1 (cancelled by the user,
// polled through ctx when it is not null) or 2 (work area too small).
int64_t InPlaceScratch(int32_t N);
// Whether DftDecim, out of place on complex vectors of length N with workLen doubles of work,
// leaves its input planes as they were (a long length split in two steps, whose first step
// only reads the input); it then fails only when cancelled.
bool DftKeepsInput(int32_t N, int64_t workLen);
// Whether DftDecim in place on vectors of length N has room enough in workLen doubles of work;
// it then fails only when cancelled.
bool DftInPlaceFits(int32_t N, int64_t workLen);
int32_t DftDecim(double *xRe, double *xIm, int32_t N, int64_t stride, int32_t count, int64_t dist,
                 double *outRe, double *outIm, int32_t inverse, double *work, int64_t workLen,
                 KRNContext *ctx);

// Pads with zeros or truncates the double array on top of the stack along the 0-based dimension
// *dim (negative: the first dimension whose size is not 1, written back) to n elements; n <= 0
// replaces it by the empty matrix. 0, 43 (not a double array) or a push error.
int32_t Resize(KRNContext *ctx, int32_t *dim, int32_t n);
