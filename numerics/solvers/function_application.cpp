// Function application over lists and cell arrays: `apply` calls a function once with a list's
// elements as arguments; `map` calls it element by element over lists or cell arrays and
// collects its outputs into lists (or cell arrays shaped like the input); `cellfun` collects
// one scalar per element into a numeric, character or logical array.
//
// All three call the function through the re-entry protocol, with their loop state on the value
// stack above the arguments (fun, then the k other arguments), from deep to top:
//   map:     the collection (one list holding the N outputs of every call in turn, or a real
//            counter in discard mode), the cursors, n, k;
//   cellfun: the result array ([] until the first result), a real counter, the cursors, n, k.
// The cursors (1 x k real) hold the unit offset of each argument's next element, so that an
// element is found without walking its list from the start. The number of calls done is the
// collection's length over N, or the counter.
#include <cstring>

#include "builtins/array_support.h"
#include "numerics/calculus_functions.h"
#include "numerics/solvers/solver_support.h"
#include "runtime/error_codes.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"
#include "compiler/compiler.h"
#include "vm/vm.h"

using krnarray::ArrayClass;
using krnarray::NumericArray;

namespace {

using namespace numsolver;

constexpr int32_t kMaxOutputs = 256;
constexpr int32_t kMaxApplyOutputs = 65536;

// ---- apply -------------------------------------------------------------------------------------

bool isListOrCell(KRNContext *ctx, int32_t depth) {
  const uint32_t flags = krn::flagsAt(ctx, depth), aux = krn::auxAt(ctx, depth);
  return krn::isListFamily(flags) && (aux == KRNListPlain || aux == KRNListCell);
}

int32_t applyStart(KRNContext *ctx, int32_t nargin, int32_t nargout) {
  if (!isListOrCell(ctx, nargin - 2)) return KRNErrWrongArgTypes;
  int32_t rc = KRNOk, nout = -1;
  if (nargin == 3) {
    if ((rc = KRN_PopInt(ctx, &nout)) != KRNOk) return rc;
    if (nout < 0 || nout > kMaxApplyOutputs) return KRNErrOutOfRangeArg;
  }
  int32_t count = 0;
  if ((rc = KRN_ExplodeList(ctx, &count)) != KRNOk) return rc;
  if (nout < 0) {
    int32_t classId = 0;
    for (int32_t depth = count - 1; depth >= 0; --depth)
      if (krn::isListFamily(krn::flagsAt(ctx, depth)) && krn::isObjectKind(krn::auxAt(ctx, depth))) {
        classId = static_cast<int32_t>(krn::auxAt(ctx, depth));
        break;
      }
    int32_t fnIn = 0, fnOut = 0;
    rc = KRN_GetObjectNarg(ctx, count, classId, KRN_GetCurrentLibrary(ctx), &fnIn, &fnOut);
    if (rc != KRNOk) return rc;
    nout = fnOut == 0 && nargout == 1 ? 1 : fnOut > kMaxOutputs ? kMaxOutputs : fnOut;
  }
  for (;; --nout) {
    rc = KRN_ExecUFnFromXFn(ctx, count, count, nout, 1);
    const bool wrongCount = rc == KRNErrIncorrectNargin || rc == KRNErrIncorrectNargout ||
                            rc == KRNErrTooManyArgout;
    if (!wrongCount || nout == 0) return rc;
  }
}

int32_t applyResume(KRNContext *ctx, int32_t nargin) {
  const int32_t results = -nargin - 1;
  KRN_SwapObjects(ctx, results);
  const int32_t rc = KRN_MakeList(ctx, results, false, nullptr, 0);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// ---- map and cellfun ---------------------------------------------------------------------------

// The loop values above the arguments and their depths (with nothing above them):
//   map:     cursors 3, n 2, k 1, collection 0 (on top, so that results land right above it);
//   cellfun: array 4, counter 3, cursors 2, n 1, k 0.
struct Loop {
  bool cellfun = false;
  int32_t n = 0, k = 0;
  int32_t values() const { return cellfun ? 5 : 4; }
  int32_t depthK() const { return cellfun ? 0 : 1; }
  int32_t depthN() const { return depthK() + 1; }
  int32_t depthCursors() const { return depthK() + 2; }
  static constexpr int32_t kCollection = 0; // map
  static constexpr int32_t kCounter = 3;    // cellfun
  static constexpr int32_t kArray = 4;      // cellfun
};

int32_t readLoop(KRNContext *ctx, bool cellfun, int32_t above, Loop *loop) {
  loop->cellfun = cellfun;
  double n = 0, k = 0;
  if (KRN_GetReal(ctx, above + loop->depthN(), &n) != KRNOk ||
      KRN_GetReal(ctx, above + loop->depthK(), &k) != KRNOk)
    return KRNErrIllegal;
  loop->n = code(n);
  loop->k = code(k);
  return KRNOk;
}

// Depth of argument j (1-based, after fun) below the loop values and `above` more values.
int32_t argumentDepth(const Loop &loop, int32_t j, int32_t above) {
  return loop.values() + (loop.k - j) + above;
}

// The unit offset of the first element of the list or cell array at depth.
uint64_t firstElement(KRNContext *ctx, int32_t depth) {
  if (krn::auxAt(ctx, depth) != KRNListCell || krn::sizeAt(ctx, depth) < 2) return 0;
  return krn::elementUnits(krn::dataAt(ctx, depth), 0);
}

// Pushes a copy of the element at a unit offset of the list at depth.
int32_t pushElementAt(KRNContext *ctx, int32_t depth, uint64_t offset) {
  const uint8_t *data = krn::dataAt(ctx, depth);
  if (offset + 2 > krn::sizeAt(ctx, depth)) return KRNErrIndexOutOfRange;
  const KRNListElementHeader h = *krn::elementAt(data, offset);
  if (krn::descriptorFull(ctx)) return KRNErrStackOverflow;
  if (krn::dataExceeds(ctx, h.size)) return KRNErrDataOverflow;
  std::memmove(krn::dataTopAddress(ctx), data + 8 * (offset + 2), 8 * size_t{h.size});
  krn::pushDescriptor(ctx, h.flags, h.size, h.aux);
  return KRNOk;
}

// The number of elements of the list or cell array at depth.
int32_t elementCount(KRNContext *ctx, int32_t depth, int32_t *count) {
  int32_t ndims = 0, numel = 0;
  int32_t dims[KRNMaxCellDims];
  const int32_t rc = KRN_GetCellArray(ctx, depth, &ndims, dims, &numel, nullptr);
  *count = numel;
  return rc;
}

// Calls fun for the next element: map passes one element of every argument (the only one of a
// one-element argument); cellfun one element of c and copies of the extra arguments.
int32_t callNext(KRNContext *ctx, const Loop &loop, int32_t nargout) {
  const int32_t pushedArgs = loop.cellfun ? 1 : loop.k;
  for (int32_t j = 1; j <= pushedArgs; ++j) {
    const int32_t depth = argumentDepth(loop, j, j - 1);
    int32_t count = 0;
    int32_t rc = elementCount(ctx, depth, &count);
    if (rc != KRNOk) return rc;
    double *cursors = stateAt(ctx, loop.depthCursors() + j - 1, loop.k);
    if (cursors == nullptr) return KRNErrIllegal;
    const uint64_t at = static_cast<uint64_t>(cursors[j - 1]);
    if ((rc = pushElementAt(ctx, depth, at)) != KRNOk) return rc;
    if (count != 1) {
      cursors = stateAt(ctx, loop.depthCursors() + j, loop.k);
      cursors[j - 1] = static_cast<double>(at + 2 + krn::sizeAt(ctx, 0));
    }
  }
  if (loop.cellfun) {
    const int32_t rc = KRN_PickObjects(ctx, loop.values() + 1, loop.k - 1);
    if (rc != KRNOk) return rc;
  }
  const int32_t funDepth = loop.values() + 2 * loop.k;
  return KRN_ExecUFnFromXFn(ctx, funDepth, loop.k, loop.cellfun ? 1 : nargout, 1);
}

// The dims of the last argument that is a cell array of n elements: map's outputs get them.
bool outputShape(KRNContext *ctx, const Loop &loop, int32_t argsDepth, int32_t *ndims, int32_t *dims) {
  bool found = false;
  for (int32_t j = 1; j <= loop.k; ++j) {
    const int32_t depth = argsDepth + (loop.k - j);
    if (krn::auxAt(ctx, depth) != KRNListCell) continue;
    int32_t nd = 0, numel = 0;
    int32_t d[KRNMaxCellDims];
    if (KRN_GetCellArray(ctx, depth, &nd, d, &numel, nullptr) != KRNOk || numel != loop.n || nd < 2)
      continue;
    *ndims = nd;
    std::memcpy(dims, d, sizeof(int32_t) * static_cast<size_t>(nd));
    found = true;
  }
  return found;
}

// map's end: the outputs (the first on top), shaped, in place of everything.
int32_t mapFinish(KRNContext *ctx, const Loop &loop, int32_t nargout) {
  const bool discard = !krn::isListFamily(krn::flagsAt(ctx, Loop::kCollection));
  KRN_RemoveObjects(ctx, 1, 3); // cursors, n, k below the collection
  if (discard) {
    KRN_RemoveObjects(ctx, 0, 2 + loop.k);
    return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
  }
  const int32_t outputs = nargout > 0 ? nargout : 1;
  int32_t ndims = 0;
  int32_t dims[KRNMaxCellDims];
  const bool shaped = outputShape(ctx, loop, 1, &ndims, dims);
  int32_t rc = KRNOk;
  if (outputs == 1) {
    if (shaped && (rc = KRN_ReshapeCellArray(ctx, ndims, dims)) != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 1, 1 + loop.k);
    return KRNOk;
  }
  // The collection holds outputs 1 .. N of the first call, then of the second, ...: split it,
  // the last output first so that the first ends on top.
  for (int32_t j = outputs; j >= 1; --j) {
    const int32_t made = outputs - j; // output lists above the collection
    for (int32_t i = 0; i < loop.n; ++i)
      if ((rc = KRN_PushElFromList(ctx, made + i, i * outputs + j)) != KRNOk) return rc;
    if ((rc = KRN_MakeList(ctx, loop.n, false, nullptr, 0)) != KRNOk) return rc;
    if (shaped && (rc = KRN_ReshapeCellArray(ctx, ndims, dims)) != KRNOk) return rc;
  }
  KRN_RemoveObjects(ctx, outputs, 2 + loop.k);
  return KRNOk;
}

// cellfun's end: the array (made real when no element has an imaginary part).
int32_t cellfunFinish(KRNContext *ctx, const Loop &loop) {
  KRN_RemoveObjects(ctx, 0, 4); // k, n, cursors, counter
  NumericArray a;
  int32_t rc = krnarray::readNumericArray(ctx, 0, &a);
  if (rc != KRNOk) return rc;
  if (a.klass != ArrayClass::Integer && a.complex) {
    bool real = true;
    for (uint32_t i = 0; i < a.numel && real; ++i)
      real = a.elsize == 8 ? reinterpret_cast<const double *>(a.im)[i] == 0
                           : reinterpret_cast<const float *>(a.im)[i] == 0;
    if (real && (rc = KRN_RealPart(ctx)) != KRNOk) return rc;
  }
  KRN_RemoveObjects(ctx, 1, 1 + loop.k);
  return KRNOk;
}

// Stores cellfun's result (on top) at position i of the array, which the first result makes.
int32_t storeElement(KRNContext *ctx, const Loop &loop, int32_t i) {
  NumericArray r;
  int32_t rc = krnarray::readNumericArray(ctx, 0, &r);
  if (rc == KRNErrOutOfRangeArg || (rc == KRNOk && r.numel != 1)) return KRNErrBadSize;
  if (rc != KRNOk) return rc;
  constexpr int32_t kAbove = 1; // the result
  if (i == 0) {
    int32_t ndims = 0, numel = 0;
    int32_t dims[KRNMaxCellDims];
    rc = krnarray::readArraySize(ctx, argumentDepth(loop, 1, kAbove), &ndims, dims, &numel);
    if (rc != KRNOk) return rc;
    if (ndims < 2) ndims = 2; // lists report [1 n]
    uint8_t *re = nullptr, *im = nullptr;
    rc = krnarray::pushArrayLike(ctx, r, ndims, dims, r.klass != ArrayClass::Integer, &re, &im);
    if (rc != KRNOk) return rc;
    // The new array takes the place of the [] that held it.
    const int32_t span = Loop::kArray + kAbove + 1;
    KRN_RollObjectsN(ctx, span, span - 1);
    KRN_RemoveObjects(ctx, span, 1);
    if ((rc = krnarray::readNumericArray(ctx, 0, &r)) != KRNOk) return rc;
  }
  NumericArray a;
  if ((rc = krnarray::readNumericArray(ctx, Loop::kArray + kAbove, &a)) != KRNOk) return rc;
  const bool sameClass = a.klass == r.klass && (a.klass != ArrayClass::Integer || a.elsize == r.elsize);
  if (!sameClass) return KRNErrWrongType;
  const size_t bytes = a.elsize;
  std::memcpy(a.re + bytes * static_cast<size_t>(i), r.re, bytes);
  if (a.im) {
    if (r.im) std::memcpy(a.im + bytes * static_cast<size_t>(i), r.im, bytes);
    else std::memset(a.im + bytes * static_cast<size_t>(i), 0, bytes);
  }
  KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}

int32_t mapStart(KRNContext *ctx, int32_t nargin, int32_t nargout, bool cellfun) {
  const int32_t k = nargin - 1;
  int32_t n = 1;
  for (int32_t j = 1; j <= (cellfun ? 1 : k); ++j) {
    int32_t count = 0;
    const int32_t rc = elementCount(ctx, k - j, &count);
    if (rc != KRNOk) return rc;
    if (cellfun) n = count;
    else if (count == 1) continue;
    else if (n == 1) n = count;
    else if (count != n) return KRNErrIncompatibleSize;
  }
  int32_t rc = KRNOk;
  if (n == 0) {
    KRN_RemoveObjects(ctx, 0, nargin);
    if (cellfun) return KRN_PushEmptyArray(ctx);
    if (nargout == 0) return KRNOk;
    for (int32_t j = 0; j < (nargout > 0 ? nargout : 1); ++j)
      if ((rc = KRN_MakeList(ctx, 0, false, nullptr, 0)) != KRNOk) return rc;
    return KRNOk;
  }
  if (cellfun && ((rc = KRN_PushEmptyArray(ctx)) != KRNOk || (rc = KRN_PushReal(ctx, 0)) != KRNOk))
    return rc;
  double *cursors = nullptr;
  if ((rc = KRN_PushMatrix(ctx, 1, k, &cursors, nullptr)) != KRNOk) return rc;
  const int32_t below = cellfun ? 3 : 1; // [array, counter,] cursors
  for (int32_t j = 1; j <= k; ++j) {
    const int32_t depth = below + (k - j);
    const double first = krn::isListFamily(krn::flagsAt(ctx, depth))
                             ? static_cast<double>(firstElement(ctx, depth))
                             : 0;
    stateAt(ctx, 0, k)[j - 1] = first;
  }
  if ((rc = KRN_PushReal(ctx, n)) != KRNOk || (rc = KRN_PushReal(ctx, k)) != KRNOk) return rc;
  if (!cellfun) {
    rc = nargout == 0 ? KRN_PushReal(ctx, 0) : KRN_MakeList(ctx, 0, false, nullptr, 0);
    if (rc != KRNOk) return rc;
  }
  Loop loop;
  if ((rc = readLoop(ctx, cellfun, 0, &loop)) != KRNOk) return rc;
  return callNext(ctx, loop, nargout);
}

int32_t mapResume(KRNContext *ctx, int32_t nargin, int32_t nargout, bool cellfun) {
  int32_t results = -nargin - 1;
  if (results == 1 && (krn::flagsAt(ctx, 0) & KRNFlagKindMask) == KRNFlagVoid) {
    KRN_RemoveObjects(ctx, 0, 1);
    results = 0;
  }
  if (results == 0 && (cellfun || nargout > 0)) return KRNErrTooManyArgout;
  Loop loop;
  int32_t rc = readLoop(ctx, cellfun, results, &loop);
  if (rc != KRNOk) return rc;
  int32_t done = 0;
  if (cellfun) {
    double *counter = stateAt(ctx, results + Loop::kCounter, 1);
    if (counter == nullptr) return KRNErrIllegal;
    done = code(counter[0]);
    if ((rc = storeElement(ctx, loop, done)) != KRNOk) return rc;
    stateAt(ctx, Loop::kCounter, 1)[0] = ++done;
  } else {
    const bool collecting = krn::isListFamily(krn::flagsAt(ctx, results + Loop::kCollection));
    if (collecting && results > 0 && nargout != 0) {
      KRN_SwapObjects(ctx, results); // first output deepest
      if ((rc = KRN_MakeList(ctx, results, true, nullptr, 0)) != KRNOk) return rc;
      int32_t length = 0;
      KRN_GetList(ctx, Loop::kCollection, &length, nullptr);
      done = length / (nargout > 0 ? nargout : 1);
    } else {
      KRN_RemoveObjects(ctx, 0, results);
      if (collecting) { // fun gave nothing: discard mode from now on
        int32_t length = 0;
        KRN_GetList(ctx, Loop::kCollection, &length, nullptr);
        KRN_RemoveObjects(ctx, 0, 1);
        if ((rc = KRN_PushReal(ctx, length)) != KRNOk) return rc;
      }
      double *counter = stateAt(ctx, Loop::kCollection, 1);
      if (counter == nullptr) return KRNErrIllegal;
      done = code(counter[0] += 1);
    }
  }
  if (done < loop.n) return callNext(ctx, loop, nargout);
  return cellfun ? cellfunFinish(ctx, loop) : mapFinish(ctx, loop, nargout);
}

} // namespace

// r = apply(fun, args[, nout]).
int32_t XF_Apply(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  return nargin >= 0 ? applyStart(ctx, nargin, nargout) : applyResume(ctx, nargin);
}

// [o1, ...] = map(fun, c1, ...) (user data 'm'); a = cellfun(fun, c, extra...) ('c').
int32_t XF_Map(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  const bool cellfun = reinterpret_cast<uintptr_t>(userData) == 'c';
  return nargin >= 0 ? mapStart(ctx, nargin, nargout, cellfun)
                     : mapResume(ctx, nargin, nargout, cellfun);
}
