// The special arguments of handlers: values computed from the click record (where the mouse is,
// which element was hit, its parameter) and the subplot's parameter, pushed for the handler call
// and offered to handler code as the functions `_x`, `_id`, ... and `firstrun`.
//
// A value whose click fields are not valid (their flags clear) is []; nothing here fails for
// lack of data, only for lack of stack room.
#include <cmath>

#include "document/core/areas.h"
#include "document/core/variable_store.h"
#include "runtime/lists.h"

namespace {

constexpr int32_t kSubplotParams = 101; // `_ppl`
// The one special argument outside kSpecials: ZRPushSpecialArgin answers it with the parameter of
// the click's subplot rather than with click fields.
constexpr int32_t kParam = 28;

// How pushSpecial combines the two fields of an entry; kPoint, kQ, kModifier and kNumber read the
// click record themselves.
enum Formula : int32_t { kComplex, kReal, kAngle, kModulus, kPoint, kRatio, kDifference, kQ, kModifier, kNumber };
// Indices into the arrays of field() and flagOf(), so the order here must match both; kNone reads
// 0.0 and has no flag.
enum Field : int32_t { kX, kY, kX0, kY0, kZ0, kX1, kY1, kZ1, kDX, kDY, kNone };

// One special argument: the click flags it needs, how it is computed and from which fields.
struct Special {
  // The id passed by the XF_Get_ wrappers and ZRPushSpecialArgin; special() returns the first
  // entry with it.
  int32_t id;
  // Every flag here must be set in the click flags or the value is []; zero means the entry does
  // its own check (kDifference) or is never empty (kModifier).
  uint32_t needs;
  Formula formula;
  // For kRatio a is the numerator, so _kx is x1 / x: x1 = 6 and x = 2 give 3.
  Field a, b;
};

// Ids 2 to 27 in order; for example id 11 needs ZRClickX and ZRClickY and pushes atan2(y, x).
constexpr Special kSpecials[] = {
    {2, ZRClickX | ZRClickY, kComplex, kX, kY},
    {3, ZRClickX0 | ZRClickY0, kComplex, kX0, kY0},
    {4, ZRClickX1 | ZRClickY1, kComplex, kX1, kY1},
    {5, ZRClickX, kReal, kX, kNone},
    {6, ZRClickX0, kReal, kX0, kNone},
    {7, ZRClickX1, kReal, kX1, kNone},
    {8, ZRClickY, kReal, kY, kNone},
    {9, ZRClickY0, kReal, kY0, kNone},
    {10, ZRClickY1, kReal, kY1, kNone},
    {11, ZRClickX | ZRClickY, kAngle, kX, kY},
    {12, ZRClickX0 | ZRClickY0, kAngle, kX0, kY0},
    {13, ZRClickX1 | ZRClickY1, kAngle, kX1, kY1},
    {14, ZRClickX | ZRClickY, kModulus, kX, kY},
    {15, ZRClickX0 | ZRClickY0, kModulus, kX0, kY0},
    {16, ZRClickX1 | ZRClickY1, kModulus, kX1, kY1},
    {17, ZRClickX0, kPoint, kX0, kNone},
    {18, ZRClickX1, kPoint, kX1, kNone},
    {19, ZRClickX | ZRClickX1, kRatio, kX1, kX},
    {20, ZRClickY | ZRClickY1, kRatio, kY1, kY},
    {21, 0, kDifference, kX1, kX},
    {22, 0, kDifference, kY1, kY},
    {23, ZRClickQ, kQ, kNone, kNone},
    {24, 0, kModifier, kNone, kNone},
    {25, ZRClickId, kNumber, kNone, kNone},
    {26, ZRClickNb, kNumber, kNone, kNone},
    {27, ZRClickIx, kNumber, kNone, kNone},
};

// f indexes the array unchecked, so it must be one of the enumerators.
double field(const ZRClickState &c, Field f) {
  const double values[] = {c.x, c.y, c.x0, c.y0, c.z0, c.x1, c.y1, c.z1, c.dx, c.dy, 0.0};
  return values[f];
}

// The flag of a field's validity.
uint32_t flagOf(Field f) {
  // dx and dy have no flag of their own: their validity is ZRClickDisplacement, tested in the
  // kDifference case.
  const uint32_t flags[] = {ZRClickX, ZRClickY, ZRClickX0, ZRClickY0, ZRClickZ0,
                            ZRClickX1, ZRClickY1, ZRClickZ1, 0, 0, 0};
  return flags[f];
}

// An n-by-1 real column, filled from values in order.
int32_t pushColumn(KRNContext *krn, const double *values, int32_t n) {
  double *re = nullptr;
  const int32_t rc = KRN_PushMatrix(krn, n, 1, &re, nullptr);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < n; ++i) re[i] = values[i];
  return 0;
}

// [x0; y0; z0], [x0; y0] or [x0] after what the click holds (x0 known valid).
int32_t pushPoint(KRNContext *krn, const ZRClickState &c, Field x) {
  // Only kX0 and kX1 reach here (ids 17 and 18), so anything else than kX0 takes the 1 fields.
  const Field y = x == kX0 ? kY0 : kY1, z = x == kX0 ? kZ0 : kZ1;
  const double values[3] = {field(c, x), field(c, y), field(c, z)};
  int32_t n = 1;
  // z counts only with a valid y: flags X0 | Z0 without Y0 still give [x0].
  if (c.flags & flagOf(y)) n = (c.flags & flagOf(z)) ? 3 : 2;
  return pushColumn(krn, values, n);
}

int32_t pushSpecial(KRNContext *krn, const ZRClickState &c, const Special &s) {
  // An entry whose needs is 0 always passes this test.
  if ((c.flags & s.needs) != s.needs) return KRN_PushEmptyArray(krn);
  // Both fields are read before the switch; a kNone field reads 0.0 and goes unused.
  const double a = field(c, s.a), b = field(c, s.b);
  switch (s.formula) {
  case kComplex:
    return KRN_PushComplex(krn, a, b);
  case kReal:
    return KRN_PushReal(krn, a);
  case kAngle:
    // Radians in the range of atan2: x = 0, y = 1 gives pi / 2.
    return KRN_PushReal(krn, std::atan2(b, a));
  case kModulus:
    // x = 3, y = 4 gives 5.
    return KRN_PushReal(krn, std::sqrt(a * a + b * b));
  case kPoint:
    return pushPoint(krn, c, s.a);
  case kRatio:
    return KRN_PushReal(krn, a / b);
  case kDifference: {
    // A displacement given directly (scrolling) wins over the drag's.
    if (c.flags & ZRClickDisplacement) return KRN_PushReal(krn, s.a == kX1 ? c.dx : c.dy);
    // Without a displacement both the 1 field and the current one must be valid: a drag from x = 2
    // to x1 = 5 gives 3, otherwise [].
    const uint32_t needs = flagOf(s.a) | flagOf(s.b);
    return (c.flags & needs) == needs ? KRN_PushReal(krn, a - b) : KRN_PushEmptyArray(krn);
  }
  case kQ: {
    // q2 joins only under ZRClickQ2, giving [q; q2]; otherwise the column is [q].
    const double q[2] = {c.q, c.q2};
    return pushColumn(krn, q, (c.flags & ZRClickQ2) ? 2 : 1);
  }
  case kModifier:
    // Never [], since its needs is 0: a record with no flags gives false.
    return KRN_PushBoolean(krn, (c.flags & ZRClickModifier) ? 1 : 0);
  case kNumber:
    // Three entries share kNumber, so the id picks the field: 25 id, 26 nb, 27 ix.
    return KRN_PushReal(krn, s.id == 25 ? c.id : s.id == 26 ? c.nb : c.ix);
  }
  return KRN_PushEmptyArray(krn);
}

// Linear search; null for any id outside the table, kParam included.
const Special *special(int32_t id) {
  for (const Special &s : kSpecials)
    if (s.id == id) return &s;
  return nullptr;
}

ZRFnUserData *userDataOf(void *userData) { return static_cast<ZRFnUserData *>(userData); }

// The body of the click functions: the special argument when a gesture of the running code's
// instance has filled the click record, else [].
int32_t getSpecial(KRNContext *krn, int32_t nargin, void *userData, int32_t id) {
  // The click functions take no inputs.
  if (nargin != 0) return KRNErrTooManyArgin;
  const ZRFnUserData *ud = userDataOf(userData);
  ZRContext *ctx = ud->ctx;
  const ZRInstance *in = ZRGetInstance(ctx, ud->id);
  // Without a filled click record for this instance the value is [], not the fields of an older
  // gesture.
  if (in == nullptr || !in->specialArgsValid) return KRN_PushEmptyArray(krn);
  // The wrappers pass only ids 2 to 27, all in kSpecials, so special() is not null here.
  return pushSpecial(krn, ctx->click, *special(id));
}

} // namespace

// Pushes element subplot + 1 of the `_ppl` list; fromPrevious > 0 reads the store's frame 1
// instead of frame 0.
int32_t ZRPushSubplotParam(ZRContext *ctx, int32_t id, int32_t subplot, int32_t fromPrevious) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  // A negative subplot (none recorded) gives [].
  if (subplot < 0) return KRN_PushEmptyArray(krn);
  ZRVariableMgr *store = reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
  int32_t size = 0;
  void *data = nullptr;
  // An absent or empty `_ppl` gives [] too.
  if (ZRV_GetVariable(store, id, fromPrevious > 0 ? 1 : 0, kSubplotParams, &size, &data) != 0 || size <= 0)
    return KRN_PushEmptyArray(krn);
  int32_t rc = KRN_PushObject(krn, static_cast<const double *>(data));
  if (rc != 0) return rc;
  // List elements count from 1, so subplot 0 is element 1.
  rc = KRN_PushElFromList(krn, 0, subplot + 1);
  if (rc == 0) {
    // The element sits on top with the list below it; removing at depth 1 leaves only the element.
    KRN_RemoveObjects(krn, 1, 1); // the list below the element
    return 0;
  }
  KRN_RemoveObjects(krn, 0, 1);
  if (rc == 1 || rc == 3) return rc; // the stacks are full
  return KRN_PushEmptyArray(krn);    // no such element, or not a list
}

int32_t ZRPushSpecialArgin(ZRContext *ctx, int32_t id, int32_t specialId, int32_t fromPrevious) {
  // The parameter belongs to the subplot the click recorded.
  if (specialId == kParam) return ZRPushSubplotParam(ctx, id, ctx->click.subplot, fromPrevious);
  const Special *s = special(specialId);
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  // An unknown id gives [] instead of an error.
  return s ? pushSpecial(krn, ctx->click, *s) : KRN_PushEmptyArray(krn);
}

// False when the instance no longer exists.
int32_t XF_FirstRun(KRNContext *krn, int32_t nargin, int32_t, void *userData) {
  if (nargin != 0) return KRNErrTooManyArgin;
  const ZRFnUserData *ud = userDataOf(userData);
  const ZRInstance *in = ZRGetInstance(ud->ctx, ud->id);
  return KRN_PushBoolean(krn, in != nullptr && in->firstRun ? 1 : 0);
}

// _z is the complex x + iy of the current point; the other wrappers follow the table.
int32_t XF_Get_z(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 2); }
int32_t XF_Get_z0(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 3); }
int32_t XF_Get_z1(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 4); }
int32_t XF_Get_x(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 5); }
int32_t XF_Get_x0(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 6); }
int32_t XF_Get_x1(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 7); }
int32_t XF_Get_y(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 8); }
int32_t XF_Get_y0(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 9); }
int32_t XF_Get_y1(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 10); }
int32_t XF_Get_theta(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 11); }
int32_t XF_Get_theta0(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 12); }
int32_t XF_Get_theta1(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 13); }
int32_t XF_Get_rho(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 14); }
int32_t XF_Get_rho0(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 15); }
int32_t XF_Get_rho1(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 16); }
int32_t XF_Get_p0(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 17); }
int32_t XF_Get_p1(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 18); }
int32_t XF_Get_kx(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 19); }
int32_t XF_Get_ky(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 20); }
// Where ZRClickDisplacement is set, _dx is c.dx rather than x1 - x.
int32_t XF_Get_dx(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 21); }
int32_t XF_Get_dy(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 22); }
int32_t XF_Get_q(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 23); }
int32_t XF_Get_m(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 24); }
int32_t XF_Get_id(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 25); }
int32_t XF_Get_nb(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 26); }
// The last table id; ids beyond it have no wrapper.
int32_t XF_Get_ix(KRNContext *k, int32_t i, int32_t, void *u) { return getSpecial(k, i, u, 27); }
