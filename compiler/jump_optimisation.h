// Jump optimisation of freshly compiled code, in place and without changing its length: jumps
// skip padding, line markers and never-taken jumps, jumps onto unconditional jumps are threaded,
// a jump onto a return becomes the return, and (optionally) a counted for loop with an empty body
// becomes a direct assignment of the loop variable's final value.
//
// Every instruction keeps its position, so offsets computed before the optimisation stay valid.
// A jump offset is a signed 16-bit word counted from the word after the instruction's last
// operand word; an offset that would not fit is never written (KRNJumpOffset reports 180).
#pragma once

#include <cstdint>

#include "compiler/bytecode.h"

// Improves the jumps of code[0..length) in place; rewriteLoops (optimisation level 3 and above)
// enables the empty counted-loop rewrite. A length below 1 does nothing. Jumps whose target lies
// outside the code are left alone.
void OptimizeJumps(KRNBytecode *code, int64_t length, int32_t rewriteLoops);

// Offset word of a jump from the word after its instruction (afterInstr) to target: 0, or 180
// ("Compilation overflow") when the distance does not fit a signed 16-bit word (nothing written).
int32_t KRNJumpOffset(int64_t afterInstr, int64_t target, KRNBytecode *offset);
