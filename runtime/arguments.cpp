// Argument access for built-in and extension functions: the type-template checker, the readers
// of scalar arguments (real, complex, int, boolean, predicate) and the operand preparation of
// element-wise operations.
//
// Readers never change the stack; the Pop variants pop only on success. Result 44 of the
// checker means "these argument types are not handled here", which the virtual machine answers
// by retrying the call as a method of the argument's class.
#include <cmath>
#include <cstring>

#include "runtime/value_stack.h"

using namespace krn;

namespace {

// Reads the first word of the typed header in the value's data unconditionally, so callers
// establish that the value is a typed array before asking for its element code.
uint32_t typedCode(KRNContext *ctx, int32_t depth) { return typedHeader(dataAt(ctx, depth))[0]; }

// A typed array is a binary value whose third descriptor word is a typed tag; the double and
// single tests further require the aux word to be KRNTagTypedArray, while the integer test does
// not.
bool isTypedArray(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = descriptorAt(ctx, depth);
  return isBinary(d[0]) && isTypedTag(d[2]);
}

// A plain double matches directly, and realOnly rejects it only when its complex flag is set; a
// typed array also matches with element code double, or double complex when realOnly is false, so
// the 'A' and 'a' letters accept both storage forms.
bool isDoubleArray(KRNContext *ctx, int32_t depth, bool realOnly) {
  const uint32_t f = flagsAt(ctx, depth);
  if (isPlainDouble(f)) return !realOnly || (f & KRNFlagComplex) == 0;
  if (!isTypedArray(ctx, depth) || auxAt(ctx, depth) != KRNTagTypedArray) return false;
  const uint32_t code = typedCode(ctx, depth);
  return code == KRNElDouble || (!realOnly && code == KRNElDoubleComplex);
}

// Single precision exists only as a typed array, so no plain-value branch is needed here.
bool isSingleArray(KRNContext *ctx, int32_t depth, bool realOnly) {
  if (!isTypedArray(ctx, depth) || auxAt(ctx, depth) != KRNTagTypedArray) return false;
  const uint32_t code = typedCode(ctx, depth);
  return code == KRNElSingle || (!realOnly && code == KRNElSingleComplex);
}

bool isIntegerFamily(KRNContext *ctx, int32_t depth) {
  return isTypedArray(ctx, depth) && isIntegerCode(typedCode(ctx, depth));
}

// Passing the same kind twice tests for exactly one list kind, as the 'e', 'l' and 't' letters do.
bool listKindIs(KRNContext *ctx, int32_t depth, uint32_t a, uint32_t b) {
  const uint32_t *d = descriptorAt(ctx, depth);
  return isListFamily(d[0]) && (d[2] == a || d[2] == b);
}

bool binaryTagIs(KRNContext *ctx, int32_t depth, uint32_t a, uint32_t b) {
  const uint32_t *d = descriptorAt(ctx, depth);
  return isBinary(d[0]) && (d[2] == a || d[2] == b);
}

// Plain double scalar: size 1 unit, 2 when complex.
bool isPlainScalar(const uint32_t *d) {
  return isPlainDouble(d[0]) && d[2] == 1 && d[1] == ((d[0] & KRNFlagComplex) ? 2u : 1u);
}

// The loop does not run on an empty array, so an empty real double passes and the 'I' letter
// accepts it.
bool allInt32(KRNContext *ctx, int32_t depth) {
  const double *x = reinterpret_cast<const double *>(dataAt(ctx, depth));
  for (uint32_t i = 0, n = sizeAt(ctx, depth); i < n; ++i)
    if (!isInt32Representable(x[i])) return false;
  return true;
}

// With no template, a list value tagged above KRNListFree or a binary value tagged above
// KRNTagLogical is refused, which sends the call on to the class method.
bool isObjectOrExtension(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = descriptorAt(ctx, depth);
  if (isListFamily(d[0])) return d[2] > KRNListFree;
  return isBinary(d[0]) && d[2] > KRNTagLogical;
}

// One template letter against the argument at depth.
bool letterMatches(KRNContext *ctx, char letter, int32_t depth) {
  const uint32_t *d = descriptorAt(ctx, depth);
  // Upper-case letters mostly accept arrays and lower-case ones a narrower form: 'c' a plain
  // scalar that may be complex, 'r' a real one, and 'i' a real scalar that passes the int32 test.
  // An unknown letter never matches.
  switch (letter) {
  case '?': return true;
  case 'A': return isDoubleArray(ctx, depth, false);
  case 'a': return isDoubleArray(ctx, depth, true);
  case 'B': return isSingleArray(ctx, depth, false);
  case 'b': return isSingleArray(ctx, depth, true);
  case 'C': return isPlainDouble(d[0]);
  case 'c': return isPlainScalar(d);
  case 'R': return isPlainRealDouble(d[0]);
  case 'r': return isPlainRealDouble(d[0]) && isPlainScalar(d);
  case 'I': return isPlainRealDouble(d[0]) && allInt32(ctx, depth);
  case 'i': return isPlainRealDouble(d[0]) && isPlainScalar(d) && allInt32(ctx, depth);
  case 'j': return isIntegerFamily(ctx, depth);
  case 'L': return binaryTagIs(ctx, depth, KRNTagLogical, KRNTagLogical);
  case 'S': return binaryTagIs(ctx, depth, KRNTagChar, KRNTagChar);
  // Any char array of exactly one element matches, whatever its shape.
  case 's': {
    if (!binaryTagIs(ctx, depth, KRNTagChar, KRNTagChar)) return false;
    int32_t numel = 0;
    KRN_GetArraySize(ctx, depth, nullptr, nullptr, &numel);
    return numel == 1;
  }
  case 'E': return listKindIs(ctx, depth, KRNListPlain, KRNListCell);
  case 'e': return listKindIs(ctx, depth, KRNListCell, KRNListCell);
  case 'l': return listKindIs(ctx, depth, KRNListPlain, KRNListPlain);
  case 'T': return listKindIs(ctx, depth, KRNListStruct, KRNListStructArray);
  case 't': return listKindIs(ctx, depth, KRNListStruct, KRNListStruct);
  case 'f': return binaryTagIs(ctx, depth, KRNTagInlineFunction, KRNTagFunctionRef);
  default: return false;
  }
}

// Element count of a typed array at depth.
int32_t typedNumel(KRNContext *ctx, int32_t depth) {
  // The return code of KRN_GetArraySize is ignored, so numel stays 0 when the size cannot be read.
  int32_t numel = 0;
  KRN_GetArraySize(ctx, depth, nullptr, nullptr, &numel);
  return numel;
}

// The truth of every element of a numeric array; numel < 1 is false. 42 for other values.
int32_t arrayTruth(KRNContext *ctx, int32_t depth, bool *allNonZero, int32_t *count) {
  // An element counts as zero only when both its real and imaginary parts are zero, so 0+1i is
  // nonzero. On an empty array, allNonZero stays true with count 0, and the caller must check
  // count.
  const uint32_t *d = descriptorAt(ctx, depth);
  if (isPlainDouble(d[0]) || isDoubleArray(ctx, depth, false)) {
    int32_t numel = 0;
    double *re = nullptr, *im = nullptr;
    KRN_GetDoubleArray(ctx, depth, nullptr, nullptr, &numel, &re, &im);
    *count = numel;
    *allNonZero = true;
    for (int32_t i = 0; i < numel; ++i)
      if (re[i] == 0 && (im == nullptr || im[i] == 0)) *allNonZero = false;
    return KRNOk;
  }
  if (isSingleArray(ctx, depth, false)) {
    const uint8_t *data = dataAt(ctx, depth);
    const int32_t numel = typedNumel(ctx, depth);
    const float *re = reinterpret_cast<const float *>(typedElements(const_cast<uint8_t *>(data)));
    // Complex single data keeps all numel real parts first and then all imaginary parts, so the
    // imaginary part of element i is at re[numel + i].
    const float *im = typedCode(ctx, depth) == KRNElSingleComplex ? re + numel : nullptr;
    *count = numel;
    *allNonZero = true;
    for (int32_t i = 0; i < numel; ++i)
      if (re[i] == 0 && (im == nullptr || im[i] == 0)) *allNonZero = false;
    return KRNOk;
  }
  if (isIntegerFamily(ctx, depth)) {
    uint8_t *data = dataAt(ctx, depth);
    const uint32_t code = typedHeader(data)[0];
    const int32_t numel = typedNumel(ctx, depth);
    const uint8_t *p = typedElements(data);
    *count = numel;
    *allNonZero = true;
    for (int32_t i = 0; i < numel; ++i)
      if (integerElement(p, code, static_cast<size_t>(i)) == 0) *allNonZero = false;
    return KRNOk;
  }
  return KRNErrWrongBoolType;
}

} // namespace

// Depth nargs-1 is the first argument, so template letters pair with arguments left to right. '['
// marks everything after it as optional, '+' repeats the letter before it for every remaining
// argument, and '*' accepts the rest unchecked. For example, "R[i" accepts one real array or a
// real array followed by an int scalar, and "S+" requires every argument to be a char array.
int32_t KRN_CheckArgTypes(KRNContext *ctx, int32_t nargs, const char *templ) {
  if (templ == nullptr) {
    for (int32_t depth = 0; depth < nargs; ++depth)
      if (isObjectOrExtension(ctx, depth)) return KRNErrWrongArgTypes;
    return KRNOk;
  }
  int32_t p = 0;
  bool optional = false;
  for (int32_t depth = nargs - 1; depth >= 0; --depth) {
    while (templ[p] == '[') {
      optional = true;
      ++p;
    }
    const char c = templ[p];
    if (c == 0) return KRNOk;
    char letter = c;
    if (c == '+') {
      // A leading '+' has no letter to repeat.
      if (p == 0) return KRNErrWrongArgTypes;
      letter = templ[p - 1];
    }
    if (letter == '*') return KRNOk;
    if (letter < '*' || letter > 't' || !letterMatches(ctx, letter, depth)) return KRNErrWrongArgTypes;
    // On '+' the position stays put, so the same letter is tested against each following argument.
    if (c != '+') ++p;
  }
  const char next = templ[p];
  // Once the arguments run out, the rest of the template must be empty, optional, open-ended or a
  // repeat (a trailing '+' allows zero repeats). Otherwise a required letter is still missing:
  // "Rr" with one argument is refused.
  if (optional || next == 0 || next == '[' || next == '*' || next == '+') return KRNOk;
  return KRNErrWrongArgTypes;
}

// A complex scalar whose imaginary part is zero is accepted and yields its real part. x may be
// null to test the value without reading it.
int32_t KRN_GetReal(KRNContext *ctx, int32_t index, double *x) {
  const uint32_t *d = descriptorAt(ctx, index);
  if (!isPlainDouble(d[0])) return KRNErrWrongType;
  if (!isPlainScalar(d)) return KRNErrNonScalarArg;
  const double *p = reinterpret_cast<const double *>(dataAt(ctx, index));
  if ((d[0] & KRNFlagComplex) && p[1] != 0) return KRNErrWrongType;
  if (x) *x = p[0];
  return KRNOk;
}

int32_t KRN_PopReal(KRNContext *ctx, double *x) {
  int32_t rc = KRN_GetReal(ctx, 0, x);
  if (rc == KRNOk) popValue(ctx);
  return rc;
}

// The scalar test here looks only at the unit count (2 for complex, 1 for real). A real value
// yields an imaginary part of 0.
int32_t KRN_PopComplex(KRNContext *ctx, double *re, double *im) {
  const uint32_t *d = descriptorAt(ctx, 0);
  if (!isPlainDouble(d[0])) return KRNErrWrongType;
  const bool complex = (d[0] & KRNFlagComplex) != 0;
  if (d[1] != (complex ? 2u : 1u)) return KRNErrNonScalarArg;
  const double *p = reinterpret_cast<const double *>(dataAt(ctx, 0));
  if (re) *re = p[0];
  if (im) *im = complex ? p[1] : 0.0;
  popValue(ctx);
  return KRNOk;
}

// Every failure of the double branch, including a non-scalar, is reported as KRNErrWrongType,
// whereas the single and integer branches give KRNErrNonScalarArg for more than one element.
int32_t KRN_GetInt(KRNContext *ctx, int32_t index, int32_t *i) {
  const uint32_t *d = descriptorAt(ctx, index);
  if (isPlainDouble(d[0])) {
    double x = 0;
    if (KRN_GetReal(ctx, index, &x) != KRNOk) return KRNErrWrongType;
    if (!isInt32Representable(x)) return KRNErrNonIntArg;
    if (i) *i = static_cast<int32_t>(x);
    return KRNOk;
  }
  if (isSingleArray(ctx, index, false)) {
    if (typedNumel(ctx, index) != 1) return KRNErrNonScalarArg;
    const float *p = reinterpret_cast<const float *>(typedElements(dataAt(ctx, index)));
    if (typedCode(ctx, index) == KRNElSingleComplex && p[1] != 0) return KRNErrWrongType;
    if (!isInt32Representable(p[0])) return KRNErrNonIntArg;
    if (i) *i = static_cast<int32_t>(p[0]);
    return KRNOk;
  }
  if (isIntegerFamily(ctx, index)) {
    if (typedNumel(ctx, index) != 1) return KRNErrNonScalarArg;
    uint8_t *data = dataAt(ctx, index);
    // 4- and 8-byte elements keep their low 32 bits.
    const int64_t v = integerElement(typedElements(data), typedHeader(data)[0], 0);
    // The value is truncated through uint32, so a uint32 element holding 4294967295 gives -1, and
    // an int64 holding 2^32+5 gives 5.
    if (i) *i = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    return KRNOk;
  }
  return KRNErrWrongType;
}

int32_t KRN_PopInt(KRNContext *ctx, int32_t *i) {
  int32_t rc = KRN_GetInt(ctx, 0, i);
  if (rc == KRNOk) popValue(ctx);
  return rc;
}

// The value must hold exactly one element, and every shape or type failure gives KRNErrWrongType.
// The return code of arrayTruth can be ignored because only the types it handles get this far.
int32_t KRN_GetBoolean(KRNContext *ctx, int32_t index, uint8_t *b) {
  const uint32_t *d = descriptorAt(ctx, index);
  bool truth = false;
  int32_t count = 0;
  if (isPlainDouble(d[0])) {
    if (!isPlainScalar(d)) return KRNErrWrongType;
  } else if (!isSingleArray(ctx, index, false) && !isIntegerFamily(ctx, index)) {
    return KRNErrWrongType;
  } else if (typedNumel(ctx, index) != 1) {
    return KRNErrWrongType;
  }
  arrayTruth(ctx, index, &truth, &count);
  if (b) *b = truth ? 1 : 0;
  return KRNOk;
}

int32_t KRN_PopBoolean(KRNContext *ctx, uint8_t *b) {
  int32_t rc = KRN_GetBoolean(ctx, 0, b);
  if (rc == KRNOk) popValue(ctx);
  return rc;
}

// The predicate is true only for a non-empty array with no zero element: [] gives 0 and [1 0]
// gives 0.
int32_t KRN_GetPredicate(KRNContext *ctx, int32_t index, uint8_t *b) {
  bool allNonZero = false;
  int32_t count = 0;
  int32_t rc = arrayTruth(ctx, index, &allNonZero, &count);
  if (rc != KRNOk) return rc;
  if (b) *b = count >= 1 && allNonZero ? 1 : 0;
  return KRNOk;
}

int32_t KRN_PopPredicate(KRNContext *ctx, uint8_t *b) {
  int32_t rc = KRN_GetPredicate(ctx, 0, b);
  if (rc == KRNOk) popValue(ctx);
  return rc;
}

// Operand i is the value at stack depth i. Each operand is read as double when dre is given or no
// integer output is offered, then as single if sre is given, then as integer if idata is given.
// Scalars get stride 0 so their one value is reused, and every non-scalar must share the exact
// shape of the first one and gets stride 1. For example, 3x1, a scalar and 3x1 give numel 3 with
// strides 1, 0, 1, while 1x3 with 3x1 fails.
int32_t KRN_GetScalarFunArgs(KRNContext *ctx, int32_t n, int32_t *ndims, int32_t *dims,
                             int32_t *numel, double *dre[], double *dim[], float *sre[],
                             float *sim[], void *idata[], int32_t isize[], uint8_t iunsigned[],
                             int32_t stride[]) {
  if (dims) {
    dims[0] = 1;
    dims[1] = 1;
  }
  if (ndims) *ndims = 2;
  bool fixed = false;
  int32_t fixedNd = 2, fixedNumel = 1;
  // When every operand is a scalar, the result keeps these 1x1 defaults with numel 1.
  int32_t fixedDims[64] = {1, 1};
  for (int32_t i = 0; i < n; ++i) {
    if (dre) dre[i] = nullptr;
    if (sre) sre[i] = nullptr;
    if (idata) idata[i] = nullptr;
    if (isize) isize[i] = 0;
    if (iunsigned) iunsigned[i] = 0;

    const uint32_t f = flagsAt(ctx, i);
    if (!isPlainDouble(f) && !isTypedArray(ctx, i)) return KRNErrWrongType;
    int32_t nd = 0, count = 0;
    int32_t opDims[64];
    // Arrays of more than 64 dimensions cannot meet an operand of another shape here.
    if (isTypedArray(ctx, i) && typedHeader(dataAt(ctx, i))[1] > 64) return KRNErrIncompatibleSize;
    int32_t rc = KRNErrWrongType;
    // With dre null and idata null, the double read still runs with no output pointer, so it only
    // checks the type and the shape.
    if (dre != nullptr || idata == nullptr)
      rc = KRN_GetDoubleArray(ctx, i, &nd, opDims, &count, dre ? &dre[i] : nullptr,
                              dim ? &dim[i] : nullptr);
    if (rc != KRNOk && sre != nullptr)
      rc = KRN_GetSingleArray(ctx, i, &nd, opDims, &count, &sre[i], sim ? &sim[i] : nullptr);
    if (rc != KRNOk) {
      if (idata == nullptr) return rc;
      int32_t es = 0;
      uint8_t u = 0;
      rc = KRN_GetIntArray(ctx, i, &nd, opDims, &count, &es, &u, &idata[i]);
      if (rc != KRNOk) return rc;
      if (isize) isize[i] = es;
      if (iunsigned) iunsigned[i] = u;
    }
    if (count == 1) {
      if (stride) stride[i] = 0;
      continue;
    }
    if (!fixed) {
      fixed = true;
      fixedNd = nd;
      fixedNumel = count;
      std::memcpy(fixedDims, opDims, sizeof(int32_t) * static_cast<size_t>(nd));
    } else if (count != fixedNumel || nd != fixedNd ||
               std::memcmp(fixedDims, opDims, sizeof(int32_t) * static_cast<size_t>(nd)) != 0) {
      return KRNErrIncompatibleSize;
    }
    if (stride) stride[i] = 1;
  }
  if (numel) *numel = fixedNumel;
  if (ndims) *ndims = fixedNd;
  // dims must have room for fixedNd entries, up to 64.
  if (dims) std::memcpy(dims, fixedDims, sizeof(int32_t) * static_cast<size_t>(fixedNd));
  return KRNOk;
}
