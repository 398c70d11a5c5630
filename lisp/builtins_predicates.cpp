// Type predicates and equality (eq, eql, equal).
//
// `equal` compares conses without host recursion: nested cars are compared by a child frame of
// `equal` (a fresh two-element argument list), and the cdrs in the same frame, whose argument
// list is then replaced in place by the two cdrs, so long lists do not deepen the stack.
#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

// Walks the list that follows the stream's head marker. Index 0 is the first cell after the
// marker, so index 2 is the third. A list shorter than index+1 yields nil rather than failing, and
// the input and output stream tests rely on that.
OVKValue StreamFunction(const OVKContext *ctx, OVKValue stream, i32 index) {
  OVKValue fns = Cdr(ctx, stream.word);
  for (i32 i = 0; i < index && IsCons(ctx, fns); ++i) fns = Cdr(ctx, fns.word);
  return IsCons(ctx, fns) ? Car(ctx, fns.word) : kNilValue;
}

// A stream is a cons whose car is the stream marker word; any other cons, and every atom, is not a
// stream.
bool IsStream(const OVKContext *ctx, OVKValue v) {
  if (!IsCons(ctx, v)) return false;
  OVKValue head = Car(ctx, v.word);
  return head.type == kWordMarker && head.word == kStreamMarker;
}

// Three shapes count as functions: a subr word, a list headed by the lambda symbol, and a cons
// whose car is itself a cons beginning with the closure marker.
bool IsFunctionObject(const OVKContext *ctx, OVKValue v) {
  if (v.type == kWordSubr) return true;
  if (!IsCons(ctx, v)) return false;
  OVKValue head = Car(ctx, v.word);
  if (IsSymbol(head, ctx->sym[kSymLambda])) return true;
  if (!IsCons(ctx, head)) return false;
  OVKValue marker = Car(ctx, head.word);
  return marker.type == kWordMarker && marker.word == kClosureMarker;
}

// True when the symbol has an entry in the alist held in the car of the given root. The bound
// value is not inspected, so an entry bound to nil still counts.
bool GlobalDefined(const OVKContext *ctx, u32 root, OVKValue v) {
  return v.type == kWordSymbol && AlistFindWord(ctx, Car(ctx, root), v.word) != kNil;
}

// Only a function binding that is a subr whose record carries the special flag qualifies; a symbol
// bound to a lambda or to an ordinary subr gives false.
bool SpecialFormSymbol(const OVKContext *ctx, OVKValue v) {
  if (v.type != kWordSymbol) return false;
  u32 entry = AlistFindWord(ctx, Car(ctx, kRootFunctions), v.word);
  if (entry == kNil) return false;
  OVKValue def = Cdr(ctx, entry);
  if (def.type != kWordSubr) return false;
  const OVKSubr *rec = SubrRecord(ctx, def.word);
  return rec && rec->special;
}

// Fixnums, subrs and characters always count. A block counts only when it is a string, a symbol
// only when it is read-only, and a cell when it is nil, a float or a form whose car is quote.
bool Constant(const OVKContext *ctx, OVKValue v) {
  switch (v.type) {
    case kWordFixnum: case kWordSubr: case kWordChar: return true;
    case kWordBlock: return IsString(ctx, v);
    case kWordSymbol: return SymbolReadOnly(ctx, v.word);
    case kWordCell:
      return IsNil(v) || IsFloat(ctx, v) || IsSymbol(Car(ctx, v.word), ctx->sym[kSymQuote]);
    default: return false;
  }
}

}  // namespace

// Takes one argument of any type, and param selects the test. The boolean replaces the argument
// list in the car of argCell; an unknown param gives kOvkNotImplemented.
i32 subr_type_pred(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[1];
  i32 count = 0;
  const char *spec = "(?)";
  i32 st = OVKCheckType(ctx, argCell, &spec, a, &count, kNil);
  if (st) return st;
  OVKValue v = Car(ctx, a[0].word);
  bool r;
  switch (param) {
    case '#': r = v.type == kWordFixnum || IsFloat(ctx, v); break;
    case 'i': r = v.type == kWordFixnum; break;
    case 'r': r = IsFloat(ctx, v); break;
    case 'C': r = v.type == kWordChar; break;
    case 'S': r = IsString(ctx, v); break;
    // nil counts as a symbol here even though its word type is not kWordSymbol.
    case 's': r = v.type == kWordSymbol || IsNil(v); break;
    // The length check guards the read of the first character, so an empty symbol name is simply
    // not a keyword.
    case 'k': r = v.type == kWordSymbol && SymbolLength(ctx, v.word) > 0 &&
                  SymbolChars(ctx, v.word)[0] == ':'; break;
    case 'c': r = IsCons(ctx, v); break;
    case 'l': r = IsList(ctx, v); break;
    case 'a': r = !IsCons(ctx, v); break;
    case 'n': r = IsNil(v); break;
    // This test signals kOvkBadType on a non-list instead of answering false.
    case 'e':
      if (!IsList(ctx, v)) return kOvkBadType;
      r = IsNil(v);
      break;
    case 'A': r = v.type == kWordArray; break;
    case 'v': r = v.type == kWordArray && ArrayRank(ctx, v.word) == 1; break;
    case 'R': r = IsStream(ctx, v); break;
    // Input and output streams differ only in which function slot is non-nil: slot 2 for input,
    // slot 3 for output.
    case 'I': r = IsStream(ctx, v) && !IsNil(StreamFunction(ctx, v, 2)); break;
    case 'O': r = IsStream(ctx, v) && !IsNil(StreamFunction(ctx, v, 3)); break;
    case 'f': r = IsFunctionObject(ctx, v); break;
    case 'F': r = GlobalDefined(ctx, kRootFunctions, v) || GlobalDefined(ctx, kRootMacros, v); break;
    case 'b': r = GlobalDefined(ctx, kRootVariables, v); break;
    case 'p': r = SpecialFormSymbol(ctx, v); break;
    case 'K': r = Constant(ctx, v); break;
    default: return kOvkNotImplemented;
  }
  SetCar(ctx, argCell, BoolValue(ctx, r));
  return kOvkOk;
}

namespace {

// kDescend tells subr_eq that both values are conses that must be walked further; only the '='
// mode produces it.
enum Compare { kDifferent, kSame, kDescend };

// Types must match first. For cells outside eq mode, floats compare by value and a float never
// equals a non-float cell. Equal also descends into two conses and compares strings byte by byte:
// two distinct "ab" blocks of length 2 give kSame. Everything else, eq on floats included,
// compares the word itself.
Compare CompareAtoms(const OVKContext *ctx, OVKValue a, OVKValue b, u32 param) {
  if (a.type != b.type) return kDifferent;
  if (a.type == kWordCell && param != 'e') {
    bool fa = IsFloat(ctx, a), fb = IsFloat(ctx, b);
    if (fa || fb) {
      if (!(fa && fb)) return kDifferent;
      return FloatOf(ctx, a.word) == FloatOf(ctx, b.word) ? kSame : kDifferent;
    }
    if (param == '=' && IsCons(ctx, a) && IsCons(ctx, b)) return kDescend;
  }
  if (param == '=' && a.type == kWordBlock && IsString(ctx, a) && IsString(ctx, b)) {
    i32 la = SequenceLength(ctx, a.word), lb = SequenceLength(ctx, b.word);
    return la == lb && std::memcmp(BlockChars(ctx, a.word), BlockChars(ctx, b.word),
                                   static_cast<size_t>(la)) == 0
               ? kSame
               : kDifferent;
  }
  return a.word == b.word ? kSame : kDifferent;
}

}  // namespace

// eq ('e'), eql ('l'), equal ('=').
i32 subr_eq(OVKContext *ctx, u32 *state, u32 argCell, u32 param) {
  const char *spec = "(?" "?)";
  i32 count = 0;
  i32 st = OVKCheckType(ctx, argCell, &spec, nullptr, &count, kNil);
  if (st) return st;
  // first and second are the two argument cells, and their cars are rewritten in place as the walk
  // moves down the cdrs. e3, the cell after argCell, is where a finished child's result is read.
  u32 first = Car(ctx, argCell).word;
  u32 second = ctx->cells[first].cdr;
  u32 e3 = ctx->cells[argCell].cdr;
  // A nil result from the child ends the comparison with nil; otherwise both lists step past the
  // cars the child just compared.
  if (*state != 0xFFFFFFFFu) {
    // A child compared the cars: go on with the cdrs.
    *state = 0xFFFFFFFFu;
    if (IsNil(Car(ctx, e3))) {
      SetCar(ctx, argCell, kNilValue);
      return kOvkOk;
    }
    SetCar(ctx, first, Cdr(ctx, Car(ctx, first).word));
    SetCar(ctx, second, Cdr(ctx, Car(ctx, second).word));
  }
  // The walk is capped at 256 cdr steps per call. When the cap runs out, the argument cells
  // already hold the remaining tails and kOvkContinue is returned.
  for (i32 budget = 256; budget > 0; --budget) {
    // Example for equal on (1 (2) 3) and (1 (2) 3). The two conses give kDescend and the cars 1
    // and 1 are the same, so both step to ((2) 3). There the cars are conses, and a child frame is
    // pushed.
    OVKValue a = Car(ctx, first), b = Car(ctx, second);
    Compare c = CompareAtoms(ctx, a, b, param);
    if (c != kDescend) {
      SetCar(ctx, argCell, BoolValue(ctx, c == kSame));
      return kOvkOk;
    }
    OVKValue ca = Car(ctx, a.word), cb = Car(ctx, b.word);
    Compare cars = CompareAtoms(ctx, ca, cb, param);
    if (cars == kDifferent) {
      SetCar(ctx, argCell, kNilValue);
      return kOvkOk;
    }
    if (cars == kDescend) {
      u32 cell, c2;
      // The child's argument list is a new two-cell list: cell holds the first car, and c2, linked
      // after it, holds the second.
      st = PushFrame(ctx, Car(ctx, TopFrame(ctx)).word, -2, 1, &cell, 0);
      if (st) return st;
      SetCar(ctx, cell, ca);
      st = NewCons(ctx, cell, 1, &c2);
      if (st) return st;
      SetCar(ctx, c2, cb);
      // The comparing frame is now below the child; its state says "cars pending".
      u32 parent = ctx->cells[ctx->cells[StackCons(ctx)].cdr].car;
      SetCar(ctx, FrameElement(ctx, parent, 1), {0, kWordFixnum});
      return kOvkContinue;
    }
    SetCar(ctx, first, Cdr(ctx, a.word));
    SetCar(ctx, second, Cdr(ctx, b.word));
  }
  return kOvkContinue;
}

}  // namespace ovk
