// Constant folding: a peephole pass that turns unary operations on literals into literals.
//
// Works in place on the code of one expression. Each sweep copies the instructions to the front
// of their own area, applying at most one rule at each position, and sweeps repeat until one
// applies no rule. Until the first jump of a sweep the code may shrink (padding is dropped and
// re-inserted before doubles); from the first jump on, the write and read positions agree modulo
// 4 words and every rewrite keeps the length of what it replaces (filled with words 0), so jump
// offsets and double alignment stay valid. A rule never folds across the target of a jump: the
// code reached by the jump must still run.
#include "compiler/literals.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// The opcodes that end the shrinking part of a sweep.
bool isExpressionJump(uint16_t op) {
  return op == KRNOpJump || op == KRNOpJumpIfFalse || op == KRNOpOrElse || op == KRNOpAndThen;
}

// Every instruction whose operand is a jump offset, and where the offset sits.
bool jumpOperand(uint16_t op, int32_t *operandIndex) {
  if ((op >= KRNOpJump && op <= KRNOpForRangeNext) || op == KRNOpOrElse || op == KRNOpAndThen ||
      op == KRNOpSetCatch) {
    *operandIndex = 1;
    return true;
  }
  return false;
}

bool isDoubleLiteral(uint16_t op) { return op >= KRNOpRealDouble && op <= KRNOpImagSingle; }

// The literal opcode of a cast built-in, or 0 when op is no cast.
uint16_t castLiteral(uint16_t op) {
  switch (op) {
  case KRNOpCastInt8: return KRNOpInt8Word;
  case KRNOpCastInt16: return KRNOpInt16Word;
  case KRNOpCastInt32: return KRNOpInt32Word;
  case KRNOpCastUInt8: return KRNOpUInt8Word;
  case KRNOpCastUInt16: return KRNOpUInt16Word;
  case KRNOpCastUInt32: return KRNOpUInt32Word;
  case KRNOpCastInt64: return KRNOpInt64Word;
  case KRNOpCastUInt64: return KRNOpUInt64Word;
  default: return 0;
  }
}

// The word a cast literal holds for the signed word v.
uint16_t castWord(uint16_t literal, int32_t v) {
  if (literal == KRNOpInt8Word) return static_cast<uint16_t>(static_cast<int8_t>(v & 0xff));
  if (literal == KRNOpUInt8Word) return static_cast<uint16_t>(v & 0xff);
  return static_cast<uint16_t>(v);
}

// A rewrite: the replacement instruction and the number of words it replaces.
struct Rewrite {
  KRNBytecode words[5];
  uint32_t length = 0;   // words of the replacement
  uint32_t consumed = 0; // words of the matched instructions
  uint32_t interior[2];  // read positions of the 2nd and 3rd matched instructions
  uint32_t interiorCount = 0;
};

void setWords(Rewrite &rw, std::initializer_list<KRNBytecode> w) {
  rw.length = 0;
  for (KRNBytecode x : w) rw.words[rw.length++] = x;
}

void setDouble(Rewrite &rw, uint16_t op, double x) {
  rw.words[0] = op;
  KRNWriteDoubleOperand(rw.words + 1, x);
  rw.length = 5;
}

// The instructions at r, as far as they lie inside the area.
struct Window {
  const KRNBytecode *code;
  uint32_t end;
  uint32_t pos[3];
  uint32_t count = 0;

  Window(const KRNBytecode *c, uint32_t r, uint32_t e) : code(c), end(e) {
    uint32_t p = r;
    while (count < 3 && p < end) {
      pos[count++] = p;
      p += static_cast<uint32_t>(KRNGetInstrLength(code + p));
    }
  }
  uint16_t op(uint32_t i) const { return i < count ? code[pos[i]] : 0xffff; }
  int32_t word(uint32_t i) const { return KRNSignedWord(code[pos[i] + 1]); }
  double dbl(uint32_t i) const { return KRNReadDoubleOperand(code + pos[i] + 1); }
  uint32_t endOf(uint32_t i) const {
    return pos[i] + static_cast<uint32_t>(KRNGetInstrLength(code + pos[i]));
  }
};

// Result of a mathematical function of the double rules.
bool doubleFunction(uint16_t op, double x, double *y) {
  switch (op) {
  case KRNOpUminus: *y = -x; return true;
  case KRNOpConj:
  case KRNOpReal: *y = x; return true;
  case KRNOpAbs: *y = std::fabs(x); return true;
  case KRNOpExp: *y = std::exp(x); return true;
  case KRNOpSin: *y = std::sin(x); return true;
  case KRNOpCos: *y = std::cos(x); return true;
  case KRNOpTan: *y = std::tan(x); return true;
  case KRNOpAtan: *y = std::atan(x); return true;
  default: return false;
  }
}

// Rules on a real 16-bit literal [13, v] followed by one instruction.
bool wordRule(const Window &w, Rewrite &rw) {
  const int32_t v = w.word(0);
  const uint16_t next = w.op(1);
  if (const uint16_t lit = castLiteral(next)) {
    setWords(rw, {lit, castWord(lit, v)});
    return true;
  }
  if (next == KRNOpSqrt && v == -1) {
    setWords(rw, {KRNOpImaginaryUnit});
    return true;
  }
  if (next == KRNOpImaginaryUnit && w.op(2) == KRNOpMtimes) {
    setWords(rw, {KRNOpImagWord, static_cast<uint16_t>(v)});
    return true;
  }
  int32_t r = 0;
  switch (next) {
  case KRNOpAbs: r = v < 0 ? -v : v; break;
  case KRNOpSign: r = (v > 0) - (v < 0); break;
  case KRNOpDouble:
  case KRNOpUplus: r = v; break;
  case KRNOpUminus: r = -v; break;
  default: return false;
  }
  if (r > 32767) return false; // -(-32768) has no 16-bit form
  setWords(rw, {KRNOpRealWord, static_cast<uint16_t>(r)});
  return true;
}

// Rules on a real double literal [15, x] followed by one instruction.
bool doubleRule(const Window &w, Rewrite &rw) {
  const double x = w.dbl(0);
  const uint16_t next = w.op(1);
  if (next == KRNOpImag) {
    setWords(rw, {KRNOpPushZero});
    return true;
  }
  if (next == KRNOpSign) {
    if (std::isnan(x)) return false; // sign(NaN) is NaN, not 0
    if (x < 0) setWords(rw, {KRNOpRealWord, static_cast<uint16_t>(-1)});
    else setWords(rw, {x > 0 ? KRNOpPushOne : KRNOpPushZero});
    return true;
  }
  double y = 0;
  if (!doubleFunction(next, x, &y)) return false;
  setDouble(rw, KRNOpRealDouble, y);
  return true;
}

// Finds the rule that applies at the first instruction of w; fills rw.
bool findRule(const Window &w, bool beforeJump, Rewrite &rw) {
  if (w.count < 2) return false;
  const uint16_t op0 = w.op(0);
  const uint16_t op1 = w.op(1);
  bool found = false;
  uint32_t matched = 2;
  if ((op0 == KRNOpUminus || op0 == KRNOpUplus) && (op1 == KRNOpUminus || op1 == KRNOpUplus)) {
    setWords(rw, {op0 == op1 ? KRNOpUplus : KRNOpUminus});
    found = true;
  } else if (op0 == KRNOpPushOne && op1 == KRNOpUminus) {
    setWords(rw, {KRNOpRealWord, static_cast<uint16_t>(-1)});
    found = true;
  } else if ((op0 == KRNOpPushZero || op0 == KRNOpPushOne) && castLiteral(op1) != 0) {
    setWords(rw, {castLiteral(op1), static_cast<uint16_t>(op0 == KRNOpPushOne)});
    found = true;
  } else if (op0 == KRNOpRealWord) {
    found = wordRule(w, rw);
    if (found && op1 == KRNOpImaginaryUnit) matched = 3;
  } else if (op0 == KRNOpImagWord && op1 == KRNOpUminus) {
    setWords(rw, {KRNOpImagWord, static_cast<uint16_t>(-w.word(0))});
    found = w.word(0) != -32768;
  } else if (op0 == KRNOpRealDouble) {
    found = doubleRule(w, rw);
  } else if (op0 == KRNOpImagDouble && op1 == KRNOpUminus && beforeJump) {
    setDouble(rw, KRNOpImagDouble, -w.dbl(0));
    found = true;
  } else if (op0 == KRNOpImaginaryUnit && op1 == KRNOpRealWord && w.op(2) == KRNOpMtimes) {
    setWords(rw, {KRNOpImagWord, static_cast<uint16_t>(w.word(1))});
    found = true;
    matched = 3;
  }
  if (!found) return false;
  rw.consumed = w.endOf(matched - 1) - w.pos[0];
  rw.interiorCount = matched - 1;
  for (uint32_t i = 1; i < matched; ++i) rw.interior[i - 1] = w.pos[i];
  return true;
}

// True when a jump already copied to [start, writeEnd) lands on one of the rule's interior
// instructions. Jumps only go forward, so only copied jumps can; from the first jump on, a read
// position q is at write position q - shift.
bool foldsAcrossJumpTarget(const KRNBytecode *code, uint32_t start, uint32_t writeEnd,
                           uint32_t shift, const Rewrite &rw) {
  for (uint32_t p = start; p < writeEnd; p += static_cast<uint32_t>(KRNGetInstrLength(code + p))) {
    int32_t operand = 0;
    if (!jumpOperand(code[p], &operand)) continue;
    const int64_t target = static_cast<int64_t>(p) + KRNGetInstrLength(code + p) +
                           KRNSignedWord(code[p + static_cast<uint32_t>(operand)]);
    for (uint32_t i = 0; i < rw.interiorCount; ++i)
      if (target == static_cast<int64_t>(rw.interior[i]) - shift) return true;
  }
  return false;
}

// Checks that the area is a run of whole instructions with aligned doubles.
bool wellFormed(const KRNBytecode *code, uint32_t start, uint32_t end) {
  uint32_t p = start;
  while (p < end) {
    if (isDoubleLiteral(code[p]) && (p + 1) % 4 != 0) return false;
    p += static_cast<uint32_t>(KRNGetInstrLength(code + p));
  }
  return p == end;
}

struct Sweep {
  KRNBytecode *code;
  uint32_t start;
  uint32_t end;
  uint32_t *tracked;
  uint32_t r;
  uint32_t w;
  bool jumped = false;
  bool applied = false;
  bool trackedMoved = false;

  void pad(uint32_t until) {
    while (w < until) code[w++] = KRNOpNop;
  }
  // Before the first jump: padding so that a double written at w is aligned.
  void alignDouble() {
    if (!jumped) pad(w + (3 - w % 4) % 4);
  }
  void noteTracked() {
    if (tracked != nullptr && !trackedMoved && *tracked == r) {
      *tracked = w;
      trackedMoved = true;
    }
  }

  void step() {
    const uint16_t op = code[r];
    if (!jumped && isExpressionJump(op)) {
      jumped = true;
      while (w % 4 != r % 4) code[w++] = KRNOpNop; // w stays at or below r
    }
    if (!jumped && op == KRNOpNop) {
      ++r;
      return;
    }
    Rewrite rw;
    const Window win(code, r, end);
    if (findRule(win, !jumped, rw) &&
        !(jumped && foldsAcrossJumpTarget(code, start, w, r - w, rw))) {
      applied = true;
      if (isDoubleLiteral(rw.words[0])) alignDouble();
      noteTracked();
      std::memcpy(code + w, rw.words, rw.length * sizeof(KRNBytecode));
      w += rw.length;
      r += rw.consumed;
      if (jumped) pad(w + (rw.consumed - rw.length));
      return;
    }
    const uint32_t n = static_cast<uint32_t>(KRNGetInstrLength(code + r));
    if (isDoubleLiteral(op)) alignDouble();
    assert(w <= r && "writing never overtakes reading");
    noteTracked();
    std::memmove(code + w, code + r, n * sizeof(KRNBytecode));
    w += n;
    r += n;
  }
};

} // namespace

void KRNFoldConstants(KRNBytecode *code, uint32_t start, uint32_t *codeLength, uint32_t *tracked) {
  uint32_t end = *codeLength;
  if (start >= end || !wellFormed(code, start, end)) return;
  for (;;) {
    Sweep s{code, start, end, tracked, start, start};
    while (s.r < end) s.step();
    end = s.w;
    if (!s.applied) break;
  }
  *codeLength = end;
}
