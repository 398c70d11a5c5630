// The painter's algorithm (internal to graphics/): 3-D points, segments and triangles, projected
// to screen coordinates with a depth that grows toward the viewer, stored in a work buffer and
// handed back through three callbacks from the farthest to the nearest, so that later drawing
// covers earlier drawing. Overlapping objects are ordered by depth and plane tests; objects that
// overlap cyclically are cut along a plane and the pieces ordered again.
//
// The work buffer is the caller's memory: a 48-byte header, the objects, the drawing order and a
// reserved array, 96 bytes per object. The header holds byte offsets, not addresses, so nothing
// in it points outside the buffer. Nothing is allocated.
#pragma once

#include <cstdint>

struct PainterObject {
  uint32_t kind;      // 1 point, 2 segment, 3 front-facing triangle, 4 back-facing triangle
  uint32_t nVertices; // 1, 2 or 3
  float vx[3], vy[3], vz[3];
  // Triangles: per edge i (vertex i to i + 1) 2 outlined, 3 not; segments: per end 0, 1, or 3
  // for an end made by a cut.
  uint32_t edgeFlags[3];
  float xMin, xMax, yMin, yMax;
  uint32_t state; // 1 once passed over while looking for the next object to draw
  uint32_t userData[3];
};
static_assert(sizeof(PainterObject) == 88, "an object record is 88 bytes");

enum PainterKind : uint32_t { PainterPoint = 1, PainterSegment = 2, PainterFront = 3, PainterBack = 4 };

struct Painter {
  uint32_t objects; // byte offsets from the header's start
  uint32_t order;
  uint32_t spare; // reserved, never read
  int32_t capacity;
  int32_t count;
  int32_t active;
  int32_t yAxisDown;
  int32_t clip;
  float clipXMin, clipXMax, clipYMin, clipYMax;
};
static_assert(sizeof(Painter) == 48, "the painter's header is 48 bytes");

constexpr uint32_t PainterBytesPerObject = sizeof(PainterObject) + 2 * sizeof(int32_t);

inline PainterObject *PainterObjects(Painter *p) {
  return reinterpret_cast<PainterObject *>(reinterpret_cast<uint8_t *>(p) + p->objects);
}
inline int32_t *PainterOrder(Painter *p) {
  return reinterpret_cast<int32_t *>(reinterpret_cast<uint8_t *>(p) + p->order);
}

using PainterPointFn = void (*)(void *ud, uint32_t d1, uint32_t d2, uint32_t d3, float x, float y, float z);
using PainterSegmentFn = void (*)(void *ud, uint32_t d1, uint32_t d2, uint32_t d3, const float x[2],
                                  const float y[2], const float z[2], const uint32_t endFlags[2]);
using PainterTriangleFn = void (*)(void *ud, uint32_t d1, uint32_t d2, uint32_t d3, const float x[3],
                                   const float y[3], const float z[3], const uint32_t edgeFlags[3], int isFront);

// Null when bytes is 47 or less; otherwise capacity (bytes - 48) / 96.
Painter *PainterInit(void *mem, uint32_t bytes, int32_t yAxisDown);
// 1 without a painter, 2 when it is full (nothing stored), 0 otherwise, also when the object is
// dropped (a coordinate not finite, outside the clip rectangle, or a facing not wanted).
int PainterAddPoint(Painter *p, uint32_t d1, uint32_t d2, uint32_t d3, float x, float y, float z);
int PainterAddSegment(Painter *p, uint32_t d1, uint32_t d2, uint32_t d3, float x0, float y0, float z0, float x1,
                      float y1, float z1);
int PainterAddTriangle(Painter *p, uint32_t d1, uint32_t d2, uint32_t d3, float x0, float y0, float z0, float x1,
                       float y1, float z1, float x2, float y2, float z2, int keepFront, int keepBack,
                       uint32_t edgeBits);
// Draws everything stored, farthest first. Each candidate is compared with every object still to
// be drawn. Segments with the same first caller word must be drawn alike: they are not ordered
// among themselves. Cuts fill the painter up to a little more than twice the objects stored. The
// work of ordering is bounded by a number of steps per object stored; a render that has spent it
// draws the objects left in depth order, farthest first by their nearest vertex.
void PainterRender(Painter *p, PainterPointFn pointFn, PainterSegmentFn segmentFn, PainterTriangleFn triangleFn,
                   void *ud);
// Asked before a render draws anything and then every PainterPollSteps steps of work, a step
// being about one comparison of two objects or the handling of one: nonzero stops it.
using PainterPollFn = int (*)(void *arg);
constexpr int64_t PainterPollSteps = 16384;
// The same order, with the objects that may conflict with a candidate found through an index of
// screen-space boxes kept in indexMem (indexBytes bytes, any alignment to 8); with too little
// memory for the index, as PainterRender. With a poll, the render stops as soon as the poll
// answers nonzero, leaving the rest undrawn: 1 then, 0 when everything was drawn.
int PainterRenderIndexed(Painter *p, void *indexMem, uint64_t indexBytes, PainterPointFn pointFn,
                         PainterSegmentFn segmentFn, PainterTriangleFn triangleFn, void *ud,
                         PainterPollFn poll = nullptr, void *pollArg = nullptr);
// Draws every stored object once, in the caller's order (sequence names each of the count objects
// once, the first drawn first), with no comparison between them: for scenes whose drawing order
// the caller knows. The vertices are sorted as the other renders sort them. With a poll, as
// PainterRenderIndexed.
int PainterRenderInOrder(Painter *p, const int32_t *sequence, PainterPointFn pointFn, PainterSegmentFn segmentFn,
                         PainterTriangleFn triangleFn, void *ud, PainterPollFn poll = nullptr,
                         void *pollArg = nullptr);
// Bytes of index memory that PainterRenderIndexed uses well for capacity objects.
uint64_t PainterIndexBytes(int32_t capacity);

// Geometry, in single precision.
void CalcBoundingBox(Painter *p, int i);
void SortTwoVertices(float x[], float y[], float z[], uint32_t flags[], int a, int b, int triangleEdges);
void SortVertices(Painter *p, int i);
void SortObjectIndices(Painter *p, int start);
void PlaneCoefFromThreePoints(const float x[3], const float y[3], const float z[3], float coef[4], float *tolerance);
int VerticesInFrontOfPlane(const float coef[4], const float x[], const float y[], const float z[], int n, int front,
                           float tolerance);
float IntersectSegPlane(const float coef[4], float x0, float y0, float z0, float x1, float y1, float z1);
double pfabs(double v);
int IsStrictlyInsideTriangle(const float x[3], const float y[3], float px, float py);
int DoSegmentsIntersect(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy, float *outX,
                        float *outY, float *t1, float *t2);
double SegmentTriangleIntersectionLengthSq(float ax, float ay, float bx, float by, const float tx[3],
                                           const float ty[3], float *midX, float *midY);
float TriangleIntersectionArea(const float x1[3], const float y1[3], const float x2[3], const float y2[3], float *cx,
                               float *cy);
int CutObject(Painter *p, int a, int b, int force);
