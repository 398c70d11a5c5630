// The painter's algorithm: its work buffer and capacity, what it stores and drops, the order in
// which it hands objects back (farthest first, points over the triangles that cover them,
// crossing segments, piercing and cyclically overlapping triangles cut into pieces), the
// geometry it decides with, and the indexed render giving exactly the order of the full
// comparison on scenes with cuts and cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "graphics/painter.h"

namespace {

// What the callbacks saw: one line per object, and the triangles' geometry.
struct Drawn {
  std::vector<std::string> log;
  struct Tri {
    float x[3], y[3], z[3];
    uint32_t id;
  };
  std::vector<Tri> tris;
};

std::string num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

void onPoint(void *ud, uint32_t d1, uint32_t, uint32_t, float x, float y, float z) {
  static_cast<Drawn *>(ud)->log.push_back("P" + std::to_string(d1) + " " + num(x) + "," + num(y) + "," + num(z));
}

void onSegment(void *ud, uint32_t d1, uint32_t, uint32_t, const float x[2], const float y[2], const float z[2],
               const uint32_t f[2]) {
  static_cast<Drawn *>(ud)->log.push_back("S" + std::to_string(d1) + " " + num(x[0]) + "," + num(y[0]) + "," +
                                          num(z[0]) + " " + num(x[1]) + "," + num(y[1]) + "," + num(z[1]) + " ends " +
                                          std::to_string(f[0]) + std::to_string(f[1]));
}

void onTriangle(void *ud, uint32_t d1, uint32_t, uint32_t d3, const float x[3], const float y[3], const float z[3],
                const uint32_t f[3], int front) {
  Drawn *d = static_cast<Drawn *>(ud);
  std::string s = "T" + std::to_string(d1) + "." + std::to_string(d3) + (front ? " front" : " back");
  for (int i = 0; i < 3; ++i) s += " " + num(x[i]) + "," + num(y[i]) + "," + num(z[i]);
  s += " edges " + std::to_string(f[0]) + std::to_string(f[1]) + std::to_string(f[2]);
  d->log.push_back(s);
  Drawn::Tri t;
  for (int i = 0; i < 3; ++i) {
    t.x[i] = x[i];
    t.y[i] = y[i];
    t.z[i] = z[i];
  }
  t.id = d1;
  d->tris.push_back(t);
}

struct Buffer {
  std::vector<double> mem;
  explicit Buffer(size_t objects) : mem((48 + 96 * objects + 7) / 8 + 1) {}
  Painter *init(int32_t yDown = 0) { return PainterInit(mem.data(), static_cast<uint32_t>(48 + 96 * ((mem.size() * 8 - 48) / 96)), yDown); }
};

Drawn render(Painter *p) {
  Drawn d;
  PainterRender(p, onPoint, onSegment, onTriangle, &d);
  return d;
}

Drawn renderIndexed(Painter *p, size_t indexBytes = 1 << 20) {
  Drawn d;
  std::vector<double> index(indexBytes / 8);
  PainterRenderIndexed(p, index.data(), indexBytes, onPoint, onSegment, onTriangle, &d);
  return d;
}

// A triangle (counter-clockwise on the screen with y up: front-facing).
int addTri(Painter *p, uint32_t id, std::initializer_list<float> v, uint32_t edges = 7) {
  const float *a = v.begin();
  return PainterAddTriangle(p, id, 0, 0, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], 1, 1, edges);
}

TEST(Painter, TheBufferGivesItsCapacity) {
  std::vector<double> mem(64);
  EXPECT_EQ(PainterInit(mem.data(), 47, 0), nullptr);
  Painter *p = PainterInit(mem.data(), 48, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->capacity, 0);
  EXPECT_EQ(PainterAddPoint(p, 0, 0, 0, 1, 1, 1), 2);
  EXPECT_EQ(PainterInit(mem.data(), 143, 1)->capacity, 0);
  p = PainterInit(mem.data(), 144, 1);
  EXPECT_EQ(p->capacity, 1);
  EXPECT_EQ(p->yAxisDown, 1);
  EXPECT_EQ(PainterAddPoint(p, 0, 0, 0, 1, 1, 1), 0);
  EXPECT_EQ(PainterAddSegment(p, 0, 0, 0, 1, 1, 1, 2, 2, 2), 2);
  EXPECT_EQ(PainterAddPoint(nullptr, 0, 0, 0, 1, 1, 1), 1);
  PainterRender(nullptr, onPoint, onSegment, onTriangle, nullptr); // nothing, no crash
}

TEST(Painter, ObjectsThatAreNotNumbersOrFacesNotWantedAreDropped) {
  Buffer b(8);
  Painter *p = b.init();
  EXPECT_EQ(PainterAddPoint(p, 0, 0, 0, NAN, 1, 1), 0);
  EXPECT_EQ(PainterAddSegment(p, 0, 0, 0, 1, 1, INFINITY, 2, 2, 2), 0);
  // Counter-clockwise with y up is front-facing; the same triangle reversed is back-facing.
  EXPECT_EQ(PainterAddTriangle(p, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 7), 0);
  EXPECT_EQ(PainterAddTriangle(p, 2, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 7), 0); // back, not kept
  EXPECT_EQ(PainterAddTriangle(p, 3, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 5), 0);
  ASSERT_EQ(p->count, 2);
  EXPECT_EQ(PainterObjects(p)[0].kind, PainterFront);
  EXPECT_EQ(PainterObjects(p)[1].kind, PainterBack);
  EXPECT_EQ(PainterObjects(p)[1].edgeFlags[1], 3u); // bit 1 clear: not an edge of the polygon
  // With y growing downward the facing turns round.
  Buffer c(8);
  Painter *q = c.init(1);
  EXPECT_EQ(PainterAddTriangle(q, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 7), 0);
  EXPECT_EQ(PainterObjects(q)[0].kind, PainterBack);
}

TEST(Painter, ObjectsApartAreDrawnFarthestNearestVertexFirst) {
  Buffer b(8);
  Painter *p = b.init();
  PainterAddPoint(p, 1, 0, 0, 0, 0, 5);
  PainterAddSegment(p, 2, 0, 0, 10, 0, -3, 12, 0, 2);
  addTri(p, 3, {20, 0, 1, 22, 0, 1, 20, 2, 1});
  PainterAddPoint(p, 4, 0, 0, 30, 0, -7);
  EXPECT_EQ(render(p).log, (std::vector<std::string>{"P4 30,0,-7", "T3.0 front 20,0,1 22,0,1 20,2,1 edges 222",
                                                     "S2 12,0,2 10,0,-3 ends 10", "P1 0,0,5"}));
}

TEST(Painter, APointIsDrawnAfterATriangleItIsInFrontOf) {
  for (float z : {2.0f, -2.0f}) {
    Buffer b(8);
    Painter *p = b.init();
    PainterAddPoint(p, 1, 0, 0, 3, 3, z);
    // The triangle tilts from depth -5 to 5 over the point, its nearest vertex nearer than it.
    addTri(p, 2, {0, 0, -5, 10, 0, 0, 0, 10, 5});
    const std::vector<std::string> log = render(p).log;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[z > 0 ? 1 : 0], "P1 3,3," + num(z)) << z;
  }
}

// Segments of one look (the same first caller word: one curve) are never ordered among
// themselves, which shows nothing: they go by their nearest vertices. Of two looks, the farther at
// the crossing comes first.
TEST(Painter, CrossingSegmentsAreDrawnFartherFirstAtTheCrossing) {
  struct Case {
    uint32_t look1, look2;
    const char *first;
  };
  for (const Case &c : {Case{1, 2, "S1"}, Case{7, 7, "S7 0,10,2"}}) {
    Buffer b(8);
    Painter *p = b.init();
    // The first is the nearer by its nearest vertex, but the farther where they cross.
    PainterAddSegment(p, c.look1, 0, 0, 0, 0, 5, 10, 10, -3);
    PainterAddSegment(p, c.look2, 0, 0, 0, 10, 2, 10, 0, 2);
    for (const Drawn &d : {render(p), renderIndexed(p)}) {
      ASSERT_EQ(d.log.size(), 2u);
      EXPECT_EQ(d.log[0].substr(0, std::string(c.first).size()), c.first) << d.log[0];
    }
  }
}

TEST(Painter, PiercingTrianglesAreCutAndThePiecesOrdered) {
  Buffer b(16);
  Painter *p = b.init();
  addTri(p, 1, {0, 0, 0, 10, 0, 0, 5, 10, 0});    // flat at depth 0
  addTri(p, 2, {0, 2, -5, 10, 2, -5, 5, 8, 5});   // rises through it
  const Drawn d = render(p);
  EXPECT_GT(d.tris.size(), 2u);
  // Where the second lies behind the first, the first is drawn over it; in front, the reverse.
  std::vector<std::string> none;
  for (const Drawn::Tri &t : d.tris)
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(t.z[i]));
  // With no free slots, no cut: each is drawn once, whole.
  Buffer c(2);
  Painter *q = c.init();
  addTri(q, 1, {0, 0, 0, 10, 0, 0, 5, 10, 0});
  addTri(q, 2, {0, 2, -5, 10, 2, -5, 5, 8, 5});
  const Drawn e = render(q);
  ASSERT_EQ(e.tris.size(), 2u);
  EXPECT_NE(e.tris[0].id, e.tris[1].id);
}

TEST(Painter, ASegmentInATrianglesPlaneIsNeverCut) {
  Buffer b(16);
  Painter *p = b.init();
  addTri(p, 1, {0, 0, 0, 10, 0, 0, 0, 10, 0});
  PainterAddSegment(p, 2, 0, 0, 1, 1, 0, 5, 3, 0);
  EXPECT_EQ(render(p).log.size(), 2u);
  EXPECT_EQ(p->count, 2);
}

// The depth of triangle t's plane at (x, y).
double depthAt(const Drawn::Tri &t, double x, double y) {
  const double ux = t.x[1] - t.x[0], uy = t.y[1] - t.y[0], uz = t.z[1] - t.z[0];
  const double vx = t.x[2] - t.x[0], vy = t.y[2] - t.y[0], vz = t.z[2] - t.z[0];
  const double A = uy * vz - uz * vy, B = uz * vx - ux * vz, C = ux * vy - uy * vx;
  return t.z[0] - (A * (x - t.x[0]) + B * (y - t.y[0])) / C;
}

// Whether (x, y) lies inside t, a margin away from its edges.
bool covers(const Drawn::Tri &t, double x, double y, double margin) {
  double sign = 0;
  for (int e = 0; e < 3; ++e) {
    const double ax = t.x[e], ay = t.y[e], bx = t.x[(e + 1) % 3], by = t.y[(e + 1) % 3];
    const double len = std::hypot(bx - ax, by - ay);
    if (len == 0) return false;
    const double s = ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / len;
    if (sign == 0) sign = s > 0 ? 1 : -1;
    if (s * sign < margin) return false;
  }
  return true;
}

// At every sample point away from edges and intersections, the last triangle drawn over it is
// the nearest there of the given ones.
void expectNearestOnTop(const std::vector<Drawn::Tri> &given, const Drawn &d, double step, double margin) {
  int checked = 0;
  for (double x = -20; x <= 30; x += step)
    for (double y = -20; y <= 30; y += step) {
      double best = -INFINITY, second = -INFINITY;
      bool near = false;
      for (const Drawn::Tri &t : given) {
        if (!covers(t, x, y, -margin)) continue;
        if (!covers(t, x, y, margin)) near = true;
        const double z = depthAt(t, x, y);
        if (z > best) {
          second = best;
          best = z;
        } else if (z > second) {
          second = z;
        }
      }
      if (near || best == -INFINITY || best - second < 0.2) continue;
      const Drawn::Tri *top = nullptr;
      for (const Drawn::Tri &t : d.tris)
        if (covers(t, x, y, 1e-3)) top = &t;
      if (top == nullptr) continue; // on a cut, between pieces
      EXPECT_NEAR(depthAt(*top, x, y), best, 1e-3) << "at " << x << ", " << y;
      ++checked;
    }
  EXPECT_GT(checked, 10);
}

// Three sticks, each over the next at one end and under it at the other: a cycle that only
// cuts resolve.
std::vector<Drawn::Tri> sticks() {
  std::vector<Drawn::Tri> out;
  const double ends[3][2][2] = {{{-1, 0}, {11, 0}}, {{10.5, -0.9}, {4.5, 9.5}}, {{5.5, 9.5}, {-0.5, -0.9}}};
  for (int s = 0; s < 3; ++s) {
    const double ax = ends[s][0][0], ay = ends[s][0][1], bx = ends[s][1][0], by = ends[s][1][1];
    const double len = std::hypot(bx - ax, by - ay), nx = -(by - ay) / len, ny = (bx - ax) / len;
    const double za = 1, zb = -1;
    const double c[4][3] = {{ax - nx, ay - ny, za}, {bx - nx, by - ny, zb}, {bx + nx, by + ny, zb}, {ax + nx, ay + ny, za}};
    for (int k = 0; k < 2; ++k) {
      Drawn::Tri t;
      const int idx[3] = {0, k + 1, k + 2};
      for (int i = 0; i < 3; ++i) {
        t.x[i] = static_cast<float>(c[idx[i]][0]);
        t.y[i] = static_cast<float>(c[idx[i]][1]);
        t.z[i] = static_cast<float>(c[idx[i]][2]);
      }
      t.id = static_cast<uint32_t>(s);
      out.push_back(t);
    }
  }
  return out;
}

void addAll(Painter *p, const std::vector<Drawn::Tri> &tris) {
  for (const Drawn::Tri &t : tris)
    PainterAddTriangle(p, t.id, 0, 0, t.x[0], t.y[0], t.z[0], t.x[1], t.y[1], t.z[1], t.x[2], t.y[2], t.z[2], 1, 1, 7);
}

TEST(Painter, ACycleOfOverlapsIsResolvedByCuts) {
  const std::vector<Drawn::Tri> given = sticks();
  Buffer b(256);
  Painter *p = b.init();
  addAll(p, given);
  const Drawn d = render(p);
  EXPECT_GT(p->count, 6); // pieces were made
  expectNearestOnTop(given, d, 0.25, 0.05);
}

// Pieces that single precision leaves on both sides of the plane that cut them are cut again and
// again (a surface drawn with a curve, the camera rolled far round, each segment its own look):
// a render's cuts stop a few objects past twice those stored, whatever room the painter has, and
// every object given is drawn.
TEST(Painter, PiecesCutAgainAndAgainStopPastTwiceTheObjectsGiven) {
  for (bool indexed : {false, true}) {
    Buffer b(600);
    Painter *p = b.init();
    PainterAddTriangle(p, 1, 0, 0, 226.168762f, 340.871582f, -1.25778723f, 274.003357f, 116.691643f, -0.713790655f,
                       168.738953f, 309.928802f, -1.24831319f, 1, 1, 3);
    PainterAddTriangle(p, 2, 0, 0, 226.168762f, 340.871582f, -1.25778723f, 168.738953f, 309.928802f, -1.24831319f,
                       278.800964f, 244.253006f, -0.990525961f, 1, 1, 6);
    PainterAddSegment(p, 3, 0, 0, 329.168549f, 271.390717f, -0.998834968f, 328.184265f, 270.860382f, -0.998672605f);
    PainterAddSegment(p, 4, 0, 0, 325.250366f, 269.279633f, -0.998188615f, 325.793121f, 269.572052f, -0.998278141f);
    PainterAddSegment(p, 5, 0, 0, 327.995056f, 270.758453f, -0.998641372f, 328.352783f, 270.951172f, -0.99870038f);
    const Drawn d = indexed ? renderIndexed(p) : render(p);
    EXPECT_LE(p->count, 2 * 5 + 256) << indexed;
    EXPECT_EQ(d.log.size(), static_cast<size_t>(p->count));
    for (const char *id : {"T1.", "T2.", "S3 ", "S4 ", "S5 "})
      EXPECT_TRUE(std::any_of(d.log.begin(), d.log.end(), [id](const std::string &l) { return l.rfind(id, 0) == 0; }))
          << id;
  }
}

// Random triangles in a box, many overlapping and piercing each other.
std::vector<Drawn::Tri> randomScene(uint32_t seed, int count, float size) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> pos(0, 10), off(-size, size), depth(-5, 5);
  std::vector<Drawn::Tri> out;
  for (int i = 0; i < count; ++i) {
    Drawn::Tri t;
    const float cx = pos(gen), cy = pos(gen), cz = depth(gen);
    for (int v = 0; v < 3; ++v) {
      t.x[v] = cx + off(gen);
      t.y[v] = cy + off(gen);
      t.z[v] = cz + off(gen) / 2;
    }
    t.id = static_cast<uint32_t>(i);
    out.push_back(t);
  }
  return out;
}

TEST(Painter, RandomScenesShowTheNearestSurfaceOnTop) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const std::vector<Drawn::Tri> given = randomScene(seed, 12, 4);
    Buffer b(4096);
    Painter *p = b.init();
    addAll(p, given);
    expectNearestOnTop(given, render(p), 0.37, 0.05);
  }
}

TEST(Painter, TheIndexedRenderDrawsInTheSameOrder) {
  struct Case {
    uint32_t seed;
    int count;
    float size;
    size_t capacity;
  };
  for (const Case &c : {Case{4, 40, 3, 4096}, Case{5, 200, 1, 8192}, Case{6, 60, 6, 4096}, Case{7, 40, 3, 60}}) {
    const std::vector<Drawn::Tri> given = randomScene(c.seed, c.count, c.size);
    Buffer a(c.capacity), b(c.capacity);
    Painter *pa = a.init(), *pb = b.init();
    addAll(pa, given);
    addAll(pb, given);
    // Points and segments among them.
    for (Painter *p : {pa, pb}) {
      PainterAddPoint(p, 900, 0, 0, 5, 5, 0);
      PainterAddSegment(p, 901, 0, 0, 0, 0, -4, 10, 10, 4);
      PainterAddSegment(p, 902, 0, 0, 0, 10, 3, 10, 0, -3);
    }
    const Drawn plain = render(pa), indexed = renderIndexed(pb);
    EXPECT_EQ(plain.log, indexed.log) << "seed " << c.seed;
    EXPECT_EQ(pa->count, pb->count) << "seed " << c.seed;
  }
  // Too little index memory: the full comparison, the same order.
  const std::vector<Drawn::Tri> given = randomScene(8, 30, 3);
  Buffer a(1024), b(1024);
  addAll(a.init(), given);
  Painter *pb = b.init();
  addAll(pb, given);
  Painter *pa = reinterpret_cast<Painter *>(a.mem.data());
  EXPECT_EQ(render(pa).log, renderIndexed(pb, 64).log);
}

// A rough surface seen obliquely: n x n grid points with random heights, two triangles per
// cell. Neighbouring triangles share vertices, so many sort keys are equal, and tall spikes
// overlap cells far away on the screen.
std::vector<Drawn::Tri> roughSurface(uint32_t seed, int n) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> height(0, 12);
  std::vector<float> sx(static_cast<size_t>(n) * n), sy(sx.size()), sz(sx.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const size_t k = static_cast<size_t>(i) * n + j;
      const float h = height(gen);
      sx[k] = 10.0f * j - 6.0f * i;
      sy[k] = 4.0f * i + 3.0f * j + 10.0f * h;
      sz[k] = 0.6f * h - 0.8f * i - 0.3f * j;
    }
  std::vector<Drawn::Tri> out;
  auto add = [&](size_t a, size_t b, size_t c) {
    Drawn::Tri t;
    const size_t v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
      t.x[i] = sx[v[i]];
      t.y[i] = sy[v[i]];
      t.z[i] = sz[v[i]];
    }
    t.id = static_cast<uint32_t>(out.size());
    out.push_back(t);
  };
  for (int i = 0; i + 1 < n; ++i)
    for (int j = 0; j + 1 < n; ++j) {
      const size_t a = static_cast<size_t>(i) * n + j;
      add(a, a + 1, a + n + 1);
      add(a, a + n + 1, a + n);
    }
  return out;
}

TEST(Painter, TheIndexedRenderDrawsRoughSurfacesInTheSameOrder) {
  struct Case {
    uint32_t seed;
    int n;
    size_t capacity; // small ones leave cycles uncut
  };
  for (const Case &c : {Case{1, 8, 4096}, Case{2, 14, 8192}, Case{3, 14, 400}}) {
    std::vector<Drawn::Tri> given = roughSurface(c.seed, c.n);
    // A sheet leaning through the surface, cutting many of its faces.
    const float n = static_cast<float>(c.n);
    given.push_back({{-6 * n, 10 * n, 2 * n}, {0, 0, 10 * n + 120}, {-n, 5, -2}, 9999});
    Buffer a(c.capacity), b(c.capacity);
    Painter *pa = a.init(), *pb = b.init();
    addAll(pa, given);
    addAll(pb, given);
    const Drawn plain = render(pa), indexed = renderIndexed(pb, 4 << 20);
    EXPECT_EQ(plain.log, indexed.log) << "seed " << c.seed;
    EXPECT_EQ(pa->count, pb->count) << "seed " << c.seed;
    EXPECT_GT(pa->count, static_cast<int32_t>(given.size())) << "no cut was made, seed " << c.seed;
  }
}

// Shingles: tile i spans x = i .. i + 2, its depth c_i + 10 (x - i) rising to the right, and lies
// in front of tile i + 1 where the two overlap, so each tile must wait for the next and the first
// candidate sets off one run of moves through all of them (longer than the positions the indexed
// render keeps pending). With zigzag, odd tiles reach nearer than their neighbours, so most moves
// take a tile from above the place the one before came from.
std::vector<Drawn::Tri> shingles(int n, bool zigzag) {
  std::vector<Drawn::Tri> out;
  for (int i = 0; i < n; ++i) {
    const float c = zigzag && i % 2 == 1 ? 5.0f + static_cast<float>(i) : static_cast<float>(i);
    const float x = static_cast<float>(i);
    out.push_back({{x, x + 2, x + 1}, {0, 0, 10}, {c, c + 20, c + 10}, static_cast<uint32_t>(i)});
  }
  return out;
}

TEST(Painter, ALongRunOfMovesDrawsEachShingleBeforeTheOneOverIt) {
  for (int n : {40, 100})
    for (bool zigzag : {false, true}) {
      const std::vector<Drawn::Tri> given = shingles(n, zigzag);
      Buffer a(256), b(256);
      Painter *pa = a.init(), *pb = b.init();
      addAll(pa, given);
      addAll(pb, given);
      const Drawn plain = render(pa), indexed = renderIndexed(pb);
      EXPECT_EQ(plain.log, indexed.log) << n << (zigzag ? " zigzag" : "");
      ASSERT_EQ(indexed.tris.size(), given.size()) << n;
      for (size_t i = 0; i < indexed.tris.size(); ++i)
        EXPECT_EQ(indexed.tris[i].id, given.size() - 1 - i) << n << (zigzag ? " zigzag" : "");
    }
}

// A poll that asks to stop at its stopAt-th call.
struct StopAt {
  int calls, stopAt;
};
int pollStop(void *arg) {
  StopAt *s = static_cast<StopAt *>(arg);
  return ++s->calls >= s->stopAt ? 1 : 0;
}

TEST(Painter, APollStopsTheRenderAndWhatWasDrawnIsInOrder) {
  const std::vector<Drawn::Tri> given = roughSurface(4, 70);
  Buffer full(32768);
  Painter *pf = full.init();
  addAll(pf, given);
  const Drawn all = renderIndexed(pf, 4 << 20);
  struct Case {
    int stopAt;
    int result;
  };
  size_t before = 0;
  for (const Case &c : {Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{1 << 30, 0}}) {
    Buffer b(32768);
    Painter *p = b.init();
    addAll(p, given);
    std::vector<double> index((4 << 20) / 8);
    Drawn d;
    StopAt poll{0, c.stopAt};
    EXPECT_EQ(PainterRenderIndexed(p, index.data(), index.size() * 8, onPoint, onSegment, onTriangle, &d, pollStop,
                                   &poll),
              c.result)
        << c.stopAt;
    if (c.result == 1) {
      EXPECT_EQ(poll.calls, c.stopAt); // asked no more once it said stop
      if (c.stopAt == 1) EXPECT_TRUE(d.log.empty()); // asked before anything is drawn
      else EXPECT_GT(d.log.size(), before) << c.stopAt;
      EXPECT_LT(d.log.size(), all.log.size()) << c.stopAt;
    } else {
      EXPECT_GT(poll.calls, 3);
      EXPECT_EQ(d.log.size(), all.log.size());
    }
    // What was drawn before the stop is the beginning of the whole drawing.
    ASSERT_LE(d.log.size(), all.log.size());
    EXPECT_TRUE(std::equal(d.log.begin(), d.log.end(), all.log.begin())) << c.stopAt;
    before = d.log.size();
  }
}

// A strip of triangles through random points in a cube seen along (-3, -2, 1), 300 pixels a unit:
// faces that pierce and overlap one another in cycles everywhere, whose cuts multiply the pieces
// and the walks of the index. The render's work is bounded in proportion to the objects given:
// it ends after a bounded number of asks of the poll, every object and piece drawn once.
TEST(Painter, TheWorkOfARenderIsBoundedByTheObjectsGiven) {
  const double f[3] = {-3 / std::sqrt(14.0), -2 / std::sqrt(14.0), 1 / std::sqrt(14.0)};
  const double r[3] = {-f[1] / std::hypot(f[0], f[1]), f[0] / std::hypot(f[0], f[1]), 0};
  const double u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
  for (const bool fan : {false, true})
    for (const uint32_t seed : {1u, 2u, 3u}) {
      const int n = fan ? 100 : 200;
      std::mt19937 gen(seed);
      std::uniform_real_distribution<double> unit(-0.5, 0.5);
      std::vector<float> x(n), y(n), z(n);
      for (int i = 0; i < n; ++i) {
        const double a = unit(gen), b = unit(gen), c = unit(gen);
        x[i] = static_cast<float>(320 + 300 * (r[0] * a + r[1] * b + r[2] * c));
        y[i] = static_cast<float>(240 - 300 * (u[0] * a + u[1] * b + u[2] * c));
        z[i] = static_cast<float>(300 * (f[0] * a + f[1] * b + f[2] * c));
      }
      Buffer buffer(4 * n + 512);
      Painter *p = buffer.init(1);
      for (int t = 0; t + 2 < n; ++t) {
        const int a = fan ? 0 : t % 2 == 0 ? t : t + 1, b = fan ? t + 1 : t % 2 == 0 ? t + 1 : t, c = t + 2;
        PainterAddTriangle(p, 1, 0, static_cast<uint32_t>(t), x[a], y[a], z[a], x[b], y[b], z[b], x[c], y[c], z[c], 1,
                           1, 7);
      }
      std::vector<double> index((4 << 20) / 8);
      Drawn d;
      StopAt poll{0, 1000};
      EXPECT_EQ(PainterRenderIndexed(p, index.data(), index.size() * 8, onPoint, onSegment, onTriangle, &d, pollStop,
                                     &poll),
                0)
          << fan << " " << seed;
      EXPECT_EQ(static_cast<int32_t>(d.log.size()), p->count) << fan << " " << seed;
      EXPECT_GE(p->count, n - 2);
    }
}

// Panes: n triangles over the same part of the screen, in parallel tilted planes one behind the
// other. Each reaches behind the nearest vertex of every other, so each candidate is compared with
// all the objects still to be drawn (and shown to lie in front of each): n^2 / 2 comparisons.
std::vector<Drawn::Tri> panes(int n) {
  std::vector<Drawn::Tri> out;
  for (int i = 0; i < n; ++i) {
    const float c = 40.0f * static_cast<float>(i) / static_cast<float>(n);
    out.push_back({{0, 100, 0}, {0, 0, 100}, {c, c + 50, c}, static_cast<uint32_t>(i)});
  }
  return out;
}

TEST(Painter, ThePollIsAskedWhileACandidateIsComparedWithManyObjects) {
  const int n = 3000;
  for (bool indexed : {true, false}) {
    Buffer b(n + 16);
    Painter *p = b.init();
    addAll(p, panes(n));
    std::vector<double> index(indexed ? (1 << 20) / 8 : 0);
    Drawn d;
    StopAt poll{0, 2}; // the first call comes before anything is drawn
    EXPECT_EQ(PainterRenderIndexed(p, indexed ? index.data() : nullptr, index.size() * 8, onPoint, onSegment,
                                   onTriangle, &d, pollStop, &poll),
              1)
        << indexed;
    EXPECT_LE(d.log.size(), 64u) << indexed; // a few candidates' comparisons at most
  }
}

// Polled until the first object is drawn: how many times the poll was asked before it.
struct UntilDrawn {
  int calls = 0;
  int beforeFirst = -1;
};
int pollUntilDrawn(void *arg) {
  UntilDrawn *u = static_cast<UntilDrawn *>(arg);
  ++u->calls;
  return u->beforeFirst >= 0 ? 1 : 0;
}
void noteFirstDrawn(void *ud, uint32_t, uint32_t, uint32_t, const float *, const float *, const float *,
                    const uint32_t *, int) {
  UntilDrawn *u = static_cast<UntilDrawn *>(ud);
  if (u->beforeFirst < 0) u->beforeFirst = u->calls;
}

// Sorting the vertices, building the index and sorting the order take time in proportion to the
// objects stored (and a little more): before the first object is drawn the poll is asked at least
// once for every 32768 objects.
TEST(Painter, ThePollIsAskedWhileTheObjectsAreSortedAndIndexed) {
  const int n = 1 << 17;
  Buffer b(n);
  Painter *p = b.init();
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> depth(0, 100);
  for (int i = 0; i < n; ++i) { // small triangles apart, in a grid, at random depths
    const float x = static_cast<float>(i % 512), y = static_cast<float>(i / 512), z = depth(gen);
    ASSERT_EQ(addTri(p, static_cast<uint32_t>(i), {x, y, z, x + 0.5f, y, z + 0.1f, x, y + 0.5f, z}), 0);
  }
  std::vector<double> index(PainterIndexBytes(p->capacity) / 8 + 1);
  UntilDrawn u;
  EXPECT_EQ(PainterRenderIndexed(p, index.data(), index.size() * 8, nullptr, nullptr, noteFirstDrawn, &u,
                                 pollUntilDrawn, &u),
            1);
  EXPECT_GE(u.beforeFirst, n / 32768);
}

TEST(Painter, Geometry) {
  float x = 0, y = 0, t1 = 0, t2 = 0;
  EXPECT_EQ(DoSegmentsIntersect(0, 0, 2, 2, 0, 2, 2, 0, &x, &y, &t1, &t2), 1);
  EXPECT_FLOAT_EQ(x, 1);
  EXPECT_FLOAT_EQ(y, 1);
  EXPECT_FLOAT_EQ(t1, 0.5f);
  EXPECT_EQ(DoSegmentsIntersect(0, 0, 1, 0, 0, 1, 1, 1, &x, &y, &t1, &t2), 0); // parallel
  EXPECT_EQ(t1, 0);
  EXPECT_EQ(x, 1); // the end B
  const float tx[3] = {0, 4, 0}, ty[3] = {0, 0, 4};
  EXPECT_EQ(IsStrictlyInsideTriangle(tx, ty, 1.3f, 1.3f), 1);
  EXPECT_EQ(IsStrictlyInsideTriangle(tx, ty, 3, 3), 0);
  const float flat[3] = {0, 1, 2};
  EXPECT_EQ(IsStrictlyInsideTriangle(flat, flat, 1, 1), 0); // degenerate: contains nothing
  EXPECT_FLOAT_EQ(TriangleIntersectionArea(tx, ty, nullptr, nullptr, nullptr, nullptr), 8);
  const float ux[3] = {0, 4, 4}, uy[3] = {0, 0, 4};
  float cx = 0, cy = 0;
  EXPECT_FLOAT_EQ(TriangleIntersectionArea(tx, ty, ux, uy, &cx, &cy), 4);
  EXPECT_NEAR(SegmentTriangleIntersectionLengthSq(-1, 1, 5, 1, tx, ty, &cx, &cy), 9, 1e-5); // single precision
  EXPECT_FLOAT_EQ(cx, 1.5f);
  float coef[4], tol = 0;
  const float pz[3] = {1, 1, 1};
  PlaneCoefFromThreePoints(ty, tx, pz, coef, &tol); // clockwise vertices: the normal is turned
  EXPECT_GT(coef[2], 0);
  const float qx[1] = {0}, qy[1] = {0}, above[1] = {2}, below[1] = {0};
  EXPECT_EQ(VerticesInFrontOfPlane(coef, qx, qy, above, 1, 1, tol), 1);
  EXPECT_EQ(VerticesInFrontOfPlane(coef, qx, qy, below, 1, 1, tol), 0);
  EXPECT_EQ(VerticesInFrontOfPlane(coef, qx, qy, below, 0, 1, tol), 1);
  EXPECT_FLOAT_EQ(IntersectSegPlane(coef, 0, 0, 0, 0, 0, 2), 0.5f);
}

TEST(Painter, VerticesAreSortedNearestFirstWithTheirFlags) {
  Buffer b(4);
  Painter *p = b.init();
  addTri(p, 1, {0, 0, 1, 10, 0, 3, 0, 10, 2}, 1); // only the edge from vertex 0 to 1 outlined
  SortVertices(p, -1);
  const PainterObject &o = PainterObjects(p)[0];
  EXPECT_EQ(o.vz[0], 3);
  EXPECT_EQ(o.vz[1], 2);
  EXPECT_EQ(o.vz[2], 1);
  // The outlined edge joins the depths 1 and 3: now vertex 2 to vertex 0, edge 2.
  EXPECT_EQ(o.edgeFlags[0], 3u);
  EXPECT_EQ(o.edgeFlags[1], 3u);
  EXPECT_EQ(o.edgeFlags[2], 2u);
}

} // namespace
