// The execution loop: runs the code that the context's code reference and program counter
// designate, one instruction after another, until the code ends, an error is not caught, the
// host must step in (console input, cancel, the debugger) or a backward jump of a console
// command gives the host its turn.
//
// The loop owns no memory. It keeps three locals: the program counter as an address (written
// back with KRNChangeProgramCounterOffset before anything that may move memory or read it, and
// read again after), a pass counter for the cancel poll, and the caller's debugChecks. The
// running byte (ctx->vmByte) is 1 for the whole call and refuses re-entry; it is cleared on
// every way out unless the execution-state byte marks a nested run of checked expression code.
// Rare and slow cases live in helpers so that the dispatch stays one tight function.
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/try_catch.h"
#include "runtime/value_stack.h"
#include "vm/builtin_opcodes.h"
#include "vm/errors.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kPassesPerPoll = 12; // the cancel poll runs on every twelfth pass
constexpr int32_t kLoopOver = KRNErrIndexOutOfRange; // a loop test's "no more values"

// outer: the running byte was already set when this call began (a nested run of checked
// expression code), so it stays set for the run around it.
int32_t leave(KRNContext *ctx, int32_t result, bool outer) {
  if (!outer) ctx->vmByte = 0;
  return result;
}

// An opcode of the built-in table (built-ins, variable and indexed access): its handler reads
// its operand words at pc. Handlers whose bodies may start code get the program counter stored
// past the operands and hand back the (possibly moved) one. On success pc is advanced.
inline int32_t tableInstruction(KRNContext *ctx, const KRNOpcodeRow *row, KRNBytecode *&pc) {
  const int32_t words = row->words;
  const bool savesPc = (row->flags & KRNHandlerSavesPC) != 0;
  if (savesPc) KRNChangeProgramCounterOffset(ctx, pc + words);
  const int32_t rc = KRNCallOpcodeRow(ctx, row, pc);
  if (rc == 0) pc = savesPc ? KRNGetProgramCounter(ctx) : pc + words;
  return rc;
}

// End of a run: no code left in the current thread (engine threads are not part of the machine
// yet, so the main thread is the only one).
int32_t endOfRun(KRNContext *ctx, bool outer) {
  ctx->codeRef = KRNCodeNone;
  return leave(ctx, 0, outer);
}

// An error that an instruction (instr, null for the user's cancel) answered: retried as an
// object method, caught by a try of an enclosing frame (the run goes on, result 0), or displayed
// with its call chain, the frames of the run dropped and the code returned (vm/errors.cpp). A
// nested run (checked expression code started inside a running machine) drops only the frames
// from its own first one up and is never caught: a try of the outer run belongs to that run.
int32_t raiseError(KRNContext *ctx, int32_t code, bool nested = false, int32_t nestedMark = 0,
                   const KRNBytecode *instr = nullptr) {
  return KRNRaiseError(ctx, code, instr, nested ? 1 : 0, nestedMark);
}

// Suspends the innermost frame for the debugger at the stored program counter.
int32_t suspend(KRNContext *ctx, bool outer) {
  if (ctx->currentFrame >= 0) {
    KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
    if (frame->debugState > 1) {
      frame->suspendedRef = ctx->codeRef;
      frame->suspendedPC = static_cast<int32_t>(ctx->pc);
    }
  }
  return leave(ctx, KRNSuspended, outer);
}

// The debug check: the host's cancel request is polled; with none pending the run returns 500
// so that the host gets its turn. A result of -1 means an error was caught and the run goes on.
int32_t debugCheck(KRNContext *ctx, const KRNBytecode *pc, bool outer) {
  KRNChangeProgramCounterOffset(ctx, pc);
  const int32_t answer = KRNCheckDebugInterrupt(ctx);
  if (answer == KRNCancelGoOn) return leave(ctx, KRNNotFinished, outer);
  if (answer == KRNCancelSuspend) return suspend(ctx, outer);
  const int32_t rc = raiseError(ctx, KRNCancelHalt);
  return rc == 0 ? -1 : leave(ctx, rc, outer);
}

void housekeeping(KRNContext *ctx) {
  if (ctx->pendingMessage >= 0) {
    KRNFreeVarData(ctx, ctx->pendingMessage);
    ctx->pendingMessage = -1;
  }
  ctx->errorLine = -1;
  ctx->errorFunction = -1;
  ctx->errorToken[0] = 0;
}

// Line marker [329, f, line]: the frame's error position; a frame stopped by the debugger
// suspends here. Returns 0 to go on or KRNSuspended.
int32_t lineMarker(KRNContext *ctx, const KRNBytecode *operands) {
  if (ctx->currentFrame < 0) return 0;
  KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
  frame->function = KRNSignedWord(operands[0]);
  frame->line = KRNSignedWord(operands[1]);
  if (frame->debugState > 1) {
    KRNChangeProgramCounterOffset(ctx, operands + 2);
    ctx->errorCode = KRNSuspended;
    return KRNSuspended;
  }
  if (frame->debugState == 1 && ctx->threadSwitchHook == nullptr) ctx->threadSwitchFlag = 1;
  return 0;
}

// Pops a condition for a conditional jump; with keepWhen 0 or 1 the popped value is put back
// (its words are still in place) when the condition equals keepWhen.
int32_t popCondition(KRNContext *ctx, uint8_t *condition, int32_t keepWhen) {
  const int32_t rc = KRN_PopPredicate(ctx, condition);
  if (rc == 0 && keepWhen >= 0 && (*condition != 0) == (keepWhen != 0)) {
    ctx->descTop += 3;
    ctx->dataTop += ctx->descBase[ctx->descTop - 2];
  }
  return rc;
}

inline bool pushConstant(KRNContext *ctx, double x) {
  if (krn::descriptorFull(ctx) || krn::dataExceeds(ctx, 1)) return false;
  std::memcpy(ctx->dataBase + ctx->dataTop, &x, 8);
  uint32_t *d = ctx->descBase + ctx->descTop;
  d[0] = 0;
  d[1] = 1;
  d[2] = 1;
  ctx->descTop += 3;
  ctx->dataTop += 1;
  return true;
}

inline int32_t stackFullCode(KRNContext *ctx) {
  return krn::descriptorFull(ctx) ? KRNErrStackOverflow : KRNErrDataOverflow;
}

} // namespace

int32_t KRN_Execute(KRNContext *ctx, int32_t debugChecks) {
  if (ctx->vmByte && ctx->execState == 0) return 0;
  if (ctx->errorCode == KRNSuspended) return KRNSuspended;
  if (ctx->codeRef == KRNCodeNone) return 0;

  KRNBytecode *pc = KRNGetProgramCounter(ctx);
  KRNBytecode *instr = pc;
  const bool outer = ctx->vmByte != 0;
  const int32_t nestedMark = outer && ctx->currentFrame > 0 ? ctx->currentFrame : 0;
  ctx->vmByte = 1;
  int32_t pass = 0;
  int32_t rc = 0;
  int32_t opcode = 0;
  uint8_t condition = 0;

next:
  if (pc == nullptr) return endOfRun(ctx, outer);
  housekeeping(ctx);
  if (++pass == kPassesPerPoll) {
    pass = 0;
    if (KRN_CheckAbort(ctx)) {
      // The user's cancel: never caught by a try.
      KRNChangeProgramCounterOffset(ctx, pc);
      return leave(ctx, raiseError(ctx, KRNCancelHalt, outer, nestedMark), outer);
    }
  }

dispatch:
  instr = pc;
  opcode = KRNSignedWord(*pc++);
  switch (opcode) {
  case KRNOpNop:
    goto dispatch;
  case KRNOpPushZero:
  case KRNOpPushOne:
    if (!pushConstant(ctx, opcode == KRNOpPushOne ? 1.0 : 0.0)) goto stackFull;
    goto dispatch;
  case KRNOpRealWord:
    if (!pushConstant(ctx, KRNSignedWord(*pc))) goto stackFull;
    ++pc;
    goto next;
  case KRNOpRealDouble: {
    double x;
    std::memcpy(&x, pc, 8);
    if (!pushConstant(ctx, x)) goto stackFull;
    pc += 4;
    goto next;
  }
  case KRNOpDrop:
    if (ctx->descTop >= 3) krn::popValue(ctx);
    goto dispatch;
  case KRNOpJump: {
    const int32_t offset = KRNSignedWord(*pc);
    pc += 1 + offset;
    if (offset >= 0) goto dispatch;
    if (debugChecks) goto debug;
    goto next; // a loop back passes the cancel poll, so that no loop is beyond the user's reach

  }
  case KRNOpJump308:
  case KRNOpJumpIfFalse: {
    if ((rc = popCondition(ctx, &condition, -1)) != 0) goto fail;
    const int32_t offset = KRNSignedWord(*pc);
    const bool jump = (condition != 0) == (opcode == KRNOpJump308);
    pc += jump ? 1 + offset : 1;
    if (jump && offset < 0 && debugChecks && opcode == KRNOpJumpIfFalse) goto debug;
    goto next;
  }
  case KRNOpOrElse:
  case KRNOpAndThen: {
    const int32_t keepWhen = opcode == KRNOpOrElse ? 1 : 0;
    if ((rc = popCondition(ctx, &condition, keepWhen)) != 0) goto fail;
    pc += (condition != 0) == (keepWhen != 0) ? 1 + KRNSignedWord(*pc) : 1;
    goto next;
  }
  case KRNOpNeverJump:
    ++pc;
    goto dispatch;
  case KRNOpCaseTest:
    if ((rc = MS_comparecase(ctx, &condition)) != 0) goto fail;
    pc += condition ? 1 : 1 + KRNSignedWord(*pc);
    goto next;
  case KRNOpForNext:
  case KRNOpForRangeNext:
    rc = opcode == KRNOpForRangeNext ? MS_getcount(ctx) : MS_getfor(ctx);
    if (rc == 0) {
      ++pc;
      goto next;
    }
    if (rc != kLoopOver) goto fail;
    pc += 1 + KRNSignedWord(*pc);
    goto next;
  case KRNOpForRange:
    if ((rc = KRNPackRange(ctx, *pc)) != 0) goto fail;
    ++pc;
    goto next;
  case KRNOpForEmpty:
    if ((rc = KRNRangeLastElement(ctx)) != 0) goto fail;
    goto next;
  case KRNOpCallUser:
    rc = KRNCallUserFunction(ctx, pc[0], pc[1], KRNSignedWord(pc[2]), pc + 3);
    if (rc != 0) goto fail;
    pc = KRNGetProgramCounter(ctx);
    goto next;
  case KRNOpReturn:
  case KRNOpEndOfCode:
    KRNChangeProgramCounterOffset(ctx, pc);
    if ((rc = KRNReturnFromFrame(ctx, opcode == KRNOpEndOfCode)) != 0) goto fail;
    pc = KRNGetProgramCounter(ctx);
    if (pc == nullptr) return endOfRun(ctx, outer);
    goto next;
  case KRNOpLoadVar: // as their table rows do, without the row lookup and the adapter call
    if ((rc = KRNLoadVariable(ctx, *pc)) != 0) goto fail;
    ++pc;
    goto next;
  case KRNOpStoreVar:
    if ((rc = MS_setvar(ctx, *pc)) != 0) goto fail;
    ++pc;
    goto next;
  case KRNOpLine:
    if (lineMarker(ctx, pc) != 0) return suspend(ctx, outer);
    pc += 2;
    goto dispatch;
  case KRNOpEndThread:
    return endOfRun(ctx, outer);
  case 114: // nargin
  case 115: // nargout
    rc = *pc == 0 ? MS_pushnarginout(ctx, opcode == 115)
                  : MS_pushnarginout1(ctx, ctx->currentFrame >= 0 ? KRNFrameAt(ctx, ctx->currentFrame)->library : 0,
                                      opcode == 115);
    if (rc != 0) goto fail;
    ++pc;
    goto next;
  case KRNOpInfo:
    if ((rc = KRN_PushString(ctx, 7, reinterpret_cast<const uint8_t *>("KRN 5.1"))) != 0) goto fail;
    goto next;
  case KRNOpHorzcat:
  case KRNOpCellRow:
    if ((rc = KRNBuildRowOrList(ctx, opcode, *pc)) != 0) goto fail;
    ++pc;
    goto next;
  case 65:
    if ((rc = KRNBuildRowOrList(ctx, opcode, 2)) != 0) goto fail;
    goto next;
  case KRNOpAssert:
    if ((rc = KRNAssert(ctx, *pc)) != 0) goto fail;
    ++pc;
    goto next;
  case KRNOpCall319:
    rc = KRNErrNotSupported;
    goto fail;
  case KRNOpSetCatch:
    KRNSetCatchHandler(ctx, pc);
    pc += 2;
    goto next;
  default:
    if (opcode >= KRNOpExtensionBase || opcode < 0) {
      rc = KRNCallExtensionOpcode(ctx, opcode, pc);
      if (rc == 0) {
        pc = KRNGetProgramCounter(ctx);
        goto next;
      }
      if (rc == KRNNotFinished || rc == KRNSuspended) {
        pc = KRNGetProgramCounter(ctx);
        if (rc == KRNSuspended) return suspend(ctx, outer);
        goto debug;
      }
      goto fail;
    }
    if (const KRNOpcodeRow *row = KRNOpcodeHandlerRow(opcode); row != nullptr) {
      if ((rc = tableInstruction(ctx, row, pc)) != 0) goto fail;
      goto next;
    }
    if (KRNIsLiteralOpcode(opcode)) {
      if ((rc = KRNPushLiteral(ctx, opcode, pc)) != 0) goto fail;
      pc = instr + KRNGetInstrLength(instr);
      goto next;
    }
    KRNChangeProgramCounterOffset(ctx, pc);
    rc = KRNCallAndDataInstruction(ctx, opcode, pc);
    if (rc != 0) goto fail;
    pc = KRNGetProgramCounter(ctx);
    goto next;
  }

stackFull:
  rc = stackFullCode(ctx);
fail:
  // pc is just after the opcode: the operand words are not skipped.
  KRNChangeProgramCounterOffset(ctx, pc);
  switch (rc) {
  case KRNConsoleInput:
    KRNChangeProgramCounterOffset(ctx, instr);
    return leave(ctx, KRNConsoleInput, outer);
  case KRNNoDataYet:
    pc = instr; // executed again on the next call
    goto debug;
  case KRNThreadSleeps:
    pc = instr + KRNGetInstrLength(instr);
    goto debug;
  case KRNNotFinished:
    goto debug;
  case KRNSuspended:
    return suspend(ctx, outer);
  default:
    if ((rc = raiseError(ctx, rc, outer, nestedMark, instr)) != 0) return leave(ctx, rc, outer);
    pc = KRNGetProgramCounter(ctx);
    goto next;
  }

debug:
  rc = debugCheck(ctx, pc, outer);
  if (rc != -1) return rc;
  pc = KRNGetProgramCounter(ctx);
  goto next;
}
