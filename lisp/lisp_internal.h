// Internal helpers shared by the interpreter's files: cell accessors, frame navigation, the
// subr functions of the built-in table and a few list utilities.
//
// Invariants every file keeps: a value word is only meaningful with its type from the tag byte;
// a cell index held in a local survives an allocation only when the cell is reachable from the
// roots (a collection can happen inside every NewCons, NewFloat and NewBlock); a frame's state
// word (the car of E1) always has the fixnum type, so the collector never follows it.
#pragma once

#include <cstring>

#include "lisp/lisp.h"

namespace ovk {

using i64 = std::int64_t;

inline u8 CarType(const OVKContext *ctx, u32 c) { return ctx->tags[c] & 7; }
inline u8 CdrType(const OVKContext *ctx, u32 c) { return (ctx->tags[c] >> 3) & 7; }
inline bool IsFloatCell(const OVKContext *ctx, u32 c) { return (ctx->tags[c] & kTagFloat) != 0; }

inline OVKValue Car(const OVKContext *ctx, u32 c) { return {ctx->cells[c].car, CarType(ctx, c)}; }
inline OVKValue Cdr(const OVKContext *ctx, u32 c) { return {ctx->cells[c].cdr, CdrType(ctx, c)}; }
inline OVKValue Slot(const OVKContext *ctx, u32 c, i32 inCdr) {
  return inCdr ? Cdr(ctx, c) : Car(ctx, c);
}

inline void SetCar(OVKContext *ctx, u32 c, OVKValue v) {
  ctx->cells[c].car = v.word;
  ctx->tags[c] = static_cast<u8>((ctx->tags[c] & 0xB8) | (v.type & 7));
}
inline void SetCdr(OVKContext *ctx, u32 c, OVKValue v) {
  ctx->cells[c].cdr = v.word;
  ctx->tags[c] = static_cast<u8>((ctx->tags[c] & 0x87) | ((v.type & 7) << 3));
}
inline void SetSlot(OVKContext *ctx, u32 c, i32 inCdr, OVKValue v) {
  if (inCdr) SetCdr(ctx, c, v); else SetCar(ctx, c, v);
}

inline double FloatOf(const OVKContext *ctx, u32 c) {
  double d;
  std::memcpy(&d, &ctx->cells[c], sizeof d);
  return d;
}

constexpr OVKValue kNilValue{kNil, kWordCell};
inline OVKValue CellValue(u32 c) { return {c, kWordCell}; }
inline OVKValue SymbolValue(u32 id) { return {id, kWordSymbol}; }
inline OVKValue FixnumValue(i32 n) { return {static_cast<u32>(n), kWordFixnum}; }

inline bool IsNil(OVKValue v) { return v.type == kWordCell && v.word == kNil; }
// A cons: a cell reference that is neither nil nor a float cell.
inline bool IsCons(const OVKContext *ctx, OVKValue v) {
  return v.type == kWordCell && v.word != kNil && !IsFloatCell(ctx, v.word);
}
inline bool IsList(const OVKContext *ctx, OVKValue v) { return IsNil(v) || IsCons(ctx, v); }
inline bool IsFloat(const OVKContext *ctx, OVKValue v) {
  return v.type == kWordCell && v.word != kNil && IsFloatCell(ctx, v.word);
}
inline bool IsSymbol(OVKValue v, u32 id) { return v.type == kWordSymbol && v.word == id; }
inline bool SameValue(OVKValue a, OVKValue b) { return a.type == b.type && a.word == b.word; }

inline OVKValue TrueValue(const OVKContext *ctx) { return SymbolValue(ctx->sym[kSymT]); }
inline OVKValue BoolValue(const OVKContext *ctx, bool b) { return b ? TrueValue(ctx) : kNilValue; }

// Blocks.
inline u32 BlockBytes(u32 header) { return header & kBlockSizeMask; }
inline u32 BlockWords(u32 header) { return 1 + (BlockBytes(header) + 3) / 4; }
inline u32 BlockType(const OVKContext *ctx, u32 b) { return ctx->blocks[b + 1]; }
inline char *BlockChars(const OVKContext *ctx, u32 b) {
  return reinterpret_cast<char *>(&ctx->blocks[b + 4]);
}
// Length of a string or vector: the fill pointer when it is 0 or more, else the capacity.
inline i32 SequenceLength(const OVKContext *ctx, u32 b) {
  i32 fill = static_cast<i32>(ctx->blocks[b + 3]);
  return fill >= 0 ? fill : static_cast<i32>(ctx->blocks[b + 2]);
}
inline bool IsString(const OVKContext *ctx, OVKValue v) {
  return v.type == kWordBlock && BlockType(ctx, v.word) == 0;
}
inline i32 ArrayRank(const OVKContext *ctx, u32 b) { return static_cast<i32>(ctx->blocks[b + 4]); }

// Symbols.
inline bool SymbolReadOnly(const OVKContext *ctx, u32 id) { return (ctx->symbols[id] & 0x80) != 0; }
inline i32 SymbolLength(const OVKContext *ctx, u32 id) { return ctx->symbols[id] & 0x7F; }
inline const char *SymbolChars(const OVKContext *ctx, u32 id) {
  return reinterpret_cast<const char *>(ctx->symbols + id + 1);
}

// Frames: the stack is the car of root cell 0, a list of frames; a frame is the list E0..E5.
inline u32 StackCons(const OVKContext *ctx) { return ctx->cells[kRootStack].car; }
inline u32 TopFrame(const OVKContext *ctx) {
  u32 s = StackCons(ctx);
  return s == kNil ? kNil : ctx->cells[s].car;
}
inline u32 FrameElement(const OVKContext *ctx, u32 frame, i32 k) {
  u32 c = frame;
  for (i32 i = 0; i < k && c != kNil; ++i) c = ctx->cells[c].cdr;
  return c;
}
// The environment of the innermost frame (car of its E4), nil when there is no frame.
OVKValue InnermostEnv(const OVKContext *ctx);

// Subr references.
const OVKSubr *SubrRecord(const OVKContext *ctx, u32 ref);
u32 SubrParam(const OVKContext *ctx, u32 ref);
i32 FindSubrByFunction(OVKContext *ctx, OVKSubrFn fn, u32 *ref);

// Frames and evaluation helpers (evaluator.cpp).
i32 PushFrame(OVKContext *ctx, u32 subrRef, i32 blockName, i32 hasArg, u32 *cell, i32 inheritEnv);
// Pushes an `eval` child frame for form, inheriting the environment.
i32 PushEvalChild(OVKContext *ctx, OVKValue form);
// Evaluates a form that needs no frame (an atom, a symbol, nil, a float) into the car of
// `into`. Returns 0 when done, kOvkContinue when the form is a list that needs a child frame,
// or an error code.
i32 EvalInline(OVKContext *ctx, OVKValue form, u32 into);
// Applies fn (a function name, a subr reference, a lambda list or a closure) to the evaluated
// arguments args (a list held where a collection finds it) in a new frame above the innermost
// one, which receives the result in its E3: what funcall does, with its errors, without turning
// the caller's frame into an `eval` frame. Returns kOvkContinue or the error. keeper (kNil for
// none) is a cell whose car keeps the stack cons of the last subr frame pushed this way, whose
// cells the next one reuses when that frame has finished: only a caller that applies one
// function after another, each after the last has returned, may give one.
i32 PushApplication(OVKContext *ctx, OVKValue fn, OVKValue args, u32 keeper);
// Turns the innermost frame into a frame of subrRef with argument list args.
void ReplaceFrameSubr(OVKContext *ctx, u32 subrRef, OVKValue args);
// Turns the innermost frame into an `eval` frame of form (fn . values) whose arguments are
// not evaluated again; returns kOvkContinue or an allocation code.
i32 SetApplyFrame(OVKContext *ctx, u32 argCell, OVKValue form);
// Walks a list: 0 with its length for a proper list, 17 for a dotted or circular one.
i32 ProperLength(const OVKContext *ctx, OVKValue list, i32 *length);
OVKValue SymbolVariable(OVKContext *ctx, u32 symbol, i32 *status);

// Association lists keyed by word (properties compare keys by word only).
u32 AlistFindWord(const OVKContext *ctx, OVKValue list, u32 key);
i32 AddEntry(OVKContext *ctx, u32 holder, i32 inCdr, OVKValue key, u32 *entry);

// Sets the error context to any value (a symbol or a form).
i32 SetValueError(OVKContext *ctx, OVKValue v, i32 code);

// Print helpers (printer.cpp).
void PrintValue(OVKContext *ctx, OVKValue v, i32 depth, i32 raw);
void PrintText(OVKContext *ctx, const char *text, i32 length);

// Subr functions of the built-in table.
i32 fsubr_progn(OVKContext *, u32 *, u32, u32);
i32 fsubr_if(OVKContext *, u32 *, u32, u32);
i32 fsubr_cond(OVKContext *, u32 *, u32, u32);
i32 fsubr_block(OVKContext *, u32 *, u32, u32);
i32 fsubr_return(OVKContext *, u32 *, u32, u32);
i32 fsubr_loop(OVKContext *, u32 *, u32, u32);
i32 fsubr_tagbody(OVKContext *, u32 *, u32, u32);
i32 fsubr_go(OVKContext *, u32 *, u32, u32);
i32 fsubr_let(OVKContext *, u32 *, u32, u32);
i32 fsubr_quote(OVKContext *, u32 *, u32, u32);
i32 fsubr_backquote(OVKContext *, u32 *, u32, u32);
i32 fsubr_setq(OVKContext *, u32 *, u32, u32);
i32 fsubr_function(OVKContext *, u32 *, u32, u32);
i32 fsubr_defun(OVKContext *, u32 *, u32, u32);

i32 subr_arith(OVKContext *, u32 *, u32, u32);
i32 subr_numcomp(OVKContext *, u32 *, u32, u32);
i32 subr_numnotequal(OVKContext *, u32 *, u32, u32);
i32 subr_num_pred(OVKContext *, u32 *, u32, u32);
i32 subr_float_fn(OVKContext *, u32 *, u32, u32);
i32 subr_float_fn2(OVKContext *, u32 *, u32, u32);
i32 subr_float_atan(OVKContext *, u32 *, u32, u32);
i32 subr_ash(OVKContext *, u32 *, u32, u32);
i32 subr_lognot(OVKContext *, u32 *, u32, u32);
i32 subr_logop(OVKContext *, u32 *, u32, u32);

i32 subr_carcdr(OVKContext *, u32 *, u32, u32);
i32 subr_cons(OVKContext *, u32 *, u32, u32);
i32 subr_copy_list(OVKContext *, u32 *, u32, u32);
i32 subr_revappend(OVKContext *, u32 *, u32, u32);
i32 subr_append(OVKContext *, u32 *, u32, u32);
i32 subr_map(OVKContext *, u32 *, u32, u32);
i32 subr_length(OVKContext *, u32 *, u32, u32);
i32 subr_list(OVKContext *, u32 *, u32, u32);
i32 subr_list_star(OVKContext *, u32 *, u32, u32);
i32 subr_nth(OVKContext *, u32 *, u32, u32);
i32 subr_rplac(OVKContext *, u32 *, u32, u32);
i32 subr_apply(OVKContext *, u32 *, u32, u32);
i32 subr_funcall(OVKContext *, u32 *, u32, u32);

i32 subr_type_pred(OVKContext *, u32 *, u32, u32);
i32 subr_eq(OVKContext *, u32 *, u32, u32);

i32 subr_gensym(OVKContext *, u32 *, u32, u32);
i32 subr_set(OVKContext *, u32 *, u32, u32);
i32 subr_symbol_function(OVKContext *, u32 *, u32, u32);
i32 subr_symbol_value(OVKContext *, u32 *, u32, u32);
i32 subr_set_function(OVKContext *, u32 *, u32, u32);
i32 subr_macroexpand(OVKContext *, u32 *, u32, u32);
i32 subr_identity(OVKContext *, u32 *, u32, u32);
i32 subr_intern(OVKContext *, u32 *, u32, u32);
i32 subr_putprop(OVKContext *, u32 *, u32, u32);
i32 subr_get(OVKContext *, u32 *, u32, u32);

i32 subr_print(OVKContext *, u32 *, u32, u32);
i32 subr_debug(OVKContext *, u32 *, u32, u32);
i32 subr_address(OVKContext *, u32 *, u32, u32);

// Arrays, strings, characters, sequences and streams.
i32 subr_aref(OVKContext *, u32 *, u32, u32);
i32 subr_array_dim(OVKContext *, u32 *, u32, u32);
i32 subr_char(OVKContext *, u32 *, u32, u32);
i32 subr_char_code(OVKContext *, u32 *, u32, u32);
i32 subr_char_comp(OVKContext *, u32 *, u32, u32);
i32 subr_stream_open(OVKContext *, u32 *, u32, u32);
i32 subr_make_stream(OVKContext *, u32 *, u32, u32);
i32 subr_read_char(OVKContext *, u32 *, u32, u32);
i32 subr_read_buffer(OVKContext *, u32 *, u32, u32);
i32 subr_write_char(OVKContext *, u32 *, u32, u32);
i32 subr_write_stdout(OVKContext *, u32 *, u32, u32);
i32 subr_coerce(OVKContext *, u32 *, u32, u32);
i32 subr_subseq(OVKContext *, u32 *, u32, u32);
i32 subr_make_array(OVKContext *, u32 *, u32, u32);
i32 subr_fill_pointer(OVKContext *, u32 *, u32, u32);
i32 subr_string(OVKContext *, u32 *, u32, u32);
i32 subr_string_comp(OVKContext *, u32 *, u32, u32);
i32 subr_stringcat(OVKContext *, u32 *, u32, u32);

}  // namespace ovk
