// Built-ins that read a variable where it lies: a load of a variable followed at once by one of
// a fixed list of built-ins that only read their single argument (sum, prod, mean, var, std,
// max, min), two loads followed by one that only reads both (the product *, dot), or by an
// extension function listed as a borrowing reader (fft, ifft) called with
// that one argument, gives the function a borrowed argument (runtime/value_stack.h) instead of a
// copy of the variable's array on the stack, so that the read costs no copy and no second
// array's room. Such an extension function called as y = f(x) may also write its result straight
// into y's block (KRNStoreTopInPlace), which carries out the store after the call without a copy.
// Likewise the index values of A(v) are converted from v's block, not from a copy of v; and a
// built-in that makes an array from a size alone (zeros, ones, eye, rand, randn) called as
// y = f(...) makes it in y's block (KRNCallIntoVariable, KRNStoreResultInPlace), so that a large
// result is written once and takes its size in memory once, not a second time on the stack.
//
// What it keeps true: the results, errors and stack are those of the two instructions run one
// after the other. The borrow lives only while the built-in runs; nothing then runs that could
// assign, free or move the variable's block (the listed bodies start no code, assign no
// variable, and the engine block moves only between instructions). A built-in that fails, or
// that leaves the borrowed value among its results, has its stack taken back to where it was
// and the two instructions run as they are: the bodies change nothing else, so running them
// again is what would have happened (one that has written into y's block may no longer fail).
#include <cassert>
#include <cstring>

#include "compiler/compiler.h"
#include "runtime/value_stack.h"
#include "vm/indexed_access.h"
#include "vm/builtin_opcodes.h"
#include "vm/vm.h"

namespace {

// Whether a value header describes an array that the readers take where it lies.
bool borrowableKind(const uint32_t *v) {
  return krn::isPlainDouble(v[0]) || (krn::isBinary(v[0]) && krn::isTypedTag(v[2]));
}

// Whether any of the values above the descriptor mark is a borrowed argument.
bool borrowedAbove(KRNContext *ctx, uint32_t descMark) {
  for (uint32_t w = descMark; w + 3 <= ctx->descTop; w += 3)
    if (krn::isBorrowed(ctx->descBase + w)) return true;
  return false;
}

// Runs row's built-in on count borrowed arguments, the blocks' values, pushed in that order: the
// words carried out (the built-in's opcode and operands), or 0 with the stack taken back when
// it failed or left a borrowed value among its results.
int32_t runOnBorrowed(KRNContext *ctx, const KRNOpcodeRow *row, const KRNBytecode *builtinOperands,
                      const uint32_t *blocks, int32_t count) {
  const uint32_t descMark = ctx->descTop, dataMark = ctx->dataTop;
  for (int32_t k = 0; k < count; ++k) krn::pushDescriptor(ctx, KRNFlagVarRef, 0, blocks[k]);
  if (KRNCallOpcodeRow(ctx, row, builtinOperands) == 0 && !borrowedAbove(ctx, descMark))
    return 1 + row->words;
  ctx->descTop = descMark;
  ctx->dataTop = dataMark;
  return 0;
}

} // namespace

int32_t KRNBuiltinOnBorrowedVariable(KRNContext *ctx, const KRNBytecode *operands,
                                     uint32_t block) {
  const int32_t opcode = KRNSignedWord(operands[1]);
  const int32_t maxNargout = KRNBorrowedArgumentOutputs(opcode);
  const KRNOpcodeRow *row = maxNargout > 0 ? KRNOpcodeHandlerRow(opcode) : nullptr;
  if (row == nullptr || (row->flags & KRNHandlerSavesPC) != 0 || row->narginWord < 0) return 0;
  const KRNBytecode *builtinOperands = operands + 2;
  if (KRNSignedWord(builtinOperands[row->narginWord]) != 1) return 0;
  if (row->nargoutWord >= 0 && KRNSignedWord(builtinOperands[row->nargoutWord]) > maxNargout)
    return 0;
  if (!borrowableKind(reinterpret_cast<const uint32_t *>(ctx->heapBase + block)) ||
      krn::descriptorFull(ctx))
    return 0;
  return runOnBorrowed(ctx, row, builtinOperands, &block, 1);
}

int32_t KRNBuiltinOnBorrowedPair(KRNContext *ctx, const KRNBytecode *operands, uint32_t first, uint32_t second) {
  const int32_t opcode = KRNSignedWord(operands[1]);
  const KRNOpcodeRow *row = KRNReadsBorrowedPair(opcode) ? KRNOpcodeHandlerRow(opcode) : nullptr;
  if (row == nullptr || (row->flags & KRNHandlerSavesPC) != 0 || row->nargoutWord >= 0) return 0;
  const KRNBytecode *builtinOperands = operands + 2;
  if (row->narginWord >= 0 && KRNSignedWord(builtinOperands[row->narginWord]) != 2) return 0;
  if (!borrowableKind(reinterpret_cast<const uint32_t *>(ctx->heapBase + first)) ||
      !borrowableKind(reinterpret_cast<const uint32_t *>(ctx->heapBase + second)) ||
      krn::descriptorFull(ctx, 6))
    return 0;
  const uint32_t blocks[2] = {first, second};
  return runOnBorrowed(ctx, row, builtinOperands, blocks, 2);
}

int32_t KRNExtensionOnBorrowedVariable(KRNContext *ctx, const KRNBytecode *operands, uint32_t block) {
  const int32_t opcode = KRNSignedWord(operands[1]);
  if (KRNSignedWord(operands[2]) != 1 || KRNSignedWord(operands[3]) > 1) return 0;
  const KRNXFnStruct *record = KRN_GetExtensionFunctionInd(ctx, opcode - KRNOpExtensionBase);
  if (record == nullptr || record->number != 0 || !krn::takesBorrowed(ctx, record->fn) ||
      !borrowableKind(reinterpret_cast<const uint32_t *>(ctx->heapBase + block)) ||
      krn::descriptorFull(ctx))
    return 0;
  const uint32_t descMark = ctx->descTop, dataMark = ctx->dataTop;
  krn::pushDescriptor(ctx, KRNFlagVarRef, 0, block);
  // The call's three words are followed at least by the end of the code.
  ctx->borrowStoreSlot = KRNSignedWord(operands[4]) == KRNOpStoreVar ? static_cast<int32_t>(operands[5]) + 1 : 0;
  ctx->borrowStoreDone = 0;
  const int32_t rc = KRNCallExtensionOpcode(ctx, opcode, operands + 2);
  const bool stored = ctx->borrowStoreDone != 0;
  ctx->borrowStoreSlot = ctx->borrowStoreDone = 0;
  assert(!stored || (rc == 0 && ctx->descTop == descMark + 3));
  if (stored) { // the result is in y's block: its unwritten copy on the stack goes
    ctx->descTop = descMark;
    ctx->dataTop = dataMark;
    return 5;
  }
  if (rc == 0 && !borrowedAbove(ctx, descMark)) return 3;
  ctx->descTop = descMark;
  ctx->dataTop = dataMark;
  return 0;
}

namespace {

// The receiving variable's block made ready for the plain double matrix on the top of the stack
// (see KRNStoreTopInPlace); null when it is another value or the block would be avoidBlock.
uint64_t *storeBlockForTop(KRNContext *ctx, int32_t avoidBlock) {
  const uint32_t *top = krn::descriptorAt(ctx, 0);
  if (!krn::isPlainDouble(top[0])) return nullptr;
  const uint32_t descriptor[3] = {top[0], top[1], top[2]};
  uint64_t *data = KRNStoreBlockFor(ctx, ctx->borrowStoreSlot - 1, descriptor, avoidBlock);
  if (data != nullptr) ctx->borrowStoreDone = 1;
  return data;
}

} // namespace

uint64_t *KRNStoreTopInPlace(KRNContext *ctx) {
  if (ctx->borrowStoreSlot == 0 || ctx->borrowStoreDone != 0 || ctx->descTop < 6) return nullptr;
  const uint32_t *argument = krn::descriptorAt(ctx, 1);
  if (!krn::isBorrowed(argument)) return nullptr;
  return storeBlockForTop(ctx, static_cast<int32_t>(argument[2]));
}

uint64_t *KRNPrepareResultBlock(KRNContext *ctx) {
  if (ctx->borrowStoreSlot == 0 || ctx->borrowStoreDone != 0 || ctx->descTop < 3) return nullptr;
  return storeBlockForTop(ctx, 0);
}

int32_t KRNCallIntoVariable(KRNContext *ctx, const KRNOpcodeRow *row, const KRNBytecode *operands, bool *stored) {
  assert((row->flags & KRNHandlerResultInPlace) != 0 && KRNSignedWord(operands[row->words]) == KRNOpStoreVar);
  ctx->borrowStoreSlot = static_cast<int32_t>(operands[row->words + 1]) + 1;
  ctx->borrowStoreDone = 0;
  const int32_t rc = KRNCallOpcodeRow(ctx, row, operands);
  *stored = ctx->borrowStoreDone != 0;
  ctx->borrowStoreSlot = ctx->borrowStoreDone = 0;
  assert(!*stored || rc == KRNOk);
  if (*stored) krn::popValue(ctx); // the result's copy on the stack, never written
  return rc;
}

namespace {

// y = x(v) with x a real double matrix and every value of v a whole number from 1 to numel(x):
// the elements are gathered from x's block straight into y's, as the indexing and the store
// would leave them (the result's shape: a column for a column or scalar x and a row v, a row for
// a row x and a column v, else v's shape). v and target are the value headers of v's block and
// of what the reference designates. 0 when it does not apply or v holds another value.
int32_t gatherIntoVariable(KRNContext *ctx, const KRNBytecode *operands, const uint32_t *v,
                           const uint32_t *ref, const uint32_t *target) {
  if ((target[0] & KRNFlagKindMask) != 0 || target[2] == 0) return 0;
  const uint32_t n = v[1], xCols = target[2], xRows = target[1] / target[2];
  const double *positions = reinterpret_cast<const double *>(v + 4);
  const double limit = static_cast<double>(target[1]);
  bool bad = false; // one pass without branches: every value checked before anything is written
  for (uint32_t i = 0; i < n; ++i) {
    const double d = positions[i];
    const bool inside = d >= 1.0 && d <= limit;
    const int32_t k = static_cast<int32_t>(inside ? d : 1.0);
    bad |= !inside | (static_cast<double>(k) != d);
  }
  if (bad) return 0;
  const uint32_t vCols = v[2], vRows = v[1] / v[2];
  uint32_t cols = vCols;
  if (xCols == 1 && vRows == 1) cols = 1;
  else if (xRows == 1 && vCols == 1) cols = n;
  const uint32_t descriptor[3] = {0, n, cols};
  // Allocation never moves the memory block, so v and target stay where they are; y's block is
  // never x's, and when it is v's each position is read before its element is written.
  uint64_t *out = KRNStoreBlockFor(ctx, static_cast<int32_t>(operands[6]), descriptor,
                                   static_cast<int32_t>(ref[KRNRefBlock]));
  if (out == nullptr) return 0;
  const double *from = reinterpret_cast<const double *>(target + 4);
  double *to = reinterpret_cast<double *>(out);
  for (uint32_t i = 0; i < n; ++i) to[i] = from[static_cast<int32_t>(positions[i]) - 1];
  krn::popValue(ctx); // the reference
  return 6;
}

} // namespace

int32_t KRNIndexByBorrowedVariable(KRNContext *ctx, const KRNBytecode *operands, uint32_t block) {
  const int32_t nargout = KRNSignedWord(operands[4]);
  if (KRNSignedWord(operands[1]) != KRNOpRefIndex || operands[2] != 1 || operands[3] != 0 ||
      (nargout != 1 && nargout != -1))
    return 0;
  const uint32_t *v = reinterpret_cast<const uint32_t *>(ctx->heapBase + block);
  // Small indices cost little to copy; only long real double ones are taken from the block.
  if (!krn::isPlainRealDouble(v[0]) || v[1] < 64 || v[2] == 0) return 0;
  const uint32_t *ref = KRNRefWordsAt(ctx, 0);
  const uint32_t *target = ref ? KRNRefElement(ctx, ref, nullptr) : nullptr;
  KRNArrayView view;
  if (target == nullptr ||
      KRNReadArrayView(target, reinterpret_cast<uint8_t *>(const_cast<uint32_t *>(target) + 4), &view) != KRNOk)
    return 0;
  if (KRNSignedWord(operands[5]) == KRNOpStoreVar) {
    uint32_t refWords[8];
    std::memcpy(refWords, ref, sizeof refWords);
    if (const int32_t done = gatherIntoVariable(ctx, operands, v, refWords, target)) return done;
  }
  const uint32_t descMark = ctx->descTop, dataMark = ctx->dataTop;
  const int32_t dims[2] = {static_cast<int32_t>(v[1] / v[2]), static_cast<int32_t>(v[2])};
  void *out = nullptr;
  if (KRN_PushIntArray(ctx, 2, dims, 4, false, &out) != KRNOk) return 0;
  const double *x = reinterpret_cast<const double *>(ctx->heapBase + block + 2);
  int32_t *to = static_cast<int32_t *>(out);
  const uint32_t n = v[1];
  bool bad = false; // without branches, so that the loop runs at the speed of memory
  for (uint32_t i = 0; i < n; ++i) {
    const double d = x[i];
    const bool inside = d >= -2147483648.0 && d <= 2147483647.0;
    const int32_t k = static_cast<int32_t>(inside ? d : 0.0);
    bad |= !inside | (static_cast<double>(k) != d);
    to[i] = k;
  }
  if (bad || MS_getvaluesubsfromvarref(ctx, KRN_GetCurrentLibrary(ctx), 1, 0, nargout) != KRNOk) {
    ctx->descTop = descMark;
    ctx->dataTop = dataMark;
    return 0;
  }
  return 4;
}
