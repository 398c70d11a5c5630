// Public interface of the virtual machine: the execution loop that runs compiled code, the
// program counter kept as an offset into the region that holds the running code, the loop and
// case tests of for and switch, and the calls and returns of user functions.
//
// The machine keeps no state of its own: the running code is named by the context's code
// reference (`KRNCodeRef`) and program counter (a byte offset from that region's base), and the
// places to return to live in call frames on the descriptor stack. So the memory block may move
// between any two calls, and a chain of user calls never grows the host's stack.
#pragma once

#include <cstdint>

#include "compiler/bytecode.h"
#include "runtime/krn.h"

// Kinds of memory that hold running code (the context's code reference).
enum KRNCodeRef : int32_t {
  KRNCodeNone = 0,
  KRNCodeArea = 1,      // compiled user functions
  KRNCodeDataStack = 3, // command code, expression lists, generated call sequences
  KRNCodeHeap = 4,      // code kept in a heap block
  KRNCodeStatic = 5,    // static sequences of the program (offsets from _sKRNBaseStaticBase)
};

// Builds the engine context at the start of the host's block of size bytes (runtime/krn.h:
// KRNMinBlockRefused, KRNMaxBlockSize): its regions cut, its defaults set and the callback
// table filled (SetKRNCB). 0, or 600 for a refused block or when the instruction tables fail
// their self-check; nothing is written then.
int32_t KRN_New(void *mem, int64_t size, KRNContext **ctx);
// Fills the 115 slots of a callback table in the order of KRNStructPr.
void SetKRNCB(KRNStructPr *table);

// Base of code reference 5: static bytecode sequences are addressed from here.
extern const KRNBytecode _sKRNBaseStaticBase[];

// Address of the next instruction: the base of the current code reference's region plus the
// stored offset; null when no code runs (or the reference names no region).
KRNBytecode *KRNGetProgramCounter(KRNContext *ctx);
// Stores pc as the offset from the current region's base; nothing for other references.
void KRNChangeProgramCounterOffset(KRNContext *ctx, const KRNBytecode *pc);

// Runs the code designated by the code reference and program counter. Returns 0 (nothing more
// to run now, or refused because a run is in progress), 500 (call again), 503 (console input
// wanted), 505 (suspended for debugging), 501 (halted by the user) or the error that stopped
// the run, whose message has been displayed. debugChecks (console commands) makes every
// backward jump a check point that polls for cancel and returns 500.
int32_t KRN_Execute(KRNContext *ctx, int32_t debugChecks);

// Loop and case tests (the values they work on are at the stack top).
// Step of a for loop over a packed range [next, last], [next, step, last] (double, or integer
// with an optional direction marker): pushes the next value and returns 0, or 29 when over.
int32_t MS_getcount(KRNContext *ctx);
// Step of a for loop over the columns of a value (elements of a list): pushes the next one and
// returns 0, or 29 when over; 44 for a value that cannot be iterated.
int32_t MS_getfor(KRNContext *ctx);
// Case test of switch: the switch value at depth 1, the case value on top; sets match and
// removes the case value (the switch value stays for the next case). 43 or 21 for values that
// cannot be compared, 1000 for a typed array among the alternatives of a case list.
int32_t MS_comparecase(KRNContext *ctx, uint8_t *match);
// Packs the n (2 or 3) top values of a for-loop range into one range state (instruction 314).
int32_t KRNPackRange(KRNContext *ctx, int32_t n);
// Replaces a packed double range [a, b] or [a, s, b] on top by its last element (315).
int32_t KRNRangeLastElement(KRNContext *ctx);

// Calls and returns of user functions. Each moves the program counter between frames and
// returns 0 or an engine error code; the machine then reloads the program counter.
// Calls function-table entry fn with nargin arguments on the stack; the caller continues at
// returnPc (in the current code reference) when the callee returns.
int32_t KRNCallUserFunction(KRNContext *ctx, int32_t fn, int32_t nargin, int32_t nargout,
                            const KRNBytecode *returnPc);
// Calls the compiled user function name (resolved in library) with nargin arguments on the
// stack and runs the machine: KRN_Execute's result, or 121 (unknown or not compiled) and the
// errors of the lookup and of the frame, displayed.
int32_t KRN_ExecFunction(KRNContext *ctx, const char *name, int32_t library, int32_t nargin,
                         int32_t nargout, int32_t sandbox, int32_t debugChecks);
// Leaves the innermost frame (321 with outputs, 322 keeping its nargout top values).
int32_t KRNReturnFromFrame(KRNContext *ctx, int32_t keepTopValues);
// The common case of KRNPopStackFrame: the return of a frame built for a compiled function
// with fixed outputs, at most 8 asked and all of them set, not entered from an extension
// function. Returns 0 (or the error of pushing the void value asked for); -1, having changed
// nothing, for any other return, which KRNPopStackFrame then makes (or refuses with its code).
int32_t KRNPopFixedFrame(KRNContext *ctx);
// Returns from the innermost frame, leaving its outputs on the stack (output 1 on top).
// Returns 0, 1, 4, 36, 120, 128, or the re-entered extension function's result.
int32_t KRNPopStackFrame(KRNContext *ctx);
// Drops the innermost frame, keeping its nargout top values.
int32_t KRNRemoveStackFrame(KRNContext *ctx);

// Extension-call instruction [333 + g, nargin, nargout] with operands at operands: finds record
// g, applies the sandbox rule (403) and the method test (44), stores the program counter after
// the instruction, sets the running extension tag and calls the function. 1000 when no record
// has index g; otherwise the function's result.
int32_t KRNCallExtensionOpcode(KRNContext *ctx, int32_t opcode, const KRNBytecode *operands);
// Calls the extension function of an extension-call opcode without the sandbox and method
// tests (the re-entry of an extension function after user code it started); 12 when no record.
int32_t KRNExecXFunctionByXEntry(KRNContext *ctx, int32_t opcode, int32_t nargin, int32_t nargout);

// Calls again the extension function whose instruction (just before the program counter) started
// the frame that has just returned, with nargin -(results + 1); the results are on the stack.
int32_t KRNReenterExtension(KRNContext *ctx, int32_t results);
// Calls fn as the machine would: with its record's tag and user data when a table holds it,
// else with the default client data and the running tag unchanged.
int32_t KRN_ExecXFunction(KRNContext *ctx, KRNXFnFunction fn, int32_t nargin, int32_t nargout);

// ---- Variables and the built-in opcode table ---------------------------------------------------
// Variable instructions (load, store, increment, clear, global and persistent declarations,
// references, the names of the current scope) and the table through which the loop calls the
// bodies of built-in, variable and indexed-access opcodes.
#include "vm/builtin_opcodes.h"
#include "vm/variable_instructions.h"

// Compile-and-run entry points. They compile and leave the code ready; the host then calls
// KRN_Execute while it answers 500.
// Prepares a command line (functions it defines go to library "_cli"; an empty line while
// suspended in the debugger means "dbstep"). 500 when code is ready, 505 when the line
// suspended, or an error code after displaying the error.
int32_t KRN_EvalCmdLineCommand(KRNContext *ctx, const char *text, int32_t len, uint8_t ansFlag);
// The same for text that must run sandboxed (a script that came with a data file): the functions
// it defines are marked sandboxed, and its code runs in a sandboxed frame of its own, whose
// variables go with it.
int32_t KRNEvalSandboxedCommand(KRNContext *ctx, const char *text, int32_t len);
// Compiles statements as the code of a new frame (frameFirst: made before compiling, with its
// variables from the list on top when varsFromList; returnVars: the code ends by pushing the
// frame's variables as a structure). The code block lies on the data stack above the frame.
int32_t KRNCompileSomeCode(KRNContext *ctx, const char *text, int32_t len, int32_t nargout,
                           int32_t varsFromList, int32_t returnVars, int32_t lib,
                           int32_t frameFirst, int32_t resolveAfter, int32_t declareAlways,
                           uint8_t ansFlag, uint8_t skipFunctions, int32_t saveCallerPC);

// Constants, literals and stack shuffles (opcodes 3-5, 13-30, 32-36, 38, 39, 60): pushes the
// value the operand words at operands describe (or writes literal text to stream 1). 0, 1 or 3
// when a stack is full; 1000 for another opcode.
int32_t KRNPushLiteral(KRNContext *ctx, int32_t opcode, const KRNBytecode *operands);

// Replaces every comma list (free list) among the n top values by its elements, keeping the
// order of all values; *m receives the resulting number of values. 0 or a stack error.
int32_t KRNExpandCommaLists(KRNContext *ctx, int32_t n, int32_t *m);

// The instructions that push a packed range (31), the frame's variables as a structure (117) and
// call through a function value (320). operands points just after the opcode. On success the
// context's program counter holds where the run goes on: past the operands, or the first
// instruction of a callee that the instruction started. Other opcodes: 1000.
int32_t KRNCallAndDataInstruction(KRNContext *ctx, int32_t opcode, const KRNBytecode *operands);

// The frame whose variables code of the current frame sees: the current one, or the nearest
// frame before it with variables when it has none and runs no function; -1 when there is none.
int32_t KRNVariableFrame(KRNContext *ctx);
// The walk over the variables of the current frame, in slot order, leaving out unset ones:
// fd < 0 pushes a structure of them (fields named by the variables); fd >= 0 writes
// "name = value;" lines to stream fd, each global or persistent one preceded by its
// declaration when declare is not 0. 0, or the first error (1 / 3 when a stack is full).
int32_t ProcessVariables(KRNContext *ctx, int32_t fd, int32_t declare);
// Pushes a structure whose fields are the set variables of the current frame in slot order (the
// built-in variables): ProcessVariables(ctx, -1, 0).
int32_t KRNVarToStruct(KRNContext *ctx);

bool KRNIsLiteralOpcode(int32_t opcode);
// Horizontal concatenation [61, n] and list construction [64, n] of the n top values, comma lists
// among them expanded in place; [65] appends the top value to the list below it.
int32_t KRNBuildRowOrList(KRNContext *ctx, int32_t opcode, int32_t n);
// Assertion [331, n]: the deepest of the n top values is the condition; when it holds the n
// values are removed, else 401 (one value) or the error the other values describe.
int32_t KRNAssert(KRNContext *ctx, int32_t n);

// Compiles a comma-separated list of expressions into a new frame over the variables of the
// nearest scope; count receives the number of expressions (each leaves one value).
int32_t KRN_CompileListOfExpressions(KRNContext *ctx, const char *text, int32_t len, int32_t *count);
// 1 when the code at the program counter uses only instructions without side effects (it may
// then run inside a running machine: the execution-state byte is set), else 0.
int32_t KRN_CheckSimpleExpressions(KRNContext *ctx);
// Discards the frame of a compiled expression list with its code.
void KRN_RemoveCompiledExpression(KRNContext *ctx);

// Calls prepared without compiling source text. Each makes a new frame, points the program
// counter at the code to run and returns 0 (or an engine error code); the machine runs it.
// Calls a function by name with nargin arguments on the stack (nargout -1: not given): a user
// function at its code, an extension or built-in function through a generated sequence. 122
// when nothing of that name exists (or, with userOnly, no user function), 121 when it cannot be
// compiled, 126 when more outputs are asked than it gives, or the lookup's error.
int32_t KRN_ExecAnyFunction(KRNContext *ctx, const char *name, int32_t lib, int32_t nargin,
                            int32_t nargout, int32_t userOnly, int32_t noUserLookup,
                            int32_t saveCallerPC);
// KRN_ExecAnyFunction with the caller's place saved, for the function a reference names: a
// reference made by sandboxed code (KRNFunctionRefSandboxed) calls it as sandboxed code would,
// so its frame runs sandboxed unless the function is trusted, whoever holds the reference.
int32_t KRNExecReferencedFunction(KRNContext *ctx, const char *name, int32_t lib, int32_t nargin,
                                  int32_t nargout, int32_t noUserLookup, bool sandboxed);
// Starts user function fn (a function record; compiled first when it has no code) with its
// class id, the caller's place saved in the new frame when callerRef is given.
int32_t KRNStartUserFunction(KRNContext *ctx, int32_t fn, int32_t classId, int32_t nargin,
                             int32_t nargout, const KRNCodePosition *callerRef);
// From an extension function: calls the function value (name, function reference or inline
// function) at depth with the nargin values on top; when it ends, the extension function is
// called again with a negative nargin. 501 on a pending cancel, 200 / 204 for a bad name.
int32_t KRN_ExecUFnFromXFn(KRNContext *ctx, int32_t depth, int32_t nargin, int32_t nargout,
                           int32_t markRef);
// Runs nWords of ready bytecode (a final 322 is added) in a new frame with extraLocals unset
// variables, the nargin top values staying above the frame as its code's operands.
int32_t KRNPushAsmCode(KRNContext *ctx, const KRNBytecode *code, int32_t nWords, int32_t nargin,
                       int32_t nargout, int32_t extraLocals, int32_t lib, int32_t saveCallerPC);

// Extension functions of the code-running group, for the host's table: str2obj(text) (1 input,
// 1 or more outputs), sandbox(code) / sandbox(code, vars) (0 or 1 output) and
// sandboxtrust(fun) (1 input, no output).
int32_t XF_Str2Obj(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Sandbox(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_SandboxTrust(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// ---- Evaluation and function values (the bodies of eval, feval, builtin, str2fun, fun2str) ----
// Evaluates its string argument; may start code (the machine reloads the program counter).
int32_t MS_eval(KRNContext *ctx, int32_t library, int32_t nargout);
// Calls the function value deepest of the nargin top values with the others as arguments.
int32_t MS_feval(KRNContext *ctx, int32_t builtinOnly, int32_t library, int32_t nargin,
                 int32_t nargout);
int32_t MS_str2fun(KRNContext *ctx, int32_t library);
int32_t MS_fun2str(KRNContext *ctx);
// Replaces the string at depth (0 = top) by a reference to the function of that name in
// library libIndex, at the same depth; the name is not looked up. 0, 43 (not a string) or a
// stack error.
int32_t KRN_ConvertStringToFunRef(KRNContext *ctx, int32_t depth, int32_t libIndex);

// ---- Profiler, breakpoints, echo and notifications -------------------------------------------
// The profiler times the lines of one user function: a heap block of one f64 per source line
// (seconds of processor time), filled by the machine at its line markers and returns.
// Starts profiling one function (class::method for a method). 0; 600 without a time source or
// without debugging information; 107 for a malformed name; 121 for an unknown one; 5 when the
// heap is full; or the source reader's error. Profiling of a previous function ends.
int32_t KRN_StartProfiler(KRNContext *ctx, const char *name, int32_t nameLen);
// Stops profiling and frees the time block.
void KRN_StopProfiler(KRNContext *ctx);

// A line marker of function fn at line: closes the time of the line being timed (or restarts the
// profiler's clock) and starts timing this line. Only for the profiled function.
void KRNProfilerLine(KRNContext *ctx, int32_t fn, int32_t line);
// Function fn returns: when it is the profiled one, closes the time of its current line; no
// line is timed after.
void KRNProfilerCloseLine(KRNContext *ctx, int32_t fn);

// Runs at most one queued notification. pc (may be null) is the machine's cached program
// counter: stored before the entry runs and reloaded after, so that a call the entry starts runs
// next and returns to the interrupted instruction. Failures are dropped; returns 0.
int32_t ProcessNotifications(KRNContext *ctx, uint16_t **pc);
// The slow part of a line marker [329, fn, line], run when the profiler, echo, breakpoints, a
// pending cancel request or the frame's debug state ask for it (the frame's function and line
// are already stored): profiler, echo, breakpoints, in a run with debug checks a cancel request
// left pending for the debugger, and the place written to stream 2. Returns 0 to go on, or 505
// when the frame must be suspended before the line.
int32_t KRNLineMarkerChecks(KRNContext *ctx, int32_t fn, int32_t line, int32_t debugChecks);
// Breakpoints: pairs {function index, line} in a heap block (line below 1: stop on entry).
// Names may be written class::method. 0, 5 (heap full), 103 (bad index), 121 (unknown name).
int32_t KRN_AddBreakpoint(KRNContext *ctx, const char *name, int32_t nameLen, int32_t line);
int32_t KRN_ClearBreakpoint(KRNContext *ctx, const char *name, int32_t nameLen,
                            int32_t lineOrIndex);
// Echo: on with a name (that function), on without (every function, -2), off (-1).
int32_t KRN_SetEcho(KRNContext *ctx, int32_t on, const char *name, int32_t nameLen,
                    int32_t option);

// ---- Errors ---------------------------------------------------------------------------------
// The error entry of the machine (object-method retry, catch by a try, display with the call
// chain), the try instruction and KRN_DisplayErrorMessageWithContext.
#include "vm/errors.h"
