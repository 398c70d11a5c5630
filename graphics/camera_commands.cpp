// The camera commands of the current subplot: `campos`, `camtarget` and `camup` read or set a
// camera vector (or make it follow the scene again), `camdolly`, `campan`, `camorbit`, `camroll`
// and `camzoom` move the camera, `camva` and `camproj` read or set the view angle and the
// projection. Angles of pan, orbit and roll are in radians, the view angle in degrees.
//
// A command that fails changes nothing. Called as a statement without an argument, a reading
// command shows its value; with one, it gives nothing. Numbers that would leave the camera
// without a view (not finite, a zoom of 0 or below, a view angle of 180 degrees or more, a
// viewing direction of length 0) are refused with 103, so the figure never goes blank.
#include <cmath>
#include <cstring>

#include "graphics/plot_command_support.h"

using namespace plotcmd;

namespace {

constexpr double kStraightAngle = 180; // a view angle must stay below it (degrees)

// A 3-element double array at depth 0: 44 for another kind of value, 21 for another count.
int32_t vectorArg(KRNContext *ctx, double v[3]) {
  DoubleArray a;
  const int32_t rc = doubleArrayAt(ctx, 0, &a);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != 0) return rc;
  if (a.numel != 3) return KRNErrBadSize;
  for (int i = 0; i < 3; ++i) v[i] = a.re[i];
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) ? 0 : KRNErrOutOfRangeArg;
}

bool finiteNumbers(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// The viewing axis that the position and target give: the direction itself in orthographic
// projection, from the target to the camera in perspective. It must have a length.
bool hasViewingAxis(const ZRCamera &c) {
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    const double f = c.orthographic ? c.position[i] : c.position[i] - c.target[i];
    sum += f * f;
  }
  return sum > 0;
}

// A real scalar at depth 0 (43 becomes 44).
int32_t scalarArg(KRNContext *ctx, double *v) {
  const int32_t rc = KRN_GetReal(ctx, 0, v);
  return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
}

bool isWord(const Style &s, const char *word) {
  const size_t len = std::strlen(word);
  return static_cast<size_t>(s.len) == len && std::memcmp(s.text, word, len) == 0;
}

// What a reading command gives: its value when asked for or shown, the void value for a
// statement that set it, nothing otherwise.
template <typename Push>
int32_t result(KRNContext *ctx, int32_t nargin, int32_t nargout, Push push) {
  if (nargout >= 1 || (nargout < 0 && nargin == 0)) return push();
  return nargout < 0 ? KRN_PushVoid(ctx) : 0;
}

// A camera move by one real scalar argument, which must be finite (and above 0 when positive).
int32_t oneNumberMove(KRNContext *ctx, ZRScale *scale, void (*move)(ZRScale *, double), bool positive) {
  double v = 0;
  if (KRN_CheckArgTypes(ctx, 1, "r") != 0) return KRNErrWrongArgTypes;
  KRN_GetReal(ctx, 0, &v);
  if (!std::isfinite(v) || (positive && !(v > 0))) return KRNErrOutOfRangeArg;
  move(scale, v);
  KRN_RemoveObjects(ctx, 0, 1);
  return 0;
}

} // namespace

int32_t ZRXF_camposition(KRNContext *ctx, char which, int32_t nargin, int32_t nargout, ZRScale *scale) {
  ZRCamera &c = scale->camera;
  double *field = which == 'p' ? c.position : which == 't' ? c.target : c.up;
  const uint32_t flag = which == 'p' ? ZRCamAutoView : which == 't' ? ZRCamAutoTarget : ZRCamAutoUp;
  if (nargin == 1) {
    if (KRN_IsCharArray(ctx, 0)) {
      Style word;
      int32_t rc = styleAt(ctx, 0, &word);
      if (rc != 0) return rc;
      if (isWord(word, "auto")) {
        c.autoFlags |= flag;
        ZRCalc3dView(scale);
      } else if (isWord(word, "manual")) {
        ZRCalc3dView(scale); // the automatic value becomes the fixed one
        c.autoFlags &= ~flag;
      } else {
        return KRNErrUnknownOption;
      }
    } else {
      double v[3], old[3];
      const int32_t rc = vectorArg(ctx, v);
      if (rc != 0) return rc;
      std::memcpy(old, field, sizeof old);
      std::memcpy(field, v, sizeof v);
      if (which != 'u' && !hasViewingAxis(c)) {
        std::memcpy(field, old, sizeof old);
        return KRNErrOutOfRangeArg;
      }
      c.autoFlags &= ~flag;
    }
    KRN_RemoveObjects(ctx, 0, 1);
    ZRCalc3dView(scale);
  }
  return result(ctx, nargin, nargout, [&]() {
    double *out = nullptr;
    const int32_t rc = KRN_PushMatrix(ctx, 3, 1, &out, nullptr);
    if (rc == 0) std::memcpy(out, field, 3 * sizeof(double));
    return rc;
  });
}

int32_t ZRXF_camdolly(KRNContext *ctx, ZRScale *scale) {
  double d[3];
  const int32_t rc = vectorArg(ctx, d);
  if (rc != 0) return rc;
  ZRCamDolly(scale, d, 0);
  KRN_RemoveObjects(ctx, 0, 1);
  return 0;
}

int32_t ZRXF_campan(KRNContext *ctx, ZRScale *scale) {
  double a1 = 0, a2 = 0;
  if (KRN_CheckArgTypes(ctx, 2, "rr") != 0) return KRNErrWrongArgTypes;
  KRN_GetReal(ctx, 0, &a2);
  KRN_GetReal(ctx, 1, &a1);
  if (!finiteNumbers(a1, a2)) return KRNErrOutOfRangeArg;
  ZRCamPan(scale, a1, a2);
  KRN_RemoveObjects(ctx, 0, 2);
  return 0;
}

int32_t ZRXF_camorbit(KRNContext *ctx, int32_t nargin, ZRScale *scale) {
  double a1 = 0, a2 = 0;
  if (KRN_CheckArgTypes(ctx, nargin, "r[r") != 0) return KRNErrWrongArgTypes;
  KRN_GetReal(ctx, nargin - 1, &a1);
  if (nargin == 2) KRN_GetReal(ctx, 0, &a2);
  if (!finiteNumbers(a1, a2)) return KRNErrOutOfRangeArg;
  ZRCamOrbit(scale, a1, a2);
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}

int32_t ZRXF_camroll(KRNContext *ctx, ZRScale *scale) { return oneNumberMove(ctx, scale, ZRCamRoll, false); }

int32_t ZRXF_camzoom(KRNContext *ctx, ZRScale *scale) { return oneNumberMove(ctx, scale, ZRCamZoom, true); }

int32_t ZRXF_camva(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale) {
  if (nargin == 1) {
    double degrees = 0;
    const int32_t rc = scalarArg(ctx, &degrees);
    if (rc != 0) return rc;
    if (std::isnan(degrees) || degrees >= kStraightAngle) return KRNErrOutOfRangeArg;
    ZRCamSetViewAngle(scale, degrees);
    KRN_RemoveObjects(ctx, 0, 1);
  }
  return result(ctx, nargin, nargout, [&]() { return KRN_PushReal(ctx, ZRCamGetViewAngle(scale)); });
}

int32_t ZRXF_camproj(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale) {
  if (nargin == 1) {
    Style name;
    int32_t rc = styleAt(ctx, 0, &name);
    if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
    if (rc != 0) return rc;
    if (isWord(name, "o") || isWord(name, "orthographic")) ZRCamSetOrthographicMode(scale, 1);
    else if (isWord(name, "p") || isWord(name, "perspective")) ZRCamSetOrthographicMode(scale, 0);
    else return KRNErrUnknownOption;
    KRN_RemoveObjects(ctx, 0, 1);
  }
  return result(ctx, nargin, nargout, [&]() {
    const char *name = ZRCamIsPerspective(scale) ? "perspective" : "orthographic";
    return KRN_PushString(ctx, static_cast<int32_t>(std::strlen(name)), reinterpret_cast<const uint8_t *>(name));
  });
}
