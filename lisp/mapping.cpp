// The functions that apply a function to each element of one list (mapcar, mapc, member-if,
// member-if-not, some, every, remove-if and remove-if-not of the bootstrap library, when they
// are given a single list): one subr that walks the list natively and re-enters the evaluator
// once per element, applying the function as funcall would, in the order and with the errors of
// the library's loops (a tail that is no list is the error of taking its car).
//
// The frame's own argument list (function list) holds the state between steps, extended to
// (function list head kept): the second element is the cons of the element being tested, the
// third, for the functions that build a list, the head cell (nil . result...), and the fourth
// the frame of the last subr applied, whose cells the next application reuses. The state word
// is the last cell of the result (or 1 for the others) once the walk has begun; the child's
// result arrives in E3.
#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

constexpr u32 kStateFirst = 0xFFFFFFFFu;
constexpr u32 kStateWalking = 1;

bool BuildsList(u32 param) { return param == 'c' || param == 'r' || param == 'R'; }

// The value when the list ends without an early answer.
OVKValue ResultAtEnd(OVKContext *ctx, u32 param, u32 head) {
  if (BuildsList(param)) return Cdr(ctx, head);
  return param == 'e' ? TrueValue(ctx) : kNilValue;
}

}  // namespace

// Params: 'c' mapcar, 'k' mapc, 'm' member-if, 'n' member-if-not, 's' some, 'e' every,
// 'r' remove-if, 'R' remove-if-not; arguments (function list).
i32 subr_map(OVKContext *ctx, u32 *state, u32 argCell, u32 param) {
  const u32 e3 = ctx->cells[argCell].cdr;
  if (*state == kStateFirst) {
    const char *spec = "(?" "?)";
    i32 count = 0;
    OVKArgValue a[2];
    i32 st = OVKCheckType(ctx, argCell, &spec, a, &count, kNil);
    if (st) return st;
    // (function list head kept), each cell reachable before the next allocation.
    u32 a2 = Cdr(ctx, Car(ctx, argCell).word).word, a3, a4;
    if ((st = NewCons(ctx, a2, 1, &a3)) || (st = NewCons(ctx, a3, 1, &a4))) return st;
    *state = kStateWalking;
    if (BuildsList(param)) {
      u32 head;
      if ((st = NewCons(ctx, a3, 0, &head))) return st;
      *state = head;
    }
  } else {
    const OVKValue result = Car(ctx, e3);
    const u32 a2 = Cdr(ctx, Car(ctx, argCell).word).word;
    const OVKValue x = Car(ctx, a2);
    const bool yes = !IsNil(result);
    switch (param) {
      case 'm':
      case 'n':
        if (yes == (param == 'm')) {
          SetCar(ctx, argCell, x);
          return kOvkOk;
        }
        break;
      case 's':
        if (yes) {
          SetCar(ctx, argCell, TrueValue(ctx));
          return kOvkOk;
        }
        break;
      case 'e':
        if (!yes) {
          SetCar(ctx, argCell, kNilValue);
          return kOvkOk;
        }
        break;
      case 'c':
      case 'r':
      case 'R':
        if (param == 'c' || yes == (param == 'R')) {
          u32 n;
          i32 st = NewCons(ctx, *state, 1, &n);
          if (st) return st;
          SetCar(ctx, n, param == 'c' ? result : Car(ctx, x.word));
          *state = n;
        }
        break;
      default:
        break;
    }
    SetCar(ctx, a2, Cdr(ctx, x.word));
  }
  const OVKValue args = Car(ctx, argCell);
  const u32 a2 = Cdr(ctx, args.word).word;
  const OVKValue x = Car(ctx, a2);
  if (IsNil(x)) {
    const u32 head = BuildsList(param) ? Car(ctx, Cdr(ctx, a2).word).word : kNil;
    SetCar(ctx, argCell, ResultAtEnd(ctx, param, head));
    return kOvkOk;
  }
  if (!IsCons(ctx, x)) return kOvkBadType;
  // The argument list (element) lives in E3 until the child's frame holds it.
  u32 list;
  i32 st = NewCons(ctx, e3, 0, &list);
  if (st) return st;
  SetCar(ctx, list, Car(ctx, x.word));
  const u32 kept = Cdr(ctx, Cdr(ctx, a2).word).word;
  return PushApplication(ctx, Car(ctx, args.word), CellValue(list), kept);
}

}  // namespace ovk
