// The special forms: subrs that receive their argument forms unevaluated and evaluate subforms
// by pushing child `eval` frames.
//
// Each form keeps its progress in its own frame: the state word (E1) holds the cons of the
// subform being evaluated, a phase or a binding cursor; the car of E2 holds the argument forms
// and at the end the result; the car of E3 receives each child's value. Forms that need no
// frame (symbols and self-evaluating atoms) are evaluated in place, at most kInlineBudget per
// call, so that a step always returns to the host after bounded work.
#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

// State word of a form that has not started: a form checks its arguments and sets itself up only
// when it sees this value, and any other value means a later step.
constexpr u32 kFirst = 0xFFFFFFFFu;
// State of forms that keep no cursor while a child's value is awaited; being different from
// kFirst, it tells the next step to read that value from the car of E3 instead of starting over.
constexpr u32 kWaiting = 0;
// Inline evaluations allowed per step; once they are spent, EvalSub pushes a frame for every
// further subform, so a step does at most this much in-place work plus one push.
constexpr i32 kInlineBudget = 64;

// Evaluates form into the car of e3 (0), or pushes a child frame for it (34), or fails.
i32 EvalSub(OVKContext *ctx, OVKValue form, u32 e3, i32 *budget) {
  // With budget left, EvalInline is tried first, and any status other than kOvkContinue is final:
  // 0 with the value in E3's car, or an error. kOvkContinue means the form needs a frame, as does
  // every form once the budget is 0. Callers return every nonzero status at once, so a pushed
  // child ends the step and the form later resumes from its state word.
  if (*budget > 0) {
    --*budget;
    i32 st = EvalInline(ctx, form, e3);
    if (st != kOvkContinue) return st;
  }
  return PushEvalChild(ctx, form);
}

// argCell is the frame's E2 cell; the elements are chained by cdr, so E3 is its cdr.
u32 E3Of(const OVKContext *ctx, u32 argCell) { return ctx->cells[argCell].cdr; }

// Records the symbol called name as the error context and passes code through; if the name cannot
// be interned, GetSymbol gives kNil and the context becomes nil.
i32 NamedError(OVKContext *ctx, const char *name, i32 code) {
  return SetSymbolError(ctx, GetSymbol(ctx, name), code);
}

// OVKCheckType matches the car of argCell, the argument forms, against spec and fills out; any
// failure is reported against the form's name.
i32 Check(OVKContext *ctx, u32 argCell, const char *spec, OVKArgValue *out, const char *name) {
  i32 count = 0;
  i32 st = OVKCheckType(ctx, argCell, &spec, out, &count, kNil);
  return st ? NamedError(ctx, name, st) : kOvkOk;
}

// Exactly one argument form: 0 with it, or 17/18/19.
i32 SingleArgument(const OVKContext *ctx, u32 argCell, OVKValue *arg) {
  // The order of the tests separates the cases: (quote) is too few, (quote . x) dotted, (quote a
  // b) too many and (quote a . b) dotted.
  OVKValue args = Car(ctx, argCell);
  if (IsNil(args)) return kOvkTooFew;
  if (!IsCons(ctx, args)) return kOvkDottedList;
  OVKValue rest = Cdr(ctx, args.word);
  if (IsCons(ctx, rest)) return kOvkTooMany;
  if (!IsNil(rest)) return kOvkDottedList;
  *arg = Car(ctx, args.word);
  return kOvkOk;
}

// The result overwrites the argument forms in E2's car, so it must be the last thing a form does
// with them.
void SetResult(OVKContext *ctx, u32 argCell, OVKValue v) { SetCar(ctx, argCell, v); }

}  // namespace

// progn ('p'), and ('a'), or ('o').
i32 fsubr_progn(OVKContext *ctx, u32 *state, u32 argCell, u32 param) {
  // param picks the form: and stops at the first nil value, or at the first non-nil one, progn at
  // none; each gives the value of the last form it evaluated.
  u32 e3 = E3Of(ctx, argCell);
  i32 budget = kInlineBudget;
  OVKValue cur;
  if (*state == kFirst) {
    OVKValue forms = Car(ctx, argCell);
    // With no forms, and gives T while progn and or give nil.
    if (IsNil(forms)) {
      SetResult(ctx, argCell, param == 'a' ? TrueValue(ctx) : kNilValue);
      return kOvkOk;
    }
    if (!IsCons(ctx, forms)) return kOvkDottedList;
    cur = forms;
  } else {
    // The state word is the cons whose car was pushed as a child; its value now sits in E3's car,
    // so control enters the loop at the test.
    cur = CellValue(*state);
    goto check;
  }
  for (;;) {
    {
      *state = cur.word;
      i32 st = EvalSub(ctx, Car(ctx, cur.word), e3, &budget);
      if (st) return st;
    }
  check:
    OVKValue v = Car(ctx, e3);
    // Example: (and 1 nil 2) stops at nil with result nil; (or nil 3 4) stops at 3 with result 3
    // and never evaluates 4.
    if ((param == 'a' && IsNil(v)) || (param == 'o' && !IsNil(v))) {
      SetResult(ctx, argCell, v);
      return kOvkOk;
    }
    OVKValue next = Cdr(ctx, cur.word);
    if (IsNil(next)) {
      SetResult(ctx, argCell, v);
      return kOvkOk;
    }
    if (!IsCons(ctx, next)) return kOvkDottedList;
    cur = next;
  }
}

i32 fsubr_if(OVKContext *ctx, u32 *state, u32 argCell, u32) {
  u32 e3 = E3Of(ctx, argCell);
  // Only the first step checks the shape and evaluates the test, with a budget of one: in place,
  // or as a child whose value the next step finds in E3.
  if (*state == kFirst) {
    OVKArgValue a[3];
    // The spec takes a test, a then-form and any rest; only the first rest form is used, as the
    // else-form.
    i32 st = Check(ctx, argCell, "(??*)", a, "if");
    if (st) return st;
    *state = kWaiting;
    i32 budget = 1;
    st = EvalSub(ctx, Car(ctx, a[0].word), e3, &budget);
    if (st) return st;
  }
  OVKValue args = Car(ctx, argCell);
  OVKValue rest = Cdr(ctx, args.word);
  // A nil test skips the then-form: (if nil 1) has no else-form left and gives nil, while (if nil
  // 1 2) chooses 2.
  if (IsNil(Car(ctx, e3))) {
    rest = Cdr(ctx, rest.word);
    if (!IsCons(ctx, rest)) {
      SetResult(ctx, argCell, kNilValue);
      return kOvkOk;
    }
  }
  OVKValue chosen = Car(ctx, rest.word);
  // The chosen form is evaluated straight into E2's car, the result slot; when it needs a frame,
  // its cons goes to SetEvalFrame, whose status ends the step, and if keeps no state for it.
  i32 st = EvalInline(ctx, chosen, argCell);
  if (st != kOvkContinue) return st;
  return SetEvalFrame(ctx, rest.word);
}

i32 fsubr_cond(OVKContext *ctx, u32 *state, u32 argCell, u32) {
  u32 e3 = E3Of(ctx, argCell);
  i32 budget = kInlineBudget;
  // Only kWaiting is ever stored, so any state other than kFirst means the test of the first
  // remaining clause has a value in E3.
  bool haveValue = *state != kFirst;
  for (;;) {
    // The clause list in E2's car is consumed by replacing it with its tail, so the first clause
    // there is always the current one.
    OVKValue clauses = Car(ctx, argCell);
    if (!haveValue) {
      if (IsNil(clauses)) {
        SetResult(ctx, argCell, kNilValue);
        return kOvkOk;
      }
      if (!IsCons(ctx, clauses)) return kOvkDottedList;
      OVKValue clause = Car(ctx, clauses.word);
      // A clause must be a cons; an atom clause fails with kOvkBadType.
      if (!IsCons(ctx, clause)) return kOvkBadType;
      *state = kWaiting;
      i32 st = EvalSub(ctx, Car(ctx, clause.word), e3, &budget);
      if (st) return st;
    }
    haveValue = false;
    OVKValue v = Car(ctx, e3);
    OVKValue clause = Car(ctx, clauses.word);
    if (IsNil(v)) {
      OVKValue next = Cdr(ctx, clauses.word);
      if (!IsList(ctx, next)) return kOvkDottedList;
      // Example: (cond (nil 1) (t 2)) drops the first clause here and loops to test t.
      SetCar(ctx, argCell, next);
      continue;
    }
    OVKValue rest = Cdr(ctx, clause.word);
    // A clause with no body, as in (cond (x)), gives the test's value.
    if (IsNil(rest)) {
      SetResult(ctx, argCell, v);
      return kOvkOk;
    }
    // Otherwise this frame becomes a progn over the clause body, which gives cond's result; the
    // remaining clauses are never looked at.
    ReplaceFrameSubr(ctx, ctx->subrProgn, rest);
    return kOvkContinue;
  }
}

// Adds E5 (the block name) to the innermost frame, or renames it when it has one.
static i32 MakeBlockFrame(OVKContext *ctx, OVKValue name) {
  // E5 hangs off the cdr of E4; return and return-from recognise a block frame by a non-nil E5 and
  // compare the name in its car.
  u32 e4 = FrameElement(ctx, TopFrame(ctx), 4);
  u32 e5 = ctx->cells[e4].cdr;
  if (e5 == kNil) {
    i32 st = NewCons(ctx, e4, 1, &e5);
    if (st) return st;
  }
  SetCar(ctx, e5, name);
  return kOvkOk;
}

i32 fsubr_block(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[2];
  i32 st = Check(ctx, argCell, "(s*)", a, "block");
  if (st) return st;
  OVKValue name = a[0].word == kNil ? kNilValue : SymbolValue(a[0].word);
  st = MakeBlockFrame(ctx, name);
  if (st) return st;
  // The frame turns into a progn over the body but keeps its E5, so returns issued from the body
  // find it on the stack.
  ReplaceFrameSubr(ctx, ctx->subrProgn, CellValue(a[1].word));
  return kOvkContinue;
}

// return ('r') and return-from ('f').
i32 fsubr_return(OVKContext *ctx, u32 *state, u32 argCell, u32 param) {
  u32 e3 = E3Of(ctx, argCell);
  OVKValue name = kNilValue;
  OVKValue forms = Car(ctx, argCell);
  // return takes an optional value form from its own forms; return-from first checks for a name
  // symbol and uses the rest. Both parse on every step, as the forms stay in E2.
  if (param == 'f') {
    OVKArgValue a[2];
    i32 st = Check(ctx, argCell, "(s*)", a, "return-from");
    if (st) return st;
    if (a[0].word != kNil) name = SymbolValue(a[0].word);
    forms = CellValue(a[1].word);
  } else if (!IsList(ctx, forms)) {
    return kOvkDottedList;
  }
  if (*state == kFirst) {
    *state = kWaiting;
    // Only the first value form is evaluated, once, in place or as a child; with no value form the
    // returned value is nil.
    if (IsCons(ctx, forms)) {
      i32 budget = 1;
      i32 st = EvalSub(ctx, Car(ctx, forms.word), e3, &budget);
      if (st) return st;
    } else {
      SetCar(ctx, e3, kNilValue);
    }
  }
  OVKValue value = Car(ctx, e3);
  // The stack list (car of kRootStack) holds frames innermost first, so the nearest matching block
  // wins; frames without an E5 are passed over.
  for (OVKValue s = Car(ctx, kRootStack); IsCons(ctx, s); s = Cdr(ctx, s.word)) {
    u32 frame = ctx->cells[s.word].car;
    u32 e4 = FrameElement(ctx, frame, 4);
    if (e4 == kNil || ctx->cells[e4].cdr == kNil) continue;
    OVKValue blockName = Car(ctx, ctx->cells[e4].cdr);
    // A block named nil accepts any name, so (return-from foo 1) inside a loop, whose block name
    // is nil, stops at the loop.
    if (IsNil(blockName) || SameValue(blockName, name)) {
      // Cutting the stack list to s makes the block frame the top again, dropping every frame
      // above it, and the value goes into its E2 car, the result slot.
      SetCar(ctx, kRootStack, s);
      SetCar(ctx, FrameElement(ctx, frame, 2), value);
      return kOvkOk;
    }
  }
  return kOvkBlockNotFound;
}

i32 fsubr_loop(OVKContext *ctx, u32 *state, u32 argCell, u32) {
  u32 e3 = E3Of(ctx, argCell);
  OVKValue forms = Car(ctx, argCell);
  if (IsNil(forms)) return kOvkTooFew;
  if (!IsCons(ctx, forms)) return kOvkDottedList;
  OVKValue cur;
  if (*state == kFirst) {
    // The loop's frame becomes a block named nil, so a return inside the body ends it.
    i32 st = MakeBlockFrame(ctx, kNilValue);
    if (st) return st;
    cur = forms;
  } else {
    // The state word is the cons just evaluated; the next form is its successor, wrapping to the
    // first form after the last.
    OVKValue next = Cdr(ctx, *state);
    if (!IsList(ctx, next)) return kOvkDottedList;
    cur = IsNil(next) ? forms : next;
  }
  i32 budget = kInlineBudget;
  for (;;) {
    *state = cur.word;
    i32 st = EvalSub(ctx, Car(ctx, cur.word), e3, &budget);
    if (st) return st;
    // A body done in place would never return to the host, so the loop yields once the budget is
    // spent, with its state at the last form done. Example: (loop x) evaluates x 64 times per
    // step.
    if (budget == 0) return kOvkContinue;
    OVKValue next = Cdr(ctx, cur.word);
    if (!IsList(ctx, next)) return kOvkDottedList;
    cur = IsNil(next) ? forms : next;
  }
}

i32 fsubr_tagbody(OVKContext *ctx, u32 *state, u32 argCell, u32) {
  u32 e3 = E3Of(ctx, argCell);
  OVKValue forms = Car(ctx, argCell);
  if (IsNil(forms)) return kOvkTooFew;
  if (!IsCons(ctx, forms)) return kOvkDottedList;
  OVKValue cur = forms;
  if (*state != kFirst) {
    // The state word is the last statement done, or the tag that go jumped to, so execution
    // continues after it.
    cur = Cdr(ctx, *state);
    if (!IsList(ctx, cur)) return kOvkDottedList;
  }
  i32 budget = kInlineBudget;
  for (; !IsNil(cur); cur = Cdr(ctx, cur.word)) {
    if (!IsCons(ctx, cur)) return kOvkDottedList;
    // The state names the last statement done, so a pause resumes at cur.
    if (budget <= 0) return kOvkContinue;
    *state = cur.word;
    OVKValue statement = Car(ctx, cur.word);
    // Symbols are tags: they are skipped without evaluation but charged to the budget, so a long
    // run of tags still yields.
    if (statement.type == kWordSymbol) {
      --budget;
      continue;
    }
    i32 st = EvalSub(ctx, statement, e3, &budget);
    if (st) return st;
  }
  SetResult(ctx, argCell, kNilValue);
  return kOvkOk;
}

i32 fsubr_go(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[1];
  i32 st = Check(ctx, argCell, "(s)", a, "go");
  if (st) return st;
  u32 tag = a[0].word;
  // Frames are searched innermost first for a tagbody frame, known by the subr in E0, whose
  // statements (car of E2) contain the tag.
  for (OVKValue s = Car(ctx, kRootStack); IsCons(ctx, s); s = Cdr(ctx, s.word)) {
    u32 frame = ctx->cells[s.word].car;
    OVKValue e0 = Car(ctx, frame);
    if (e0.type != kWordSubr || e0.word != ctx->subrTagbody) continue;
    u32 e1 = ctx->cells[frame].cdr;
    u32 e2 = ctx->cells[e1].cdr;
    // The scan is capped at the cell count, so a circular statement list cannot keep it going.
    i32 guard = ctx->cellCount;
    for (OVKValue f = Car(ctx, e2); IsCons(ctx, f) && guard-- > 0; f = Cdr(ctx, f.word)) {
      // A nil tag never matches, so a go to nil ends with kOvkTagNotFound.
      if (tag != kNil && IsSymbol(Car(ctx, f.word), tag)) {
        // The stack is cut so the tagbody frame is on top, and its state word (car of E1) becomes
        // the tag's cons; since the state names the last statement done, tagbody resumes after the
        // tag.
        SetCar(ctx, kRootStack, s);
        SetCar(ctx, e1, {f.word, kWordFixnum});
        return kOvkContinue;
      }
    }
  }
  return kOvkTagNotFound;
}

// let ('l') and let* ('*'): the body frame sits below the let frame while the inits run.
static i32 BindLetVariable(OVKContext *ctx, u32 var, OVKValue value, u32 param) {
  // s is the top stack cons, holding the let frame; the next cons down holds the body frame, whose
  // E4 environment receives the binding.
  u32 s = StackCons(ctx);
  u32 body = ctx->cells[ctx->cells[s].cdr].car;
  u32 bodyEnv = FrameElement(ctx, body, 4);
  u32 entry;
  // A new entry is always added, never looked up, so the binding shadows outer ones; a read-only
  // symbol fails with kOvkConstant.
  i32 st = AddNamedEntry(ctx, bodyEnv, 0, var, 0, 1, &entry);
  if (st) return st;
  SetCdr(ctx, entry, value);
  // For let* the let frame's environment is set to the body's new list, so later init forms see
  // this binding; let leaves it alone. Example: (let* ((a 1) (b a)) b) gives 1.
  if (param == '*') SetCar(ctx, FrameElement(ctx, ctx->cells[s].car, 4), Car(ctx, bodyEnv));
  return kOvkOk;
}

i32 fsubr_let(OVKContext *ctx, u32 *state, u32 argCell, u32 param) {
  u32 e3 = E3Of(ctx, argCell);
  const char *name = param == '*' ? "let*" : "let";
  OVKValue cursor;
  if (*state == kFirst) {
    OVKArgValue a[2];
    i32 st = Check(ctx, argCell, "(c*)", a, name);
    if (st) return st;
    u32 bodyArgs;
    // The body is a progn frame whose forms are the let's forms after the binding list.
    st = PushFrame(ctx, ctx->subrProgn, -2, 0, &bodyArgs, 1);
    if (st) return st;
    SetCar(ctx, bodyArgs, Cdr(ctx, Car(ctx, argCell).word));
    u32 s = StackCons(ctx);
    u32 s2 = ctx->cells[s].cdr;
    u32 top = ctx->cells[s].car;
    // Swapping the cars of the two top stack conses puts the new body frame below the let frame,
    // which stays on top while its inits run.
    ctx->cells[s].car = ctx->cells[s2].car;
    ctx->cells[s2].car = top;
    cursor = Car(ctx, Car(ctx, argCell).word);
  } else {
    // Resumed after a pushed init: the state is the binding's cons and E3 holds its value.
    cursor = CellValue(*state);
    OVKValue binding = Car(ctx, cursor.word);
    u32 var = Car(ctx, binding.word).type == kWordSymbol ? Car(ctx, binding.word).word
                                                         : ctx->sym[kSymNil];
    i32 st = BindLetVariable(ctx, var, Car(ctx, e3), param);
    if (st) return st;
    cursor = Cdr(ctx, cursor.word);
  }
  i32 budget = kInlineBudget;
  for (;;) {
    if (IsNil(cursor)) {
      // With all variables bound, popping the let frame leaves the body frame on top to run the
      // body in the new environment.
      SetCar(ctx, kRootStack, Cdr(ctx, StackCons(ctx)));
      return kOvkContinue;
    }
    if (!IsCons(ctx, cursor)) return NamedError(ctx, name, kOvkDottedList);
    OVKValue binding = Car(ctx, cursor.word);
    u32 var;
    OVKValue value = kNilValue;
    // A bare symbol binds to nil: (let (x) x) gives nil.
    if (binding.type == kWordSymbol) {
      var = binding.word;
    } else {
      OVKArgValue a[2];
      i32 count = 0;
      const char *spec = "(s?)";
      // The check runs on the cursor cons, whose car is the binding, and expects a symbol with an
      // optional init form.
      i32 st = OVKCheckType(ctx, cursor.word, &spec, a, &count, kNil);
      if (st) return NamedError(ctx, name, st);
      var = a[0].word == kNil ? ctx->sym[kSymNil] : a[0].word;
      *state = cursor.word;
      st = EvalSub(ctx, Car(ctx, a[1].word), e3, &budget);
      if (st) return st;
      value = Car(ctx, e3);
    }
    i32 st = BindLetVariable(ctx, var, value, param);
    if (st) return st;
    cursor = Cdr(ctx, cursor.word);
  }
}

// quote (special) and identity (function).
i32 fsubr_quote(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKValue x;
  // The single argument is the result as it stands: unevaluated for the special form quote,
  // already evaluated for the function identity.
  i32 st = SingleArgument(ctx, argCell, &x);
  if (st) return st;
  SetResult(ctx, argCell, x);
  return kOvkOk;
}

namespace {

// A marker value no Lisp code can produce: "no child value is pending".
constexpr OVKValue kNoPendingValue{0xFFFFu, kWordMarker};

enum TemplateKind { kTemplateCopy, kTemplateComma, kTemplateSplice, kTemplateNested };

// Atoms are copied as they are and a nested backquote form is copied unprocessed; (comma x) and
// (comma-at x) need a cons after the head, else they count as kTemplateNested, a cons copied by a
// child backquote frame.
TemplateKind Classify(const OVKContext *ctx, OVKValue e) {
  if (!IsCons(ctx, e)) return kTemplateCopy;
  OVKValue head = Car(ctx, e.word);
  if (IsSymbol(head, ctx->sym[kSymBackquote])) return kTemplateCopy;
  if (IsCons(ctx, Cdr(ctx, e.word))) {
    if (IsSymbol(head, ctx->sym[kSymComma])) return kTemplateComma;
    if (IsSymbol(head, ctx->sym[kSymCommaAt])) return kTemplateSplice;
  }
  return kTemplateNested;
}

// Appends v to the copy; the state is the copy's last cell, or the holder W while it is empty.
i32 AppendCopy(OVKContext *ctx, u32 *state, u32 holder, OVKValue v) {
  u32 n;
  // Slot 0 of the holder while the copy is empty, else the cdr of the last copy cell, so each new
  // cell is linked in as it is made.
  i32 st = NewCons(ctx, *state, *state == holder ? 0 : 1, &n);
  if (st) return st;
  SetCar(ctx, n, v);
  *state = n;
  return kOvkOk;
}

i32 Splice(OVKContext *ctx, u32 *state, u32 holder, OVKValue v, bool lastElement) {
  // nil splices nothing; any other atom fails, reported against comma-at.
  if (IsNil(v)) return kOvkOk;
  if (!IsCons(ctx, v)) return SetSymbolError(ctx, ctx->sym[kSymCommaAt], kOvkBadType);
  // As the last template element the list becomes the copy's tail without copying, so `(a ,@x)
  // ends in x itself.
  if (lastElement) {
    SetSlot(ctx, *state, *state == holder ? 0 : 1, v);
    return kOvkOk;
  }
  i32 n;
  // Otherwise the whole list is checked to be proper before anything is appended, so a dotted list
  // fails with the copy unchanged.
  if (ProperLength(ctx, v, &n)) return SetSymbolError(ctx, ctx->sym[kSymCommaAt], kOvkDottedList);
  for (; IsCons(ctx, v); v = Cdr(ctx, v.word)) {
    i32 st = AppendCopy(ctx, state, holder, Car(ctx, v.word));
    if (st) return st;
  }
  return kOvkOk;
}

}  // namespace

i32 fsubr_backquote(OVKContext *ctx, u32 *state, u32 argCell, u32) {
  u32 e3 = E3Of(ctx, argCell);
  u32 holder;
  if (*state == kFirst) {
    OVKValue tmpl;
    i32 st = SingleArgument(ctx, argCell, &tmpl);
    if (st) return SetSymbolError(ctx, ctx->sym[kSymBackquote], st);
    if (!IsCons(ctx, tmpl)) {
      SetResult(ctx, argCell, tmpl);
      return kOvkOk;
    }
    // A template `,x evaluates x as if does a branch: into the result slot, or through
    // SetEvalFrame when x needs a frame.
    if (Classify(ctx, tmpl) == kTemplateComma) {
      OVKValue y = Cdr(ctx, tmpl.word);
      st = EvalInline(ctx, Car(ctx, y.word), argCell);
      if (st != kOvkContinue) return st;
      return SetEvalFrame(ctx, y.word);
    }
    // Holder W: car the copy, cdr the template cons being processed.
    st = NewCons(ctx, argCell, 0, &holder);
    if (st) return st;
    // The holder replaces the template in E2's car; from here on the state word tracks the copy's
    // last cell.
    SetCdr(ctx, holder, tmpl);
    *state = holder;
  } else {
    // On resume the holder is in E2's car and its cdr is the template element whose child value is
    // pending, from either a comma evaluation or a nested template's copy.
    holder = Car(ctx, argCell).word;
    OVKValue cursor = Cdr(ctx, holder);
    // After a budget pause no child ran, so nothing is appended.
    if (SameValue(Car(ctx, e3), kNoPendingValue)) goto resume;
    OVKValue e = Car(ctx, cursor.word);
    bool last = IsNil(Cdr(ctx, cursor.word));
    i32 st = Classify(ctx, e) == kTemplateSplice ? Splice(ctx, state, holder, Car(ctx, e3), last)
                                                 : AppendCopy(ctx, state, holder, Car(ctx, e3));
    if (st) return st;
    SetCdr(ctx, holder, Cdr(ctx, cursor.word));
  }
resume:
  i32 budget = kInlineBudget;
  for (;;) {
    OVKValue cursor = Cdr(ctx, holder);
    if (IsNil(cursor)) break;
    if (!IsCons(ctx, cursor)) {
      // A dotted template tail, as in `(a . b), becomes the copy's tail as it is.
      SetSlot(ctx, *state, *state == holder ? 0 : 1, cursor);
      break;
    }
    if (budget-- <= 0) {
      // Pause between elements: the next step finds no pending value.
      SetCar(ctx, e3, kNoPendingValue);
      return kOvkContinue;
    }
    OVKValue e = Car(ctx, cursor.word);
    bool last = IsNil(Cdr(ctx, cursor.word));
    i32 st;
    switch (Classify(ctx, e)) {
      case kTemplateCopy:
        st = AppendCopy(ctx, state, holder, e);
        break;
      case kTemplateComma:
      case kTemplateSplice: {
        OVKValue y = Car(ctx, Cdr(ctx, e.word).word);
        st = EvalInline(ctx, y, e3);
        // When the comma form needs a frame, a child is pushed and the cursor stays on e, so the
        // next step appends or splices its value.
        if (st == kOvkContinue) return PushEvalChild(ctx, y);
        if (st) return st;
        st = Classify(ctx, e) == kTemplateSplice ? Splice(ctx, state, holder, Car(ctx, e3), last)
                                                 : AppendCopy(ctx, state, holder, Car(ctx, e3));
        break;
      }
      default: {
        u32 ref, cell;
        // A nested list, such as (a ,b) in `(x (a ,b)), is copied by a child backquote frame whose
        // argument cell gets e; its result is read as the pending value on the next step.
        FindSubrByFunction(ctx, fsubr_backquote, &ref);
        st = PushFrame(ctx, ref, -2, 1, &cell, 1);
        if (st) return st;
        SetCar(ctx, cell, e);
        return kOvkContinue;
      }
    }
    if (st) return st;
    SetCdr(ctx, holder, Cdr(ctx, cursor.word));
  }
  // Example: `(1 ,x ,@y) with x 2 and y (3 4) copies 1, appends 2 and, y being last, shares (3 4)
  // as the tail: (1 2 3 4).
  SetResult(ctx, argCell, Car(ctx, holder));
  return kOvkOk;
}

i32 fsubr_setq(OVKContext *ctx, u32 *state, u32 argCell, u32) {
  u32 e3 = E3Of(ctx, argCell);
  i32 budget = kInlineBudget;
  bool haveValue = *state != kFirst;
  // (setq) does nothing, and the emptied argument list, nil, is its result.
  if (!haveValue && IsNil(Car(ctx, argCell))) return kOvkOk;
  for (;;) {
    // Pairs are consumed by storing the rest of the list in E2's car, so each step re-checks the
    // shape of the current first pair.
    OVKValue pairs = Car(ctx, argCell);
    if (!IsCons(ctx, pairs)) return kOvkDottedList;
    OVKValue var = Car(ctx, pairs.word);
    if (var.type != kWordSymbol && !IsNil(var)) return kOvkBadType;
    OVKValue rest = Cdr(ctx, pairs.word);
    // An odd count, as in (setq a 1 b), fails with kOvkTooFew when b is reached, after a has been
    // set.
    if (IsNil(rest)) return kOvkTooFew;
    if (!IsCons(ctx, rest)) return kOvkDottedList;
    if (!haveValue) {
      *state = kWaiting;
      i32 st = EvalSub(ctx, Car(ctx, rest.word), e3, &budget);
      if (st) return st;
    }
    haveValue = false;
    // SetVar reads the value from E3's car and updates the innermost local or the global binding,
    // adding a global entry if none exists.
    i32 st = SetVar(ctx, IsNil(var) ? ctx->sym[kSymNil] : var.word, e3);
    if (st) return st;
    OVKValue next = Cdr(ctx, rest.word);
    if (IsNil(next)) {
      SetResult(ctx, argCell, Car(ctx, e3));
      return kOvkOk;
    }
    if (!IsCons(ctx, next)) return kOvkDottedList;
    SetCar(ctx, argCell, next);
  }
}

i32 fsubr_function(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKValue x;
  i32 st = SingleArgument(ctx, argCell, &x);
  if (st) return st;
  if (x.type == kWordSymbol) {
    // A symbol is looked up only in the global function list.
    u32 entry = GlobalFind(ctx, kRootFunctions, x.word);
    if (entry == kNil) return SetSymbolError(ctx, x.word, kOvkUnknownFunction);
    SetResult(ctx, argCell, Cdr(ctx, entry));
    return kOvkOk;
  }
  if (x.type == kWordSubr) {
    SetResult(ctx, argCell, x);
    return kOvkOk;
  }
  if (!IsCons(ctx, x)) return kOvkBadType;
  // Any cons not headed by lambda fails, reported with the form itself.
  if (!IsSymbol(Car(ctx, x.word), ctx->sym[kSymLambda])) return SetValueError(ctx, x, kOvkNonFunction);
  // Closure (C params . body) with C = (closure-marker . environment); built in E3 so that
  // both cells stay reachable while they are allocated.
  u32 e3 = E3Of(ctx, argCell);
  u32 closure, marker;
  st = NewCons(ctx, e3, 0, &closure);
  if (st) return st;
  st = NewCons(ctx, closure, 0, &marker);
  if (st) return st;
  SetCar(ctx, marker, {kClosureMarker, kWordMarker});
  // The closure captures the environment of the innermost frame at this point.
  SetCdr(ctx, marker, InnermostEnv(ctx));
  SetCdr(ctx, closure, Cdr(ctx, x.word));
  SetResult(ctx, argCell, CellValue(closure));
  return kOvkOk;
}

// defun ('f') and defmacro ('m').
i32 fsubr_defun(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKValue args = Car(ctx, argCell);
  if (IsNil(args)) return kOvkTooFew;
  if (!IsCons(ctx, args)) return kOvkDottedList;
  OVKValue name = Car(ctx, args.word);
  // The name must be a symbol and the parameter list a list, nil included; the body may be empty.
  if (name.type != kWordSymbol) return kOvkBadType;
  OVKValue rest = Cdr(ctx, args.word);
  if (IsNil(rest)) return kOvkTooFew;
  if (!IsCons(ctx, rest)) return kOvkDottedList;
  if (!IsList(ctx, Car(ctx, rest.word))) return kOvkBadType;
  u32 list = param == 'm' ? kRootMacros : kRootFunctions;
  // An existing entry under this name gets the new definition in place, so redefinition keeps a
  // single entry.
  u32 entry = AlistFindWord(ctx, Car(ctx, list), name.word);
  bool created = entry == kNil;
  if (created) {
    i32 st = AddEntry(ctx, list, 0, name, &entry);
    if (st) return st;
  }
  u32 def;
  i32 st = NewCons(ctx, entry, 1, &def);
  if (st) {
    // If the definition cell cannot be made, a just-created entry is unlinked from the list head
    // again, so no entry is left without a definition.
    if (created) SetCar(ctx, list, Cdr(ctx, Car(ctx, list).word));
    return st;
  }
  // The definition is (lambda params . body), sharing the forms; unlike function, it captures no
  // environment.
  SetCar(ctx, def, SymbolValue(ctx->sym[kSymLambda]));
  SetCdr(ctx, def, rest);
  SetResult(ctx, argCell, name);
  return kOvkOk;
}

}  // namespace ovk
