// Built-ins on symbols, definitions and property lists: gensym, set, symbol-function,
// macro-function, symbol-value, the definition setters, intern, _putprop and get.
//
// Property lists live in root cell 4 as entries (symbol . alist of (indicator . value)); both
// keys are compared by word only, so any object may serve as symbol or indicator.
#include <cstdio>

#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

// Runs the checker from the start of spec with a fresh output count; with a name, a failure is
// also recorded against that symbol, and with nullptr it is only returned.
i32 NamedCheck(OVKContext *ctx, u32 argCell, const char *spec, OVKArgValue *out,
               const char *name) {
  i32 count = 0;
  return OVKCheckType(ctx, argCell, &spec, out, &count, name ? GetSymbol(ctx, name) : kNil);
}

}  // namespace

// Takes no arguments. The name is "g" followed by the counter, so counter 7 gives "g7", and 16
// bytes hold "g", the ten digits of the largest u32 and the terminator. OVKFindSymbol may return
// an existing symbol of that name. The counter advances only after the lookup succeeds.
i32 subr_gensym(OVKContext *ctx, u32 *, u32 argCell, u32) {
  if (!IsNil(Car(ctx, argCell))) return kOvkTooMany;
  char name[16];
  i32 length = std::snprintf(name, sizeof name, "g%u", ctx->gensymCounter);
  u32 id;
  i32 st = OVKFindSymbol(ctx, name, length, &id);
  if (st) return st;
  ++ctx->gensymCounter;
  return OVKSetResultSymbol(ctx, argCell, id);
}

// Arguments alternate variable and value. A dotted list is rejected before anything is assigned,
// but an odd count fails with kOvkTooFew only after the earlier pairs are set. The result is the
// last value assigned, or nil for no arguments.
i32 subr_set(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKValue pairs = Car(ctx, argCell);
  OVKValue last = kNilValue;
  i32 n;
  if (ProperLength(ctx, pairs, &n)) return kOvkDottedList;
  while (IsCons(ctx, pairs)) {
    OVKValue var = Car(ctx, pairs.word);
    if (var.type != kWordSymbol && !IsNil(var)) return kOvkBadType;
    OVKValue rest = Cdr(ctx, pairs.word);
    if (!IsCons(ctx, rest)) return kOvkTooFew;
    // Nil as a variable is mapped to the nil symbol's id; SetVar receives the cell whose car holds
    // the value.
    i32 st = SetVar(ctx, IsNil(var) ? ctx->sym[kSymNil] : var.word, rest.word);
    if (st) return st;
    last = Car(ctx, rest.word);
    pairs = Cdr(ctx, rest.word);
  }
  SetCar(ctx, argCell, last);
  return kOvkOk;
}

// symbol-function ('s') and macro-function ('m').
i32 subr_symbol_function(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  // symbol-function looks in the function table and falls back to the macro table; macro-function
  // looks only at macros.
  const char *name = param == 's' ? "symbol-function" : "macro-function";
  OVKArgValue a[1];
  i32 st = NamedCheck(ctx, argCell, "(s)", a, name);
  if (st) return st;
  // The 's' letter unpacks nil as kNil, which is replaced by the nil symbol's id for the table
  // lookup.
  u32 sym = a[0].word == kNil ? ctx->sym[kSymNil] : a[0].word;
  u32 entry = kNil;
  if (param == 's') entry = GlobalFind(ctx, kRootFunctions, sym);
  if (entry == kNil) entry = GlobalFind(ctx, kRootMacros, sym);
  if (entry == kNil) {
    // A missing macro yields nil, while a missing function is an error recorded on the symbol.
    if (param == 'm') return OVKSetResultNil(ctx, argCell);
    return SetSymbolError(ctx, sym, kOvkUnknownFunction);
  }
  SetCar(ctx, argCell, Cdr(ctx, entry));
  return kOvkOk;
}

i32 subr_symbol_value(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[1];
  i32 st = NamedCheck(ctx, argCell, "(s)", a, "symbol-value");
  if (st) return st;
  u32 sym = a[0].word == kNil ? ctx->sym[kSymNil] : a[0].word;
  // Only the global variable table is searched; local bindings in frame environments are not
  // consulted.
  u32 entry = GlobalFind(ctx, kRootVariables, sym);
  if (entry == kNil) return SetSymbolError(ctx, sym, kOvkUnknownVariable);
  SetCar(ctx, argCell, Cdr(ctx, entry));
  return kOvkOk;
}

// _set-symbol-function ('s') and _set-macro-function ('m').
i32 subr_set_function(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  const char *name = param == 's' ? "_set-symbol-function" : "_set-macro-function";
  OVKArgValue a[4];
  // Two definition shapes are tried: a (lambda ...) list without recording an error, then a list
  // headed by a closure marker, recording any failure against the name.
  i32 st = NamedCheck(ctx, argCell, "(s(lc*))", a, nullptr);
  if (st) st = NamedCheck(ctx, argCell, "(s((k*)c*))", a, name);
  if (st) return st;
  // Nil is accepted by 's' but cannot receive a definition.
  if (a[0].word == kNil) return SetSymbolError(ctx, GetSymbol(ctx, name), kOvkBadType);
  u32 entry;
  st = AddNamedEntry(ctx, param == 's' ? kRootFunctions : kRootMacros, 0, a[0].word, 1, 0, &entry);
  if (st) return st;
  // The second argument is stored unchanged as the entry's cdr and also returned.
  OVKValue def = Car(ctx, Cdr(ctx, Car(ctx, argCell).word).word);
  SetCdr(ctx, entry, def);
  SetCar(ctx, argCell, def);
  return kOvkOk;
}

i32 subr_intern(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[1];
  i32 st = NamedCheck(ctx, argCell, "(S)", a, "intern");
  if (st) return st;
  u32 id;
  st = OVKFindSymbol(ctx, a[0].text, a[0].count, &id);
  // Any failure, such as running out of symbol space, is recorded against intern.
  if (st) return SetSymbolError(ctx, GetSymbol(ctx, "intern"), st);
  return OVKSetResultSymbol(ctx, argCell, id);
}

i32 subr_putprop(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[3];
  // The 'n' letters accept any value and record nothing, so a[0] is the third argument's cell.
  // Failures are recorded against putprop rather than _putprop.
  i32 st = NamedCheck(ctx, argCell, "(nn?)", a, nullptr);
  if (st) return SetSymbolError(ctx, GetSymbol(ctx, "putprop"), st);
  u32 args = Car(ctx, argCell).word;
  OVKValue sym = Car(ctx, args);
  OVKValue indicator = Car(ctx, ctx->cells[args].cdr);
  u32 entry = GlobalFind(ctx, kRootProperties, sym.word);
  // A symbol without properties first gets a fresh entry, then the indicator gets its own
  // (indicator . value) pair if absent; an existing pair is overwritten.
  if (entry == kNil && (st = AddEntry(ctx, kRootProperties, 0, sym, &entry))) return st;
  u32 prop = AlistFindWord(ctx, Cdr(ctx, entry), indicator.word);
  if (prop == kNil && (st = AddEntry(ctx, entry, 1, indicator, &prop))) return st;
  OVKValue value = Car(ctx, a[0].word);  // "n" unpacks nothing
  SetCdr(ctx, prop, value);
  SetCar(ctx, argCell, value);
  return kOvkOk;
}

i32 subr_get(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[2];
  // Both arguments may be any object. The result is nil when the symbol has no entry or the
  // indicator is absent, so a stored nil looks the same as a missing property.
  i32 st = NamedCheck(ctx, argCell, "(nn)", a, "get");
  if (st) return st;
  u32 args = Car(ctx, argCell).word;
  OVKValue sym = Car(ctx, args);
  OVKValue indicator = Car(ctx, ctx->cells[args].cdr);
  OVKValue result = kNilValue;
  u32 entry = GlobalFind(ctx, kRootProperties, sym.word);
  if (entry != kNil) {
    u32 prop = AlistFindWord(ctx, Cdr(ctx, entry), indicator.word);
    if (prop != kNil) result = Cdr(ctx, prop);
  }
  SetCar(ctx, argCell, result);
  return kOvkOk;
}

}  // namespace ovk
