// Errors in the machine: the error entry an instruction's failing code goes through (object
// method retry, message activation, catch by a try, display with the call chain), the try
// instruction, and the index count of the subscript builders.
#pragma once

#include <cstdint>

#include "compiler/bytecode.h"
#include "runtime/context.h"

// Error entry for code answered by the instruction at instr (null: no instruction, as for the
// user's cancel). Returns 0 when the run goes on at the context's program counter (a method or
// a converted retry was started, or a try caught the error with the message active); otherwise
// the message and call chain have been written to stream 2, the frames of the run dropped (a
// nested run drops only its own from nestedMark up, is never caught nor retried, and writes
// nothing: its caller hands the code on) and the code reference cleared, and the final code is
// returned.
int32_t KRNRaiseError(KRNContext *ctx, int32_t code, const KRNBytecode *instr, int32_t nested,
                      int32_t nestedMark);

// Try instruction [328, offset, keep] with operands at operands: offset >= 1 arms the current
// frame's catch target at the instruction after the operands plus offset words; below 1 the
// try block has ended and the frame has no active catch. keep: values above the frame that
// survive a catch. Nothing without a frame. Returns 0.
int32_t KRNSetCatchHandler(KRNContext *ctx, const KRNBytecode *operands);

// Argument builders of the method retry of the indexing instructions (instr: the failing one).
// MakeSubsrefArgs (field, index and brace reads, 98, 99, 100, 101, 111): the operands above the
// object become the subscript struct S ("type" and "subs"), and a variable reference to the
// object is replaced by the object: (..., object, S). MakeSubsasgnArgs (98, 99, 101, 102, 113),
// after the stack was prepared with the reference kept below: (..., object, S, value).
// MakeBegEndArgs: pushes a copy of the object at depth w0 (dereferenced), then k = w1 and
// n = w2. Each returns 0 or the first error of the value API; 40 for other instructions.
int32_t MakeSubsrefArgs(KRNContext *ctx, const KRNBytecode *instr);
int32_t MakeSubsasgnArgs(KRNContext *ctx, const KRNBytecode *instr);
int32_t MakeBegEndArgs(KRNContext *ctx, const KRNBytecode *instr);

// Number of index values on the stack for n indices of which those whose bit is set in mask
// are colons that were not pushed; 0 or less when n is.
int32_t NInd2NStackInd(int32_t n, uint32_t mask);

// Writes the error message of code and the chain of calls that led to it to stream 2.
void KRN_DisplayErrorMessageWithContext(KRNContext *ctx, int32_t code);
