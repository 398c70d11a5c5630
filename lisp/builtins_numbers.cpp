// Built-ins on numbers: arithmetic with float contagion, comparisons, numeric predicates,
// floating-point functions and bit operations.
//
// Fixnums are 32-bit and wrap: every fixnum operation is done on unsigned (or 64-bit) values so
// that overflow is defined. Division, remainder and modulo of fixnums by zero give 21 ("Bad
// argument"). Float results are always new float cells; the argument list stays reachable
// through the argument cell until the result replaces it.
#include <cmath>

#include "lisp/lisp_internal.h"
#include "runtime/whole_numbers.h"

namespace ovk {

namespace {

// A number taken from an argument list: a fixnum or a double.
struct Number {
  // Says which field holds the value: i for a fixnum, d for a float; GetNumber leaves the other
  // field 0.
  bool isFloat;
  i32 i;
  double d;
};

// A fixnum's word is read as a signed 32-bit value and a float cell is read through FloatOf. Any
// other value returns kOvkBadType and leaves *n unchanged.
i32 GetNumber(const OVKContext *ctx, OVKValue v, Number *n) {
  if (v.type == kWordFixnum) {
    *n = {false, static_cast<i32>(v.word), 0};
    return kOvkOk;
  }
  if (IsFloat(ctx, v)) {
    *n = {true, 0, FloatOf(ctx, v.word)};
    return kOvkOk;
  }
  return kOvkBadType;
}

// Every 32-bit fixnum converts to double exactly.
double AsDouble(const Number &n) { return n.isFloat ? n.d : n.i; }

// Keeps the low 32 bits of a 64-bit value, so the quotient 2147483648 of -2147483648 / -1 comes
// back as -2147483648.
i32 Wrap(i64 v) { return static_cast<i32>(static_cast<u32>(static_cast<std::uint64_t>(v))); }
// The arithmetic is done in u32, where overflow is defined modulo 2^32: 2147483647 + 1 gives
// -2147483648.
i32 AddWrap(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
i32 SubWrap(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
i32 MulWrap(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) * static_cast<u32>(b)); }
// Negating -2147483648 gives -2147483648 again.
i32 NegWrap(i32 a) { return static_cast<i32>(0u - static_cast<u32>(a)); }

// A float result becomes a new float cell and a fixnum result an integer; either one is written
// into the argument cell.
i32 SetNumber(OVKContext *ctx, u32 argCell, const Number &n) {
  if (n.isFloat) return OVKSetResultFloat(ctx, argCell, n.d);
  return OVKSetResultInt(ctx, argCell, n.i);
}

// spec describes the expected arguments, for example "(ii)". With a name, that symbol is passed to
// OVKCheckType, otherwise nil; the argument count it reports is discarded.
i32 NamedCheck(OVKContext *ctx, u32 argCell, const char *spec, OVKArgValue *out,
               const char *name) {
  i32 count = 0;
  return OVKCheckType(ctx, argCell, &spec, out, &count, name ? GetSymbol(ctx, name) : kNil);
}

// One step of a binary fixnum operation; 0 or 21 for a zero divisor.
i32 FixnumStep(u32 op, i32 a, i32 b, i32 *r) {
  // op is one of '+', '-', '*', '/', '%' or 'm' (modulo); any other op gives 21.
  switch (op) {
    case '+': *r = AddWrap(a, b); return kOvkOk;
    case '-': *r = SubWrap(a, b); return kOvkOk;
    case '*': *r = MulWrap(a, b); return kOvkOk;
    case '/':
      if (b == 0) return kOvkBadArgument;
      *r = Wrap(static_cast<i64>(a) / b);
      return kOvkOk;
    case '%':
      if (b == 0) return kOvkBadArgument;
      *r = static_cast<i32>(static_cast<i64>(a) % b);
      return kOvkOk;
    case 'm': {
      if (b == 0) return kOvkBadArgument;
      i64 m = static_cast<i64>(a) % b;
      // Modulo takes the sign of the divisor. For -7 mod 2, m is -1; the signs differ, so 2 is
      // added and the result is 1. For 7 mod -2, 1 + -2 gives -1.
      if (m != 0 && (m < 0) != (b < 0)) m += b;
      *r = static_cast<i32>(m);
      return kOvkOk;
    }
    default:
      return kOvkBadArgument;
  }
}

// Float division follows IEEE, so dividing by 0.0 gives an infinity or NaN rather than an error.
double FloatStep(u32 op, double a, double b) {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/': return a / b;
    case '%': return std::fmod(a, b);
    // For -7 mod 2, the inner fmod gives -1, adding 2 gives 1, and fmod(1, 2) gives 1. A zero
    // divisor gives 0.
    case 'm': return b == 0 ? 0 : std::fmod(std::fmod(a, b) + b, b);
    default: return 0;
  }
}

// Float contagion: two fixnums stay fixnums, and that step can fail on a zero divisor. Otherwise
// both values are converted to double and the result is a float: 1 + 2.5 gives 3.5.
i32 Combine(u32 op, Number *acc, const Number &x) {
  if (!acc->isFloat && !x.isFloat) return FixnumStep(op, acc->i, x.i, &acc->i);
  double a = AsDouble(*acc);
  *acc = {true, 0, FloatStep(op, a, AsDouble(x))};
  return kOvkOk;
}

}  // namespace

// param selects the operation: '+', '*', '-', '/', '%', 'm', 'i' (add one), 'd' (subtract one),
// 'a' (absolute value), 'x' (maximum) or 'n' (minimum). The arity checks come first: '/' and '%'
// need two arguments, 'i', 'd', 'x' and 'n' need one, 'i' and 'd' take at most one and '%' at most
// two.
i32 subr_arith(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKValue args = Car(ctx, argCell);
  i32 n;
  if (ProperLength(ctx, args, &n)) return kOvkDottedList;
  if ((param == '/' || param == '%') && n < 2) return kOvkTooFew;
  if ((param == 'i' || param == 'd' || param == 'x' || param == 'n') && n < 1) return kOvkTooFew;
  if ((param == 'i' || param == 'd' || param == '%') && n > (param == '%' ? 2 : 1))
    return kOvkTooMany;
  // The accumulator starts at the identity, so (+) gives 0 and (*) gives 1; for '/' the first
  // argument replaces it.
  Number acc{false, (param == '*' || param == '/') ? 1 : 0, 0};
  i32 k = 0;
  for (OVKValue c = args; IsCons(ctx, c); c = Cdr(ctx, c.word)) {
    Number x{};
    if (GetNumber(ctx, Car(ctx, c.word), &x)) return kOvkBadType;
    ++k;
    i32 st = kOvkOk;
    switch (param) {
      case '+':
      case '*':
        st = Combine(param, &acc, x);
        break;
      case '-':
      case '/':
      case '%':
      case 'm':
        // The first argument seeds the accumulator and each later one is combined into it: (- 10 3
        // 2) gives 5.
        if (k == 1) acc = x;
        else st = Combine(param, &acc, x);
        break;
      case 'i':
      case 'd':
        acc = x;
        // A float argument stays a float: 2.5 plus one gives 3.5.
        st = Combine(param == 'i' ? '+' : '-', &acc, Number{false, 1, 0});
        break;
      case 'a':
        acc = x;
        if (acc.isFloat) acc.d = std::fabs(acc.d);
        else if (acc.i < 0) acc.i = NegWrap(acc.i);
        break;
      case 'x':
      case 'n': {
        if (k == 1) {
          acc = x;
          break;
        }
        // When either value is a float the comparison is made in doubles, and from then on the
        // kept value is a float: (max 3 1.0) gives 3.0.
        bool floats = acc.isFloat || x.isFloat;
        bool greater = floats ? AsDouble(x) > AsDouble(acc) : x.i > acc.i;
        bool less = floats ? AsDouble(x) < AsDouble(acc) : x.i < acc.i;
        if ((param == 'x' && greater) || (param == 'n' && less)) acc = x;
        if (floats) acc = {true, 0, AsDouble(acc)};
        break;
      }
      default:
        return kOvkNotImplemented;
    }
    if (st) return st;
  }
  // A lone argument to '-' is negated: (- 5) gives -5.
  if (param == '-' && k == 1) {
    if (acc.isFloat) acc.d = -acc.d;
    else acc.i = NegWrap(acc.i);
  }
  return SetNumber(ctx, argCell, acc);
}

namespace {

// 'L' stands for <=, and any op not listed means >=. A mixed pair is compared as doubles.
bool ComparePair(u32 op, const Number &a, const Number &b) {
  if (!a.isFloat && !b.isFloat) {
    switch (op) {
      case '=': return a.i == b.i;
      case '<': return a.i < b.i;
      case 'L': return a.i <= b.i;
      case '>': return a.i > b.i;
      default: return a.i >= b.i;
    }
  }
  double x = AsDouble(a), y = AsDouble(b);
  switch (op) {
    case '=': return x == y;
    case '<': return x < y;
    case 'L': return x <= y;
    case '>': return x > y;
    default: return x >= y;
  }
}

}  // namespace

// Compares each neighbouring pair and returns nil at the first pair that fails. Arguments after
// that pair are never type-checked. No arguments, or one, gives t.
i32 subr_numcomp(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKValue args = Car(ctx, argCell);
  i32 n;
  if (ProperLength(ctx, args, &n)) return kOvkDottedList;
  Number prev{};
  bool first = true;
  for (OVKValue c = args; IsCons(ctx, c); c = Cdr(ctx, c.word)) {
    Number x{};
    if (GetNumber(ctx, Car(ctx, c.word), &x)) return kOvkBadType;
    if (!first && !ComparePair(param, prev, x)) {
      SetCar(ctx, argCell, kNilValue);
      return kOvkOk;
    }
    // Once the kept value is a float, each following value is also kept as a float.
    if (prev.isFloat) x = {true, 0, AsDouble(x)};
    prev = x;
    first = false;
  }
  SetCar(ctx, argCell, TrueValue(ctx));
  return kOvkOk;
}

// The first loop checks that every argument is a number before anything is compared. The second
// loop tests every pair, so (/= 1 2 1) gives nil, and so does (/= 1 1.0), since mixed pairs
// compare as doubles.
i32 subr_numnotequal(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKValue args = Car(ctx, argCell);
  i32 n;
  if (ProperLength(ctx, args, &n)) return kOvkDottedList;
  for (OVKValue a = args; IsCons(ctx, a); a = Cdr(ctx, a.word)) {
    Number x{};
    if (GetNumber(ctx, Car(ctx, a.word), &x)) return kOvkBadType;
  }
  bool distinct = true;
  for (OVKValue a = args; distinct && IsCons(ctx, a); a = Cdr(ctx, a.word)) {
    Number x{};
    // The result is not checked here because the first loop has already proved that each argument
    // is a number.
    GetNumber(ctx, Car(ctx, a.word), &x);
    for (OVKValue b = Cdr(ctx, a.word); IsCons(ctx, b); b = Cdr(ctx, b.word)) {
      Number y{};
      GetNumber(ctx, Car(ctx, b.word), &y);
      if (ComparePair('=', x, y)) {
        distinct = false;
        break;
      }
    }
  }
  SetCar(ctx, argCell, BoolValue(ctx, distinct));
  return kOvkOk;
}

// 'e' and 'o' test the lowest bit of a fixnum, which works for negative numbers too: -3 is odd.
// 'm' tests below zero, 'p' above zero, and any other param tests for zero, all on the argument
// read as a double.
i32 subr_num_pred(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[1];
  bool r;
  if (param == 'e' || param == 'o') {
    i32 st = NamedCheck(ctx, argCell, "(i)", a, nullptr);
    if (st) return st;
    bool even = (a[0].integer & 1) == 0;
    r = param == 'e' ? even : !even;
  } else {
    i32 st = NamedCheck(ctx, argCell, "(F)", a, nullptr);
    if (st) return st;
    double x = a[0].real;
    r = param == 'm' ? x < 0 : param == 'p' ? x > 0 : x == 0;
  }
  SetCar(ctx, argCell, BoolValue(ctx, r));
  return kOvkOk;
}

// 'R' rounds halves up through KRNRoundHalfUp, and 'I' truncates toward zero: -2.7 gives -2.0. The
// result is always a float; arguments outside a function's domain give whatever the C library
// returns.
i32 subr_float_fn(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[1];
  i32 st = NamedCheck(ctx, argCell, "(F)", a, nullptr);
  if (st) return st;
  double x = a[0].real, r;
  switch (param) {
    case 'C': r = std::acos(x); break;
    case 'S': r = std::asin(x); break;
    case 'E': r = std::ceil(x); break;
    case 'c': r = std::cos(x); break;
    case 'e': r = std::exp(x); break;
    case 'F': r = std::floor(x); break;
    case 'l': r = std::log(x); break;
    case 'R': r = KRNRoundHalfUp(x); break;
    case 's': r = std::sin(x); break;
    case 'q': r = std::sqrt(x); break;
    case 't': r = std::tan(x); break;
    case 'I': r = x >= 0 ? std::floor(x) : std::ceil(x); break;
    default: return kOvkNotImplemented;
  }
  return OVKSetResultFloat(ctx, argCell, r);
}

i32 subr_float_fn2(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[2];
  i32 st = NamedCheck(ctx, argCell, "(FF)", a, nullptr);
  if (st) return st;
  return OVKSetResultFloat(ctx, argCell, std::pow(a[0].real, a[1].real));
}

// The one-argument form is tried first without a name. If that check fails, the two-argument check
// runs under "atan", and (atan y x) uses atan2 to get the quadrant.
i32 subr_float_atan(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[2];
  if (NamedCheck(ctx, argCell, "(F)", a, nullptr) == kOvkOk)
    return OVKSetResultFloat(ctx, argCell, std::atan(a[0].real));
  i32 st = NamedCheck(ctx, argCell, "(FF)", a, "atan");
  if (st) return st;
  return OVKSetResultFloat(ctx, argCell, std::atan2(a[0].real, a[1].real));
}

// The left shift is done in unsigned, so bits pushed past bit 31 are dropped and a count of 32 or
// more gives 0. A right shift keeps the sign: (ash -8 -1) gives -4, and a count of -32 or less
// gives -1 for a negative x and 0 otherwise.
i32 subr_ash(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[2];
  i32 st = NamedCheck(ctx, argCell, "(ii)", a, "ash");
  if (st) return st;
  i32 x = a[0].integer, n = a[1].integer, r;
  if (n >= 0) r = n >= 32 ? 0 : static_cast<i32>(static_cast<u32>(x) << n);
  else r = n <= -32 ? (x < 0 ? -1 : 0) : (x >> -n);
  return OVKSetResultInt(ctx, argCell, r);
}

i32 subr_lognot(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[1];
  i32 st = NamedCheck(ctx, argCell, "(i)", a, "lognot");
  if (st) return st;
  // All 32 bits are flipped: (lognot 0) gives -1.
  return OVKSetResultInt(ctx, argCell, ~a[0].integer);
}

// The two-argument letters are 'c' (~x & y), 'd' (x & ~y), 'C' (~x | y), 'D' (x | ~y), 'n' (nand)
// and 'N' (nor). The other params fold over any number of fixnums: '&', '|', '^', and by default
// eqv, which is ~(r ^ v).
i32 subr_logop(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  u32 r;
  switch (param) {
    case 'c': case 'd': case 'C': case 'D': case 'n': case 'N': {
      OVKArgValue a[2];
      i32 st = NamedCheck(ctx, argCell, "(ii)", a, nullptr);
      if (st) return st;
      u32 x = a[0].word, y = a[1].word;
      switch (param) {
        case 'c': r = ~x & y; break;
        case 'd': r = x & ~y; break;
        case 'C': r = ~x | y; break;
        case 'D': r = x | ~y; break;
        case 'n': r = ~(x & y); break;
        default: r = ~(x | y); break;
      }
      break;
    }
    default: {
      OVKValue args = Car(ctx, argCell);
      i32 n;
      if (ProperLength(ctx, args, &n)) return kOvkDottedList;
      // '&' and eqv ('e') start from all ones, so (logand) gives -1 and (logeqv 5) gives ~(~0 ^
      // 5), which is 5; '|' and '^' start from 0.
      r = (param == '&' || param == 'e') ? 0xFFFFFFFFu : 0;
      for (OVKValue c = args; IsCons(ctx, c); c = Cdr(ctx, c.word)) {
        OVKValue v = Car(ctx, c.word);
        if (v.type != kWordFixnum) return kOvkBadType;
        switch (param) {
          case '&': r &= v.word; break;
          case '|': r |= v.word; break;
          case '^': r ^= v.word; break;
          default: r = ~(r ^ v.word); break;
        }
      }
      break;
    }
  }
  return OVKSetResultInt(ctx, argCell, static_cast<i32>(r));
}

}  // namespace ovk
