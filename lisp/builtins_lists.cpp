// Built-ins on lists: car/cdr compositions, cons, list, list*, length, copy-list, rplaca and
// rplacd, nth and nthcdr, and the application functions apply and funcall.
//
// Several of them reuse the evaluated argument list (a fresh copy made by the evaluator) as
// their result. Lists that are copied are built with their head held in the frame's E3, so
// every new cell is reachable before the next allocation.
#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

i32 NamedCheck(OVKContext *ctx, u32 argCell, const char *spec, OVKArgValue *out,
               const char *name) {
  i32 count = 0;
  return OVKCheckType(ctx, argCell, &spec, out, &count, name ? GetSymbol(ctx, name) : kNil);
}

// Appends copies of the top-level conses of *list after the slot (last, inCdr), each new cell
// reachable from there before the next is made; *list is left at the part that is no cons (a
// dotted tail or nil). Returns 0 or an allocation code.
i32 AppendCopies(OVKContext *ctx, OVKValue *list, u32 *last, i32 *inCdr) {
  for (; IsCons(ctx, *list); *list = Cdr(ctx, list->word)) {
    u32 c;
    i32 st = NewCons(ctx, *last, *inCdr, &c);
    if (st) return st;
    SetCar(ctx, c, Car(ctx, list->word));
    *last = c;
    *inCdr = 1;
  }
  return kOvkOk;
}

// Copies the top-level conses of list into a new list held in the car of holder; a dotted
// tail is shared. Returns 0 or an allocation code.
i32 CopyTopLevel(OVKContext *ctx, OVKValue list, u32 holder) {
  SetCar(ctx, holder, kNilValue);
  u32 last = holder;
  i32 inCdr = 0;
  i32 st = AppendCopies(ctx, &list, &last, &inCdr);
  if (st) return st;
  SetSlot(ctx, last, inCdr, list);
  return kOvkOk;
}

}  // namespace

i32 subr_carcdr(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[1];
  i32 st = NamedCheck(ctx, argCell, "(c)", a, nullptr);
  if (st) return st;
  OVKValue v = a[0].word == kNil ? kNilValue : CellValue(a[0].word);
  u32 steps = (param >> 12) & 15;
  for (u32 k = 0; k < steps && !IsNil(v); ++k) {
    if (!IsCons(ctx, v)) return kOvkBadType;
    v = (param >> k) & 1 ? Cdr(ctx, v.word) : Car(ctx, v.word);
  }
  SetCar(ctx, argCell, v);
  return kOvkOk;
}

i32 subr_cons(OVKContext *ctx, u32 *, u32 argCell, u32) {
  i32 st = NamedCheck(ctx, argCell, "(?" "?)", nullptr, "cons");
  if (st) return st;
  u32 first = Car(ctx, argCell).word;
  SetCdr(ctx, first, Car(ctx, Cdr(ctx, first).word));
  return kOvkOk;
}

i32 subr_list(OVKContext *, u32 *, u32, u32) { return kOvkOk; }

i32 subr_list_star(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKValue args = Car(ctx, argCell);
  i32 n;
  if (ProperLength(ctx, args, &n)) return kOvkDottedList;
  if (n == 0) return kOvkTooFew;
  if (n == 1) {
    SetCar(ctx, argCell, Car(ctx, args.word));
    return kOvkOk;
  }
  u32 p = args.word;
  for (i32 i = 0; i < n - 2; ++i) p = ctx->cells[p].cdr;
  SetCdr(ctx, p, Car(ctx, Cdr(ctx, p).word));
  return kOvkOk;
}

i32 subr_length(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[1];
  i32 st = NamedCheck(ctx, argCell, "(?)", a, "length");
  if (st) return st;
  OVKValue v = Car(ctx, a[0].word);
  i32 n = 0;
  if (IsList(ctx, v)) {
    for (; IsCons(ctx, v); v = Cdr(ctx, v.word))
      if (++n > ctx->cellCount) return SetSymbolError(ctx, GetSymbol(ctx, "length"), kOvkNotSequence);
  } else if (IsString(ctx, v)) {
    n = SequenceLength(ctx, v.word);
  } else if (v.type == kWordArray && ArrayRank(ctx, v.word) == 1) {
    n = static_cast<i32>(ctx->blocks[v.word + 5]);
  } else {
    return SetSymbolError(ctx, GetSymbol(ctx, "length"), kOvkNotSequence);
  }
  return OVKSetResultInt(ctx, argCell, n);
}

i32 subr_copy_list(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[1];
  i32 st = NamedCheck(ctx, argCell, "(c)", a, "copy-list");
  if (st) return st;
  u32 e3 = ctx->cells[argCell].cdr;
  st = CopyTopLevel(ctx, a[0].word == kNil ? kNilValue : CellValue(a[0].word), e3);
  if (st) return st;
  SetCar(ctx, argCell, Car(ctx, e3));
  return kOvkOk;
}

// (_revappend x y): the conses of x in reverse order in front of y, built in E3 (an atom x
// gives y). The loop of revappend and reverse, without an evaluation per element.
i32 subr_revappend(OVKContext *ctx, u32 *, u32 argCell, u32) {
  i32 st = NamedCheck(ctx, argCell, "(?" "?)", nullptr, "revappend");
  if (st) return st;
  const OVKValue args = Car(ctx, argCell);
  OVKValue x = Car(ctx, args.word);
  const u32 e3 = ctx->cells[argCell].cdr;
  SetCar(ctx, e3, Car(ctx, Cdr(ctx, args.word).word));
  // x stays reachable through the argument list, the result through E3.
  for (; IsCons(ctx, x); x = Cdr(ctx, x.word)) {
    const OVKValue rest = Car(ctx, e3);
    u32 c;
    if ((st = NewCons(ctx, e3, 0, &c))) return st;
    SetCar(ctx, c, Car(ctx, x.word));
    SetCdr(ctx, c, rest);
  }
  SetCar(ctx, argCell, Car(ctx, e3));
  return kOvkOk;
}

// (_append list ...): the top-level conses of every list but the last copied, the last one
// (any value) shared as the tail; an argument that is no cons adds nothing.
i32 subr_append(OVKContext *ctx, u32 *, u32 argCell, u32) {
  const u32 e3 = ctx->cells[argCell].cdr;
  SetCar(ctx, e3, kNilValue);
  u32 last = e3;
  i32 inCdr = 0;
  for (OVKValue p = Car(ctx, argCell); IsCons(ctx, p); p = Cdr(ctx, p.word)) {
    OVKValue list = Car(ctx, p.word);
    if (!IsCons(ctx, Cdr(ctx, p.word))) {
      SetSlot(ctx, last, inCdr, list);
      break;
    }
    i32 st = AppendCopies(ctx, &list, &last, &inCdr);
    if (st) return st;
  }
  SetCar(ctx, argCell, Car(ctx, e3));
  return kOvkOk;
}

// rplaca ('a') and rplacd ('d').
i32 subr_rplac(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  const char *name = param == 'a' ? "rplaca" : "rplacd";
  OVKArgValue a[2];
  i32 st = NamedCheck(ctx, argCell, "(c?)", a, name);
  if (st) return st;
  if (a[0].word == kNil) return SetSymbolError(ctx, GetSymbol(ctx, name), kOvkBadType);
  OVKValue v = Car(ctx, a[1].word);
  if (param == 'a') SetCar(ctx, a[0].word, v);
  else SetCdr(ctx, a[0].word, v);
  SetCar(ctx, argCell, CellValue(a[0].word));
  return kOvkOk;
}

// nth ('a') and nthcdr ('d').
i32 subr_nth(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  const char *name = param == 'a' ? "nth" : "nthcdr";
  OVKArgValue a[2];
  i32 st = NamedCheck(ctx, argCell, "(ic)", a, name);
  if (st) return st;
  OVKValue v = a[1].word == kNil ? kNilValue : CellValue(a[1].word);
  for (i32 i = 0; i < a[0].integer && !IsNil(v); ++i) {
    v = Cdr(ctx, v.word);
    if (!IsList(ctx, v)) return SetSymbolError(ctx, GetSymbol(ctx, name), kOvkDottedList);
  }
  if (param == 'a' && !IsNil(v)) v = Car(ctx, v.word);
  SetCar(ctx, argCell, v);
  return kOvkOk;
}

i32 SetApplyFrame(OVKContext *ctx, u32 argCell, OVKValue form) {
  u32 list;
  i32 st = NewCons(ctx, argCell, 0, &list);
  if (st) return st;
  SetCar(ctx, list, form);
  ReplaceFrameSubr(ctx, ctx->subrEval, CellValue(list));
  u32 e1 = FrameElement(ctx, TopFrame(ctx), 1);
  SetCar(ctx, e1, {0, kWordFixnum});
  return kOvkContinue;
}

namespace {

i32 CheckApplicable(OVKContext *ctx, OVKValue fn) {
  if (fn.type == kWordSymbol && IsMacroOrSpecForm(ctx, fn.word)) return kOvkNonFunctionArg;
  if (fn.type == kWordSubr) {
    const OVKSubr *rec = SubrRecord(ctx, fn.word);
    if (!rec || rec->special) return kOvkNonFunctionArg;
  }
  return kOvkOk;
}

}  // namespace

i32 subr_apply(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKValue args = Car(ctx, argCell);
  i32 n;
  if (ProperLength(ctx, args, &n)) return kOvkDottedList;
  if (n == 0) return kOvkTooFew;
  i32 st = CheckApplicable(ctx, Car(ctx, args.word));
  if (st) return st;
  if (n >= 2) {
    // The spread list is copied, so that functions which reuse their argument list (cons,
    // list*) can never change the caller's list.
    u32 p = args.word;
    for (i32 i = 0; i < n - 2; ++i) p = ctx->cells[p].cdr;
    OVKValue spread = Car(ctx, Cdr(ctx, p).word);
    if (!IsList(ctx, spread)) return kOvkBadType;
    i32 len;
    if (ProperLength(ctx, spread, &len)) return kOvkDottedList;
    u32 e3 = ctx->cells[argCell].cdr;
    st = CopyTopLevel(ctx, spread, e3);
    if (st) return st;
    SetCdr(ctx, p, Car(ctx, e3));
  }
  return SetApplyFrame(ctx, argCell, args);
}

i32 subr_funcall(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKValue args = Car(ctx, argCell);
  i32 n;
  if (ProperLength(ctx, args, &n)) return kOvkDottedList;
  if (n == 0) return kOvkTooFew;
  i32 st = CheckApplicable(ctx, Car(ctx, args.word));
  if (st) return st;
  return SetApplyFrame(ctx, argCell, args);
}

}  // namespace ovk
