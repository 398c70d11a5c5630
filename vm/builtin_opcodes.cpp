// The built-in opcode table and its dispatcher.
//
// One row per opcode: its operand-word count, which operand word (if any) is nargin and which
// is nargout, the flags the execution loop needs, the handler (a typed adapter that calls one
// body with the argument order that body declares) and up to two constant selectors. A
// compile-time index maps every opcode below 333 to its row. The rows are read-only; nothing
// here keeps state. Every body a row names is built.
// The operand layout of every row must agree with the instruction descriptors; a test checks
// them against each other.
#include "vm/builtin_opcodes.h"

#include <array>

#include "builtins/builtins.h"
#include "compiler/bytecode.h"
#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/lists.h"
#include "runtime/streams.h"
#include "runtime/value_stack.h"
#include "vm/variable_instructions.h"
#include "vm/vm.h"

namespace {

using OpCall = KRNOpcodeCall;
typedef int32_t (*Handler)(KRNContext *, const OpCall &);

// ---- Frame words the handlers pass -------------------------------------------------------------

KRNCallFrame *currentFrame(KRNContext *ctx) {
  // Yields null when no frame is active (a negative frame index), so every caller below must check
  // the result before reading a frame word.
  return ctx->currentFrame >= 0 ? KRNFrameAt(ctx, ctx->currentFrame) : nullptr;
}
int32_t frameLibrary(KRNContext *ctx) { return KRN_GetCurrentLibrary(ctx); }
// The class word of the innermost frame, or 0 with no frame at all; the field handlers pass it as
// the access class for field extraction.
int32_t frameClass(KRNContext *ctx) {
  const KRNCallFrame *f = currentFrame(ctx);
  return f ? f->classId : 0;
}

// ---- Adapters: one per argument order of the bodies ----------------------------------------------

template <auto F> int32_t Ctx(KRNContext *c, const OpCall &) { return F(c); }
// Each adapter's letters name, in order, what follows the context in its body's parameter list: N
// is nargin, O is nargout, Sel and SelSel are the row's selectors, and Lib is the frame's library.
// Because the body is a template argument, each instantiation is a distinct plain function with
// the Handler signature. A row that names a body through the wrong adapter fails to compile
// instead of misrouting arguments.
template <auto F> int32_t N(KRNContext *c, const OpCall &a) { return F(c, a.nargin); }
template <auto F> int32_t O(KRNContext *c, const OpCall &a) { return F(c, a.nargout); }
template <auto F> int32_t NO(KRNContext *c, const OpCall &a) { return F(c, a.nargin, a.nargout); }
template <auto F> int32_t Sel(KRNContext *c, const OpCall &a) { return F(c, a.sel1); }
template <auto F> int32_t SelSel(KRNContext *c, const OpCall &a) { return F(c, a.sel1, a.sel2); }
template <auto F> int32_t SelN(KRNContext *c, const OpCall &a) { return F(c, a.sel1, a.nargin); }
template <auto F> int32_t SelNO(KRNContext *c, const OpCall &a) {
  return F(c, a.sel1, a.nargin, a.nargout);
}
template <auto F> int32_t NSel(KRNContext *c, const OpCall &a) { return F(c, a.nargin, a.sel1); }
template <auto F> int32_t OSel(KRNContext *c, const OpCall &a) { return F(c, a.nargout, a.sel1); }
template <auto F> int32_t NOSel(KRNContext *c, const OpCall &a) {
  return F(c, a.nargin, a.nargout, a.sel1);
}
// The library is read from the frame at call time rather than stored in the row, because it
// depends on the code that is running.
template <auto F> int32_t LibN(KRNContext *c, const OpCall &a) {
  return F(c, frameLibrary(c), a.nargin);
}
template <auto F> int32_t LibO(KRNContext *c, const OpCall &a) {
  return F(c, frameLibrary(c), a.nargout);
}
template <auto F> int32_t Lib(KRNContext *c, const OpCall &) { return F(c, frameLibrary(c)); }
// Used by the feval rows: sel1 (0 or 1) comes first, then the frame's library and both counts.
template <auto F> int32_t SelLibNO(KRNContext *c, const OpCall &a) {
  return F(c, a.sel1, frameLibrary(c), a.nargin, a.nargout);
}

// ---- Handlers with their own rules ---------------------------------------------------------------

inline int32_t word(const OpCall &a, int k) { return a.w[k]; }
// Operand words are unsigned 16-bit, so a word of 0xFFFF reads here as -1. Field and nargout
// operands go through this so they can carry negative values.
inline int32_t signedWord(const OpCall &a, int k) { return static_cast<int16_t>(a.w[k]); }

// This looks at the top value's descriptor only when at least three descriptor words are on the
// stack. It is true for a list-family value whose third descriptor word is above KRNListFree. A
// value of exactly KRNListFree, which assignShow treats as a comma list, does not count.
bool topIsObject(KRNContext *c) {
  if (c->descTop < 3) return false;
  const uint32_t *d = krn::descriptorAt(c, 0);
  return krn::isListFamily(d[0]) && d[2] > KRNListFree;
}

int32_t disp(KRNContext *c, const OpCall &) {
  // This check must come first: topIsObject also answers false on a short stack, which would
  // otherwise fall through to MS_display.
  if (c->descTop < 3) return KRNErrIllegal;
  if (topIsObject(c)) return KRNErrWrongArgTypes; // the class's disp method is tried
  return MS_display(c, 1, 1);
}

// The rows pass 1, 2, 4 or 8 as sel1 and 0 or 1 as sel2, and sel2 becomes the fourth argument as a
// bool. For example, opcode 209 calls KRN_NumToInt(c, 0, 2, true, false).
int32_t numToInt(KRNContext *c, const OpCall &a) {
  return KRN_NumToInt(c, 0, a.sel1, a.sel2 != 0, false);
}

// real of an object or of a value of an extension type is its class's method.
int32_t realPart(KRNContext *c, const OpCall &) {
  const int32_t rc = KRN_RealPart(c);
  // Success and every status other than KRNErrWrongType pass through unchanged. The descriptor is
  // examined only when a value remains on top.
  if (rc != KRNErrWrongType || c->descTop < 3) return rc;
  const uint32_t *d = krn::descriptorAt(c, 0);
  // For a binary value, the third descriptor word is compared with the first extension tag; any
  // tag at or above it counts as an extension type.
  const bool extension = krn::isBinary(d[0]) && d[2] >= KRNTagFirstExtension;
  return extension || topIsObject(c) ? KRNErrWrongArgTypes : rc;
}

// Unlike opcode 304, which passes the frame's library, this row passes its single operand word
// straight to MS_str2fun.
int32_t str2funWord(KRNContext *c, const OpCall &a) { return MS_str2fun(c, word(a, 0)); }

// Whether slot is a declared input of the function that runs in frame f: read from its code
// header (input-slot words after the four header words) when the frame names its function;
// otherwise every slot of the function's own variables counts, as word 11 bounds them.
bool isInputSlot(KRNContext *c, const KRNCallFrame *f, int32_t slot) {
  // A function word of 0 or one beyond functionCount skips the code header and goes to the locals
  // bound below.
  if (f->function >= 1 && f->function < c->functionCount) {
    const KRNFunctionRecord *r = KRNRecordAt(c, f->function);
    // The header is used only for a record with a negative name and a positive code offset whose
    // four header words lie inside the code. Otherwise control also falls back to the locals
    // bound.
    if (r->name < 0 && r->code > 0 && static_cast<uint32_t>(r->code) + 4 <= c->codeTop) {
      const KRNCodeHeader *h = reinterpret_cast<const KRNCodeHeader *>(c->codeBase + r->code);
      const uint16_t *inputs = c->codeBase + r->code + 4;
      // The input list must also fit. For example, with code = 100 and nargin = 3, codeTop must be
      // at least 107. A list running past the code answers false rather than falling back.
      if (static_cast<uint32_t>(r->code) + 4 + h->nargin > c->codeTop) return false;
      for (uint16_t k = 0; k < h->nargin; ++k)
        if (inputs[k] == slot) return true;
      return false;
    }
  }
  // The fallback counts every slot below the frame's locals count. For example, with locals = 4,
  // slots 0 to 3 are treated as inputs.
  return slot < f->locals;
}

// An undefined variable read in a function frame that is one of its inputs names an input
// argument the caller left out; a workspace (the base workspace or named slots) has no inputs.
int32_t undefinedRead(KRNContext *c, int32_t rc, int32_t slot) {
  // Only an undefined-variable status is rewritten; success and every other error pass through
  // unchanged.
  if (rc != KRNErrUndefinedVariable) return rc;
  int32_t index = c->currentFrame;
  while (index >= 0 && KRNFrameAt(c, index)->locals <= 0) index = KRNPreviousFrame(c, index);
  // Frame 0 takes part only when it is not the base workspace. An index of -1 always ends in the
  // plain undefined-variable message.
  if (index > 0 || (index == 0 && !KRNIsBaseWorkspace(c, 0))) {
    const KRNCallFrame *f = KRNFrameAt(c, index);
    if (f->namedCapacity == 0 && isInputSlot(c, f, slot))
      return KRNSetFormattedErrorMessage(c, KRNErrUndefinedArgin, slot, 0, -1, nullptr);
  }
  // Both messages are formatted with the slot, so the reported name comes from the slot, not from
  // the frame.
  return KRNSetFormattedErrorMessage(c, KRNErrUndefinedVariable, slot, 0, -1, nullptr);
}

int32_t declare(KRNContext *c, const OpCall &a) {
  const KRNCallFrame *f = currentFrame(c);
  // A sandboxed frame may not declare globals; the check runs before MS_global is called.
  if (f && f->sandbox) return KRNErrSecurityViolationGlobal;
  // Operand word 1 chooses the scope. When it is nonzero, the frame's function index is passed (-1
  // with no frame); when it is zero, -1 is passed.
  return MS_global(c, word(a, 0), word(a, 1) ? (f ? f->function : -1) : -1);
}
int32_t clearCommand(KRNContext *c, const OpCall &a) { return MS_clearcmd(c, word(a, 0)); }
int32_t loadVar(KRNContext *c, const OpCall &a) { return KRNLoadVariable(c, word(a, 0)); }
int32_t storeVar(KRNContext *c, const OpCall &a) { return MS_setvar(c, word(a, 0)); }

int32_t showNamed(KRNContext *c, const OpCall &a) {
  return MS_displaywithvarname(c, word(a, 0), 0, 1);
}
int32_t showVar(KRNContext *c, const OpCall &a) {
  // Loading through loadVar first means a missing input argument is reported with its own message
  // before anything is displayed.
  const int32_t rc = loadVar(c, a);
  return rc != KRNOk ? rc : showNamed(c, a);
}
// Displayed assignment: the elements of a comma list but the last are shown without a name;
// the last (or the single value) is assigned and shown under the variable's name.
int32_t assignShow(KRNContext *c, const OpCall &a) {
  // A displayed assignment needs a value on the stack; with none, nothing is stored.
  if (c->descTop < 3) return KRNErrIllegal;
  const uint32_t *d = krn::descriptorAt(c, 0);
  // A void value is popped and the instruction succeeds with no assignment and no display.
  if (d[0] & KRNFlagVoid) {
    krn::popValue(c);
    return KRNOk;
  }
  // A comma list is exploded into k values and reordered by KRN_SwapObjects, and then MS_display
  // runs k - 1 times. For example, k = 3 gives two unnamed displays before the assignment; k = 0
  // assigns nothing.
  if (krn::isListFamily(d[0]) && d[2] == KRNListFree) {
    int32_t k = 0;
    int32_t rc = KRN_ExplodeList(c, &k);
    if (rc != KRNOk) return rc;
    if (k == 0) return KRNOk; // nothing to assign
    KRN_SwapObjects(c, k);
    for (int32_t i = 0; i < k - 1; ++i) {
      rc = MS_display(c, 1, 1);
      if (rc != KRNOk) return rc;
    }
  }
  // Reading the variable back with MS_getvar after the store lets showNamed display what the
  // variable now holds. An error at either step skips the display.
  int32_t rc = MS_setvar(c, word(a, 0));
  if (rc == KRNOk) rc = MS_getvar(c, word(a, 0));
  return rc != KRNOk ? rc : showNamed(c, a);
}
// Both this and decrement go through MS_incvar with a step of +1.0 or -1.0 on the variable in
// operand word 0.
int32_t increment(KRNContext *c, const OpCall &a) { return MS_incvar(c, word(a, 0), 1.0); }
int32_t decrement(KRNContext *c, const OpCall &a) { return MS_incvar(c, word(a, 0), -1.0); }
int32_t clearVar(KRNContext *c, const OpCall &a) {
  MS_clear(c, word(a, 0)); // its result is ignored
  return KRNOk;
}
int32_t field(KRNContext *c, const OpCall &a) {
  // The field operand is read signed, and the frame's class decides which fields may be accessed.
  return MS_extractfield(c, signedWord(a, 0), frameClass(c));
}
int32_t fieldByValue(KRNContext *c, const OpCall &) { return MS_extractindfield(c, frameClass(c)); }
int32_t indexValue(KRNContext *c, const OpCall &a) {
  // The operands are the index count, the colon mask and a signed nargout, and allowCall is fixed
  // at 1. For example, A(:,2) has n = 2 and colonMask = 1 (bit 0).
  return MS_extractmat(c, word(a, 0), word(a, 1), 1, frameLibrary(c), signedWord(a, 2));
}
int32_t braceIndex(KRNContext *c, const OpCall &a) {
  // This shares MS_extractarrayel with elementField but passes withField 0 and field 0.
  // elementField passes 1 and its signed third word.
  return MS_extractarrayel(c, 0, word(a, 0), word(a, 1), 0);
}
int32_t elementField(KRNContext *c, const OpCall &a) {
  return MS_extractarrayel(c, 1, word(a, 0), word(a, 1), signedWord(a, 2));
}
int32_t elementFieldByValue(KRNContext *c, const OpCall &a) {
  return MS_extractarrayelind(c, word(a, 0), word(a, 1));
}
int32_t lastIndex(KRNContext *c, const OpCall &a) {
  // Rows 104 and 105 differ only in sel1 (1 or 0), which becomes the beginning argument. rowCol
  // does the same for its row argument with rows 106 and 107.
  return MS_objlastindex(c, word(a, 0), word(a, 1), word(a, 2), a.sel1);
}
int32_t rowCol(KRNContext *c, const OpCall &a) {
  return MS_matrixrowcol(c, word(a, 0), word(a, 1), word(a, 2), a.sel1);
}
int32_t refRead(KRNContext *c, const OpCall &a) {
  // A read reference passes 0 and turns an unset input argument into its own message. refAssign
  // passes 1 and returns MS_pushvarref's status untouched.
  return undefinedRead(c, MS_pushvarref(c, word(a, 0), 0), word(a, 0));
}
int32_t refAssign(KRNContext *c, const OpCall &a) { return MS_pushvarref(c, word(a, 0), 1); }
int32_t refValue(KRNContext *c, const OpCall &) { return MS_getvaluefromvarref(c); }
int32_t refIndex(KRNContext *c, const OpCall &a) {
  // Like indexValue, this takes the library from the frame and reads nargout from a signed third
  // word.
  return MS_getvaluesubsfromvarref(c, frameLibrary(c), word(a, 0), word(a, 1), signedWord(a, 2));
}
int32_t refStore(KRNContext *c, const OpCall &) { return MS_setvaluetovarref(c); }
int32_t refIndexStore(KRNContext *c, const OpCall &a) {
  return MS_setvaluesubsfromvarref(c, word(a, 0), word(a, 1));
}

// ---- The table ---------------------------------------------------------------------------------------

using Row = KRNOpcodeRow;

constexpr uint8_t PC = KRNHandlerSavesPC;
constexpr uint8_t VAR = KRNHandlerVariable;

// Operand layouts: none; [nargin]; [nargout]; [nargin, nargout]; and the variable forms.
constexpr Row op(uint16_t code, Handler h, int32_t s1 = 0, int32_t s2 = 0) {
  // The fields, in order, are: opcode, operand words, nargin word, nargout word, flags, handler,
  // sel1, sel2. A plain op row has no operands, so both counts stay 0 in the call.
  return {code, 0, -1, -1, 0, h, s1, s2};
}
constexpr Row opN(uint16_t code, Handler h, int32_t s1 = 0, int32_t s2 = 0) {
  // A single operand word, word 0, is nargin. KRNCallOpcodeRow reads it as signed 16-bit before
  // the handler runs.
  return {code, 1, 0, -1, 0, h, s1, s2};
}
constexpr Row opO(uint16_t code, Handler h, int32_t s1 = 0, int32_t s2 = 0) {
  return {code, 1, -1, 0, 0, h, s1, s2};
}
constexpr Row opNO(uint16_t code, Handler h, int32_t s1 = 0, int32_t s2 = 0) {
  // Two operand words: word 0 is nargin and word 1 is nargout.
  return {code, 2, 0, 1, 0, h, s1, s2};
}
constexpr Row var(uint16_t code, uint8_t words, Handler h, int32_t s1 = 0, uint8_t flags = 0) {
  // Variable rows declare no count words; their handlers read their own operands through w. The
  // flags always include KRNHandlerVariable, and the caller may add PC.
  return {code, words, -1, -1, static_cast<uint8_t>(VAR | flags), h, s1, 0};
}
// This returns a copy with the flag added, so it can wrap any row constructor inside the constant
// table.
constexpr Row savesPC(Row r) {
  r.flags |= PC;
  return r;
}
// A built-in whose plain double result may be made in the receiving variable's block.
constexpr Row resultInPlace(Row r) {
  r.flags |= KRNHandlerResultInPlace;
  return r;
}

// Rows must be listed in strictly increasing opcode order, which the static_assert below enforces.
// Opcodes missing here, such as 13 to 39, have no row. Families share one body and differ only in
// their selectors; for example, 151 to 156 call MS_trigfn with ('s',0), ('c',0), ('t',0), ('c',1),
// ('s',1) and ('t',1).
constexpr Row kRows[] = {
    opN(6, SelN<MS_infnan>, 'i'),
    opN(7, SelN<MS_infnan>, 'n'),
    opN(8, SelN<MS_infnan>, 'm'),
    opN(9, SelN<MS_infnan>, 'M'),
    opN(10, N<MS_eps>),
    opN(11, SelN<MS_logicalarray>, 't'),
    opN(12, SelN<MS_logicalarray>, 'f'),
    op(40, disp),
    opN(41, N<MS_format>),
    opN(42, N<MS_sprintf>),
    opNO(43, NO<MS_fprintf>),
    opO(44, O<MS_sscanf>),
    opNO(45, NO<MS_fscanf>),
    opN(46, NSel<MS_fgets>, 1),
    opN(47, NSel<MS_fgets>, 0),
    opNO(48, SelNO<MS_fread>, 0),
    opNO(49, SelNO<MS_fread>, 1),
    opN(50, SelN<MS_fwrite>, 'f'),
    opN(51, SelN<MS_fwrite>, 's'),
    opN(52, SelN<MS_fwrite>, 'b'),
    op(53, Ctx<MS_fclose>),
    opNO(54, NO<MS_redirect>),
    op(55, Ctx<MS_fflush>),
    opNO(56, NO<MS_fseek>),
    op(57, Ctx<MS_ftell>),
    op(58, Ctx<MS_feof>),
    opN(59, N<MS_clc>),
    opN(62, NSel<MS_cat>, 1),
    opN(63, NSel<MS_cat>, -1),
    opN(66, N<MS_PrependToList>),
    opN(67, N<MS_join>),
    opN(68, SelN<MS_constarray>, 'c'),
    op(69, Ctx<MS_ndims>),
    opNO(70, NO<MS_getsize>),
    op(71, Sel<MS_length>, 0),
    op(72, Sel<MS_length>, 1),
    opN(73, N<MS_reshape>),
    op(74, Sel<MS_reshape>, -1),
    op(75, Sel<MS_permute>, 0),
    op(76, Sel<MS_permute>, 1),
    resultInPlace(opN(77, SelN<MS_constarray>, 'z')),
    resultInPlace(opN(78, SelN<MS_constarray>, 'o')),
    resultInPlace(opN(79, SelN<MS_constarray>, 'e')),
    resultInPlace(opN(80, SelN<MS_constarray>, 'r')),
    resultInPlace(opN(81, SelN<MS_constarray>, 'n')),
    op(82, Ctx<MS_magic>),
    opN(83, N<MS_range>),
    opN(84, N<MS_sub2ind>),
    opO(85, O<MS_ind2sub>),
    var(86, 2, declare),
    var(87, 1, clearCommand),
    var(88, 1, loadVar),
    var(89, 0, Ctx<MS_subsref>),
    var(90, 1, storeVar),
    var(91, 0, Ctx<MS_subsasgn>, 0, PC),
    var(92, 1, showVar),
    var(93, 1, assignShow),
    var(94, 1, showNamed),
    var(95, 1, increment),
    var(96, 1, decrement),
    var(97, 1, clearVar),
    var(98, 1, field),
    var(99, 0, fieldByValue),
    var(100, 3, indexValue, 0, PC),
    var(101, 2, braceIndex),
    var(102, 3, elementField),
    var(103, 2, elementFieldByValue),
    var(104, 3, lastIndex, 1),
    var(105, 3, lastIndex, 0),
    var(106, 3, rowCol, 1),
    var(107, 3, rowCol, 0),
    var(108, 1, refRead),
    var(109, 1, refAssign),
    var(110, 0, refValue),
    var(111, 3, refIndex, 0, PC),
    var(112, 0, refStore),
    var(113, 2, refIndexStore),
    opNO(116, NO<MS_deal>),
    op(118, Ctx<MS_uplus>),
    op(119, Ctx<MS_neg>),
    op(120, Ctx<MS_conj>),
    op(121, Ctx<MS_complex>),
    op(122, realPart),
    op(123, Ctx<MS_imag>),
    op(124, Ctx<MS_abs>),
    op(125, Ctx<MS_angle>),
    op(126, Ctx<MS_sign>),
    op(127, Ctx<MS_transpconj>),
    op(128, Ctx<MS_transpose>),
    op(129, Ctx<MS_fliplr>),
    op(130, Sel<MS_flipdim>, 1),
    op(131, Sel<MS_flipdim>, 0),
    opN(132, N<MS_rot90>),
    opNO(133, NO<MS_sort>),
    opO(134, O<MS_unique>),
    opO(135, O<MS_union>),
    opO(136, O<MS_intersect>),
    opO(137, O<MS_setdiff>),
    opO(138, O<MS_setxor>),
    op(139, Ctx<MS_ismember>),
    op(140, Sel<MS_real2int>, 't'),
    op(141, Sel<MS_real2int>, 'f'),
    op(142, Sel<MS_real2int>, 'c'),
    op(143, Sel<MS_real2int>, 'r'),
    op(144, Sel<MS_mathfn>, 'e'),
    op(145, Sel<MS_mathfn>, 'E'),
    op(146, Sel<MS_mathfn>, 'l'),
    op(147, Sel<MS_mathfn>, '1'),
    op(148, Sel<MS_mathfn>, 'L'),
    op(149, Sel<MS_mathfn>, '2'),
    op(150, Sel<MS_realmathfn>, 'l'),
    op(151, SelSel<MS_trigfn>, 's', 0),
    op(152, SelSel<MS_trigfn>, 'c', 0),
    op(153, SelSel<MS_trigfn>, 't', 0),
    op(154, SelSel<MS_trigfn>, 'c', 1),
    op(155, SelSel<MS_trigfn>, 's', 1),
    op(156, SelSel<MS_trigfn>, 't', 1),
    op(157, SelSel<MS_hypfn>, 's', 0),
    op(158, SelSel<MS_hypfn>, 'c', 0),
    op(159, SelSel<MS_hypfn>, 't', 0),
    op(160, SelSel<MS_hypfn>, 'c', 1),
    op(161, SelSel<MS_hypfn>, 's', 1),
    op(162, SelSel<MS_hypfn>, 't', 1),
    op(163, SelSel<MS_trigfn>, 'S', 0),
    op(164, SelSel<MS_trigfn>, 'C', 0),
    op(165, SelSel<MS_trigfn>, 'T', 0),
    op(166, SelSel<MS_trigfn>, 'C', 1),
    op(167, SelSel<MS_trigfn>, 'S', 1),
    op(168, SelSel<MS_trigfn>, 'T', 1),
    op(169, Ctx<MS_atan2>),
    op(170, SelSel<MS_hypfn>, 'S', 0),
    op(171, SelSel<MS_hypfn>, 'C', 0),
    op(172, SelSel<MS_hypfn>, 'T', 0),
    op(173, SelSel<MS_hypfn>, 'C', 1),
    op(174, SelSel<MS_hypfn>, 'S', 1),
    op(175, SelSel<MS_hypfn>, 'T', 1),
    op(176, SelSel<MS_trigfn>, 'n', 0),
    op(177, Sel<MS_mathfn>, 's'),
    op(178, Sel<MS_realmathfn>, 's'),
    op(179, Ctx<MS_det>),
    opN(180, SelN<MS_sumprod>, 's'),
    opN(181, SelN<MS_sumprod>, 'p'),
    opN(182, SelN<MS_sumprod>, 'm'),
    opN(183, SelN<MS_sumprod>, 'v'),
    opN(184, SelN<MS_sumprod>, 't'),
    opN(185, SelN<MS_sumprod>, 'M'),
    opN(186, SelN<MS_sumprod>, 'e'),
    opN(187, SelN<MS_sumprod>, 'k'),
    opN(188, N<MS_cov>),
    opN(189, SelN<MS_cumsumprod>, 0),
    opN(190, SelN<MS_cumsumprod>, 1),
    opN(191, N<MS_diag>),
    opN(192, SelN<MS_tri>, 'l'),
    opN(193, SelN<MS_tri>, 'u'),
    opN(194, N<MS_repmat>),
    opNO(195, NOSel<MS_ndgrid>, 0),
    opNO(196, NOSel<MS_ndgrid>, 1),
    op(197, Ctx<MS_trace>),
    opN(198, N<MS_diff>),
    op(199, Ctx<MS_kron>),
    op(200, Ctx<MS_ischar>),
    op(201, Sel<MS_char>, 1),
    opN(202, N<MS_char>),
    op(203, Ctx<MS_double>),
    op(204, Ctx<MS_single>),
    op(205, numToInt, 1, 0),
    op(206, numToInt, 2, 0),
    op(207, numToInt, 4, 0),
    op(208, numToInt, 1, 1),
    op(209, numToInt, 2, 1),
    op(210, numToInt, 4, 1),
    op(211, numToInt, 8, 0),
    op(212, numToInt, 8, 1),
    op(213, Ctx<MS_isnumeric>),
    op(214, Ctx<MS_isfloat>),
    op(215, Ctx<MS_isinteger>),
    op(216, Ctx<MS_isscalar>),
    op(217, Ctx<MS_isvector>),
    op(218, Ctx<MS_swapbytes>),
    op(219, Sel<MS_cast>, 0),
    op(220, Sel<MS_cast>, 1),
    op(221, Sel<MS_charpredicate>, 'l'),
    op(222, Sel<MS_charpredicate>, 'd'),
    op(223, Sel<MS_charpredicate>, 's'),
    op(224, Sel<MS_upperlower>, 'u'),
    op(225, Sel<MS_upperlower>, 'l'),
    opN(226, SelN<MS_strcmp>, 0),
    opN(227, SelN<MS_strcmp>, 1),
    op(228, Ctx<MS_findstr>),
    opN(229, N<MS_strmatch>),
    op(230, Sel<MS_deblank>, 0),
    op(231, Sel<MS_deblank>, 1),
    opNO(232, NO<MS_strtok>),
    op(233, Sel<MS_scalarop>, '+'),
    op(234, Sel<MS_scalarop>, '-'),
    op(235, Ctx<MS_mult>),
    op(236, Ctx<MS_div>),
    op(237, Ctx<MS_backdiv>),
    op(238, Sel<MS_scalarop>, '*'),
    op(239, Sel<MS_scalarop>, '/'),
    op(240, Sel<MS_scalarop>, '\\'),
    op(241, Sel<MS_scalarop>, '%'),
    op(242, Sel<MS_scalarop>, 'o'),
    opN(243, N<MS_conv>),
    opN(244, N<MS_conv2>),
    opO(245, O<MS_deconv>),
    opNO(246, NO<MS_filter>),
    op(247, Ctx<MS_addpol>),
    op(248, Ctx<MS_power>),
    op(249, Sel<MS_scalarop>, '^'),
    op(250, Sel<MS_scalarop>, 'r'),
    op(251, Ctx<MS_inv>),
    op(252, Sel<MS_relop>, '='),
    op(253, Sel<MS_relop>, '~'),
    op(254, Sel<MS_same>, 0),
    op(255, Sel<MS_same>, 1),
    op(256, Sel<MS_relop>, '<'),
    op(257, Sel<MS_relop>, '>'),
    op(258, Sel<MS_relop>, 'L'),
    op(259, Sel<MS_relop>, 'G'),
    op(260, Sel<MS_boolop>, '&'),
    op(261, Sel<MS_boolop>, '|'),
    op(262, Sel<MS_boolop>, '^'),
    op(263, Sel<MS_logical>, 1),
    opN(264, SelN<MS_allany>, 0),
    opN(265, SelN<MS_allany>, 1),
    opNO(266, SelNO<MS_minmax>, 0),
    opNO(267, SelNO<MS_minmax>, 1),
    opN(268, N<MS_cross>),
    opN(269, N<MS_dot>),
    opNO(270, NO<MS_find>),
    op(271, Ctx<MS_nnz>),
    op(272, Ctx<MS_isempty>),
    op(273, Ctx<MS_islogical>),
    op(274, Sel<MS_logical>, 0),
    op(275, Sel<MS_numpredicate>, 'f'),
    op(276, Sel<MS_numpredicate>, 'i'),
    op(277, Sel<MS_numpredicate>, 'n'),
    opN(278, LibN<MS_exist>),
    opN(279, N<MS_Num2List>),
    opN(280, N<MS_Num2Cell>),
    op(281, Ctx<MS_List2Num>),
    op(282, Sel<MS_IsList>, 0),
    op(283, Sel<MS_IsList>, 1),
    op(284, Ctx<MS_RepList>),
    opN(285, N<MS_Struct>),
    opN(286, N<MS_StructArray>),
    op(287, Ctx<MS_struct2cell>),
    opN(288, N<MS_cell2struct>),
    op(289, Ctx<MS_IsStruct>),
    op(290, Ctx<MS_IsField>),
    op(291, Ctx<MS_GetField>),
    op(292, Ctx<MS_SetField>),
    op(293, Ctx<MS_RmField>),
    op(294, Ctx<MS_FieldNames>),
    opNO(295, NO<MS_OrderFields>),
    opN(296, N<MS_Class>),
    op(297, Ctx<MS_IsObject>),
    op(298, Ctx<MS_IsA>),
    opO(299, O<MS_Methods>),
    savesPC(opO(300, LibO<MS_eval>)),
    savesPC(opNO(301, SelLibNO<MS_feval>, 0)),
    savesPC(opNO(302, SelLibNO<MS_feval>, 1)),
    opN(303, LibN<MS_inline>),
    op(304, Lib<MS_str2fun>),
    {305, 1, -1, -1, 0, str2funWord, 0, 0},
    op(306, Ctx<MS_fun2str>),
    opN(323, NSel<MS_error>, 0),
    opN(324, NSel<MS_error>, 1),
    op(325, Ctx<MS_rethrow>),
    opO(326, OSel<MS_lasterr>, 0),
    op(327, SelSel<MS_lasterr>, 1, 1),
};

constexpr int32_t kRowCount = static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]));

// Strict ascent rules out duplicate opcodes.
constexpr bool rowsAscend() {
  for (int32_t i = 1; i < kRowCount; ++i)
    if (kRows[i - 1].opcode >= kRows[i].opcode) return false;
  // Together with strict ascent, a last opcode below KRNInstrCount puts every opcode inside the
  // bounds of the index built below.
  return kRows[kRowCount - 1].opcode < KRNInstrCount;
}
static_assert(rowsAscend(), "rows are listed once each, by increasing opcode, below 333");

// Row of every opcode, -1 for opcodes the machine carries out itself.
constexpr std::array<int16_t, KRNInstrCount> buildIndex() {
  // The array is value-initialised and then filled with -1, so any opcode without a row maps to no
  // row.
  std::array<int16_t, KRNInstrCount> index{};
  for (auto &i : index) i = -1;
  // Row numbers are stored as int16_t, so the table must stay below 32768 rows.
  for (int32_t r = 0; r < kRowCount; ++r) index[kRows[r].opcode] = static_cast<int16_t>(r);
  return index;
}
constexpr std::array<int16_t, KRNInstrCount> kIndex = buildIndex();

constexpr std::array<const KRNOpcodeRow *, KRNInstrCount> buildRowPointers() {
  std::array<const KRNOpcodeRow *, KRNInstrCount> rows{};
  // Turning row numbers into pointers at compile time makes each lookup a single array load.
  for (size_t op = 0; op < rows.size(); ++op)
    rows[op] = kIndex[op] < 0 ? nullptr : &kRows[kIndex[op]];
  return rows;
}

} // namespace

// This defines the array the header declares extern, outside the anonymous namespace so the
// declaration and definition match.
constexpr std::array<const KRNOpcodeRow *, KRNInstrCount> KRNOpcodeRows = buildRowPointers();

namespace {

// The header's lookup compares unsigned values, so a negative opcode wraps to a large number and
// yields null like any other out-of-range opcode.
inline const Row *rowOf(int32_t opcode) { return KRNOpcodeHandlerRow(opcode); }

} // namespace

int32_t KRNLoadVariable(KRNContext *ctx, int32_t slot) {
  // The execution loop calls this directly, so a plain load and the row for opcode 88 give
  // identical messages.
  return undefinedRead(ctx, MS_getvar(ctx, slot), slot);
}

bool KRNHasOpcodeHandler(int32_t opcode) { return rowOf(opcode) != nullptr; }

int32_t KRNOpcodeHandlerOperandWords(int32_t opcode) {
  const Row *r = rowOf(opcode);
  return r ? r->words : -1;
}

// Returns 0 for an opcode without a row, which the caller cannot tell apart from a row that has no
// flags.
int32_t KRNOpcodeHandlerFlags(int32_t opcode) {
  const Row *r = rowOf(opcode);
  return r ? r->flags : 0;
}

// When this returns false, the two output words are left unwritten.
bool KRNOpcodeHandlerCountWords(int32_t opcode, int32_t *narginWord, int32_t *nargoutWord) {
  const Row *r = rowOf(opcode);
  if (!r) return false;
  *narginWord = r->narginWord;
  *nargoutWord = r->nargoutWord;
  return true;
}

// As with the count words, the outputs are written only when a row exists.
bool KRNOpcodeHandlerSelectors(int32_t opcode, int32_t *sel1, int32_t *sel2) {
  const Row *r = rowOf(opcode);
  if (!r) return false;
  *sel1 = r->sel1;
  *sel2 = r->sel2;
  return true;
}

int32_t KRNCallOpcodeHandler(KRNContext *ctx, int32_t opcode, const uint16_t *operands) {
  const Row *r = rowOf(opcode);
  // An unknown opcode is rejected before any handler or operand is touched.
  if (!r) return KRNErrBadArg;
  return KRNCallOpcodeRow(ctx, r, operands);
}
