// Array indexing kernels: index arithmetic (subscripts <-> linear offsets, decomposition along
// a dimension, normalisation and analysis of index expressions), the indexed read, assignment
// and deletion of numeric, char and logical arrays and the selection of list and cell elements
// (index lists are sorted by the Shell sorts of runtime/shell_sort.h).
//
// Storage order: within a two-dimensional page the column subscript varies fastest, then the
// row subscript (a plain double matrix is stored row by row, aux = columns); pages follow with
// dimension 2 varying fastest, then 3, ... Subscripts and dimensions here are 0-based
// (dimension 0 = rows, 1 = columns). The storage position of a dimension is: position 0 =
// dimension 1, position 1 = dimension 0, position k = dimension k for k >= 2.
//
// Index expressions: n indices and a colon mask (bit k set: index k is a colon and has no value
// on the stack; positions 32 and above are never colons). Every other index is a value on the
// value stack: the first non-colon index deepest, the last one on the top. At most
// KRNMaxIndices indices take part in one expression. Nothing here allocates: results go to
// caller-supplied records of KRNMaxIndices entries, and index lists are rewritten in place in
// the index values' own data. All functions return engine status codes (0 = success).
#pragma once

#include "runtime/krn.h"
#include "runtime/shell_sort.h"

// Largest number of indices of one index expression.
constexpr int32_t KRNMaxIndices = 16;

// Element kinds of the indexed-access functions: a negative code for floating point, else the
// integer element size in bytes (char = 2 unsigned, logical = 1 unsigned), with a separate
// unsigned flag.
constexpr int32_t KRNKindDouble = -8;
constexpr int32_t KRNKindSingle = -4;

// ---- Index arithmetic ---------------------------------------------------------------------------

// Linear element offset of the 0-based subscripts subs[0..nsubs-1] in an array of ndims/dims.
// nsubs 0 gives 0; nsubs 1 passes subs[0] through (a linear index); otherwise
// ((p * dims[0]) + subs[0]) * dims[1] + subs[1], p the page offset of subs[2..] (dimension 2
// fastest). Dimensions at or beyond ndims count as 1; dims[1] counts as 1 when ndims < 2.
int32_t KRNSubscript2Index(int32_t ndims, const int32_t *dims, int32_t nsubs, const int32_t *subs);

// Inverse of KRNSubscript2Index: writes ndims 0-based subscripts of the linear offset into subs
// (ndims 1: subs[0] = offset). Nothing is written for ndims below 1.
void KRNIndex2Subscript(int32_t ndims, const int32_t *dims, int32_t offset, int32_t *subs);

// Decomposes an array along the 0-based dimension *dim: out[0] = number of outer blocks,
// out[1] = stride (distance between neighbours along dim = number of inner elements),
// out[2] = number of elements along dim; element (outer o, along a, inner i) lies at
// o * out[2] * out[1] + a * out[1] + i. A negative *dim asks for the first dimension of size 2
// or more (0 when there is none); the chosen dimension is written back.
void KRNArrayAlongDim(int32_t ndims, const int32_t *dims, int32_t *dim, int32_t out[3]);

// Converts the index values of an index expression in place: logical arrays stay as they are
// (masks), every other value becomes a signed int32 array (checked). count (may be null)
// receives the number of index values. With checkTarget, indices applied to an object or a
// function value (the value below the indices, looking through a variable reference) are left
// untouched and 0 is returned. Errors: 27 (not numeric, char or logical), 28 (not integral),
// 29 (outside int32), or the conversion's own code.
int32_t KRNConvertIndicesToInt(KRNContext *ctx, int32_t n, uint32_t colonMask, int32_t *count,
                               bool checkTarget);

// Analyses an index expression (indices already converted) applied to an array of ndims/dims
// (dims null: a 0x0 array). rhsNdims/rhsDims: size of an assignment's right-hand side (0/null
// for a read), used for colons over an empty target. Outputs:
//   resultNdims   number of index positions after colon expansion;
//   resultDims    (KRNMaxIndices entries) the count of selected positions per index position;
//   resultNumel   (may be null) the product of the counts;
//   objectCount   (may be null) the number of index values;
//   lists, masks  (KRNMaxIndices entries each; written only when both are given) per position:
//                 the 0-based int32 positions (index lists are rewritten in place), or the
//                 mask bytes of a logical index (one per position along that index), or both
//                 null for a colon. They point into the index values on the stack and stay
//                 valid while those values do not move;
//   newNdims, newDims (may be null, given together; newDims has KRNMaxIndices entries): growth
//                 is allowed and they receive the new size;
//   grow          (may be null) set when the new size differs from the old one.
// unique asks for sorted index lists without duplicates (counts become distinct counts).
// Errors: 27, 29, 32 (wrong number of indices), 33 (mask of the wrong size), 103 (more than 16
// indices). On error nothing is restored.
int32_t KRNIndexedArraySize(KRNContext *ctx, int32_t ndims, const int32_t *dims, int32_t rhsNdims,
                            const int32_t *rhsDims, int32_t n, uint32_t colonMask,
                            int32_t *resultNdims, int32_t *resultDims, int32_t *resultNumel,
                            int32_t *objectCount, uint8_t unique, int32_t **lists, uint8_t **masks,
                            int32_t *newNdims, int32_t *newDims, uint8_t *grow);

// ---- Indexed read, assignment and deletion ------------------------------------------------------

// Pushes the elements of the source array that the n indices on the stack top select, as a new
// array of the source's kind, and removes the index values below it (the source itself, which
// may lie below the indices or elsewhere in the block, is not touched). re/im: the element
// planes (im null when real); kind/isUnsigned: the element kind (KRNKindDouble, KRNKindSingle or
// an integer size); tag: the binary tag of an integer-kind result (3 numeric, 4 char,
// 5 logical). Errors: 34 (more than 16 indices), 1, 3, 109, and those of KRNIndexedArraySize;
// on error the index values stay on the stack.
int32_t KRNPushIndexedMatrix(KRNContext *ctx, const void *re, const void *im, int32_t ndims,
                             const int32_t *dims, uint32_t tag, int32_t kind, bool isUnsigned,
                             int32_t n, uint32_t colonMask);

// Pushes a plain list (kind 0) holding copies of selected elements of a list or cell array:
// elements = the first element header (after a cell array's hidden dims element), count = the
// number of elements. Bit 0 of colon set: every element; else one int32 index array (1-based,
// duplicates copied again) lies on the stack top and is removed below the result.
// Errors: 1, 3, 12 (index value not int32), 29 (index outside 1..count); on error the stack is
// unchanged.
int32_t KRNPushIndexedList(KRNContext *ctx, const void *elements, int32_t count, uint32_t colon);

// Stores into the elements of a numeric, char or logical target that the indices select. The
// stack holds, from deeper to the top: the right-hand side, the target's variable reference,
// the n index values. re/im/ndims/dims/kind/isUnsigned describe the target's current value
// (re null: the target has no value yet); isChar/isLogical mark a char or logical target.
// When the selection fits the target and the types allow, the elements are stored in place and
// *resized is 0; otherwise *resized is 1 and the new array is left on the stack top. On success
// the right-hand side, the reference and the index values are removed (below the new array when
// there is one). A logical target keeps logical values (nonzero right-hand side elements store
// true). Errors: 41 (element counts differ), 43, those of KRNIndexedArraySize and of the pushes;
// on error the operands stay on the stack.
int32_t KRNSetIndexedVar(KRNContext *ctx, void *re, void *im, int32_t ndims, const int32_t *dims,
                         int32_t kind, bool isUnsigned, bool isChar, bool isLogical, int32_t n,
                         uint32_t colonMask, uint8_t *resized);

// Deletion record filled by KRNDelIndexedVar.
enum KRNDeletionField : int32_t {
  KRNDelOuter = 0,   // number of outer blocks
  KRNDelDeleted = 1, // number of deleted positions
  KRNDelAlong = 2,   // positions along the dimension before deletion
  KRNDelInner = 3,   // inner elements (product of the storage positions before the dimension)
};

// Plans the deletion A(i, ...) = []. The stack holds, from deeper to the top: the right-hand
// side, the target's reference, the n index values. *ndims/dims describe the target (dims may
// be null for a target without value; when given it must hold KRNMaxIndices entries) and
// receive the size after deletion. Outcomes:
//   *list and *mask null: no deletion (the right-hand side is not empty, or a multi-index
//     selection selects nothing); the stack is unchanged;
//   *list == info: everything is deleted (size 0x0); the stack is unchanged;
//   otherwise info holds the deletion record and *list (sorted unique 0-based positions) or
//     *mask (mask bytes) the positions to delete along the chosen dimension; the index values
//     and the reference have been removed (the right-hand side stays), and the index data stays
//     readable in the free part of the data stack until the next push.
// Errors: 30 (deletion along several dimensions), and those of KRNIndexedArraySize.
int32_t KRNDelIndexedVar(KRNContext *ctx, int32_t *ndims, int32_t *dims, int32_t n,
                         uint32_t colonMask, int32_t info[4], int32_t **list, uint8_t **mask);

// ---- Cell and struct arrays through offset arrays -----------------------------------------------

// Pushes an int32 array with the dims of the cell array, struct, struct array or list at depth
// index (counted before the push; lists count as 1 x n, a struct as 1 x 1) whose element k is
// the position, in 8-byte units, of element k's header (for structs: of the struct's first
// field), counted from the first element after the hidden dims element, or from the data-stack
// base when absolute. Errors: 43 (not a list-family value of kinds 0 to 3), 1, 3.
int32_t KRNMakeCellOffsetArray(KRNContext *ctx, int32_t index, bool absolute);

// Builds a new cell array, struct or struct array from the int32 offsets array at depth offsets
// (its size gives the result's size), copying the designated elements of the list-family value
// at depth source. With a negative source the offsets are absolute and nfields gives the kind
// (-1 cell array, n >= 0 struct with n fields); with a source, nfields is taken from it.
// Pushes the result; removes nothing. Errors: 1, 3, 43.
int32_t KRNNewCellArrayFromOffsets(KRNContext *ctx, int32_t source, int32_t offsets, int32_t nfields);

