// The 3-D scene commands that write records: `lightangle` (light directions and colours, kind
// 17), `material` (the ambient and diffuse parts of the shading and three stored values, kind
// 16) and `sensor3` (planes and spheres that turn a drag into coordinates, kind 18).
//
// Each checks all its arguments before it writes anything, and opens an empty stream with the
// subplot start record and a reset of the automatic limits.
#include <cmath>

#include "graphics/plot_command_support.h"

using namespace plotcmd;

namespace {

constexpr int32_t kLightSlots = 6;

// The room of n more slots, as the scene records ask for it (and always 18 free slots).
int32_t sceneRoom(int64_t n, int32_t capacity, const int32_t *fill) {
  int32_t rc = checkRoom(n, capacity, fill);
  if (rc == 0 && capacity - *fill - (*fill == 0 ? kStartRecordSlots : 0) < 18) rc = ZRErrPlotOverflow;
  return rc;
}

// A sensor: its kind letter, numbers and the depth of its data argument.
struct Sensor {
  char kind = 0;
  const double *values = nullptr;
  int32_t count = 0;
};

int32_t readSensor(KRNContext *ctx, int32_t kindDepth, Sensor *s) {
  Style kind;
  int32_t rc = styleAt(ctx, kindDepth, &kind);
  if (rc != 0) return rc;
  if (kind.len == 0 || (kind.text[0] != 'p' && kind.text[0] != 's')) return KRNErrUnknownOption;
  DoubleArray data;
  if ((rc = doubleArrayAt(ctx, kindDepth - 1, &data)) != 0) return rc;
  s->kind = kind.text[0];
  s->count = s->kind == 'p' ? 6 : 3;
  if (data.numel != s->count) return KRNErrBadSize;
  s->values = data.re;
  return 0;
}

} // namespace

// Appends one sensor record (the arguments at kindDepth and the one after it) with its mask.
int32_t addSensor3d(KRNContext *ctx, int32_t kindDepth, double id, int32_t mask, ZRScale *scale, double *mem,
                    int32_t capacity, int32_t *fill) {
  Sensor s;
  int32_t rc = readSensor(ctx, kindDepth, &s);
  if (rc != 0) return rc;
  if (*fill + s.count + 8 >= capacity || (*fill == 0 && kStartRecordSlots + s.count + 8 >= capacity))
    return ZRErrPlotOverflow;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  double *d = appendRecord(mem, fill, ZRRecSensor3, id, 0, ZRDrawAttr{0, 0, 0, 0}, 2 + s.count);
  d[0] = static_cast<unsigned char>(s.kind);
  d[1] = mask;
  for (int32_t i = 0; i < s.count; ++i) d[2 + i] = s.values[i];
  return 0;
}

int32_t ZRXF_LightAngle(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                        int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, "[RRR");
  if (rc != 0) return rc;
  Matrix colour;
  if (nargin == 3) {
    if ((rc = matrixAt(ctx, 0, &colour)) != 0) return rc;
    if (!colour.empty()) {
      if (colour.cols != 3) return KRNErrBadSize;
      for (int64_t i = 0; i < colour.numel(); ++i)
        if (!(colour.re[i] >= 0 && colour.re[i] <= 1)) return KRNErrOutOfRangeArg;
    }
  }
  DoubleArray az, el;
  const int32_t elDepth = nargin == 3 ? 1 : 0;
  if ((rc = doubleArrayAt(ctx, elDepth, &el)) != 0) return rc;
  const int32_t n = el.numel;
  if (!colour.empty() && colour.rows > 1 && colour.rows != n) return KRNErrIncompatibleSize;
  if ((rc = doubleArrayAt(ctx, elDepth + 1, &az)) != 0) return rc;
  if (az.numel != n) return KRNErrIncompatibleSize;
  if ((rc = sceneRoom(ZRRecData + kLightSlots * int64_t{n}, capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  double *d = appendRecord(mem, fill, ZRRecLights, -1, -1, ZRDrawAttr{0, 0, 0, 0}, kLightSlots * n);
  for (int32_t i = 0; i < n; ++i) {
    double *light = d + kLightSlots * i;
    const double a = az.re[i], e = el.re[i];
    light[0] = std::cos(a) * std::cos(e);
    light[1] = std::sin(a) * std::cos(e);
    light[2] = std::sin(e);
    for (int32_t c = 0; c < 3; ++c) light[3 + c] = colour.empty() ? 1 : colour.re[(colour.rows == 1 ? 0 : 3 * i) + c];
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

int32_t ZRXF_Material(KRNContext *ctx, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, 1, "R");
  if (rc != 0) return rc;
  Matrix p;
  if ((rc = matrixAt(ctx, 0, &p)) != 0) return rc;
  if (p.numel() < 1 || p.numel() > 5) return KRNErrBadSize;
  if ((rc = sceneRoom(11, capacity, fill)) != 0) return rc;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  double values[5] = {0, 0.8, 1, 3, 1};
  for (int64_t i = 0; i < p.numel(); ++i) values[i] = p.re[i];
  double *d = appendRecord(mem, fill, ZRRecMaterial, -1, -1, ZRDrawAttr{0, 0, 0, 0}, 5);
  for (int32_t i = 0; i < 5; ++i) d[i] = values[i];
  KRN_RemoveObjects(ctx, 0, 1);
  return 0;
}

int32_t ZRXF_Sensor3(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                     int32_t *fill) {
  const char *templ = nargin == 3 ? "Sai" : nargin == 4 ? "SaSi" : "SaSai";
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, templ);
  if (rc != 0) return rc;
  double id = -1;
  if ((rc = KRN_GetReal(ctx, 0, &id)) != 0) return rc;
  const int32_t first = nargin - 1;
  if (nargin == 5) {
    // Both sensors are checked before either is written.
    Sensor a, b;
    if ((rc = readSensor(ctx, first, &a)) != 0 || (rc = readSensor(ctx, first - 2, &b)) != 0) return rc;
    if ((rc = checkRoom(a.count + b.count + 16, capacity, fill)) != 0) return rc;
    if ((rc = addSensor3d(ctx, first, id, 1, scale, mem, capacity, fill)) != 0 ||
        (rc = addSensor3d(ctx, first - 2, id, 2, scale, mem, capacity, fill)) != 0)
      return rc;
  } else if ((rc = addSensor3d(ctx, first, id, 3, scale, mem, capacity, fill)) != 0) {
    return rc;
  }
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}
