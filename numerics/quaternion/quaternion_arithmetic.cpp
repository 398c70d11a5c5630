// Quaternion arithmetic and functions: +, -, unary minus and plus, element-wise and scalar
// products and quotients, powers, equality, abs, qnorm, real, the element-wise functions conj,
// exp, log, sin, cos, sqrt, sign, qinv, qimag, and the attitude functions rpy2q, q2rpy, q2mat
// and qslerp.
//
// Binary operations accept a quaternion array and a double array (quaternions with zero vector
// part) in either order and expand a single element against an array; most compute in place in
// one operand, which becomes the result. Products follow Hamilton's rules (ij = k, jk = i,
// ki = j). Division by a zero quaternion gives infinite or NaN parts, never an error.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "numerics/elementwise_operands.h"
#include "numerics/quaternion/quaternion.h"
#include "runtime/error_codes.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTiny = 2.220446049250313e-16; // 2^-52
constexpr double kGimbal = 0.9999999;
constexpr double kNearlyParallel = 0.9995;
// Below this length b - d a of two unit quaternions is what rounding leaves of opposite ones.
constexpr double kOppositeResidue = 1e-12;

struct Q {
  double w, x, y, z;
};

// Element i of an operand (0 when it has one element); a double has zero vector part.
Q elementOf(const quat::Operand &o, int32_t i) {
  const int32_t k = o.numel == 1 ? 0 : i;
  if (!o.isQuaternion) return {o.w[k], 0, 0, 0};
  return {o.w[k], o.x[k], o.y[k], o.z[k]};
}

void store(const quat::Operand &o, int32_t i, const Q &q) {
  o.w[i] = q.w;
  o.x[i] = q.x;
  o.y[i] = q.y;
  o.z[i] = q.z;
}

Q hamilton(const Q &a, const Q &b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Q scaled(const Q &q, double s) { return {q.w * s, q.x * s, q.y * s, q.z * s}; }

double norm2(const Q &q) { return quatnorm(q.w, q.x, q.y, q.z); }

// Swaps the two operands on top of the stack and records it.
void swapOperands(KRNContext *ctx, bool *swapped) {
  KRN_SwapObjects(ctx, 2);
  *swapped = !*swapped;
}

// Turns the double array at depth (0 or 1) into a quaternion array in place.
int32_t toQuaternion(KRNContext *ctx, int32_t depth) {
  if (depth == 1) KRN_RollObjectsN(ctx, 2, 1);
  int32_t rc = KRN_RealPart(ctx);
  if (rc == KRNOk) rc = XF_Quaternion(ctx, 1, 1, nullptr);
  if (depth == 1) KRN_RollObjectsN(ctx, 2, 1);
  return rc;
}

// Prepares the operands A (depth 1) and B (depth 0) of a binary operation (see quaternion.h):
// 0, 43 for an operand that is neither a quaternion nor a double array, 20 for unequal sizes.
int32_t Get2QuaternionArgs(KRNContext *ctx, quat::Operand *A, quat::Operand *B, bool commutative, bool *swapped) {
  *swapped = false;
  auto read = [&]() -> int32_t {
    if (const int32_t rc = quat::ReadOperand(ctx, 1, A)) return rc;
    return quat::ReadOperand(ctx, 0, B);
  };
  if (const int32_t rc = read()) return rc;
  if (commutative) {
    const bool single = A->numel == 1 && B->numel > 1;
    const bool doubleFirst = !A->isQuaternion && !(A->numel > 1 && B->numel == 1);
    if (single || doubleFirst) {
      swapOperands(ctx, swapped);
      if (const int32_t rc = read()) return rc;
    }
  }
  if (!A->isQuaternion && A->numel > 1 && B->numel == 1) {
    if (const int32_t rc = toQuaternion(ctx, 1)) return rc;
    if (const int32_t rc = read()) return rc;
  }
  if (!B->isQuaternion && B->numel > 1 && A->numel == 1) {
    if (const int32_t rc = toQuaternion(ctx, 0)) return rc;
    if (const int32_t rc = read()) return rc;
  }
  if (A->numel != 1 && B->numel != 1 &&
      (A->ndims != B->ndims || std::memcmp(A->dims, B->dims, sizeof(int32_t) * static_cast<size_t>(A->ndims)) != 0))
    return KRNErrIncompatibleSize;
  return KRNOk;
}

int32_t binaryOperands(KRNContext *ctx, quat::Operand *A, quat::Operand *B, bool commutative, bool *swapped) {
  const int32_t rc = Get2QuaternionArgs(ctx, A, B, commutative, swapped);
  return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
}

// Negates every part of a quaternion operand, or the real plane of a double one.
void negate(const quat::Operand &o) {
  double *planes[4] = {o.w, o.x, o.y, o.z};
  for (double *p : planes)
    if (p)
      for (int32_t i = 0; i < o.numel; ++i) p[i] = -p[i];
}

void invertElements(const quat::Operand &o) {
  for (int32_t i = 0; i < o.numel; ++i) {
    if (!o.isQuaternion) {
      o.w[i] = 1 / o.w[i];
      continue;
    }
    const Q q = elementOf(o, i);
    const double n = norm2(q);
    store(o, i, {q.w / n, -q.x / n, -q.y / n, -q.z / n});
  }
}

// The product of two elements, a double scaling the other.
Q product(const quat::Operand &A, const quat::Operand &B, int32_t i) {
  const Q a = elementOf(A, i), b = elementOf(B, i);
  if (!A.isQuaternion) return scaled(b, a.w);
  if (!B.isQuaternion) return scaled(a, b.w);
  return hamilton(a, b);
}

Q qexp(const Q &q) {
  Q r;
  quatexp(q.w, q.x, q.y, q.z, &r.w, &r.x, &r.y, &r.z);
  return r;
}

Q qlog(const Q &q) {
  Q r;
  quatlog(q.w, q.x, q.y, q.z, &r.w, &r.x, &r.y, &r.z);
  return r;
}

double coshOf(double n) { return (std::exp(n) + std::exp(-n)) / 2; }
double sinhOf(double n) { return (std::exp(n) - std::exp(-n)) / 2; }

Q qsqrt(const Q &q) {
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  if (n == 0) return q.w >= 0 ? Q{std::sqrt(q.w), 0, 0, 0} : Q{0, std::sqrt(-q.w), 0, 0};
  const double m = std::sqrt(norm2(q));
  double s = 0, t = 0;
  if (q.w >= 0) {
    s = std::sqrt((q.w + m) / 2);
    t = n / (2 * s);
  } else {
    t = std::sqrt((m - q.w) / 2);
    s = n / (2 * t);
  }
  return {s, t * q.x / n, t * q.y / n, t * q.z / n};
}

// One element function by its user-data letter.
Q elementFunction(uintptr_t letter, const Q &q) {
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  switch (letter) {
  case 'c': return {q.w, -q.x, -q.y, -q.z};
  case 'e': return qexp(q);
  case 'l': return qlog(q);
  case 'S':
    if (n == 0) return {std::sin(q.w), 0, 0, 0};
    return {std::sin(q.w) * coshOf(n), std::cos(q.w) * sinhOf(n) * q.x / n, std::cos(q.w) * sinhOf(n) * q.y / n,
            std::cos(q.w) * sinhOf(n) * q.z / n};
  case 'C':
    if (n == 0) return {std::cos(q.w), 0, 0, 0};
    return {std::cos(q.w) * coshOf(n), -std::sin(q.w) * sinhOf(n) * q.x / n, -std::sin(q.w) * sinhOf(n) * q.y / n,
            -std::sin(q.w) * sinhOf(n) * q.z / n};
  case 'q': return qsqrt(q);
  case 's': return scaled(q, 1 / std::sqrt(norm2(q)));
  case 'v': {
    const double m = norm2(q);
    return {q.w / m, -q.x / m, -q.y / m, -q.z / m};
  }
  default: return {0, q.x, q.y, q.z}; // 'i' qimag
  }
}

Q normalised(const Q &q) { return scaled(q, 1 / std::sqrt(norm2(q))); }

// Quaternion operand at depth as Q for unary methods: 43 when it is none.
int32_t readQuaternion(KRNContext *ctx, int32_t depth, quat::Operand *o) {
  if (GetQuat(ctx, depth, &o->ndims, o->dims, &o->numel, &o->w, &o->x, &o->y, &o->z) != KRNOk) return KRNErrWrongType;
  o->isQuaternion = true;
  return KRNOk;
}

} // namespace

double quatnorm(double w, double x, double y, double z) { return w * w + x * x + y * y + z * z; }

void quatexp(double w, double x, double y, double z, double *rw, double *rx, double *ry, double *rz) {
  const double n = std::sqrt(x * x + y * y + z * z);
  const double e = std::exp(w);
  if (n == 0) {
    *rw = e;
    *rx = *ry = *rz = 0;
    return;
  }
  const double s = e * std::sin(n) / n;
  *rw = e * std::cos(n);
  *rx = s * x;
  *ry = s * y;
  *rz = s * z;
}

void quatlog(double w, double x, double y, double z, double *rw, double *rx, double *ry, double *rz) {
  const double n = std::sqrt(x * x + y * y + z * z);
  if (n == 0) {
    *rw = std::log(std::fabs(w));
    *rx = w < 0 ? kPi : 0;
    *ry = *rz = 0;
    return;
  }
  const double a = std::atan2(n, w) / n;
  *rw = std::log(std::sqrt(quatnorm(w, x, y, z)));
  *rx = a * x;
  *ry = a * y;
  *rz = a * z;
}

void quatpower(const double q[4], const double p[4], double r[4]) {
  const Q l = qlog({q[0], q[1], q[2], q[3]});
  const Q e = qexp(hamilton({p[0], p[1], p[2], p[3]}, l));
  r[0] = e.w;
  r[1] = e.x;
  r[2] = e.y;
  r[3] = e.z;
}

int32_t XF_Quaternion_Plus(KRNContext *ctx, int32_t, int32_t, void *) {
  quat::Operand A, B;
  bool swapped = false;
  if (const int32_t rc = binaryOperands(ctx, &A, &B, true, &swapped)) return rc;
  for (int32_t i = 0; i < A.numel; ++i) {
    const Q b = elementOf(B, i);
    A.w[i] += b.w;
    if (B.isQuaternion) {
      A.x[i] += b.x;
      A.y[i] += b.y;
      A.z[i] += b.z;
    }
  }
  KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}

int32_t XF_Quaternion_Minus(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData) {
  quat::Operand B;
  const int32_t rc = quat::ReadOperand(ctx, 0, &B);
  if (rc != KRNOk) return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
  negate(B);
  return XF_Quaternion_Plus(ctx, nargin, nargout, userData);
}

int32_t XF_Quaternion_UMinus(KRNContext *ctx, int32_t, int32_t, void *) {
  quat::Operand q;
  if (const int32_t rc = readQuaternion(ctx, 0, &q)) return rc;
  negate(q);
  return KRNOk;
}

int32_t XF_Quaternion_UPlus(KRNContext *ctx, int32_t, int32_t, void *) {
  quat::Operand q;
  return readQuaternion(ctx, 0, &q);
}

int32_t XF_Quaternion_Times(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const uintptr_t op = reinterpret_cast<uintptr_t>(userData);
  quat::Operand A, B;
  bool swapped = false;
  if (const int32_t rc = binaryOperands(ctx, &A, &B, false, &swapped)) return rc;
  if ((op == 'T' && A.numel != 1 && B.numel != 1) || (op == 'R' && B.numel != 1) || (op == 'L' && A.numel != 1))
    return KRNErrIncompatibleSize;
  if (op == 'r' || op == 'R') invertElements(B);
  if (op == 'l' || op == 'L') invertElements(A);
  const bool intoB = !A.isQuaternion || (A.numel == 1 && B.numel > 1);
  const quat::Operand &target = intoB ? B : A;
  for (int32_t i = 0; i < target.numel; ++i) store(target, i, product(A, B, i));
  if (intoB) KRN_RemoveObjects(ctx, 1, 1);
  else KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}

int32_t XF_Quaternion_Power(KRNContext *ctx, int32_t, int32_t, void *userData) {
  quat::Operand A, B;
  bool swapped = false;
  if (const int32_t rc = binaryOperands(ctx, &A, &B, true, &swapped)) return rc;
  if (reinterpret_cast<uintptr_t>(userData) == 'm' && (A.numel != 1 || B.numel != 1)) return KRNErrIncompatibleSize;
  const quat::Operand &base = swapped ? B : A, &exponent = swapped ? A : B;
  for (int32_t i = 0; i < A.numel; ++i) {
    const Q b = elementOf(base, i), e = elementOf(exponent, i);
    const double q[4] = {b.w, b.x, b.y, b.z}, p[4] = {e.w, e.x, e.y, e.z};
    double r[4];
    quatpower(q, p, r);
    store(A, i, {r[0], r[1], r[2], r[3]});
  }
  KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}

int32_t XF_Quaternion_Compare(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const bool notEqual = reinterpret_cast<uintptr_t>(userData) == 'n';
  quat::Operand A, B;
  bool swapped = false;
  if (const int32_t rc = binaryOperands(ctx, &A, &B, true, &swapped)) return rc;
  uint8_t *out = nullptr;
  if (const int32_t rc = KRN_PushLogicalArray(ctx, static_cast<uint32_t>(A.ndims), A.dims, &out)) return rc;
  if (const int32_t rc = quat::ReadOperand(ctx, 2, &A)) return rc; // after the push
  if (const int32_t rc = quat::ReadOperand(ctx, 1, &B)) return rc;
  for (int32_t i = 0; i < A.numel; ++i) {
    const Q a = elementOf(A, i), b = elementOf(B, i);
    const bool equal = a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z;
    out[i] = equal != notEqual ? 1 : 0;
  }
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

int32_t XF_Quaternion_RealFn(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const uintptr_t which = reinterpret_cast<uintptr_t>(userData);
  quat::Operand q;
  if (const int32_t rc = readQuaternion(ctx, 0, &q)) return rc;
  double *out = nullptr;
  if (const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(q.ndims), q.dims, &out, nullptr)) return rc;
  if (const int32_t rc = readQuaternion(ctx, 1, &q)) return rc;
  for (int32_t i = 0; i < q.numel; ++i) {
    const Q e = elementOf(q, i);
    out[i] = which == 'r' ? e.w : which == 'n' ? norm2(e) : std::sqrt(norm2(e));
  }
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t XF_Quaternion_QFn(KRNContext *ctx, int32_t, int32_t, void *userData) {
  const uintptr_t letter = reinterpret_cast<uintptr_t>(userData);
  quat::Operand q;
  if (const int32_t rc = readQuaternion(ctx, 0, &q)) return rc;
  for (int32_t i = 0; i < q.numel; ++i) store(q, i, elementFunction(letter, elementOf(q, i)));
  return KRNOk;
}

int32_t XF_Quaternion_rpy2q(KRNContext *ctx, int32_t, int32_t, void *) {
  numlib::DoubleOperands ops;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, 3, &ops)) return rc;
  double *out[4] = {};
  if (const int32_t rc = PushQuat(ctx, ops.ndims, ops.dims, &out[0], &out[1], &out[2], &out[3])) return rc;
  if (const int32_t rc = numlib::ReadDoubleOperands(ctx, 3, &ops, 1)) return rc;
  for (int32_t i = 0; i < ops.numel; ++i) {
    const double r = ops.at(2, i) / 2, p = ops.at(1, i) / 2, y = ops.at(0, i) / 2;
    const double cr = std::cos(r), sr = std::sin(r), cp = std::cos(p), sp = std::sin(p), cy = std::cos(y),
                 sy = std::sin(y);
    out[0][i] = cr * cp * cy + sr * sp * sy;
    out[1][i] = sr * cp * cy - cr * sp * sy;
    out[2][i] = cr * sp * cy + sr * cp * sy;
    out[3][i] = cr * cp * sy - sr * sp * cy;
  }
  KRN_RemoveObjects(ctx, 1, 3);
  return KRNOk;
}

int32_t XF_Quaternion_q2rpy(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  const int32_t outputs = nargout < 1 ? 1 : nargout > 3 ? 3 : nargout;
  quat::Operand q;
  if (const int32_t rc = readQuaternion(ctx, 0, &q)) return rc;
  double *angle[3] = {}; // roll, pitch, yaw; pushed yaw first so that roll ends on top
  for (int32_t k = outputs - 1; k >= 0; --k)
    if (const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(q.ndims), q.dims, &angle[k], nullptr))
      return rc;
  if (const int32_t rc = readQuaternion(ctx, outputs, &q)) return rc;
  for (int32_t i = 0; i < q.numel; ++i) {
    Q e = elementOf(q, i);
    double v[3] = {0, 0, 0};
    if (norm2(e) >= kTiny) {
      e = normalised(e);
      const double s = 2 * (e.x * e.z - e.w * e.y);
      if (std::fabs(s) <= kGimbal) {
        v[0] = std::atan2(2 * (e.y * e.z + e.w * e.x), e.w * e.w - e.x * e.x - e.y * e.y + e.z * e.z);
        v[1] = std::asin(-s);
        v[2] = std::atan2(2 * (e.x * e.y + e.w * e.z), e.w * e.w + e.x * e.x - e.y * e.y - e.z * e.z);
      } else {
        v[1] = s >= 0 ? -kPi / 2 : kPi / 2;
        v[2] = std::atan2(-2 * (e.x * e.y - e.w * e.z), -2 * s * (e.x * e.z + e.w * e.y));
      }
    }
    for (int32_t k = 0; k < outputs; ++k) angle[k][i] = v[k];
  }
  KRN_RemoveObjects(ctx, outputs, 1);
  return KRNOk;
}

int32_t XF_Quaternion_q2mat(KRNContext *ctx, int32_t, int32_t, void *) {
  quat::Operand q;
  if (const int32_t rc = readQuaternion(ctx, 0, &q)) return rc;
  if (q.numel != 1) return KRNErrBadSize;
  Q e = elementOf(q, 0);
  double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (norm2(e) >= kTiny) {
    e = normalised(e);
    const double w = e.w, x = e.x, y = e.y, z = e.z;
    const double r[9] = {w * w + x * x - y * y - z * z, 2 * (x * y - w * z),           2 * (x * z + w * y),
                         2 * (x * y + w * z),           w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
                         2 * (x * z - w * y),           2 * (y * z + w * x),           w * w - x * x - y * y + z * z};
    std::memcpy(m, r, sizeof m);
  }
  double *out = nullptr;
  if (const int32_t rc = KRN_PushMatrix(ctx, 3, 3, &out, nullptr)) return rc;
  std::memcpy(out, m, sizeof m);
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t XF_Quaternion_Qslerp(KRNContext *ctx, int32_t, int32_t, void *) {
  // (q1, q2, t): q1 and q2 through the constructor, so that doubles count as quaternions.
  for (int32_t k = 0; k < 2; ++k) {
    KRN_RollObjectsN(ctx, 3, 1);
    if (const int32_t rc = XF_Quaternion(ctx, 1, 1, nullptr)) return rc;
  }
  KRN_RollObjectsN(ctx, 3, 1);
  quat::Operand a, b;
  if (readQuaternion(ctx, 2, &a) != KRNOk || readQuaternion(ctx, 1, &b) != KRNOk) return KRNErrWrongArgTypes;
  numlib::DoubleOperands t;
  if (KRN_GetArraySize(ctx, 0, &t.ndims, nullptr, nullptr) != KRNOk || t.ndims > numlib::kMaxOperandDims)
    return KRNErrWrongArgTypes;
  int32_t rc = KRN_GetDoubleArray(ctx, 0, &t.ndims, t.dims, &t.numel, &t.re[0], nullptr);
  if (rc != KRNOk) return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
  int32_t ndims = t.ndims, numel = t.numel;
  int32_t dims[quat::kMaxDims];
  std::memcpy(dims, t.dims, sizeof(int32_t) * static_cast<size_t>(ndims));
  for (const quat::Operand *o : {&a, &b}) {
    if (o->numel == 1) continue;
    if (numel == 1) {
      ndims = o->ndims;
      numel = o->numel;
      std::memcpy(dims, o->dims, sizeof(int32_t) * static_cast<size_t>(ndims));
    } else if (o->ndims != ndims || std::memcmp(o->dims, dims, sizeof(int32_t) * static_cast<size_t>(ndims)) != 0) {
      return KRNErrIncompatibleSize;
    }
  }
  for (const quat::Operand *o : {&a, &b})
    for (int32_t i = 0; i < o->numel; ++i) store(*o, i, normalised(elementOf(*o, i)));
  double *out[4] = {};
  if ((rc = PushQuat(ctx, ndims, dims, &out[0], &out[1], &out[2], &out[3])) != KRNOk) return rc;
  readQuaternion(ctx, 3, &a);
  readQuaternion(ctx, 2, &b);
  KRN_GetDoubleArray(ctx, 1, nullptr, nullptr, nullptr, &t.re[0], nullptr);
  for (int32_t i = 0; i < numel; ++i) {
    const Q p = elementOf(a, i), q = elementOf(b, i);
    const double tau = t.re[0][t.numel == 1 ? 0 : i];
    const double d = p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z;
    Q r;
    if (d > kNearlyParallel) {
      r = {(1 - tau) * p.w + tau * q.w, (1 - tau) * p.x + tau * q.x, (1 - tau) * p.y + tau * q.y,
           (1 - tau) * p.z + tau * q.z};
    } else {
      const double theta = d < -1 ? tau * kPi : tau * std::acos(d);
      Q c = {q.w - d * p.w, q.x - d * p.x, q.y - d * p.y, q.z - d * p.z};
      double len = std::sqrt(norm2(c));
      if (len < kOppositeResidue) { // opposite quaternions: c is rounding noise; any unit
                                    // direction orthogonal to p serves
        c = {-p.x, p.w, -p.z, p.y};
        len = std::sqrt(norm2(c));
      }
      const double cs = std::cos(theta), sn = std::sin(theta) / len;
      r = {p.w * cs + c.w * sn, p.x * cs + c.x * sn, p.y * cs + c.y * sn, p.z * cs + c.z * sn};
    }
    out[0][i] = r.w;
    out[1][i] = r.x;
    out[2][i] = r.y;
    out[3][i] = r.z;
  }
  KRN_RemoveObjects(ctx, 1, 3);
  return KRNOk;
}
