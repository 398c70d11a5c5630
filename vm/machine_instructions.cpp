// Instructions the machine carries out itself, outside the hot loop: constants and literals (the
// values are read from the operand words and pushed directly, no built-in body in between),
// literal text written to stream 1, stack shuffles, rows and lists built from the top values with
// comma lists expanded, and assertions. Nothing is kept between calls.
#include <cstring>

#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/lists.h"
#include "runtime/streams.h"
#include "runtime/value_stack.h"
#include "vm/vm.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kGoldenRatio = 1.618033988749895;

// Both room checks come before any write, so an overflow returns with nothing pushed; the two
// doubles (real, then imaginary) are written at the data top before the complex descriptor is
// pushed over them.
int32_t pushComplexScalar(KRNContext *ctx, double re, double im) {
  if (krn::descriptorFull(ctx)) return KRNErrStackOverflow;
  if (krn::dataExceeds(ctx, 2)) return KRNErrDataOverflow;
  double *d = reinterpret_cast<double *>(ctx->dataBase + ctx->dataTop);
  d[0] = re;
  d[1] = im;
  krn::pushDescriptor(ctx, KRNFlagComplex, 2, 1);
  return 0;
}

double doubleOperand(const KRNBytecode *operands) {
  double x = 0;
  // Copying instead of casting the pointer means the operand words need no alignment for a double.
  std::memcpy(&x, operands, 8); // the four words as the compiler stored the double's bytes
  return x;
}

// The value is narrowed to float; an imaginary literal gets real part 0 and x as its imaginary
// part, and imaginary storage is asked for only in that case.
int32_t pushSingle(KRNContext *ctx, double x, bool imaginary) {
  const int32_t dims[2] = {1, 1};
  float *re = nullptr, *im = nullptr;
  const int32_t rc = KRN_PushSingleArray(ctx, 2, dims, &re, imaginary ? &im : nullptr);
  if (rc != 0) return rc;
  if (imaginary) {
    *re = 0;
    *im = static_cast<float>(x);
  } else {
    *re = static_cast<float>(x);
  }
  return 0;
}

int32_t pushInteger(KRNContext *ctx, uint32_t bytes, bool isUnsigned, uint64_t bits) {
  const int32_t dims[2] = {1, 1};
  void *p = nullptr;
  const int32_t rc = KRN_PushIntArray(ctx, 2, dims, bytes, isUnsigned, &p);
  // The element is stored only when the push succeeded; otherwise p may still be null.
  if (rc == 0) krn::storeIntegerElement(static_cast<uint8_t *>(p), bytes, 0, bits);
  return rc;
}

// The word's signed value is widened with its sign copied into the upper bits, so a signed value
// of -1 becomes all 64 bits set.
uint64_t signExtended(KRNBytecode w) { return static_cast<uint64_t>(static_cast<int64_t>(KRNSignedWord(w))); }

// operands[0] is the character count n, and n bytes follow it; each byte becomes one 16-bit unit
// with a zero upper byte.
int32_t pushByteString(KRNContext *ctx, const KRNBytecode *operands) {
  const int32_t n = operands[0];
  uint16_t *units = nullptr;
  const int32_t rc = KRN_PushCharString(ctx, n, &units);
  if (rc != 0) return rc;
  // The bytes follow the length word in memory order, as the compiler copied them.
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(operands + 1);
  for (int32_t k = 0; k < n; ++k) units[k] = bytes[k];
  return 0;
}

int32_t pushWideString(KRNContext *ctx, const KRNBytecode *operands) {
  const int32_t n = operands[0];
  uint16_t *units = nullptr;
  const int32_t rc = KRN_PushCharString(ctx, n, &units);
  // n counts 16-bit units, so 2n bytes are copied; the copy is skipped for an empty string.
  if (rc == 0 && n > 0) std::memcpy(units, operands + 1, 2 * static_cast<size_t>(n));
  return rc;
}

// Literal text to stream 1, as bytes (35) or as 16-bit units (36).
int32_t writeText(KRNContext *ctx, const KRNBytecode *operands, bool wide) {
  const int32_t n = operands[0];
  const auto *bytes = reinterpret_cast<const uint8_t *>(operands + 1);
  // n counts characters, so wide text is 2n bytes long.
  return KRN_Write(ctx, 1, bytes, wide ? 2 * n : n);
}

} // namespace

// Returns 0 or the push's error code; any opcode without a case answers KRNErrNotSupported.
int32_t KRNPushLiteral(KRNContext *ctx, int32_t opcode, const KRNBytecode *operands) {
  switch (opcode) {
  case KRNOpImaginaryUnit: return pushComplexScalar(ctx, 0, 1);
  case KRNOpPi: return KRN_PushReal(ctx, kPi);
  case KRNOpGoldenRatio: return KRN_PushReal(ctx, kGoldenRatio);
  case KRNOpRealWord: return KRN_PushReal(ctx, KRNSignedWord(operands[0]));
  case KRNOpImagWord: return pushComplexScalar(ctx, 0, KRNSignedWord(operands[0]));
  case KRNOpRealDouble: return KRN_PushReal(ctx, doubleOperand(operands));
  case KRNOpImagDouble: return pushComplexScalar(ctx, 0, doubleOperand(operands));
  case KRNOpRealSingle: return pushSingle(ctx, doubleOperand(operands), false);
  case KRNOpImagSingle: return pushSingle(ctx, doubleOperand(operands), true);
  case KRNOpInt8Word: return pushInteger(ctx, 1, false, operands[0]);
  case KRNOpInt16Word: return pushInteger(ctx, 2, false, operands[0]);
  case KRNOpInt32Word: return pushInteger(ctx, 4, false, signExtended(operands[0]));
  case KRNOpUInt8Word: return pushInteger(ctx, 1, true, operands[0]);
  case KRNOpUInt16Word: return pushInteger(ctx, 2, true, operands[0]);
  case KRNOpUInt32Word: return pushInteger(ctx, 4, true, signExtended(operands[0]));
  case KRNOpInt32Long:
  case KRNOpUInt32Long:
    // Two words, low one first: operands 1 and 2 give 1 + 2·65536 = 131073.
    return pushInteger(ctx, 4, opcode == KRNOpUInt32Long,
                       operands[0] + (uint64_t{operands[1]} << 16));
  case KRNOpInt64Word: return pushInteger(ctx, 8, false, signExtended(operands[0]));
  case KRNOpUInt64Word: return pushInteger(ctx, 8, true, signExtended(operands[0]));
  case KRNOpInt64Long:
  case KRNOpUInt64Long: {
    uint64_t bits = 0;
    // Four words, operands[3] most significant: each pass shifts what is gathered up 16 bits and
    // ORs in the next lower word.
    for (int k = 3; k >= 0; --k) bits = (bits << 16) | operands[k];
    return pushInteger(ctx, 8, opcode == KRNOpUInt64Long, bits);
  }
  case KRNOpByteString: return pushByteString(ctx, operands);
  case KRNOpWideString: return pushWideString(ctx, operands);
  case KRNOpVoid: return KRN_PushVoid(ctx);
  case 35: return writeText(ctx, operands, false);
  case 36: return writeText(ctx, operands, true);
  case KRNOpEmptyArray: return KRN_PushEmptyArray(ctx);
  // The first argument is the first operand minus the second: operands 5 and 2 give
  // KRN_PickObjects(ctx, 3, 2).
  case 38: return KRN_PickObjects(ctx, KRNSignedWord(operands[0]) - KRNSignedWord(operands[1]),
                                  KRNSignedWord(operands[1]));
  case 39:
    // The roll gives no result code, so this case always reports success.
    KRN_RollObjectsN(ctx, KRNSignedWord(operands[0]), KRNSignedWord(operands[1]));
    return 0;
  default: return KRNErrNotSupported;
  }
}

// The ranges and single values must match the cases of KRNPushLiteral; an opcode reported here
// without a case there comes back as KRNErrNotSupported.
bool KRNIsLiteralOpcode(int32_t opcode) {
  return (opcode >= KRNOpImaginaryUnit && opcode <= KRNOpGoldenRatio) ||
         (opcode >= KRNOpRealWord && opcode <= KRNOpUInt64Long) ||
         (opcode >= KRNOpByteString && opcode <= 36) || opcode == 38 || opcode == 39 ||
         opcode == KRNOpEmptyArray;
}

// ---------------------------------------------------------------------------------------------
// Building rows and lists: a comma list among the operands stands for its elements.

namespace {

// Depth 0 is the top value; a comma list is a list-family value whose third descriptor word is
// KRNListFree.
bool isCommaList(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = krn::descriptorAt(ctx, depth);
  return krn::isListFamily(d[0]) && d[2] == KRNListFree;
}

} // namespace

int32_t KRNExpandCommaLists(KRNContext *ctx, int32_t n, int32_t *m) {
  bool any = false;
  // A first scan returns with the stack untouched and *m == n when none of the top n values is a
  // comma list.
  for (int32_t k = 0; k < n && !any; ++k) any = isCommaList(ctx, k);
  *m = n;
  if (!any) return 0;
  // The values are taken from the deepest up and laid out again above the rest, in order.
  int32_t done = 0;
  for (int32_t remaining = n; remaining > 0; --remaining) {
    // remaining + done spans every unprocessed value plus the done values above them, so the
    // deepest unprocessed one is rolled to the top. With n = 2 and a 3-element comma list below:
    // pass one rolls 2 and done becomes 3, pass two rolls 1 + 3 = 4 and done becomes 4.
    KRN_RollObjectsN(ctx, remaining + done, 1);
    int32_t count = 1;
    if (isCommaList(ctx, 0)) {
      // On an explode error the return comes with *m still n.
      if (const int32_t rc = KRN_ExplodeList(ctx, &count)) return rc;
    }
    done += count;
  }
  *m = done;
  return 0;
}

int32_t KRNBuildRowOrList(KRNContext *ctx, int32_t opcode, int32_t n) {
  // Each value takes three descriptor words, so fewer than 3n words means fewer than n values.
  if (n < 0 || ctx->descTop < 3u * static_cast<uint32_t>(n)) return KRNErrIllegal;
  int32_t m = n;
  // An append goes to KRN_MakeList with count 1 and skips the comma-list expansion, whatever n is.
  if (opcode == KRNOpListAppend) return KRN_MakeList(ctx, 1, true, nullptr, 0);
  if (const int32_t rc = KRNExpandCommaLists(ctx, n, &m)) return rc;
  // Horizontal concatenation joins the m expanded values along dimension 2; any other opcode
  // builds a list of them.
  return opcode == KRNOpHorzcat ? MS_cat(ctx, m, 2) : KRN_MakeList(ctx, m, false, nullptr, 0);
}

int32_t KRNAssert(KRNContext *ctx, int32_t n) {
  if (n < 1 || ctx->descTop < 3u * static_cast<uint32_t>(n)) return KRNErrIllegal;
  uint8_t holds = 0;
  // The predicate is the deepest of the n values; the ones above it go to MS_error as its
  // arguments.
  if (const int32_t rc = KRN_GetPredicate(ctx, n - 1, &holds)) return rc;
  if (holds) {
    KRN_RemoveObjects(ctx, 0, n);
    return 0;
  }
  constexpr int32_t kAssertionIsFalse = 401;
  // With a single value the stack is left as it was and the named code is returned; with more,
  // MS_error gets the n - 1 values above the predicate.
  return n == 1 ? kAssertionIsFalse : MS_error(ctx, n - 1, 0);
}
