// Triangulation and scattered data: the incremental Delaunay triangulation of points in any
// dimension d (Bowyer-Watson insertion into an enclosing simplex, circumspheres by least squares
// with the singular value decomposition), Voronoi diagrams derived from it, location of query
// points in a triangulation and interpolation of scattered data: delaunay, delaunayn, voronoi,
// voronoin, tsearch, tsearchn, griddata and griddatan.
//
// The triangulation store lives in the free data-stack space: a fixed circumsphere scratch, then
// per simplex its centre (d doubles), squared radius, vertex list (d + 1 words) and a face
// buffer of d words. Every simplex lists its vertices in one global order (the enclosing
// vertices first, then points in insertion order), so two simplices list a shared face alike.
// A coordinate in which the points have no extent gets one, so the enclosing simplex is never
// flat. Which simplices an insertion replaces is decided by the rounded circumspheres, and by
// the exact in-sphere test where they are too close to call (a point on a common sphere is
// not inside it), then checked with the exact orientation test: the replaced region is shrunk
// until the new point sees each of its boundary faces strictly from inside, so the new
// simplices never overlap, never leave gaps and never are flat, whatever ties points on
// common spheres or lines create. A point that repeats a vertex is left out. circumsphere still gives a flat
// simplex the least-squares centre of its rank rather than an error.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "numerics/geometry/geometric_predicates.h"
#include "numerics/linalg/dense_kernels.h"
#include "numerics/linalg/svd_kernels.h"
#include "numerics/utility_functions.h"
#include "runtime/error_codes.h"
#include "runtime/lists.h"
#include "runtime/shell_sort.h"
#include "runtime/try_catch.h"

namespace {

constexpr double kRankTolerance = 1.1102230246251565e-12;
// Relative margin of a squared distance within which a point may still lie on a circumsphere.
constexpr double kNearSphere = 1e-6;
constexpr double kInfinityKey = 10; // sorts the vertex at infinity after every angle
constexpr double kTwoPi = 2 * 3.141592653589793;
constexpr double kPi = 3.141592653589793;

// Doubles of circumsphere scratch for dimension d: the pair system (d(d+1)/2 rows of d, and
// its right-hand side), the singular values, V and the SVD's work (d doubles, d words).
int64_t circumsphereScratch(int64_t d) { return d * (d + 1) * (d + 1) / 2 + d + d * d + d + (d + 1) / 2; }

// Centre and squared radius (r2 may be null) of the simplex whose d + 1 vertex numbers are
// given, rows of d coordinates in points.
void circumsphere(const double *points, int32_t d, const int32_t *vertices, double *centre, double *r2,
                  double *scratch) {
  const int32_t pairs = d * (d + 1) / 2;
  double *A = scratch;
  double *rhs = A + static_cast<int64_t>(pairs) * d;
  double *w = rhs + pairs;
  double *V = w + d;
  double *work = V + static_cast<int64_t>(d) * d;
  int32_t row = 0;
  for (int32_t i = 0; i <= d; ++i)
    for (int32_t j = i + 1; j <= d; ++j, ++row) {
      const double *pi = points + static_cast<int64_t>(vertices[i]) * d;
      const double *pj = points + static_cast<int64_t>(vertices[j]) * d;
      double b = 0;
      for (int32_t k = 0; k < d; ++k) {
        const double diff = pi[k] - pj[k];
        A[static_cast<int64_t>(row) * d + k] = diff;
        b += diff * (pi[k] + pj[k]) / 2;
      }
      rhs[row] = b;
    }
  SvdReal(A, pairs, d, w, V, work); // an unconverged value still gives a least-squares centre
  const double tol = static_cast<double>(d) * d * w[0] * kRankTolerance;
  int32_t rank = 0;
  while (rank < d && w[rank] > tol) ++rank;
  for (int32_t j = 0; j < d; ++j) centre[j] = 0;
  for (int32_t k = 0; k < rank; ++k) {
    double projection = 0;
    for (int32_t i = 0; i < pairs; ++i) projection += A[static_cast<int64_t>(i) * d + k] * rhs[i];
    projection /= w[k];
    for (int32_t j = 0; j < d; ++j) centre[j] += V[static_cast<int64_t>(j) * d + k] * projection;
  }
  if (r2) {
    const double *p0 = points + static_cast<int64_t>(vertices[0]) * d;
    double s = 0;
    for (int32_t j = 0; j < d; ++j) s += (centre[j] - p0[j]) * (centre[j] - p0[j]);
    *r2 = s;
  }
}

// The store of a triangulation in progress.
struct Store {
  int32_t d = 0;
  int32_t capacity = 0; // simplices (and faces) that fit
  int32_t count = 0;
  double *scratch = nullptr;
  double *centre = nullptr;
  double *radius2 = nullptr;
  int32_t *vertex = nullptr;
  int32_t *face = nullptr;
  int32_t *candidate = nullptr; // d words: the face being looked up

  int32_t *verticesOf(int32_t s) const { return vertex + static_cast<int64_t>(s) * (d + 1); }
};

// Carves the store from bytes of free space at base; false when it holds fewer than need.
bool carveStore(void *base, uint64_t bytes, int32_t d, int64_t need, Store *st) {
  const uint64_t scratchBytes = 8 * static_cast<uint64_t>(circumsphereScratch(d));
  const uint64_t candidateBytes = 8 * ((static_cast<uint64_t>(d) + 1) / 2);
  if (bytes < scratchBytes + candidateBytes) return false;
  const uint64_t per = 16 * static_cast<uint64_t>(d) + 12;
  uint64_t capacity = (bytes - scratchBytes - candidateBytes) / per;
  if (capacity > 0x7fffffff / static_cast<uint64_t>(d + 1)) capacity = 0x7fffffff / static_cast<uint64_t>(d + 1);
  if (static_cast<int64_t>(capacity) < need) return false;
  st->d = d;
  st->capacity = static_cast<int32_t>(capacity);
  st->scratch = static_cast<double *>(base);
  st->candidate = reinterpret_cast<int32_t *>(st->scratch + circumsphereScratch(d));
  st->centre = st->scratch + circumsphereScratch(d) + (d + 1) / 2;
  st->radius2 = st->centre + capacity * static_cast<uint64_t>(d);
  st->vertex = reinterpret_cast<int32_t *>(st->radius2 + capacity);
  st->face = st->vertex + capacity * static_cast<uint64_t>(d + 1);
  return true;
}

// Appends a simplex (the face's d vertices, then p) with its circumsphere; false when full.
bool addSimplex(Store *st, const double *points, const int32_t *faceVertices, int32_t p) {
  if (st->count >= st->capacity) return false;
  const int32_t s = st->count++;
  int32_t *v = st->verticesOf(s);
  std::memcpy(v, faceVertices, sizeof(int32_t) * static_cast<size_t>(st->d));
  v[st->d] = p;
  circumsphere(points, st->d, v, st->centre + static_cast<int64_t>(s) * st->d, &st->radius2[s], st->scratch);
  return true;
}

// The cavity of an insertion is marked in the store by writing the last vertex v of each of
// its simplices as -(v + 1).
inline bool inCavity(const Store *st, int32_t s) { return st->verticesOf(s)[st->d] < 0; }
inline void markCavity(Store *st, int32_t s) {
  int32_t &last = st->verticesOf(s)[st->d];
  if (last >= 0) last = -last - 1;
}
inline void unmarkCavity(Store *st, int32_t s) {
  int32_t &last = st->verticesOf(s)[st->d];
  if (last < 0) last = -last - 1;
}
inline int32_t vertexOf(const Store *st, int32_t s, int32_t k) {
  const int32_t v = st->verticesOf(s)[k];
  return v < 0 ? -v - 1 : v;
}

// The face of simplex s without its vertex omit, in the simplex's order, into face.
void faceOf(const Store *st, int32_t s, int32_t omit, int32_t *face) {
  for (int32_t k = 0, j = 0; k <= st->d; ++k)
    if (k != omit) face[j++] = vertexOf(st, s, k);
}

// Whether the point x lies in simplex s or on its boundary: on every face it is on the side
// of the opposite vertex or on the face itself.
bool simplexHolds(const Store *st, const double *points, int32_t s, const double *x) {
  int32_t *face = st->candidate;
  for (int32_t omit = 0; omit <= st->d; ++omit) {
    faceOf(st, s, omit, face);
    const int32_t side = OrientationSign(points, st->d, face, x);
    const double *apex = points + static_cast<int64_t>(vertexOf(st, s, omit)) * st->d;
    if (side != 0 && side != OrientationSign(points, st->d, face, apex)) return false;
  }
  return true;
}

int32_t findFace(const Store *st, int32_t faces, const int32_t *faceVertices) {
  const size_t bytes = sizeof(int32_t) * static_cast<size_t>(st->d);
  for (int32_t g = 0; g < faces; ++g)
    if (std::memcmp(st->face + static_cast<int64_t>(g) * st->d, faceVertices, bytes) == 0) return g;
  return -1;
}

// The boundary of the cavity into the face list: the faces that only one of its simplices has,
// in the order met. Returns their number, or -1 when the list overflows.
int32_t cavityBoundary(Store *st) {
  const int32_t d = st->d;
  int32_t faces = 0;
  int32_t *faceVertices = st->candidate;
  for (int32_t s = 0; s < st->count; ++s) {
    if (!inCavity(st, s)) continue;
    for (int32_t omit = 0; omit <= d; ++omit) {
      faceOf(st, s, omit, faceVertices);
      const int32_t found = findFace(st, faces, faceVertices);
      if (found >= 0) { // shared by two simplices of the cavity: inside it
        std::memmove(st->face + static_cast<int64_t>(found) * d, st->face + static_cast<int64_t>(found + 1) * d,
                     sizeof(int32_t) * static_cast<size_t>(faces - found - 1) * static_cast<size_t>(d));
        --faces;
      } else {
        if (faces >= st->capacity) return -1;
        std::memcpy(st->face + static_cast<int64_t>(faces) * d, faceVertices, sizeof(int32_t) * static_cast<size_t>(d));
        ++faces;
      }
    }
  }
  return faces;
}

// Shrinks the cavity until p sees every face of its boundary strictly from inside: a simplex
// with a boundary face that p lies on or beyond leaves it. Joining p to such a boundary gives
// simplices that neither overlap nor leave gaps. Returns the boundary's face count (0 when
// the cavity has become empty), or -1 when the face list overflows.
int32_t starShapedCavity(Store *st, const double *points, const double *x) {
  const int32_t d = st->d;
  int32_t *faceVertices = st->candidate;
  for (;;) {
    const int32_t faces = cavityBoundary(st);
    if (faces <= 0) return faces;
    bool shrunk = false;
    for (int32_t s = 0; s < st->count; ++s) {
      if (!inCavity(st, s)) continue;
      for (int32_t omit = 0; omit <= d; ++omit) {
        faceOf(st, s, omit, faceVertices);
        if (findFace(st, faces, faceVertices) < 0) continue;
        const double *apex = points + static_cast<int64_t>(vertexOf(st, s, omit)) * d;
        const int32_t side = OrientationSign(points, d, faceVertices, x);
        if (side == 0 || side != OrientationSign(points, d, faceVertices, apex)) {
          unmarkCavity(st, s);
          shrunk = true;
          break;
        }
      }
    }
    if (!shrunk) return faces;
  }
}

// Inserts point p: the cavity is every simplex whose circumsphere holds p strictly (decided
// exactly where the rounded distance is too close to the radius to tell), and every simplex
// that holds p itself; it is shrunk until it is star-shaped from p, its simplices go, and each
// face of its boundary is joined to p. A point that coincides with a vertex is left out. 0 or
// 3 (the store is full).
int32_t insertPoint(Store *st, const double *points, int32_t p) {
  const int32_t d = st->d;
  const double *x = points + static_cast<int64_t>(p) * d;
  for (int32_t s = 0; s < st->count; ++s) {
    const double *c = st->centre + static_cast<int64_t>(s) * d;
    double dist2 = 0;
    for (int32_t k = 0; k < d; ++k) dist2 += (x[k] - c[k]) * (x[k] - c[k]);
    const double r2 = st->radius2[s];
    if (!(dist2 <= r2 * (1 + kNearSphere))) continue;
    for (int32_t k = 0; k <= d; ++k)
      if (std::memcmp(points + static_cast<int64_t>(vertexOf(st, s, k)) * d, x, sizeof(double) * static_cast<size_t>(d)) == 0) {
        for (int32_t t = 0; t < st->count; ++t) unmarkCavity(st, t);
        return KRNOk;
      }
    // Near the sphere the exact test decides; a point on it is not inside.
    if (dist2 < r2 * (1 - kNearSphere) || InSphereSign(points, d, st->verticesOf(s), x) > 0 ||
        simplexHolds(st, points, s, x))
      markCavity(st, s);
  }
  int32_t faces = starShapedCavity(st, points, x);
  if (faces == 0) { // the spheres missed the simplex that holds p: look for it everywhere
    for (int32_t s = 0; s < st->count; ++s)
      if (simplexHolds(st, points, s, x)) markCavity(st, s);
    faces = starShapedCavity(st, points, x);
  }
  if (faces < 0) return KRNErrDataOverflow;
  int32_t kept = 0;
  for (int32_t s = 0; s < st->count; ++s) {
    if (inCavity(st, s)) continue;
    if (kept != s) {
      std::memcpy(st->centre + static_cast<int64_t>(kept) * d, st->centre + static_cast<int64_t>(s) * d,
                  sizeof(double) * static_cast<size_t>(d));
      st->radius2[kept] = st->radius2[s];
      std::memmove(st->verticesOf(kept), st->verticesOf(s), sizeof(int32_t) * static_cast<size_t>(d + 1));
    }
    ++kept;
  }
  st->count = kept;
  for (int32_t g = 0; g < faces; ++g)
    if (!addSimplex(st, points, st->face + static_cast<int64_t>(g) * d, p)) return KRNErrDataOverflow;
  return KRNOk;
}

// Badly scaled coordinates: every coordinate is multiplied by the power of two that brings the
// largest extent to [1, 2) (no square formed on the way then overflows or underflows), and a
// coordinate whose extent is below 2^-10 of the largest by a further power of two that brings
// it within a factor of 2 of it, so that the enclosing simplex lies far enough in every
// direction for the hull simplices to form (an extent 1e9 times smaller than another once left
// hull triangles out). Powers of two keep every orientation and in-sphere sign of the points
// as it was; only the indices of the result are kept, so the scaled copy is the one
// triangulated. Coordinates without extent are scaled like the rest.
void coordinateExponents(const double *points, int32_t m, int32_t d, int32_t k, int *extent, int *magnitude) {
  double mn = HUGE_VAL, mx = -HUGE_VAL;
  for (int32_t i = 0; i < m; ++i) {
    const double v = points[static_cast<int64_t>(i) * d + k];
    mn = std::fmin(mn, v);
    mx = std::fmax(mx, v);
  }
  const double span = mx - mn, top = std::fmax(std::fabs(mn), std::fabs(mx));
  *extent = span > 0 && std::isfinite(span) ? std::ilogb(span) : INT_MIN;
  *magnitude = top > 0 && std::isfinite(top) ? std::ilogb(top) : INT_MIN;
}

void scaleCoordinates(double *points, int32_t m, int32_t d) {
  constexpr int kTolerated = 10, kHighest = 1000;
  int largest = INT_MIN, extent = 0, magnitude = 0;
  for (int32_t k = 0; k < d; ++k) {
    coordinateExponents(points, m, d, k, &extent, &magnitude);
    if (extent > largest) largest = extent;
  }
  if (largest == INT_MIN) return; // all points coincide
  for (int32_t k = 0; k < d; ++k) {
    coordinateExponents(points, m, d, k, &extent, &magnitude);
    int shift = -largest;
    if (extent != INT_MIN && largest - extent > kTolerated) shift += largest - extent;
    if (magnitude != INT_MIN && magnitude + shift > kHighest) shift = kHighest - magnitude; // no value may overflow
    if (shift == 0) continue;
    for (int32_t i = 0; i < m; ++i) {
      double &v = points[static_cast<int64_t>(i) * d + k];
      v = std::ldexp(v, shift);
    }
  }
}

// The coordinates of the d + 1 enclosing vertices (rows m .. m + d of points) and the first
// simplex. Per coordinate k, with the points' extent (at least 1 relative to the values when
// they have none) lo lies far below them and hi above; every vertex takes lo except vertex k,
// which reaches lo + d (hi - lo).
void encloseSimplex(Store *st, double *points, int32_t m) {
  const int32_t d = st->d;
  double *c = st->centre;
  for (int32_t k = 0; k < d; ++k) {
    double mn = HUGE_VAL, mx = -HUGE_VAL;
    for (int32_t i = 0; i < m; ++i) {
      const double v = points[static_cast<int64_t>(i) * d + k];
      if (v < mn) mn = v;
      if (v > mx) mx = v;
    }
    double extent = mx - mn;
    if (extent == 0) extent = std::fabs(mx) > 1 ? std::fabs(mx) : 1;
    const double lo = mn - 100000 * extent;
    const double hi = mx + 3 * (mx - lo);
    for (int32_t v = 0; v <= d; ++v) points[static_cast<int64_t>(m + v) * d + k] = v == k ? lo + d * (hi - lo) : lo;
    c[k] = (lo + hi) / 2;
  }
  st->radius2[0] = HUGE_VAL;
  for (int32_t v = 0; v <= d; ++v) st->vertex[v] = m + v;
  st->count = 1;
}

// Triangulates the m x d points x at depth 0 and replaces them by t (and e below it when
// withBoundary): delaunayn's body.
int32_t triangulate(KRNContext *ctx, bool withBoundary) {
  int32_t m = 0, d = 0;
  double *x = nullptr;
  int32_t rc = KRN_GetMatrix(ctx, 0, &m, &d, &x, nullptr);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  if (m == 0 || d == 0) {
    if (withBoundary) {
      const int32_t eDims[2] = {m, 1};
      uint8_t *e = nullptr;
      if ((rc = KRN_PushLogicalArray(ctx, 2, eDims, &e)) != KRNOk) return rc;
    }
    KRN_RemoveObjects(ctx, withBoundary ? 1 : 0, 1);
    return KRN_PushEmptyArray(ctx);
  }
  double *points = nullptr;
  if ((rc = KRN_PushMatrix(ctx, m + d + 1, d, &points, nullptr)) != KRNOk) return rc;
  KRN_GetMatrix(ctx, 1, nullptr, nullptr, &x, nullptr);
  std::memcpy(points, x, sizeof(double) * static_cast<size_t>(m) * static_cast<size_t>(d));
  scaleCoordinates(points, m, d);
  uint8_t *e = nullptr;
  if (withBoundary) {
    const int32_t eDims[2] = {m, 1};
    if ((rc = KRN_PushLogicalArray(ctx, 2, eDims, &e)) != KRNOk) return rc;
    std::memset(e, 0, static_cast<size_t>(m));
  }
  uint32_t bytes = 0;
  void *base = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &bytes, &base);
  Store st;
  if (!carveStore(base, bytes, d, static_cast<int64_t>(m) + d, &st)) return KRNErrDataOverflow;
  encloseSimplex(&st, points, m);
  for (int32_t p = 0; p < m; ++p) {
    if ((rc = insertPoint(&st, points, p)) != KRNOk) return rc;
    if (KRN_CheckAbort(ctx)) return KRNErrHalted;
  }
  // Simplices touching the enclosing simplex go; their points lie on the outer boundary.
  int32_t kept = 0;
  for (int32_t s = 0; s < st.count; ++s) {
    const int32_t *v = st.verticesOf(s);
    bool outer = false;
    for (int32_t k = 0; k <= d; ++k) outer = outer || v[k] >= m;
    if (!outer) {
      std::memmove(st.verticesOf(kept++), v, sizeof(int32_t) * static_cast<size_t>(d + 1));
      continue;
    }
    if (e)
      for (int32_t k = 0; k <= d; ++k)
        if (v[k] < m) e[v[k]] = 1;
  }
  // x and the points go; t is written from the store, which lies above everything pushed here,
  // so the rows written never reach the vertex lists still to be read.
  KRN_RemoveObjects(ctx, withBoundary ? 1 : 0, 2);
  double *t = nullptr;
  if ((rc = KRN_PushMatrix(ctx, kept, d + 1, &t, nullptr)) != KRNOk) return rc;
  for (int64_t i = 0; i < static_cast<int64_t>(kept) * (d + 1); ++i) t[i] = st.vertex[i] + 1;
  return KRNOk;
}

// Pushes [x(:), y(:)] of the two arrays on top; with keep false removes them. 20 when their
// element counts differ.
int32_t xy2z(KRNContext *ctx, bool keep) {
  int32_t nx = 0, ny = 0;
  double *x = nullptr, *y = nullptr;
  int32_t rc = KRN_GetDoubleArray(ctx, 1, nullptr, nullptr, &nx, &x, nullptr);
  if (rc == KRNOk) rc = KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, &ny, &y, nullptr);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  if (nx != ny) return KRNErrIncompatibleSize;
  double *z = nullptr;
  if ((rc = KRN_PushMatrix(ctx, nx, 2, &z, nullptr)) != KRNOk) return rc;
  KRN_GetDoubleArray(ctx, 2, nullptr, nullptr, nullptr, &x, nullptr);
  KRN_GetDoubleArray(ctx, 1, nullptr, nullptr, nullptr, &y, nullptr);
  for (int32_t i = 0; i < nx; ++i) {
    z[2 * i] = x[i];
    z[2 * i + 1] = y[i];
  }
  if (!keep) KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

// The Voronoi diagram of the points x on top: (x) -> (p, v) with v on top, or (v) alone.
int32_t voronoiDiagram(KRNContext *ctx, bool withCells) {
  if (KRN_CheckArgTypes(ctx, 1, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  int32_t m = 0, d = 0;
  double *x = nullptr;
  int32_t rc = KRN_GetMatrix(ctx, 0, &m, &d, &x, nullptr);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  if ((rc = KRN_PickObjects(ctx, 0, 1)) != KRNOk) return rc;
  if ((rc = triangulate(ctx, true)) != KRNOk) return rc; // (x, e, t)
  int32_t k = 0, cols = 0;
  double *t = nullptr;
  KRN_GetMatrix(ctx, 0, &k, &cols, &t, nullptr);
  if (k > 0 && cols != d + 1) return KRNErrIncompatibleSize;
  double *v = nullptr;
  if ((rc = KRN_PushMatrix(ctx, k + 1, d, &v, nullptr)) != KRNOk) return rc; // (x, e, t, v)
  const int64_t scratchUnits = circumsphereScratch(d) + (d + 2) / 2;
  void *scratch = nullptr;
  if ((rc = KRN_GetTemporaryStorage(ctx, static_cast<int32_t>(scratchUnits), &scratch)) != KRNOk) return rc;
  KRN_GetMatrix(ctx, 3, nullptr, nullptr, &x, nullptr);
  KRN_GetMatrix(ctx, 1, nullptr, nullptr, &t, nullptr);
  int32_t *vertices = reinterpret_cast<int32_t *>(static_cast<double *>(scratch) + circumsphereScratch(d));
  for (int32_t j = 0; j < d; ++j) v[j] = HUGE_VAL;
  for (int32_t s = 0; s < k; ++s) {
    for (int32_t j = 0; j <= d; ++j) vertices[j] = static_cast<int32_t>(t[static_cast<int64_t>(s) * (d + 1) + j]) - 1;
    circumsphere(x, d, vertices, v + static_cast<int64_t>(s + 1) * d, nullptr, static_cast<double *>(scratch));
  }
  if (!withCells) {
    KRN_RemoveObjects(ctx, 1, 3);
    return KRNOk;
  }
  // Cells: counts of each point in t, prefix sums and a fill pass at the far end of the free
  // space; the cells are pushed below it.
  const int64_t entries = static_cast<int64_t>(k) * (d + 1);
  const int64_t words = entries + 3 * static_cast<int64_t>(m);
  void *index = nullptr;
  if (words / 2 + 1 > 0x7fffffff) return KRNErrDataOverflow;
  if ((rc = KRN_GetTemporaryStorage(ctx, static_cast<int32_t>(words / 2 + 1), &index)) != KRNOk) return rc;
  int32_t *count = static_cast<int32_t *>(index);
  int32_t *start = count + m;
  int32_t *fill = start + m;
  int32_t *members = fill + m;
  uint8_t *e = nullptr;
  {
    int32_t en = 0;
    void *data = nullptr;
    int32_t es = 0;
    uint8_t eu = 0;
    KRN_GetIntArray(ctx, 2, nullptr, nullptr, &en, &es, &eu, &data);
    e = static_cast<uint8_t *>(data);
  }
  for (int32_t i = 0; i < m; ++i) count[i] = 0;
  for (int64_t j = 0; j < entries; ++j) ++count[static_cast<int32_t>(t[j]) - 1];
  int64_t total = 0;
  for (int32_t i = 0; i < m; ++i) {
    start[i] = static_cast<int32_t>(total);
    fill[i] = start[i];
    total += count[i];
  }
  for (int32_t s = 0; s < k; ++s)
    for (int32_t j = 0; j <= d; ++j) {
      const int32_t i = static_cast<int32_t>(t[static_cast<int64_t>(s) * (d + 1) + j]) - 1;
      members[fill[i]++] = s;
    }
  uint32_t freeBytes = 0;
  KRN_GetAllTemporaryStorage(ctx, &freeBytes, nullptr);
  const uint64_t indexBytes = 4 * static_cast<uint64_t>(words) + 8;
  const uint64_t cellBytes = 8 * static_cast<uint64_t>(entries + m) + 8 * static_cast<uint64_t>(m);
  if (static_cast<uint64_t>(freeBytes) < indexBytes + cellBytes) return KRNErrDataOverflow;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t len = count[i] + (e[i] ? 1 : 0);
    double *cell = nullptr;
    if ((rc = KRN_PushMatrix(ctx, 1, len, &cell, nullptr)) != KRNOk) return rc;
    int32_t at = 0;
    if (e[i]) cell[at++] = 1;
    for (int32_t j = 0; j < count[i]; ++j) cell[at++] = members[start[i] + j] + 2;
    if ((rc = KRN_CheckAbort(ctx)) != 0) return KRNErrHalted;
  }
  if ((rc = KRN_MakeList(ctx, m, false, nullptr, 0)) != KRNOk) return rc; // (x, e, t, v, p)
  KRN_RemoveObjects(ctx, 2, 3);
  KRN_SwapObjects(ctx, 2); // (p, v)
  return KRNOk;
}

// Orders each cell of p (below v on top) by the angle of its vertices around its point, the
// vertex at infinity in the first gap of at least pi. The points' coordinates x and y lie below.
int32_t orderCells(KRNContext *ctx) {
  // (x, y, p, v)
  int32_t rows = 0;
  double *v = nullptr;
  KRN_GetMatrix(ctx, 0, &rows, nullptr, &v, nullptr);
  KRN_RollObjectsN(ctx, 2, 1); // (x, y, v, p)
  int32_t m = 0;
  if (const int32_t rc = KRN_ExplodeList(ctx, &m)) return rc; // (x, y, v, cells...)
  for (int32_t i = 0; i < m; ++i) {
    const int32_t depth = m - 1 - i;
    int32_t len = 0;
    double *cell = nullptr;
    KRN_GetMatrix(ctx, depth, nullptr, &len, &cell, nullptr);
    if (len < 1) continue;
    void *scratch = nullptr;
    if (KRN_GetTemporaryStorage(ctx, len, &scratch) != KRNOk) return KRNErrDataOverflow;
    double *key = static_cast<double *>(scratch);
    double *x = nullptr, *y = nullptr;
    KRN_GetDoubleArray(ctx, m + 2, nullptr, nullptr, nullptr, &x, nullptr);
    KRN_GetDoubleArray(ctx, m + 1, nullptr, nullptr, nullptr, &y, nullptr);
    KRN_GetMatrix(ctx, m, nullptr, nullptr, &v, nullptr);
    for (int32_t j = 0; j < len; ++j) {
      const int32_t r = static_cast<int32_t>(cell[j]) - 1;
      if (r == 0) {
        key[j] = kInfinityKey;
        continue;
      }
      double a = std::atan2(v[2 * r + 1] - y[i], v[2 * r] - x[i]);
      if (a < 0) a += kTwoPi;
      key[j] = a;
    }
    ShellSort2(key, cell, len, 1, 0);
    if (len > 1 && cell[len - 1] == 1) {
      for (int32_t j = 0; j + 1 < len - 1; ++j)
        if (key[j + 1] - key[j] >= kPi) {
          for (int32_t s = len - 1; s > j + 1; --s) cell[s] = cell[s - 1];
          cell[j + 1] = 1;
          break;
        }
    }
  }
  if (const int32_t rc = KRN_MakeList(ctx, m, false, nullptr, 0)) return rc; // (x, y, v, p)
  KRN_SwapObjects(ctx, 2);                                                    // (x, y, p, v)
  KRN_RemoveObjects(ctx, 2, 2);
  return KRNOk;
}

// Point location in one simplex, from coordinates relative to its first vertex v0: with the
// columns of A the other vertices less v0, a point q has the barycentric coordinates
// mu = A^-1 (q - v0) for vertices 1 .. d and 1 - sum(mu) for v0. Each axis is scaled first by
// the power of two that brings the simplex's extent along it to [1, 2) (barycentric coordinates
// do not change under it), so a simplex thin along one axis, or at any scale, is solved at the
// size of its own extent. A is factored once (LU with partial pivoting) and each point is solved
// through the factors: the coordinates are exact for a simplex within rounding of the given one,
// so linear data come out linear to rounding.
//
// The hull test grants each coordinate the rounding error it may carry, a first-order bound from
// the factors (|A^-1| (|L| |U| |mu| + |q - v0|) times a small multiple of the unit roundoff): a
// point in the simplex is not refused because rounding took a coordinate below 0, however thin
// the simplex. The grant is capped, so that a simplex too thin for its coordinates to mean much
// extrapolates nothing beyond it. A point that repeats a vertex takes that vertex alone.
constexpr double kRoundoff = 1.1102230246251565e-16; // 2^-53
constexpr double kMostGranted = 1.4901161193847656e-08; // 2^-26

struct SimplexFrame {
  int32_t d = 0;
  const double *points = nullptr; // the m x d points
  int32_t *vertex = nullptr;      // d + 1 rows of points
  double *lu = nullptr;           // d x d factors of A; row i of L U is row perm[i] of A
  int32_t *perm = nullptr;
  double *inverse = nullptr;      // |A^-1|, d x d
  double *bound = nullptr;        // |A^-1| P' |L| |U|, d x d
  double *scaleHigh = nullptr;    // per axis two powers of two, whose product scales it
  double *scaleLow = nullptr;
  double *relative = nullptr;     // d: the point less v0, scaled
};

// mu = A^-1 r through the factors.
void solveFactored(const SimplexFrame &f, const double *r, double *mu) {
  const int32_t d = f.d;
  for (int32_t i = 0; i < d; ++i) {
    const double *row = f.lu + static_cast<int64_t>(i) * d;
    double y = r[f.perm[i]];
    for (int32_t j = 0; j < i; ++j) y -= row[j] * mu[j];
    mu[i] = y;
  }
  for (int32_t i = d - 1; i >= 0; --i) {
    const double *row = f.lu + static_cast<int64_t>(i) * d;
    double y = mu[i];
    for (int32_t j = i + 1; j < d; ++j) y -= row[j] * mu[j];
    mu[i] = y / row[i];
  }
}

// Prepares the frame of the simplex whose vertices f->vertex holds; work: d * d doubles. False
// when the simplex is flat or not finite: it holds no point then.
bool frameSimplex(SimplexFrame *f, double *work) {
  const int32_t d = f->d;
  const double *origin = f->points + static_cast<int64_t>(f->vertex[0]) * d;
  for (int32_t k = 0; k < d; ++k) {
    double extent = 0;
    for (int32_t j = 1; j <= d; ++j)
      extent = std::fmax(extent, std::fabs(f->points[static_cast<int64_t>(f->vertex[j]) * d + k] - origin[k]));
    if (!(extent > 0 && extent < HUGE_VAL)) return false;
    const int shift = -std::ilogb(extent); // within [-1023, 1074]: each half is a double
    f->scaleHigh[k] = std::ldexp(1.0, shift / 2);
    f->scaleLow[k] = std::ldexp(1.0, shift - shift / 2);
    for (int32_t j = 1; j <= d; ++j) {
      const double diff = f->points[static_cast<int64_t>(f->vertex[j]) * d + k] - origin[k];
      if (std::isnan(diff)) return false;
      f->lu[static_cast<int64_t>(k) * d + j - 1] = diff * f->scaleHigh[k] * f->scaleLow[k];
    }
  }
  if (d == 0) return true; // a single point, which holds only itself
  LuReal(f->lu, d, d, f->perm);
  for (int32_t i = 0; i < d; ++i) {
    const double pivot = f->lu[static_cast<int64_t>(i) * d + i];
    if (!(pivot != 0 && std::fabs(pivot) < HUGE_VAL)) return false;
  }
  // |A^-1| column by column, then |L| |U| into work and the bound |A^-1| P' |L| |U|.
  double *column = f->relative;
  for (int32_t c = 0; c < d; ++c) {
    for (int32_t k = 0; k < d; ++k) column[k] = k == c ? 1 : 0;
    solveFactored(*f, column, work);
    for (int32_t k = 0; k < d; ++k) f->inverse[static_cast<int64_t>(k) * d + c] = std::fabs(work[k]);
  }
  for (int32_t i = 0; i < d; ++i)
    for (int32_t k = 0; k < d; ++k) {
      double sum = 0;
      for (int32_t j = 0; j <= i && j <= k; ++j) {
        const double l = j == i ? 1 : std::fabs(f->lu[static_cast<int64_t>(i) * d + j]);
        sum += l * std::fabs(f->lu[static_cast<int64_t>(j) * d + k]);
      }
      work[static_cast<int64_t>(i) * d + k] = sum;
    }
  for (int32_t a = 0; a < d; ++a)
    for (int32_t k = 0; k < d; ++k) {
      double sum = 0;
      for (int32_t i = 0; i < d; ++i)
        sum += f->inverse[static_cast<int64_t>(a) * d + f->perm[i]] * work[static_cast<int64_t>(i) * d + k];
      f->bound[static_cast<int64_t>(a) * d + k] = sum;
    }
  return true;
}

// The barycentric coordinates of q in the simplex into lambda (d + 1, in its vertex order);
// false when q lies outside it by more than rounding.
bool locateInSimplex(const SimplexFrame &f, const double *q, double *lambda) {
  const int32_t d = f.d;
  const double *origin = f.points + static_cast<int64_t>(f.vertex[0]) * d;
  double *r = f.relative;
  for (int32_t k = 0; k < d; ++k) {
    r[k] = (q[k] - origin[k]) * f.scaleHigh[k] * f.scaleLow[k];
    if (!(std::fabs(r[k]) <= 4)) return false; // inside, every |r_k| is below 2
  }
  for (int32_t j = 0; j <= d; ++j) {
    const double *v = f.points + static_cast<int64_t>(f.vertex[j]) * d;
    int32_t k = 0;
    while (k < d && v[k] == q[k]) ++k;
    if (k < d) continue;
    for (int32_t i = 0; i <= d; ++i) lambda[i] = i == j ? 1 : 0;
    return true;
  }
  double *mu = lambda + 1;
  solveFactored(f, r, mu);
  double sum = 0, sumAbs = 0;
  bool negative = false;
  for (int32_t i = 0; i < d; ++i) {
    sum += mu[i];
    sumAbs += std::fabs(mu[i]);
    negative = negative || !(mu[i] >= 0);
  }
  lambda[0] = 1 - sum;
  if (!negative && lambda[0] >= 0) return true;
  const double gamma = 2 * (3 * d + 2) * kRoundoff;
  double granted = 0;
  for (int32_t i = 0; i < d; ++i) {
    const double *b = f.bound + static_cast<int64_t>(i) * d;
    const double *a = f.inverse + static_cast<int64_t>(i) * d;
    double e = 0;
    for (int32_t k = 0; k < d; ++k) e += b[k] * std::fabs(mu[k]) + a[k] * std::fabs(r[k]);
    e *= gamma;
    granted += e;
    if (!(mu[i] >= -std::fmin(e, kMostGranted))) return false;
  }
  granted += (d + 1) * kRoundoff * (1 + sumAbs);
  return lambda[0] >= -std::fmin(granted, kMostGranted);
}

// tsearchn on (x, t, xi) on top: idx (q x 1, NaN where outside) replaces them; with
// barycentric, p (q x (d + 1)) and idx as 32-bit integers (0 outside), idx on top. The first
// simplex of t that holds a point is its simplex.
int32_t locatePoints(KRNContext *ctx, bool barycentric) {
  if (KRN_CheckArgTypes(ctx, 3, "RRR") != KRNOk) return KRNErrWrongArgTypes;
  int32_t m = 0, d = 0, k = 0, c = 0, q = 0, dq = 0;
  double *x = nullptr, *t = nullptr, *xi = nullptr;
  KRN_GetMatrix(ctx, 2, &m, &d, &x, nullptr);
  KRN_GetMatrix(ctx, 1, &k, &c, &t, nullptr);
  KRN_GetMatrix(ctx, 0, &q, &dq, &xi, nullptr);
  if (c != d + 1 || dq != d) return KRNErrIncompatibleSize;
  int32_t rc = KRNOk;
  double *p = nullptr, *idx = nullptr;
  int32_t *located = nullptr;
  const int32_t colDims[2] = {q, 1};
  if (barycentric) {
    if ((rc = KRN_PushMatrix(ctx, q, d + 1, &p, nullptr)) != KRNOk) return rc;
    void *data = nullptr;
    if ((rc = KRN_PushIntArray(ctx, 2, colDims, 4, false, &data)) != KRNOk) return rc;
    located = static_cast<int32_t *>(data);
    for (int64_t i = 0; i < static_cast<int64_t>(q) * (d + 1); ++i) p[i] = std::nan("");
    for (int32_t i = 0; i < q; ++i) located[i] = 0;
  } else {
    if ((rc = KRN_PushMatrix(ctx, q, 1, &idx, nullptr)) != KRNOk) return rc;
    for (int32_t i = 0; i < q; ++i) idx[i] = std::nan("");
  }
  const int32_t outputs = barycentric ? 2 : 1;
  KRN_GetMatrix(ctx, outputs + 2, nullptr, nullptr, &x, nullptr);
  KRN_GetMatrix(ctx, outputs + 1, nullptr, nullptr, &t, nullptr);
  KRN_GetMatrix(ctx, outputs, nullptr, nullptr, &xi, nullptr);
  const int32_t n = d + 1;
  const int64_t dd = static_cast<int64_t>(d) * d;
  const int64_t units = 4 * dd + 3 * static_cast<int64_t>(d) + n + (d + n + 1) / 2;
  void *scratch = nullptr;
  if (units > 0x7fffffff) return KRNErrDataOverflow;
  if ((rc = KRN_GetTemporaryStorage(ctx, static_cast<int32_t>(units), &scratch)) != KRNOk) return rc;
  SimplexFrame frame;
  frame.d = d;
  frame.points = x;
  frame.lu = static_cast<double *>(scratch);
  frame.inverse = frame.lu + dd;
  frame.bound = frame.inverse + dd;
  double *work = frame.bound + dd;
  frame.scaleHigh = work + dd;
  frame.scaleLow = frame.scaleHigh + d;
  frame.relative = frame.scaleLow + d;
  double *lambda = frame.relative + d;
  frame.perm = reinterpret_cast<int32_t *>(lambda + n);
  frame.vertex = frame.perm + d;
  for (int32_t s = 0; s < k; ++s) {
    for (int32_t j = 0; j < n; ++j) {
      const double vj = t[static_cast<int64_t>(s) * n + j];
      if (!(vj >= 1 && vj < static_cast<double>(m) + 1)) return KRNErrIndexOutOfRange;
      frame.vertex[j] = static_cast<int32_t>(vj) - 1;
    }
    if (!frameSimplex(&frame, work)) continue;
    for (int32_t i = 0; i < q; ++i) {
      if (barycentric ? located[i] != 0 : !std::isnan(idx[i])) continue;
      if (!locateInSimplex(frame, xi + static_cast<int64_t>(i) * d, lambda)) continue;
      if (barycentric) {
        located[i] = s + 1;
        std::memcpy(p + static_cast<int64_t>(i) * n, lambda, sizeof(double) * static_cast<size_t>(n));
      } else {
        idx[i] = s + 1;
      }
    }
    if (KRN_CheckAbort(ctx)) return KRNErrHalted;
  }
  KRN_RemoveObjects(ctx, outputs, 3);
  return KRNOk;
}

// The interpolation method of a griddata string: 'l' linear (also the default), 'n' nearest;
// 108 for another first letter.
int32_t methodOf(const uint8_t *text, int32_t len, char *method) {
  if (len == 0 || text[0] == 'l' || text[0] == '1') *method = 'l';
  else if (text[0] == 'n' || text[0] == '0') *method = 'n';
  else return KRNErrUnknownOption;
  return KRNOk;
}

// The distance from p to q in d dimensions, scaled by their largest coordinate difference so that
// no square overflows or underflows; never below that difference. Where a coordinate differs by
// more than bound, that difference stands for the distance (it is farther than bound).
double scaledDistance(const double *p, const double *q, int32_t d, double bound) {
  double largest = 0;
  for (int32_t j = 0; j < d; ++j) {
    largest = std::fmax(largest, std::fabs(p[j] - q[j]));
    if (largest > bound) return largest;
  }
  if (!(largest > 0 && largest < HUGE_VAL)) return largest;
  double sum = 0;
  for (int32_t j = 0; j < d; ++j) {
    const double r = (p[j] - q[j]) / largest;
    sum += r * r;
  }
  return largest * std::sqrt(sum);
}

// The points ordered by their first coordinate, for the nearest-point search: k of the m rows of
// x (those whose first coordinate is a number; the others are never nearest), with their first
// coordinates ascending in keys and their row numbers in rows.
struct PointsByFirst {
  const double *x;
  int32_t d;
  const double *keys;
  const int32_t *rows;
  int32_t k;
};

// The row of x nearest to q, the first of equal distances, starting from a near guess (a vertex
// of the simplex that holds q): only the points whose first coordinate lies within the best
// distance found so far of q's are looked at, from q's place in the order outwards.
int64_t nearestPoint(const PointsByFirst &by, const double *q, int64_t guess) {
  int64_t best = guess;
  double bestDistance = scaledDistance(by.x + guess * by.d, q, by.d, HUGE_VAL);
  const auto consider = [&](int32_t j) {
    const int64_t row = by.rows[j];
    const double distance = scaledDistance(by.x + row * by.d, q, by.d, bestDistance);
    if (distance < bestDistance || (distance == bestDistance && row < best)) {
      best = row;
      bestDistance = distance;
    }
  };
  const int32_t at = static_cast<int32_t>(std::lower_bound(by.keys, by.keys + by.k, q[0]) - by.keys);
  for (int32_t j = at; j < by.k && !(by.keys[j] - q[0] > bestDistance); ++j) consider(j);
  for (int32_t j = at - 1; j >= 0 && !(q[0] - by.keys[j] > bestDistance); --j) consider(j);
  return best;
}

// griddatan on (x, y, xi) on top: yi (q x 1) replaces them. Linear interpolation weighs the
// vertices of the simplex that holds a point by its barycentric coordinates; the nearest
// method takes the value of the data point nearest to it. Points outside every simplex get NaN.
int32_t interpolate(KRNContext *ctx, char method) {
  if (KRN_CheckArgTypes(ctx, 3, "RCR") != KRNOk) return KRNErrWrongArgTypes;
  int32_t m = 0, d = 0, my = 0, ny = 0, q = 0, dq = 0;
  KRN_GetMatrix(ctx, 2, &m, &d, nullptr, nullptr);
  KRN_GetMatrix(ctx, 1, &my, &ny, nullptr, nullptr);
  KRN_GetMatrix(ctx, 0, &q, &dq, nullptr, nullptr);
  if (my != m || ny != 1) return KRNErrBadSize;
  if (dq != d) return KRNErrIncompatibleSize;
  int32_t rc = KRN_PickObjects(ctx, 2, 1); // (x, y, xi, x)
  if (rc == KRNOk) rc = triangulate(ctx, false); // (x, y, xi, t)
  if (rc == KRNOk) rc = KRN_PickObjects(ctx, 3, 1);
  if (rc == KRNOk) rc = KRN_PickObjects(ctx, 1, 1);
  if (rc == KRNOk) rc = KRN_PickObjects(ctx, 3, 1); // (x, y, xi, t, x, t, xi)
  if (rc == KRNOk) rc = locatePoints(ctx, true);    // (x, y, xi, t, p, idx)
  if (rc != KRNOk) return rc;
  double *yre = nullptr, *yim = nullptr;
  KRN_GetMatrix(ctx, 4, nullptr, nullptr, &yre, &yim);
  double *re = nullptr, *im = nullptr;
  if ((rc = KRN_PushMatrix(ctx, q, 1, &re, yim ? &im : nullptr)) != KRNOk) return rc;
  double *t = nullptr, *p = nullptr;
  void *data = nullptr;
  KRN_GetMatrix(ctx, 3, nullptr, nullptr, &t, nullptr);
  KRN_GetMatrix(ctx, 2, nullptr, nullptr, &p, nullptr);
  KRN_GetIntArray(ctx, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &data);
  KRN_GetMatrix(ctx, 5, nullptr, nullptr, &yre, &yim);
  double *x = nullptr, *xi = nullptr;
  KRN_GetMatrix(ctx, 6, nullptr, nullptr, &x, nullptr);
  KRN_GetMatrix(ctx, 4, nullptr, nullptr, &xi, nullptr);
  const int32_t *located = static_cast<const int32_t *>(data);
  const int32_t n = d + 1;
  PointsByFirst by{x, d, nullptr, nullptr, 0};
  if (method == 'n') {
    // In the free data stack above the result, which nothing pushes over until the end.
    void *scratch = nullptr;
    if ((rc = KRN_GetTemporaryStorage(ctx, m + (m + 1) / 2, &scratch)) != KRNOk) return rc;
    double *keys = static_cast<double *>(scratch);
    int32_t *rows = reinterpret_cast<int32_t *>(keys + m);
    for (int32_t i = 0; i < m; ++i)
      if (!std::isnan(x[static_cast<int64_t>(i) * d])) {
        keys[by.k] = x[static_cast<int64_t>(i) * d];
        rows[by.k++] = i;
      }
    ShellSort2i(keys, rows, by.k, 1);
    by.keys = keys;
    by.rows = rows;
  }
  for (int32_t i = 0; i < q; ++i) {
    re[i] = std::nan("");
    if (im) im[i] = 0;
    if (located[i] == 0) continue;
    const double *lambda = p + static_cast<int64_t>(i) * n;
    const double *vertices = t + static_cast<int64_t>(located[i] - 1) * n;
    if (method == 'n') {
      const int64_t v = nearestPoint(by, xi + static_cast<int64_t>(i) * d, static_cast<int64_t>(vertices[0]) - 1);
      re[i] = yre[v];
      if (im) im[i] = yim[v];
      continue;
    }
    double sr = 0, si = 0;
    for (int32_t j = 0; j < n; ++j) {
      const int64_t v = static_cast<int64_t>(vertices[j]) - 1;
      sr += lambda[j] * yre[v];
      if (yim) si += lambda[j] * yim[v];
    }
    re[i] = sr;
    if (im) im[i] = si;
  }
  KRN_RemoveObjects(ctx, 1, 6);
  return KRNOk;
}

// Reads and removes a method string on top; 0, 44 for another value, 108 for an unknown one.
int32_t popMethod(KRNContext *ctx, char *method) {
  if (!KRN_IsCharArray(ctx, 0)) return KRNErrWrongArgTypes;
  uint8_t *text = nullptr;
  int32_t len = 0;
  if (KRN_ConvertStringInPlace(ctx, 0, &text, &len) != KRNOk) return KRNErrWrongArgTypes;
  if (const int32_t rc = methodOf(text, len, method)) return rc;
  KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}

} // namespace

int32_t XF_Delaunayn(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  if (KRN_CheckArgTypes(ctx, 1, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  return triangulate(ctx, nargout >= 2);
}

int32_t XF_Delaunay(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  if (KRN_CheckArgTypes(ctx, 2, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  if (const int32_t rc = xy2z(ctx, false)) return rc;
  return triangulate(ctx, nargout >= 2);
}

int32_t XF_Voronoin(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  return voronoiDiagram(ctx, nargout >= 2);
}

int32_t XF_Voronoi(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  if (KRN_CheckArgTypes(ctx, 2, nullptr) != KRNOk) return KRNErrWrongArgTypes;
  const bool withCells = nargout >= 2;
  if (const int32_t rc = xy2z(ctx, withCells)) return rc;
  if (const int32_t rc = voronoiDiagram(ctx, withCells)) return rc;
  return withCells ? orderCells(ctx) : KRNOk;
}

int32_t XF_Tsearchn(KRNContext *ctx, int32_t, int32_t nargout, void *) { return locatePoints(ctx, nargout >= 2); }

int32_t XF_Griddatan(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  char method = 'l';
  if (nargin == 4)
    if (const int32_t rc = popMethod(ctx, &method)) return rc;
  return interpolate(ctx, method);
}

int32_t XF_Tsearch(KRNContext *ctx, int32_t nargin, int32_t, void *userData) {
  const uintptr_t which = reinterpret_cast<uintptr_t>(userData);
  if (which != 't' && which != 'g') return KRNErrIllegal;
  char method = 'l';
  if (nargin == 6) {
    if (which != 'g') return KRNErrTooManyArgin;
    if (const int32_t rc = popMethod(ctx, &method)) return rc;
  }
  if (KRN_CheckArgTypes(ctx, 5, "aaaaa") != KRNOk) return KRNErrWrongArgTypes;
  // (x, y, T, xi, yi): xi and yi alike; the result takes xi's dims.
  int32_t ndims = 0, ndimsY = 0;
  int32_t dims[64], dimsY[64];
  if (KRN_GetArraySize(ctx, 1, &ndims, nullptr, nullptr) != KRNOk || ndims > 64 ||
      KRN_GetArraySize(ctx, 0, &ndimsY, nullptr, nullptr) != KRNOk || ndimsY > 64)
    return KRNErrWrongArgTypes;
  KRN_GetArraySize(ctx, 1, &ndims, dims, nullptr);
  KRN_GetArraySize(ctx, 0, &ndimsY, dimsY, nullptr);
  if (ndims != ndimsY || std::memcmp(dims, dimsY, sizeof(int32_t) * static_cast<size_t>(ndims)) != 0)
    return KRNErrIncompatibleSize;
  int32_t rc = xy2z(ctx, false); // (x, y, T, XI)
  if (rc != KRNOk) return rc;
  KRN_RollObjectsN(ctx, 4, 2);             // (T, XI, x, y)
  if ((rc = xy2z(ctx, false)) != KRNOk) return rc; // (T, XI, X)
  KRN_RollObjectsN(ctx, 3, 2);             // (X, T, XI)
  if (which == 'g') {
    // The values may have any shape: a column of them in storage order.
    KRN_RollObjectsN(ctx, 2, 1);
    int32_t numel = 0;
    KRN_GetArraySize(ctx, 0, nullptr, nullptr, &numel);
    const int32_t column[2] = {numel, 1};
    if ((rc = KRN_ReshapeArray(ctx, 2, column)) != KRNOk) return rc;
    KRN_RollObjectsN(ctx, 2, 1);
  }
  rc = which == 'g' ? interpolate(ctx, method) : locatePoints(ctx, false);
  if (rc != KRNOk) return rc;
  return KRN_ReshapeArray(ctx, ndims, dims);
}
