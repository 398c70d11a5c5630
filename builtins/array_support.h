// Internal helpers of the array built-ins: a bounded reader of numeric, char and logical arrays,
// a push of a new array of the same class, the decomposition of an array along a dimension,
// subscript and linear-offset conversion, and the int32 element-offset arrays through which
// lists, cell arrays, structs and struct arrays are rearranged like numeric arrays.
//
// Arrays handled here have at most 16 dimensions (larger counts give 103). Addresses handed
// out point into the data stack and stay valid only until data below them moves (a removal, a
// roll or a conversion of a deeper value); pushes above them do not move them.
#pragma once

#include <cstdint>

#include "runtime/krn.h"

namespace krnarray {

constexpr int32_t kMaxDims = 16;

// The class of an array value: double (plain matrix or n-D), single, or an integer-coded typed
// array (integer, char or logical, told apart by the binary tag).
enum class ArrayClass : uint8_t { Double, Single, Integer };

struct NumericArray {
  ArrayClass klass;
  uint32_t tag;       // binary tag of an integer-coded array: 3 numeric, 4 char, 5 logical
  uint32_t elsize;    // bytes per element (per part for complex arrays)
  bool isUnsigned;
  bool complex;
  int32_t ndims;      // at least 2
  int32_t dims[kMaxDims];
  uint32_t numel;
  uint8_t *re;        // elements in storage order
  uint8_t *im;        // imaginary plane, or null
};

// Describes the numeric, char or logical array at depth: 0, 43 for another value, 103 for more
// than 16 dimensions. A borrowed argument (the machine's, see runtime/value_stack.h) is described
// where it lies in its variable's block; its elements must then only be read.
int32_t readNumericArray(KRNContext *ctx, int32_t depth, NumericArray *a);
// The same for a value given by its descriptor and the address of its data.
int32_t readNumericArrayAt(const uint32_t *desc, uint8_t *data, NumericArray *a);

// True when the value at depth is a plain double matrix or a typed (numeric, char, logical) array.
bool isNumericValue(KRNContext *ctx, int32_t depth);

// Pushes an uninitialised array of proto's class (element size, signedness, char or logical
// tag) with the given dims (the value API's shape rules apply: trailing 1s dropped, a zero
// dimension gives 0 x 0); complex only for double and single arrays with elements.
int32_t pushArrayLike(KRNContext *ctx, const NumericArray &proto, int32_t ndims, const int32_t *dims,
                      bool complex, uint8_t **re, uint8_t **im);

// Size of any value that has one (`KRN_GetArraySize`), bounded to 16 dimensions: 0, 43 for a
// value without a size, 103 for more than 16 dimensions. Plain lists and structs report ndims 1
// with two dims written ([1 n] or [0 0], [1 1]).
int32_t readArraySize(KRNContext *ctx, int32_t depth, int32_t *ndims, int32_t dims[kMaxDims],
                      int32_t *numel);

// Layout of an array along the 0-based dimension dim: out[0] outer blocks, out[1] the stride
// between neighbours along dim (the inner count), out[2] the length along dim (1 beyond ndims);
// element (o, a, i) lies at (o * out[2] + a) * out[1] + i. Dimensions 1 and 2 are exchanged
// for the row-by-row storage. A negative dim picks the first dimension of length 2 or more
// (0 when none) and is written back.
void arrayAlongDim(int32_t ndims, const int32_t *dims, int32_t *dim, int64_t out[3]);

// Storage offset of 0-based subscripts (the second fastest within a page, then the first, then
// dimensions 3 and up); missing subscripts count as 0, dimensions beyond ndims as 1.
int64_t subscriptToIndex(int32_t ndims, const int32_t *dims, int32_t nsubs, const int64_t *subs);
// The inverse: ndims 0-based subscripts of a storage offset. Every dim must be positive.
void indexToSubscript(int32_t ndims, const int32_t *dims, int64_t offset, int64_t *subs);

// Pushes an int32 array shaped like the list, struct, cell array or struct array at depth
// (a list 1 x n or 0 x 0, a struct 1 x 1) holding the data offsets, in units, of its elements
// (of the first field of each struct): relative to its first element after the hidden dims
// element, or from the data-stack base when absolute. 0, 43 for other values, 21 for a cell or
// struct array whose dims disagree with its element count, or a push error.
int32_t pushElementOffsets(KRNContext *ctx, int32_t depth, bool absolute);
// The same for the value whose descriptor words are desc and whose data starts at unit
// dataStart of the data stack (a value below the top; desc is copied before the push).
int32_t pushElementOffsetsOf(KRNContext *ctx, const uint32_t desc[3], uint64_t dataStart, bool absolute);

// Pushes a new value shaped like the int32 offset array at offsetsDepth whose elements are
// copies of the elements found at those offsets: in the value at sourceDepth (its own field
// count decides the kind), or with sourceDepth < 0 from the data-stack base with nfields
// giving the kind (-1 cells, n >= 0 structs of n fields). Cells give a cell array; structs a
// struct array, or a struct when there is one element. No element gives an empty list (cells)
// or an empty struct; so does a field count of 0 (an empty struct). Removes nothing.
int32_t pushFromElementOffsets(KRNContext *ctx, int32_t sourceDepth, int32_t offsetsDepth,
                               int32_t nfields);

// Joins the k top values (numeric, char or logical arrays) along the 0-based dimension d after
// converting them to the class of the first; they are replaced by the result.
int32_t catArrays(KRNContext *ctx, int32_t k, int32_t d);

// The double array at depth (plain matrix or n-D double array): 44 for any other value, a
// single array included, so that a method may take it; the errors of readNumericArray else.
int32_t readDoubleArray(KRNContext *ctx, int32_t depth, NumericArray *x);

// The planes of the double array on the top (im null when real) and its element count.
struct Planes {
  double *re;
  double *im;
  int32_t n;
};

// The top value as double planes: 44 for any other value, so that a method may take it.
int32_t topDoublePlanes(KRNContext *ctx, Planes *p);

// A plain double matrix as KRN_GetMatrix gives it: rows, columns and its planes (im null when real).
struct Matrix {
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  int64_t numel() const { return static_cast<int64_t>(m) * n; }
};

// Describes the plain double matrix at depth; 0 or the error of KRN_GetMatrix.
inline int32_t getMatrix(KRNContext *ctx, int32_t depth, Matrix *a) {
  return KRN_GetMatrix(ctx, depth, &a->m, &a->n, &a->re, &a->im);
}

} // namespace krnarray
