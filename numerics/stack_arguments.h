// The steps every extension function of the numerical library shares: reading a plain double
// matrix argument, counting the outputs asked for, taking scratch from the free data-stack space
// while keeping room for the results still to be pushed, pushing matrices, and leaving the
// outputs in place of the arguments (first output on top). Internal to numerics/.
//
// Addresses into the data stack are valid until the next call that pushes or removes values;
// the block itself never moves during an extension call (a push that does not fit fails with 3
// instead), so a scratch area reserved with room for the later pushes stays intact.
#pragma once

#include <cstdint>

#include "runtime/krn.h"

namespace numargs {

// A plain double matrix on the value stack (im null when real).
struct Matrix {
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  bool complex() const { return im != nullptr; }
  bool empty() const { return m == 0 || n == 0; }
  bool square() const { return m == n; }
  bool vector() const { return m == 1 || n == 1; }
  int64_t count() const { return static_cast<int64_t>(m) * n; }
};

// The plain double matrix at depth; notMatrix (43 or 44) when the value is something else.
int32_t matrixAt(KRNContext *ctx, int32_t depth, Matrix *a, int32_t notMatrix);

// The number of outputs to produce: nargout, at least 1 (a statement shows the first).
inline int32_t outputCount(int32_t nargout) { return nargout < 1 ? 1 : nargout; }

// Scratch of units 8-byte units at the top of the free data space, leaving pushRoom units below
// it for results pushed afterwards; 3 when the two do not fit.
int32_t scratch(KRNContext *ctx, int64_t units, int64_t pushRoom, double **area);

// Offset of element (i, j) of a row-major matrix of cols columns.
inline int64_t at(int32_t i, int32_t j, int32_t cols) { return static_cast<int64_t>(i) * cols + j; }

// Units of a matrix (both planes).
inline int64_t unitsOf(int64_t rows, int64_t cols, bool complex) { return rows * cols * (complex ? 2 : 1); }

// Pushes a rows x cols matrix of zeros (both planes when complex); *out receives its view.
int32_t pushZeros(KRNContext *ctx, int32_t rows, int32_t cols, bool complex, Matrix *out);

// Replaces the empty argument on top by count empty outputs.
int32_t emptyOutputs(KRNContext *ctx, int32_t count);

// The count values pushed last, first output deepest, are reversed (first output on top) and
// the nargin arguments below them removed.
void finishOutputs(KRNContext *ctx, int32_t nargin, int32_t count);

// Makes the real plain matrix at depth complex (a zero imaginary plane), wherever it lies.
int32_t makeComplexAt(KRNContext *ctx, int32_t depth);
// Drops the imaginary plane of the plain matrix at depth.
void makeRealAt(KRNContext *ctx, int32_t depth);

} // namespace numargs
