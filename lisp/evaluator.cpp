// The evaluator: frames on the Lisp stack, one evaluation step at a time, function application
// with lambda lists, and macro expansion.
//
// The stack is the car of root cell 0: a list of frames, innermost first. A frame is the list
// E0..E4 (E5 for block frames): E0 the subr reference that steps it, E1 its state word (always
// of fixnum type; -1 on the first call), E2 the argument/result cell, E3 the cell that receives
// a finished child's result, E4 the local environment. Nothing here recurses on the host stack:
// a subr that needs a subform evaluated pushes a child frame and returns kOvkContinue.
#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

constexpr u32 kStateFirst = 0xFFFFFFFFu;
constexpr u32 kStateReady = 0;

void SetState(OVKContext *ctx, u32 e1, u32 word) { SetCar(ctx, e1, {word, kWordFixnum}); }

// The environment captured by a closure definition (C params . body), nil for a lambda list.
OVKValue DefinitionEnv(const OVKContext *ctx, u32 def) {
  OVKValue head = Car(ctx, def);
  if (IsCons(ctx, head)) {
    OVKValue marker = Car(ctx, head.word);
    if (marker.type == kWordMarker && marker.word == kClosureMarker) return Cdr(ctx, head.word);
  }
  return kNilValue;
}

bool IsClosure(const OVKContext *ctx, OVKValue v) {
  if (!IsCons(ctx, v)) return false;
  OVKValue head = Car(ctx, v.word);
  if (!IsCons(ctx, head)) return false;
  OVKValue marker = Car(ctx, head.word);
  return marker.type == kWordMarker && marker.word == kClosureMarker;
}

bool IsLambdaList(const OVKContext *ctx, OVKValue v) {
  return IsCons(ctx, v) && IsSymbol(Car(ctx, v.word), ctx->sym[kSymLambda]);
}

// Binds var to value at the front of the environment held by the car of envCell.
i32 Bind(OVKContext *ctx, u32 envCell, u32 var, OVKValue value) {
  u32 entry;
  i32 st = AddNamedEntry(ctx, envCell, 0, var, 0, 1, &entry);
  if (st) return st;
  SetCdr(ctx, entry, value);
  return kOvkOk;
}

// A lambda-list parameter (var [default [svar]]) taken apart.
struct Param {
  u32 var;
  OVKValue keyword;  // the given keyword of ((keyword var) ...), nil when none
  OVKValue init;     // the default form
  bool hasInit;
  u32 svar;          // kNil when none
};

i32 ParamSymbol(const OVKContext *ctx, OVKValue v, u32 *id) {
  if (IsNil(v)) {
    *id = ctx->sym[kSymNil];
    return kOvkOk;
  }
  if (v.type != kWordSymbol) return kOvkBadParams;
  *id = v.word;
  return kOvkOk;
}

i32 ParseParam(const OVKContext *ctx, OVKValue item, bool allowList, bool keyMode, bool auxMode,
               Param *p) {
  p->keyword = kNilValue;
  p->hasInit = false;
  p->init = kNilValue;
  p->svar = kNil;
  if (!IsCons(ctx, item)) return ParamSymbol(ctx, item, &p->var);
  if (!allowList) return kOvkBadParams;
  i32 length;
  if (ProperLength(ctx, item, &length) || length > 3) return kOvkBadParams;
  OVKValue var = Car(ctx, item.word);
  if (keyMode && IsCons(ctx, var)) {
    i32 n;
    if (ProperLength(ctx, var, &n) || n != 2) return kOvkBadParams;
    OVKValue k = Car(ctx, var.word);
    OVKValue v = Car(ctx, Cdr(ctx, var.word).word);
    if (k.type != kWordSymbol || v.type != kWordSymbol) return kOvkBadParams;
    p->keyword = k;
    p->var = v.word;
  } else {
    i32 st = ParamSymbol(ctx, var, &p->var);
    if (st) return st;
  }
  if (length >= 2) {
    p->hasInit = true;
    p->init = Car(ctx, Cdr(ctx, item.word).word);
  }
  if (length == 3) {
    if (auxMode) return kOvkBadParams;
    OVKValue s = Car(ctx, Cdr(ctx, Cdr(ctx, item.word).word).word);
    i32 st = ParamSymbol(ctx, s, &p->svar);
    if (st) return st;
  }
  return kOvkOk;
}

i32 KeywordFor(OVKContext *ctx, const Param &p, u32 *id) {
  if (!IsNil(p.keyword)) {
    *id = p.keyword.word;
    return kOvkOk;
  }
  char name[128];
  i32 length = SymbolLength(ctx, p.var);
  if (length + 1 > 127) return kOvkNoSymbolSpace;
  name[0] = ':';
  std::memcpy(name + 1, SymbolChars(ctx, p.var), static_cast<size_t>(length));
  return OVKFindSymbol(ctx, name, length + 1, id);
}

// Appends (var default) to the default-value setq form at the front of the body, creating the
// form first. *tail is the form's last cell, kNil before the first default.
i32 AddDefault(OVKContext *ctx, u32 e2, u32 *tail, u32 var, OVKValue init) {
  if (*tail == kNil) {
    OVKValue body = Car(ctx, e2);
    u32 b, f;
    i32 st = NewCons(ctx, e2, 0, &b);
    if (st) return st;
    SetCdr(ctx, b, body);
    st = NewCons(ctx, b, 0, &f);
    if (st) return st;
    SetCar(ctx, f, {ctx->subrSetq, kWordSubr});
    *tail = f;
  }
  u32 c1, c2;
  i32 st = NewCons(ctx, *tail, 1, &c1);
  if (st) return st;
  SetCar(ctx, c1, SymbolValue(var));
  st = NewCons(ctx, c1, 1, &c2);
  if (st) return st;
  SetCar(ctx, c2, init);
  *tail = c2;
  return kOvkOk;
}

enum ParamMode { kModeRequired, kModeOptional, kModeRest, kModeKey, kModeAux };

// Binds the parameter list to the arguments in the new frame whose E2 and E4 are given.
i32 BindParams(OVKContext *ctx, OVKValue params, OVKValue args, u32 e2, u32 e4, i32 allowBody) {
  ParamMode mode = kModeRequired;
  bool seenOptional = false, seenRest = false, seenKey = false, seenAux = false;
  bool restBound = false;
  OVKValue left = args;
  u32 setqTail = kNil;
  i32 guard = ctx->cellCount;
  for (OVKValue p = params; !IsNil(p); p = Cdr(ctx, p.word)) {
    if (!IsCons(ctx, p) || guard-- <= 0) return kOvkBadParams;
    OVKValue item = Car(ctx, p.word);
    if (item.type == kWordSymbol) {
      u32 id = item.word;
      if (id == ctx->sym[kSymOptional]) {
        if (seenOptional || seenRest || seenKey || seenAux) return kOvkBadParams;
        seenOptional = true;
        mode = kModeOptional;
        continue;
      }
      if (id == ctx->sym[kSymRest] || id == ctx->sym[kSymBody]) {
        if (id == ctx->sym[kSymBody] && !allowBody) return kOvkBadParams;
        if (seenRest || seenKey || seenAux) return kOvkBadParams;
        seenRest = true;
        mode = kModeRest;
        continue;
      }
      if (id == ctx->sym[kSymKey]) {
        if (seenKey || seenAux) return kOvkBadParams;
        seenKey = true;
        mode = kModeKey;
        continue;
      }
      if (id == ctx->sym[kSymAux]) {
        if (seenAux) return kOvkBadParams;
        if (seenRest || seenKey) left = kNilValue;
        seenAux = true;
        mode = kModeAux;
        continue;
      }
    }
    i32 st;
    switch (mode) {
      case kModeRequired: {
        u32 var;
        if (IsCons(ctx, item) || ParamSymbol(ctx, item, &var)) return kOvkBadParams;
        if (IsNil(left)) return kOvkTooFew;
        st = Bind(ctx, e4, var, Car(ctx, left.word));
        if (st) return st;
        left = Cdr(ctx, left.word);
        break;
      }
      case kModeRest: {
        u32 var;
        if (restBound || IsCons(ctx, item) || ParamSymbol(ctx, item, &var)) return kOvkBadParams;
        restBound = true;
        st = Bind(ctx, e4, var, left);
        if (st) return st;
        break;
      }
      default: {
        Param prm;
        st = ParseParam(ctx, item, true, mode == kModeKey, mode == kModeAux, &prm);
        if (st) return st;
        bool have = false;
        OVKValue value = kNilValue;
        if (mode == kModeKey) {
          u32 keyword;
          st = KeywordFor(ctx, prm, &keyword);
          if (st) return st;
          for (OVKValue a = left; IsCons(ctx, a); a = Cdr(ctx, a.word)) {
            if (IsSymbol(Car(ctx, a.word), keyword)) {
              OVKValue next = Cdr(ctx, a.word);
              if (IsCons(ctx, next)) {
                have = true;
                value = Car(ctx, next.word);
              }
              break;
            }
          }
        } else if (!IsNil(left)) {
          have = true;
          value = Car(ctx, left.word);
          left = Cdr(ctx, left.word);
        }
        st = Bind(ctx, e4, prm.var, value);
        if (!st && prm.svar != kNil) st = Bind(ctx, e4, prm.svar, BoolValue(ctx, have));
        if (!st && !have && prm.hasInit) st = AddDefault(ctx, e2, &setqTail, prm.var, prm.init);
        if (st) return st;
        break;
      }
    }
  }
  if (!seenRest && !seenKey && !IsNil(left)) return kOvkTooMany;
  return kOvkOk;
}

// Appends the value in the car of E3 as the next evaluated argument after the state cell.
i32 AppendArgument(OVKContext *ctx, u32 e1, u32 e3) {
  u32 last = ctx->cells[e1].car;
  OVKValue rest = Cdr(ctx, last);
  u32 n;
  i32 st = NewCons(ctx, last, 1, &n);
  if (st) return st;
  SetCdr(ctx, n, Cdr(ctx, rest.word));
  SetCar(ctx, n, Car(ctx, e3));
  SetState(ctx, e1, n);
  return kOvkOk;
}

// Evaluates the remaining argument forms after the state cell; kOvkOk when all are done.
i32 EvaluateArguments(OVKContext *ctx, u32 e1, u32 e3) {
  for (;;) {
    OVKValue rest = Cdr(ctx, ctx->cells[e1].car);
    if (!IsCons(ctx, rest)) return kOvkOk;
    OVKValue form = Car(ctx, rest.word);
    i32 st = EvalInline(ctx, form, e3);
    if (st == kOvkContinue) return PushEvalChild(ctx, form);
    if (st) return st;
    st = AppendArgument(ctx, e1, e3);
    if (st) return st;
  }
}

}  // namespace

i32 ProperLength(const OVKContext *ctx, OVKValue list, i32 *length) {
  i32 n = 0;
  while (!IsNil(list)) {
    if (!IsCons(ctx, list) || n > ctx->cellCount) return kOvkDottedList;
    ++n;
    list = Cdr(ctx, list.word);
  }
  *length = n;
  return kOvkOk;
}

i32 PushFrame(OVKContext *ctx, u32 subrRef, i32 blockName, i32 hasArg, u32 *cell, i32 inheritEnv) {
  OVKValue env = inheritEnv ? InnermostEnv(ctx) : kNilValue;
  OVKValue old = Car(ctx, kRootStack);
  u32 s, e0, e1, e2, e3, e4, e5;
  i32 st = NewCons(ctx, kRootStack, 0, &s);
  if (st) return st;
  SetCdr(ctx, s, old);
  if ((st = NewCons(ctx, s, 0, &e0)) || (st = NewCons(ctx, e0, 1, &e1)) ||
      (st = NewCons(ctx, e1, 1, &e2)) || (st = NewCons(ctx, e2, 1, &e3)) ||
      (st = NewCons(ctx, e3, 1, &e4))) {
    SetCar(ctx, kRootStack, kNilValue);
    return st;
  }
  SetCar(ctx, e0, {subrRef, kWordSubr});
  SetState(ctx, e1, kStateFirst);
  SetCar(ctx, e4, env);
  if (blockName != -2) {
    if ((st = NewCons(ctx, e4, 1, &e5))) {
      SetCar(ctx, kRootStack, kNilValue);
      return st;
    }
    SetCar(ctx, e5, blockName == -1 ? kNilValue : SymbolValue(static_cast<u32>(blockName)));
  }
  if (hasArg) {
    if ((st = NewCons(ctx, e2, 0, cell))) {
      SetCar(ctx, kRootStack, kNilValue);
      return st;
    }
  } else {
    *cell = e2;
  }
  return kOvkOk;
}

i32 PushEvalChild(OVKContext *ctx, OVKValue form) {
  u32 cell;
  i32 st = PushFrame(ctx, ctx->subrEval, -2, 1, &cell, 1);
  if (st) return st;
  SetCar(ctx, cell, form);
  return kOvkContinue;
}

i32 EvalInline(OVKContext *ctx, OVKValue form, u32 into) {
  if (form.type == kWordSymbol) {
    i32 st;
    OVKValue v = SymbolVariable(ctx, form.word, &st);
    if (st) return st;
    SetCar(ctx, into, v);
    return kOvkOk;
  }
  if (IsCons(ctx, form)) return kOvkContinue;
  SetCar(ctx, into, form);
  return kOvkOk;
}

void ReplaceFrameSubr(OVKContext *ctx, u32 subrRef, OVKValue args) {
  u32 frame = TopFrame(ctx);
  u32 e1 = ctx->cells[frame].cdr;
  u32 e2 = ctx->cells[e1].cdr;
  SetCar(ctx, frame, {subrRef, kWordSubr});
  SetState(ctx, e1, kStateFirst);
  SetCar(ctx, e2, args);
}

i32 OVKNewStack(OVKContext *ctx, OVKSubrFn fn, u32 *argCell) {
  SetCar(ctx, kRootStack, kNilValue);
  u32 ref;
  if (FindSubrByFunction(ctx, fn, &ref)) return kOvkUnknownFunction;
  return PushFrame(ctx, ref, -2, 0, argCell, 0);
}

i32 NewStackFrame(OVKContext *ctx, const char *subrName, i32 blockName, i32 hasArg, u32 *cell,
                  i32 inheritEnv) {
  u32 ref = ctx->subrEval;
  if (subrName && FindSubrByName(ctx, subrName, &ref)) return kOvkUnknownFunction;
  return PushFrame(ctx, ref, blockName, hasArg, cell, inheritEnv);
}

i32 SetEvalFrame(OVKContext *ctx, u32 cell) {
  u32 frame = TopFrame(ctx);
  u32 e1 = ctx->cells[frame].cdr;
  u32 e2 = ctx->cells[e1].cdr;
  u32 list;
  i32 st = NewCons(ctx, e2, 0, &list);
  if (st) return st;
  SetCar(ctx, list, Car(ctx, cell));
  SetCar(ctx, frame, {ctx->subrEval, kWordSubr});
  SetState(ctx, e1, kStateFirst);
  return kOvkContinue;
}

i32 SetFunctionFrame(OVKContext *ctx, u32 lambda, u32 args, u32 env, i32 keepCaller,
                     i32 allowBody) {
  OVKValue pb = Cdr(ctx, lambda);
  if (!IsCons(ctx, pb)) return kOvkBadParams;
  OVKValue params = Car(ctx, pb.word);
  OVKValue body = Cdr(ctx, pb.word);
  if (!IsList(ctx, params)) return kOvkBadParams;
  if (!IsList(ctx, body)) return kOvkBadBody;
  OVKValue argv = args == kNil ? kNilValue : CellValue(args);
  if (IsNil(params) && !IsNil(argv)) return kOvkTooMany;
  OVKValue envv = env == kNil ? kNilValue : CellValue(env);
  u32 e2;
  i32 st = PushFrame(ctx, ctx->subrProgn, -2, 0, &e2, 0);
  if (st) return st;
  u32 e3 = ctx->cells[e2].cdr;
  u32 e4 = ctx->cells[e3].cdr;
  SetCar(ctx, e2, body);
  SetCar(ctx, e4, envv);
  st = BindParams(ctx, params, argv, e2, e4, allowBody);
  if (st) return st;
  if (!keepCaller) {
    u32 s = StackCons(ctx);
    u32 caller = ctx->cells[s].cdr;
    if (caller != kNil) SetCdr(ctx, s, Cdr(ctx, caller));
  }
  return kOvkContinue;
}

namespace {

// A subr frame pushed again from the cells of one that has finished: its stack cons s (from an
// earlier PushApplication, unlinked since) gets the subr, a first-call state, the arguments, an
// empty child result and the environment of the frame now innermost, and becomes the top of
// the stack. False, with nothing changed, when the cells are no five-element frame.
bool RepushFrame(OVKContext *ctx, u32 s, u32 subrRef, OVKValue args) {
  if (s == kNil || IsFloatCell(ctx, s) || CarType(ctx, s) != kWordCell) return false;
  u32 e[5];
  e[0] = ctx->cells[s].car;
  for (i32 k = 0; k < 5; ++k) {
    if (e[k] == kNil || IsFloatCell(ctx, e[k])) return false;
    if (k < 4) {
      if (CdrType(ctx, e[k]) != kWordCell) return false;
      e[k + 1] = ctx->cells[e[k]].cdr;
    }
  }
  if (ctx->cells[e[4]].cdr != kNil) return false;
  const OVKValue env = InnermostEnv(ctx);
  SetCar(ctx, e[0], {subrRef, kWordSubr});
  SetState(ctx, e[1], kStateFirst);
  SetCar(ctx, e[2], args);
  SetCar(ctx, e[3], kNilValue);
  SetCar(ctx, e[4], env);
  SetCdr(ctx, s, Car(ctx, kRootStack));
  SetCar(ctx, kRootStack, CellValue(s));
  return true;
}

}  // namespace

i32 PushApplication(OVKContext *ctx, OVKValue fn, OVKValue args, u32 keeper) {
  // What funcall checks (a macro or a special form cannot be applied), then what the evaluator
  // does with the form (fn . args) whose arguments are evaluated already.
  u32 subr = kNil;
  OVKValue def = kNilValue;
  if (fn.type == kWordSymbol) {
    if (IsMacroOrSpecForm(ctx, fn.word)) return kOvkNonFunctionArg;
    u32 entry = GlobalFind(ctx, kRootFunctions, fn.word);
    if (entry == kNil) return SetSymbolError(ctx, fn.word, kOvkUnknownFunction);
    OVKValue fdef = Cdr(ctx, entry);
    if (fdef.type == kWordSubr) {
      if (!SubrRecord(ctx, fdef.word)) return kOvkCorruptFrame;
      subr = fdef.word;
    } else if (IsLambdaList(ctx, fdef) || IsClosure(ctx, fdef)) {
      def = fdef;
    } else {
      return kOvkBadBody;
    }
  } else if (fn.type == kWordSubr) {
    const OVKSubr *rec = SubrRecord(ctx, fn.word);
    if (!rec || rec->special) return kOvkNonFunctionArg;
    subr = fn.word;
  } else if (IsLambdaList(ctx, fn) || IsClosure(ctx, fn)) {
    def = fn;
  } else {
    return kOvkNonFunction;
  }
  if (subr != kNil) {
    // The cells of the frame of the previous element's subr are garbage once it has finished
    // (nothing keeps a frame's own cells): they are pushed again instead of new ones.
    const OVKValue kept = keeper != kNil ? Car(ctx, keeper) : kNilValue;
    if (IsCons(ctx, kept) && RepushFrame(ctx, kept.word, subr, args)) return kOvkContinue;
    u32 e2;
    i32 st = PushFrame(ctx, subr, -2, 0, &e2, 1);
    if (st) return st;
    SetCar(ctx, e2, args);
    if (keeper != kNil) SetCar(ctx, keeper, Car(ctx, kRootStack));
    return kOvkContinue;
  }
  OVKValue env = DefinitionEnv(ctx, def.word);
  return SetFunctionFrame(ctx, def.word, IsNil(args) ? kNil : args.word, env.word, 1, 0);
}

i32 OVKResume(OVKContext *ctx) {
  u32 s = StackCons(ctx);
  if (s == kNil) return kOvkOk;
  OVKValue below = Cdr(ctx, s);
  if (IsNil(below)) return kOvkOk;
  u32 e2 = FrameElement(ctx, ctx->cells[s].car, 2);
  OVKValue result = Car(ctx, e2);
  SetCar(ctx, kRootStack, below);
  u32 e3 = FrameElement(ctx, TopFrame(ctx), 3);
  SetCar(ctx, e3, result);
  return kOvkContinue;
}

i32 OVKEval(OVKContext *ctx) {
  ResetErrorContext(ctx);
  u32 frame = TopFrame(ctx);
  if (frame == kNil) return kOvkOk;
  OVKValue e0 = Car(ctx, frame);
  if (e0.type != kWordSubr) return kOvkCorruptFrame;
  const OVKSubr *rec = SubrRecord(ctx, e0.word);
  u32 e1 = ctx->cells[frame].cdr;
  if (!rec || e1 == kNil || ctx->cells[e1].cdr == kNil) return kOvkCorruptFrame;
  u32 e2 = ctx->cells[e1].cdr;
  if (CarType(ctx, e1) != kWordFixnum) SetState(ctx, e1, kStateFirst);
  i32 st = rec->fn(ctx, &ctx->cells[e1].car, e2, SubrParam(ctx, e0.word));
  if (st) return st;
  return OVKResume(ctx);
}

i32 IsMacroOrSpecForm(OVKContext *ctx, u32 symbol) {
  if (GlobalFind(ctx, kRootMacros, symbol) != kNil) return 1;
  u32 entry = GlobalFind(ctx, kRootFunctions, symbol);
  if (entry == kNil) return 0;
  OVKValue def = Cdr(ctx, entry);
  if (def.type != kWordSubr) return 0;
  const OVKSubr *rec = SubrRecord(ctx, def.word);
  return rec && rec->special ? 1 : 0;
}

i32 subr_eval(OVKContext *ctx, u32 *state, u32 argCell, u32 param) {
  u32 e1 = FrameElement(ctx, TopFrame(ctx), 1);
  u32 e3 = ctx->cells[argCell].cdr;
  OVKValue arglist = Car(ctx, argCell);
  if (!IsCons(ctx, arglist)) return kOvkTooFew;
  if (*state == kStateFirst && !IsNil(Cdr(ctx, arglist.word))) return kOvkTooMany;
  u32 formCell = arglist.word;
  if (*state == kStateFirst) {
    OVKValue form = Car(ctx, formCell);
    if (!IsCons(ctx, form)) return EvalInline(ctx, form, argCell);
  } else if (*state != kStateReady) {
    // A child has evaluated an argument: take its value and go on with the next one.
    i32 st = AppendArgument(ctx, e1, e3);
    if (st) return st;
    st = EvaluateArguments(ctx, e1, e3);
    if (st) return st;
    SetState(ctx, e1, kStateReady);
  }

  for (;;) {
    OVKValue form = Car(ctx, formCell);
    OVKValue op = Car(ctx, form.word);
    OVKValue args = Cdr(ctx, form.word);
    bool first = *state == kStateFirst;
    OVKValue def = kNilValue;
    u32 subr = kNil;

    if (op.type == kWordSymbol) {
      u32 macro = GlobalFind(ctx, kRootMacros, op.word);
      if (macro != kNil) {
        if (!first) {
          // The expansion replaces the form and is evaluated in this same frame.
          SetCar(ctx, formCell, Car(ctx, e3));
          SetState(ctx, e1, kStateFirst);
          return kOvkContinue;
        }
        i32 n;
        if (ProperLength(ctx, args, &n)) return kOvkDottedList;
        OVKValue mdef = Cdr(ctx, macro);
        if (!IsCons(ctx, mdef)) return kOvkBadBody;
        SetState(ctx, e1, kStateReady);
        OVKValue env = DefinitionEnv(ctx, mdef.word);
        return SetFunctionFrame(ctx, mdef.word, IsNil(args) ? kNil : args.word, env.word, 1, 1);
      }
      u32 fn = GlobalFind(ctx, kRootFunctions, op.word);
      if (fn == kNil) return SetSymbolError(ctx, op.word, kOvkUnknownFunction);
      OVKValue fdef = Cdr(ctx, fn);
      if (fdef.type == kWordSubr) subr = fdef.word;
      else if (IsLambdaList(ctx, fdef) || IsClosure(ctx, fdef)) def = fdef;
      else return kOvkBadBody;
    } else if (op.type == kWordSubr) {
      subr = op.word;
    } else if (IsLambdaList(ctx, op) || IsClosure(ctx, op)) {
      def = op;
    } else {
      return kOvkNonFunction;
    }

    bool evaluate;
    if (subr != kNil) {
      const OVKSubr *rec = SubrRecord(ctx, subr);
      if (!rec) return kOvkCorruptFrame;
      evaluate = !rec->special && !IsNil(args) && first;
      if (!evaluate) {
        ReplaceFrameSubr(ctx, subr, args);
        return kOvkContinue;
      }
    } else {
      evaluate = !IsNil(args) && first;
      if (!evaluate) {
        OVKValue env = DefinitionEnv(ctx, def.word);
        return SetFunctionFrame(ctx, def.word, IsNil(args) ? kNil : args.word, env.word, 0, 0);
      }
    }

    // Evaluate the arguments into a working copy (op . values) that replaces the form; the
    // cdr of the state cell always holds the forms not yet evaluated.
    i32 n;
    if (ProperLength(ctx, args, &n)) return kOvkDottedList;
    u32 head;
    i32 st = NewCons(ctx, formCell, 0, &head);
    if (st) return st;
    SetCar(ctx, head, op);
    SetCdr(ctx, head, args);
    SetState(ctx, e1, head);
    st = EvaluateArguments(ctx, e1, e3);
    if (st) return st;
    SetState(ctx, e1, kStateReady);
  }
}

i32 subr_macroexpand(OVKContext *ctx, u32 *state, u32 argCell, u32 param) {
  u32 e3 = ctx->cells[argCell].cdr;
  OVKValue form;
  if (*state == kStateFirst) {
    const char *spec = "(?)";
    i32 count = 0;
    OVKArgValue a[1];
    i32 st = OVKCheckType(ctx, argCell, &spec, a, &count, kNil);
    if (st) return st;
    form = Car(ctx, a[0].word);
  } else {
    form = Car(ctx, e3);
    if (param == '1') {
      SetCar(ctx, argCell, form);
      return kOvkOk;
    }
  }
  if (IsCons(ctx, form) && Car(ctx, form.word).type == kWordSymbol) {
    u32 macro = GlobalFind(ctx, kRootMacros, Car(ctx, form.word).word);
    if (macro != kNil) {
      OVKValue args = Cdr(ctx, form.word);
      i32 n;
      if (ProperLength(ctx, args, &n)) return kOvkDottedList;
      OVKValue mdef = Cdr(ctx, macro);
      if (!IsCons(ctx, mdef)) return kOvkBadBody;
      // Keep the form reachable while the expansion runs.
      SetCar(ctx, e3, form);
      *state = kStateReady;
      OVKValue env = DefinitionEnv(ctx, mdef.word);
      return SetFunctionFrame(ctx, mdef.word, IsNil(args) ? kNil : args.word, env.word, 1, 1);
    }
  }
  SetCar(ctx, argCell, form);
  return kOvkOk;
}

}  // namespace ovk
