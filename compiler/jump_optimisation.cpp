// Jump optimisation: repeated passes over freshly compiled code that retarget jumps, until a
// pass changes nothing.
//
// Works in place on the caller's code; never changes the code's length or the position of any
// instruction (rewrites only change operand words, turn a jump into [321, 0], or turn an empty
// counted loop into [315][90, v][307, d] followed by padding). Jumps whose target lies outside
// the code, or whose new offset would not fit a signed 16-bit word, are left as they are, so a
// pass never reads or writes outside code[0..length).
#include "compiler/jump_optimisation.h"

#include <cassert>

namespace {

constexpr int32_t kCompilationOverflow = 180;
constexpr int64_t kJumpLength = 2; // [op, offset]

bool isOptimisedJump(KRNBytecode op) {
  switch (op) {
  case KRNOpJump:
  case KRNOpJumpIfTrue:
  case KRNOpJumpIfFalse:
  case KRNOpCaseTest:
  case KRNOpForNext:
  case KRNOpForRangeNext:
    return true;
  default:
    return false;
  }
}

// Opcodes after a line marker that make a jump onto the marker skip it.
bool skippableAfterLine(KRNBytecode op) {
  return op == KRNOpNop || op == KRNOpLine || op == KRNOpJump || op == KRNOpNeverJump;
}

bool fitsOffset(int64_t d) { return d >= INT16_MIN && d <= INT16_MAX; }

// Length of the instruction at p, or 0 when it would run past the end of the code.
int64_t instructionLength(const KRNBytecode *code, int64_t length, int64_t p) {
  const KRNBytecode op = code[p];
  if (op < KRNInstrCount) {
    const int32_t kind = _instrDescr[op].operandKind;
    if ((kind == KRNOperandByteString || kind == KRNOperandWideString) && p + 1 >= length)
      return 0;
  }
  const int64_t n = KRNGetInstrLength(code + p);
  return p + n <= length ? n : 0;
}

// Whether code[from..to) holds only padding and line markers, ending exactly at to.
bool onlyPaddingAndLines(const KRNBytecode *code, int64_t from, int64_t to) {
  int64_t q = from;
  while (q < to) {
    if (code[q] == KRNOpNop) q += 1;
    else if (code[q] == KRNOpLine) q += 3;
    else return false;
  }
  return q == to;
}

// The empty counted loop at p (offset d) becomes [315][90, v][307, d - 2] and padding through
// its final [37]; false when the loop's body is not empty.
bool rewriteEmptyLoop(KRNBytecode *code, int64_t length, int64_t p, int64_t d) {
  const int64_t backJump = p + d;
  const int64_t t = p + kJumpLength + d;
  if (p + 4 >= length || code[p + 2] != KRNOpStoreVar || backJump < p + 4 || t >= length)
    return false;
  if (code[backJump] != KRNOpJump || !onlyPaddingAndLines(code, p + 4, backJump)) return false;
  const KRNBytecode variable = code[p + 3];
  code[p] = KRNOpForEmpty;
  code[p + 1] = KRNOpStoreVar;
  code[p + 2] = variable;
  code[p + 3] = KRNOpJump;
  code[p + 4] = static_cast<KRNBytecode>(d - 2);
  for (int64_t q = p + 5; q <= t; ++q) code[q] = KRNOpNop;
  return true;
}

bool setOffset(KRNBytecode *code, int64_t p, int64_t d) {
  if (!fitsOffset(d)) return false;
  code[p + 1] = static_cast<KRNBytecode>(d);
  return true;
}

// Applies the first rule that fits the jump at p; true when the code changed.
bool improveJump(KRNBytecode *code, int64_t length, int64_t p, int32_t rewriteLoops) {
  const int64_t d = KRNSignedWord(code[p + 1]);
  const int64_t t = p + kJumpLength + d;
  if (t < 0 || t >= length) return false;
  const KRNBytecode target = code[t];
  if (target == KRNOpJump) {
    if (t + 1 >= length) return false;
    const int64_t next = KRNSignedWord(code[t + 1]);
    if (next != -kJumpLength) return setOffset(code, p, d + next + kJumpLength);
  }
  if (target == KRNOpNop) return setOffset(code, p, d + 1);
  if (target == KRNOpNeverJump) return setOffset(code, p, d + 2);
  if (target == KRNOpLine && t + 3 < length && skippableAfterLine(code[t + 3]))
    return setOffset(code, p, d + 3);
  if (code[p] == KRNOpJump && target == KRNOpReturn) {
    code[p] = KRNOpReturn;
    code[p + 1] = KRNOpNop;
    return true;
  }
  if (rewriteLoops && code[p] == KRNOpForRangeNext) return rewriteEmptyLoop(code, length, p, d);
  return false;
}

// One pass over the code; true when some jump changed.
bool optimisationPass(KRNBytecode *code, int64_t length, int32_t rewriteLoops) {
  bool changed = false;
  int64_t p = 0;
  while (p < length) {
    if (isOptimisedJump(code[p]) && p + 1 < length && improveJump(code, length, p, rewriteLoops))
      changed = true;
    // Measured after the rules, which may have shortened the instruction at p.
    const int64_t n = instructionLength(code, length, p);
    if (n == 0) break;
    p += n;
  }
  return changed;
}

} // namespace

void OptimizeJumps(KRNBytecode *code, int64_t length, int32_t rewriteLoops) {
  if (code == nullptr || length < 1) return;
  // Every rule moves a jump forward or threads it through a chain, so passes settle quickly;
  // the bound only guards against code that no compiler produced.
  const int64_t maxPasses = 2 * length + 8;
  for (int64_t pass = 0; pass < maxPasses; ++pass)
    if (!optimisationPass(code, length, rewriteLoops)) return;
}

int32_t KRNJumpOffset(int64_t afterInstr, int64_t target, KRNBytecode *offset) {
  const int64_t d = target - afterInstr;
  if (!fitsOffset(d)) return kCompilationOverflow;
  assert(offset != nullptr);
  *offset = static_cast<KRNBytecode>(d);
  return 0;
}
