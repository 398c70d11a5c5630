// Quaternion storage and construction: the value layout (see quaternion.h) with PushQuat,
// GetQuat and explodeParts, the constructor, isquaternion, text (q2str, disp), conversion to
// double, sizes, indexing (subsref, subsasgn, beginning, end) and the "+dump" hook.
//
// GetQuat checks a value's header against its size before anything reads the planes, so a
// damaged value (from a data file, say) is refused rather than read past its end. Indexing
// applies the engine's own indexing built-ins to the four planes alike, so the index rules,
// growth and deletion are exactly those of double arrays.
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/value_dump.h"
#include "compiler/bytecode.h"
#include "compiler/compiler.h"
#include "numerics/quaternion/quaternion.h"
#include "runtime/error_codes.h"
#include "runtime/kru.h"
#include "runtime/lists.h"
#include "runtime/streams.h"
#include "vm/builtin_opcodes.h"
#include "vm/vm.h"

namespace {

// The header is this many int32 words ahead of the dimension list, which starts at
// header[kHeaderWords]; PushQuat writes them and GetQuat checks them in this order.
constexpr int32_t kHeaderWords = 3; // ndims, numel, header size
// Size of the stack buffer that disp builds its text in; every append call is given this bound.
constexpr int32_t kTextBytes = 1024;
// Digit count handed to KRNDumpVar for each plane's row in the "+dump" text.
constexpr int32_t kDumpDigits = 15;

// Header size in 8-byte units: 12 bytes of fixed words plus 4 per dimension, rounded up so that
// the planes start on an 8-byte boundary. Two dims give (8 + 16) >> 3 = 3 units, 24 bytes for 20
// used; three dims also give 3; four give 4.
int32_t headerUnits(int32_t ndims) { return (4 * ndims + 16) >> 3; }

// Dims without trailing 1s beyond the second; at least two.
int32_t normalisedDims(int32_t ndims, const int32_t *dims, int32_t *out) {
  // Null dims stand for a 1 x 1 value.
  if (!dims) {
    out[0] = out[1] = 1;
    return 2;
  }
  // Trailing 1s are cut only past the second dimension, and fewer than two dims are padded with
  // 1s: {3, 4, 1, 1} becomes 3 x 4, {3, 1, 2, 1} becomes 3 x 1 x 2, and {5} becomes 5 x 1.
  int32_t n = ndims;
  while (n > 2 && dims[n - 1] == 1) --n;
  for (int32_t i = 0; i < n; ++i) out[i] = i < ndims ? dims[i] : 1;
  for (int32_t i = n; i < 2; ++i) out[i] = 1;
  return n < 2 ? 2 : n;
}

int32_t pushText(KRNContext *ctx, const uint8_t *text, int32_t len) { return KRN_PushString(ctx, len, text); }

// The name of a subscript structure's field as bytes in buf; 0 or the access error.
int32_t fieldText(KRNContext *ctx, int32_t depth, const char *field, char *buf, int32_t size, int32_t *len) {
  // The field is pushed as an object of its own and then popped as text into buf, so on success
  // the stack is left as it was.
  int32_t rc = KRN_PushFieldFromStruct(ctx, depth, reinterpret_cast<const uint8_t *>(field),
                                       static_cast<int32_t>(std::strlen(field)));
  if (rc != KRNOk) return rc;
  rc = KRN_PopString(ctx, reinterpret_cast<uint8_t *>(buf), size, len);
  // The too-long string was not popped, so it is removed here; a length of size + 1 cannot equal
  // any name the callers compare against, since all are shorter than their buffers, so the name
  // matches nothing.
  if (rc == KRNErrObjectTooLarge) { // too long to be any name we know
    KRN_RemoveObjects(ctx, 0, 1);
    *len = size + 1;
    return KRNOk;
  }
  return rc;
}

// Lengths are compared first, so buf needs no terminating zero.
bool textIs(const char *buf, int32_t len, const char *want) {
  return static_cast<size_t>(len) == std::strlen(want) && std::memcmp(buf, want, static_cast<size_t>(len)) == 0;
}

// The plane index of a field name "w", "x", "y", "z" (and 4 for "v"); -1 for another.
int32_t planeOf(const char *name, int32_t len) {
  // Field names are exactly one character long; "ww" or "" give -1.
  if (len != 1) return -1;
  switch (name[0]) {
  case 'w': return 0;
  case 'x': return 1;
  case 'y': return 2;
  case 'z': return 3;
  case 'v': return 4;
  default: return -1;
  }
}

// Pushes the planes [first, first + count) of the quaternion at depth as one double array shaped
// like double()'s result with count in place of 4: one element gives a count x 1 column, an
// m x 1 column m x count (row i holding element i), anything else q's size with one more
// dimension of length count. 109 beyond 15 dimensions.
int32_t pushPlanesAsDouble(KRNContext *ctx, int32_t depth, int32_t first, int32_t count) {
  // dims has one slot more than a quaternion can have, to hold the appended count.
  int32_t ndims = 0, numel = 0;
  int32_t dims[quat::kMaxDims + 1];
  double *plane[4] = {};
  if (const int32_t rc = GetQuat(ctx, depth, &ndims, dims, &numel, &plane[0], &plane[1], &plane[2], &plane[3]))
    return rc;
  if (ndims > 15) return KRNErrObjectTooLarge;
  double *out = nullptr;
  // Columns, scalars and 2-D empties with at most one column take the 2-D shapes below; every
  // other size gets the extra trailing dimension.
  if (ndims == 2 && dims[1] <= 1) {
    if (numel == 1) {
      const int32_t colDims[2] = {count, 1};
      if (const int32_t rc = KRN_PushDoubleArray(ctx, 2, colDims, &out, nullptr)) return rc;
      // The new array now lies on top, so the quaternion is at depth + 1 and its plane pointers
      // are read again there rather than reused from before the push.
      GetQuat(ctx, depth + 1, nullptr, nullptr, nullptr, &plane[0], &plane[1], &plane[2], &plane[3]);
      for (int32_t p = 0; p < count; ++p) out[p] = plane[first + p][0];
      return KRNOk;
    }
    if (dims[1] == 1 && numel > 1) {
      const int32_t rowDims[2] = {numel, count};
      if (const int32_t rc = KRN_PushDoubleArray(ctx, 2, rowDims, &out, nullptr)) return rc;
      GetQuat(ctx, depth + 1, nullptr, nullptr, nullptr, &plane[0], &plane[1], &plane[2], &plane[3]);
      for (int32_t i = 0; i < numel; ++i)
        for (int32_t p = 0; p < count; ++p) out[static_cast<int64_t>(i) * count + p] = plane[first + p][i];
      return KRNOk;
    }
    if (dims[0] == 1 && dims[1] == 0) { // 1 x 0: count x 0
      const int32_t emptyDims[2] = {count, 0};
      return KRN_PushDoubleArray(ctx, 2, emptyDims, &out, nullptr);
    }
    // Also reached by m x 0 for any m other than 1; nothing is written, since the array is empty.
    return KRN_PushDoubleArray(ctx, 2, dims, &out, nullptr); // 0 x 0, 0 x 1: empty of its size
  }
  // Example: a 2 x 3 quaternion with count 4 gives a 2 x 3 x 4 array, and plane first + p is
  // copied whole into elements p * 6 to p * 6 + 5.
  dims[ndims] = count;
  if (const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ndims + 1), dims, &out, nullptr)) return rc;
  GetQuat(ctx, depth + 1, nullptr, nullptr, nullptr, &plane[0], &plane[1], &plane[2], &plane[3]);
  for (int32_t p = 0; p < count; ++p)
    std::memcpy(out + static_cast<int64_t>(p) * numel, plane[first + p], sizeof(double) * static_cast<size_t>(numel));
  return KRNOk;
}

// The text of the quaternion at depth into buf (at most size bytes); its length.
int32_t quaternionText(KRNContext *ctx, int32_t depth, uint8_t *buf, int32_t size, int32_t *len) {
  int32_t ndims = 0, numel = 0;
  int32_t dims[quat::kMaxDims];
  double *w = nullptr, *x = nullptr, *y = nullptr, *z = nullptr;
  // Any value GetQuat refuses, damaged or not a quaternion, is reported as a wrong argument type.
  if (GetQuat(ctx, depth, &ndims, dims, &numel, &w, &x, &y, &z) != KRNOk) return KRNErrWrongArgTypes;
  int32_t pos = 0;
  if (numel == 0) {
    KRUAppendString(buf, &pos, "empty quaternion array", size);
  } else if (numel == 1) {
    // These defaults hold unless KRN_GetDispFormat supplies the current display letter and digit
    // count.
    uint8_t letter = 'g';
    int32_t digits = 4;
    KRN_GetDispFormat(ctx, &letter, &digits, nullptr, nullptr, nullptr, nullptr);
    // w is written when it is nonzero, or when every part is zero, so that the zero quaternion
    // still shows a number; zero imaginary parts are left out. Example: 0, 0, -2, 0 writes only
    // y's number followed by 'j'.
    const bool allZero = w[0] == 0 && x[0] == 0 && y[0] == 0 && z[0] == 0;
    if (w[0] != 0 || allZero) KRUAppendReal(buf, &pos, w[0], digits, letter, 0, 1, 0, 0, 0, 0, 0, size);
    const double parts[3] = {x[0], y[0], z[0]};
    const char units[3] = {'i', 'j', 'k'};
    for (int p = 0; p < 3; ++p) {
      if (parts[p] == 0) continue;
      // The forced sign that numbers get; the number writer gives NaN none.
      if (std::isnan(parts[p]) && pos > 0) KRUAppendChar(buf, &pos, '+', 1, size);
      // A forced sign is asked for only once text precedes, so a leading imaginary part carries
      // just its own sign.
      KRUAppendReal(buf, &pos, parts[p], digits, letter, 0, 1, 0, pos > 0, 0, 0, 0, size);
      KRUAppendChar(buf, &pos, static_cast<uint8_t>(units[p]), 1, size);
    }
  } else {
    // With two or more elements only the size is shown, e.g. "2x3 quaternion array".
    for (int32_t i = 0; i < ndims; ++i) {
      if (i > 0) KRUAppendChar(buf, &pos, 'x', 1, size);
      KRUAppendDecimal(buf, &pos, dims[i], 0, 0, 0, 0, 0, 1, size);
    }
    KRUAppendString(buf, &pos, " quaternion array", size);
  }
  *len = pos;
  return KRNOk;
}

// subsref with "()": the same subscripts applied to each plane, the quaternion rebuilt.
int32_t indexPlanes(KRNContext *ctx) {
  // (q, s) -> (s, w, x, y, z)
  KRN_RollObjectsN(ctx, 2, 1);
  // explodeParts leaves w, x, y, z with z on top and removes q, so s lies beneath them at depth 4.
  if (const int32_t rc = explodeParts(ctx)) return rc;
  // Each pass rotates the four by one, copies s above the new top plane, and MS_subsref replaces
  // that pair with the indexed plane; four rotations bring each plane to the top once and restore
  // the w, x, y, z order.
  for (int32_t p = 0; p < 4; ++p) {
    KRN_RollObjectsN(ctx, 4, 1);
    if (const int32_t rc = KRN_PickObjects(ctx, 4, 1)) return rc;
    const int32_t rc = MS_subsref(ctx);
    // As in the array functions, a wrong argument type from one plane is reported as a wrong type.
    if (rc == KRNErrWrongArgTypes) return KRNErrWrongType;
    if (rc != KRNOk) return rc;
  }
  // The constructor takes the four indexed planes as w, x, y, z; s, still below the result, is
  // removed next.
  if (const int32_t rc = XF_Quaternion(ctx, 4, 1, nullptr)) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

// The instruction sequence of subsasgn with "()". Inputs (deepest first) s, qw, qx, qy, qz, vw,
// vx, vy, vz; each plane of q becomes subsasgn(plane, s, plane of v) with the engine's
// indexed-assignment built-in, which runs as code of the machine; builtin('quaternion', w, x, y,
// z) then rebuilds the quaternion, the one output.
constexpr KRNBytecode kRoll = 39, kPick = 38, kBuiltin = 302;
// Four blocks, w first, each end in one indexed assignment; the rest pushes the built-in's name
// and calls it. The length reaches KRNPushAsmCode through kAssignPlanesWords, so words can change
// without touching that call.
constexpr KRNBytecode kAssignPlanes[] = {
    kRoll, 8, 1, kPick, 9, 1, kRoll, 6, 1, KRNOpSubsasgn,                          // w
    kRoll, 8, 7, kRoll, 6, 1, kPick, 7, 1, kRoll, 5, 1, KRNOpSubsasgn,             // x
    kRoll, 6, 5, kRoll, 4, 1, kPick, 5, 1, kRoll, 4, 1, KRNOpSubsasgn,             // y
    kRoll, 4, 3, kRoll, 2, 1, kRoll, 3, 2, KRNOpSubsasgn,                          // z
    KRNOpWideString, 10, 'q', 'u', 'a', 't', 'e', 'r', 'n', 'i', 'o', 'n',
    kRoll, 5, 4, kBuiltin, 5, 1,
};
constexpr int32_t kAssignPlanesWords = static_cast<int32_t>(sizeof kAssignPlanes / sizeof kAssignPlanes[0]);

// subsasgn with "()": (q, s, v) become the nine inputs of kAssignPlanes, which the machine runs.
int32_t assignPlanes(KRNContext *ctx) {
  // (q, s, v) -> (q, s, vw..vz) -> (s, vw..vz, q) -> (s, vw..vz, qw..qz) -> (s, qw..qz, vw..vz)
  if (const int32_t rc = explodeParts(ctx)) return rc;
  // After v is split, q lies six deep; this brings it to the top so that the second split acts on
  // it.
  KRN_RollObjectsN(ctx, 6, 1);
  if (const int32_t rc = explodeParts(ctx)) return rc;
  // Moves q's four parts below v's four, giving the nine inputs in the order the program expects.
  KRN_RollObjectsN(ctx, 8, 4);
  // Nine inputs and one output: the quaternion the program builds is the result of subsasgn.
  return KRNPushAsmCode(ctx, kAssignPlanes, kAssignPlanesWords, 9, 1, 0, KRN_GetCurrentLibrary(ctx), 1);
}

// q.w = v and its kin: v (real part) written over a plane of q in place.
int32_t assignField(KRNContext *ctx, int32_t plane) {
  // Here q lies at depth 2, s at 1 and v on top; q's plane is overwritten directly, so q itself,
  // its size unchanged, is the result.
  int32_t ndims = 0, numel = 0;
  int32_t dims[quat::kMaxDims];
  double *planes[4] = {};
  if (const int32_t rc = GetQuat(ctx, 2, &ndims, dims, &numel, &planes[0], &planes[1], &planes[2], &planes[3]))
    return rc;
  int32_t vNdims = 0, vNumel = 0;
  int32_t vDims[quat::kMaxDims];
  double *v = nullptr;
  // The dimension count is checked before the dims are copied, so vDims, sized for a quaternion,
  // cannot be overrun.
  if (KRN_GetArraySize(ctx, 0, &vNdims, nullptr, nullptr) != KRNOk || vNdims > quat::kMaxDims)
    return KRNErrWrongArgTypes;
  // Only the real part of v is read; a v that is not double is reported as a wrong argument type.
  int32_t rc = KRN_GetDoubleArray(ctx, 0, &vNdims, vDims, &vNumel, &v, nullptr);
  if (rc == KRNErrWrongType) return KRNErrWrongArgTypes;
  if (rc != KRNOk) return rc;
  double *target = planes[plane];
  // A single value fills the whole plane, even an empty one; anything else must have q's exact
  // dimensions, so a 1 x 4 v for a 2 x 2 q is refused although the element counts agree.
  if (vNumel == 1) {
    for (int32_t i = 0; i < numel; ++i) target[i] = v[0];
  } else {
    if (vNdims != ndims || std::memcmp(vDims, dims, sizeof(int32_t) * static_cast<size_t>(ndims)) != 0)
      return KRNErrIncompatibleSize;
    std::memcpy(target, v, sizeof(double) * static_cast<size_t>(numel));
  }
  // Removes s and v, leaving the changed q on top.
  KRN_RemoveObjects(ctx, 0, 2);
  return KRNOk;
}

// Appends the source text of one real row (1 x n; 0 x 0 when empty) at pos of buf, written
// first as UTF-16 into the rest of the same buffer (from the first even address at or after
// pos) and then narrowed into place.
int32_t dumpRow(KRNContext *ctx, uint8_t *buf, int32_t size, int32_t *pos, const double *row, int32_t n) {
  // skip is 1 when buf + pos is odd, so that the UTF-16 scratch starts on a 2-byte boundary; units
  // is how many UTF-16 units fit from there to the end of buf.
  const int32_t skip = static_cast<int32_t>(reinterpret_cast<uintptr_t>(buf + *pos) & 1);
  const int32_t units = (size - *pos - skip) / 2;
  if (units < 8) return KRNErrDataOverflow;
  uint16_t *scratch = reinterpret_cast<uint16_t *>(buf + *pos + skip);
  int32_t written = 0;
  // A 1 x n real row, or 0 x 0 when n is 0, is written with kDumpDigits digits; written receives
  // the unit count.
  const int32_t rc = KRNDumpVar(ctx, scratch, units, &written, -1, nullptr, 0, row, nullptr, n > 0 ? 1 : 0, n, 1, 0,
                                0, 0, 0, 0, kDumpDigits);
  if (rc != KRNOk) return rc;
  // Narrowing runs forward: byte pos + k lies in a unit below k, one already read.
  for (int32_t k = 0; k < written; ++k) buf[(*pos)++] = static_cast<uint8_t>(scratch[k]);
  return KRNOk;
}

} // namespace

namespace quat {

// A quaternion fills all four plane pointers; a double array gets w pointing at its real data, x,
// y and z null, and isQuaternion false.
int32_t ReadOperand(KRNContext *ctx, int32_t depth, Operand *op) {
  if (GetQuat(ctx, depth, &op->ndims, op->dims, &op->numel, &op->w, &op->x, &op->y, &op->z) == KRNOk) {
    op->isQuaternion = true;
    return KRNOk;
  }
  op->isQuaternion = false;
  op->x = op->y = op->z = nullptr;
  int32_t nd = 0;
  // Arrays with more dimensions than op->dims holds are refused before GetDoubleArray copies the
  // dims; any other failure is GetDoubleArray's own return code.
  if (KRN_GetArraySize(ctx, depth, &nd, nullptr, nullptr) == KRNOk && nd > kMaxDims) return KRNErrWrongType;
  return KRN_GetDoubleArray(ctx, depth, &op->ndims, op->dims, &op->numel, &op->w, nullptr);
}

} // namespace quat

// Layout: hs 8-byte units of header (ndims, numel, hs, then the dims, zero padded), followed by
// four planes of numel doubles each, in the order w, x, y, z, each plane contiguous.
int32_t PushQuat(KRNContext *ctx, int32_t ndims, const int32_t *dims, double **w, double **x, double **y,
                 double **z) {
  if (ndims > quat::kMaxDims) return KRNErrObjectTooLarge;
  int32_t d[quat::kMaxDims];
  const int32_t nd = normalisedDims(ndims, dims, d);
  int64_t numel = 1;
  // The running product is tested after each factor, so it stays well inside int64; the limit
  // keeps the four 8-byte planes, 32 bytes per element, under 2^31 bytes. Example: 3 x 4 gives
  // numel 12, hs 3 and (3 + 48) * 8 = 408 bytes.
  for (int32_t i = 0; i < nd; ++i) {
    if (d[i] < 0) return KRNErrBadSize;
    numel *= d[i];
    if (numel > 0x7fffffff / 32) return KRNErrDataOverflow;
  }
  const int32_t hs = headerUnits(nd);
  const int64_t bytes = (hs + 4 * numel) * 8;
  void *data = nullptr;
  if (const int32_t rc = KRN_PushMyBinaryData(ctx, static_cast<uint32_t>(bytes), &data)) return rc;
  int32_t *header = static_cast<int32_t *>(data);
  // Only the header is zeroed, padding included; the planes are left for the caller, and every
  // caller in this file writes all of them.
  std::memset(header, 0, static_cast<size_t>(hs) * 8);
  header[0] = nd;
  header[1] = static_cast<int32_t>(numel);
  header[2] = hs;
  std::memcpy(header + kHeaderWords, d, sizeof(int32_t) * static_cast<size_t>(nd));
  double *plane = reinterpret_cast<double *>(static_cast<uint8_t *>(data) + static_cast<size_t>(hs) * 8);
  if (w) *w = plane;
  if (x) *x = plane + numel;
  if (y) *y = plane + 2 * numel;
  if (z) *z = plane + 3 * numel;
  return KRNOk;
}

int32_t GetQuat(KRNContext *ctx, int32_t depth, int32_t *ndims, int32_t *dims, int32_t *numel, double **w,
                double **x, double **y, double **z) {
  uint32_t nbytes = 0;
  void *data = nullptr;
  // Any value that is not binary data of this kind is a wrong type, which makes GetQuat the
  // quaternion test used by isquaternion, the constructor and ReadOperand.
  if (KRN_GetMyBinaryData(ctx, depth, &nbytes, &data) != KRNOk) return KRNErrWrongType;
  const int32_t *header = static_cast<const int32_t *>(data);
  // The three fixed header words are read only after nbytes is known to hold them.
  if (nbytes < 4 * kHeaderWords) return KRNErrWrongType;
  const int32_t nd = header[0], count = header[1], hs = header[2];
  // A value is accepted only if its stored header size matches its dimension count, its dims are
  // non-negative with a product equal to the stored count, and nbytes covers the header plus four
  // planes; extra bytes are tolerated.
  if (nd < 2 || nd > quat::kMaxDims || hs != headerUnits(nd) || count < 0) return KRNErrWrongType;
  int64_t product = 1;
  for (int32_t i = 0; i < nd; ++i) {
    if (header[kHeaderWords + i] < 0) return KRNErrWrongType;
    product *= header[kHeaderWords + i];
    // The product is bounded at each step, so its int64 value cannot overflow before the
    // comparison.
    if (product > 0x7fffffff) return KRNErrWrongType;
  }
  if (product != count || static_cast<int64_t>(nbytes) < (hs + 4 * product) * 8) return KRNErrWrongType;
  if (ndims) *ndims = nd;
  if (dims) std::memcpy(dims, header + kHeaderWords, sizeof(int32_t) * static_cast<size_t>(nd));
  if (numel) *numel = count;
  double *plane = reinterpret_cast<double *>(static_cast<uint8_t *>(data) + static_cast<size_t>(hs) * 8);
  if (w) *w = plane;
  if (x) *x = plane + count;
  // The offsets are widened to int64 so that 2 * count and 3 * count cannot overflow int32.
  if (y) *y = plane + 2 * static_cast<int64_t>(count);
  if (z) *z = plane + 3 * static_cast<int64_t>(count);
  return KRNOk;
}

int32_t explodeParts(KRNContext *ctx) {
  int32_t ndims = 0, numel = 0;
  int32_t dims[quat::kMaxDims];
  double *planes[4] = {};
  // A quaternion on top is replaced by four double arrays of its size, with w deepest and z on
  // top.
  if (GetQuat(ctx, 0, &ndims, dims, &numel, &planes[0], &planes[1], &planes[2], &planes[3]) == KRNOk) {
    for (int32_t p = 0; p < 4; ++p) {
      double *out = nullptr;
      if (const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ndims), dims, &out, nullptr)) return rc;
      // After p pushes the quaternion is p + 1 deep, so its pointers are read again there.
      GetQuat(ctx, p + 1, nullptr, nullptr, nullptr, &planes[0], &planes[1], &planes[2], &planes[3]);
      if (numel > 0) std::memcpy(out, planes[p], sizeof(double) * static_cast<size_t>(numel));
    }
    // Removes the original quaternion, which now lies under the four parts.
    KRN_RemoveObjects(ctx, 4, 1);
    return KRNOk;
  }
  // Otherwise the top must be a double array with no more dimensions than dims holds, or the
  // result is a wrong type. KRN_RealPart is applied to it and it stands as w, while x, y and z are
  // pushed as zeros of its size, so a plain number acts as a real quaternion.
  if (KRN_GetArraySize(ctx, 0, &ndims, nullptr, nullptr) != KRNOk || ndims > quat::kMaxDims) return KRNErrWrongType;
  if (KRN_GetDoubleArray(ctx, 0, &ndims, dims, &numel, nullptr, nullptr) != KRNOk) return KRNErrWrongType;
  if (const int32_t rc = KRN_RealPart(ctx)) return rc;
  for (int32_t p = 1; p < 4; ++p) {
    double *out = nullptr;
    if (const int32_t rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ndims), dims, &out, nullptr)) return rc;
    if (numel > 0) std::memset(out, 0, sizeof(double) * static_cast<size_t>(numel));
  }
  return KRNOk;
}

int32_t XF_Quaternion(KRNContext *ctx, int32_t nargin, int32_t, void *) {
  // A single quaternion argument is returned as it stands.
  if (nargin == 1 && GetQuat(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == KRNOk)
    return KRNOk;
  if (KRN_CheckArgTypes(ctx, nargin, "[AAAA") != KRNOk) return KRNErrWrongArgTypes;
  quat::Operand arg[4];
  // Argument i is the i-th one given, at depth nargin - 1 - i.
  for (int32_t i = 0; i < nargin; ++i)
    if (quat::ReadOperand(ctx, nargin - 1 - i, &arg[i]) != KRNOk) return KRNErrWrongArgTypes;
  double *out[4] = {};
  // No arguments give a 1 x 1 zero quaternion.
  if (nargin == 0) {
    if (const int32_t rc = PushQuat(ctx, 2, nullptr, &out[0], &out[1], &out[2], &out[3])) return rc;
    for (double *p : out) p[0] = 0;
    return KRNOk;
  }
  // The result takes the size of w when there are two arguments, and of the last argument
  // otherwise.
  const quat::Operand &shape = nargin == 2 ? arg[0] : arg[nargin - 1];
  // One argument: its real part becomes w and its imaginary part, when present, becomes x, with y
  // and z zero; 3 + 4i gives w 3, x 4. The array is read again at depth 1 because the new
  // quaternion is on top.
  if (nargin == 1) {
    double *im = nullptr;
    KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, &im);
    if (const int32_t rc = PushQuat(ctx, shape.ndims, shape.dims, &out[0], &out[1], &out[2], &out[3])) return rc;
    KRN_GetDoubleArray(ctx, 1, nullptr, nullptr, nullptr, &arg[0].w, &im);
    for (int32_t i = 0; i < shape.numel; ++i) {
      out[0][i] = arg[0].w[i];
      out[1][i] = im ? im[i] : 0;
      out[2][i] = out[3][i] = 0;
    }
    // Removes the argument that lies under the result.
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  // Two arguments are w and a vector part v holding three values per element: either w's dims plus
  // a trailing 3, such as 2 x 2 with 2 x 2 x 3, or, for a column or 1 x 1 w, three times its count
  // with a matching first length, such as 5 x 1 with 5 x 3, or 1 x 1 with 1 x 3.
  if (nargin == 2) {
    const quat::Operand &w = arg[0], &v = arg[1];
    if (v.ndims >= 3) {
      if (v.ndims != w.ndims + 1) return KRNErrIncompatibleSize;
      if (v.dims[v.ndims - 1] != 3) return KRNErrBadSize;
      if (std::memcmp(v.dims, w.dims, sizeof(int32_t) * static_cast<size_t>(w.ndims)) != 0)
        return KRNErrIncompatibleSize;
    } else {
      if (w.dims[1] > 1) return KRNErrIncompatibleSize;
      if (v.numel != 3 * w.numel) return KRNErrIncompatibleSize;
      if (v.dims[0] != w.dims[0] && w.dims[0] != 1) return KRNErrIncompatibleSize;
      if (v.dims[1] == 3)
        if (const int32_t rc = MS_transpose(ctx)) return rc; // row i of v gives element i
    }
    if (const int32_t rc = PushQuat(ctx, w.ndims, w.dims, &out[0], &out[1], &out[2], &out[3])) return rc;
    double *wp = nullptr, *vp = nullptr;
    // After the push, w lies at depth 2 and v, possibly transposed, at depth 1.
    KRN_GetDoubleArray(ctx, 2, nullptr, nullptr, nullptr, &wp, nullptr);
    KRN_GetDoubleArray(ctx, 1, nullptr, nullptr, nullptr, &vp, nullptr);
    const size_t n = static_cast<size_t>(w.numel);
    if (n > 0) {
      std::memcpy(out[0], wp, sizeof(double) * n);
      for (int32_t p = 1; p < 4; ++p) std::memcpy(out[p], vp + (p - 1) * n, sizeof(double) * n);
    }
    // Removes both arguments from under the result.
    KRN_RemoveObjects(ctx, 1, 2);
    return KRNOk;
  }
  // Three or four arguments must all have exactly the same dims, with no scalar expansion; when
  // there are three they are x, y and z, and w is zeroed.
  for (int32_t i = 0; i < nargin; ++i)
    if (arg[i].ndims != shape.ndims ||
        std::memcmp(arg[i].dims, shape.dims, sizeof(int32_t) * static_cast<size_t>(shape.ndims)) != 0)
      return KRNErrIncompatibleSize;
  if (const int32_t rc = PushQuat(ctx, shape.ndims, shape.dims, &out[0], &out[1], &out[2], &out[3])) return rc;
  const int32_t first = nargin == 3 ? 1 : 0; // three arguments: x, y, z with w = 0
  const size_t n = static_cast<size_t>(shape.numel);
  if (first == 1 && n > 0) std::memset(out[0], 0, sizeof(double) * n);
  for (int32_t i = 0; i < nargin; ++i) {
    double *src = nullptr;
    // With the quaternion on top, argument i lies at depth nargin - i; only real parts are copied.
    KRN_GetDoubleArray(ctx, nargin - i, nullptr, nullptr, nullptr, &src, nullptr);
    if (n > 0) std::memcpy(out[first + i], src, sizeof(double) * n);
  }
  KRN_RemoveObjects(ctx, 1, nargin);
  return KRNOk;
}

int32_t XF_Quaternion_Isquaternion(KRNContext *ctx, int32_t, int32_t, void *) {
  // Any value GetQuat refuses, a damaged one included, gives false; the argument is consumed.
  const bool is = GetQuat(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == KRNOk;
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushBoolean(ctx, is ? 1 : 0);
}

int32_t XF_Quaternion_Disp(KRNContext *ctx, int32_t, int32_t nargout, void *) {
  uint8_t text[kTextBytes];
  int32_t len = 0;
  if (const int32_t rc = quaternionText(ctx, 0, text, kTextBytes, &len)) return rc;
  // With an output requested, the text is returned as a string in place of the quaternion;
  // otherwise it is written to stream 1 with an end of line, and a void result is pushed when
  // nargout is negative.
  if (nargout >= 1) {
    if (const int32_t rc = pushText(ctx, text, len)) return rc;
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  KRN_Write(ctx, 1, text, len);
  KRN_WriteEol(ctx, 1);
  KRN_RemoveObjects(ctx, 0, 1);
  return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
}

int32_t XF_Quaternion_Double(KRNContext *ctx, int32_t, int32_t, void *) {
  // Puts the four planes in one double array: a 2 x 3 quaternion gives 2 x 3 x 4, and a scalar
  // gives a 4 x 1 column.
  if (const int32_t rc = pushPlanesAsDouble(ctx, 0, 0, 4)) return rc;
  KRN_RemoveObjects(ctx, 1, 1);
  return KRNOk;
}

int32_t XF_Quaternion_ScalSize(KRNContext *ctx, int32_t, int32_t, void *userData) {
  int32_t ndims = 0, numel = 0;
  int32_t dims[quat::kMaxDims];
  if (const int32_t rc = GetQuat(ctx, 0, &ndims, dims, &numel, nullptr, nullptr, nullptr, nullptr)) return rc;
  KRN_RemoveObjects(ctx, 0, 1);
  // 'e' gives the element count, 'd' the dimension count, and any other selector the largest
  // dimension, such as 7 for 2 x 7 x 3.
  switch (reinterpret_cast<uintptr_t>(userData)) {
  case 'e': return KRN_PushReal(ctx, numel);
  case 'd': return KRN_PushReal(ctx, ndims);
  default: {
    int32_t longest = 0;
    for (int32_t i = 0; i < ndims; ++i)
      if (dims[i] > longest) longest = dims[i];
    return KRN_PushReal(ctx, longest);
  }
  }
}

int32_t XF_Quaternion_Isempty(KRNContext *ctx, int32_t, int32_t, void *) {
  int32_t numel = 0;
  if (const int32_t rc = GetQuat(ctx, 0, nullptr, nullptr, &numel, nullptr, nullptr, nullptr, nullptr)) return rc;
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushBoolean(ctx, numel == 0 ? 1 : 0);
}

int32_t XF_Quaternion_Size(KRNContext *ctx, int32_t nargin, int32_t nargout, void *) {
  int32_t d = 0;
  // The dimension argument lies on top and is popped before the quaternion is read.
  if (nargin == 2)
    if (const int32_t rc = KRN_PopInt(ctx, &d)) return rc;
  int32_t ndims = 0;
  int32_t dims[quat::kMaxDims];
  if (const int32_t rc = GetQuat(ctx, 0, &ndims, dims, nullptr, nullptr, nullptr, nullptr, nullptr)) return rc;
  KRN_RemoveObjects(ctx, 0, 1);
  if (nargin == 2) {
    // Dimensions are counted from 1, so a d below 1 is refused.
    if (d < 1) return KRNErrBadDim;
    return KRN_PushReal(ctx, d <= ndims ? dims[d - 1] : dims[0] == 0 ? 0 : 1);
  }
  // Two or more outputs push only the first two dimensions, dims[1] below dims[0]; no further
  // dimensions are reported.
  if (nargout >= 2) {
    if (const int32_t rc = KRN_PushReal(ctx, dims[1])) return rc;
    return KRN_PushReal(ctx, dims[0]);
  }
  double *row = nullptr;
  // One output gives a 1 x ndims row of the dims.
  if (const int32_t rc = KRN_PushMatrix(ctx, 1, ndims, &row, nullptr)) return rc;
  for (int32_t i = 0; i < ndims; ++i) row[i] = dims[i];
  return KRNOk;
}

int32_t XF_Quaternion_subsref(KRNContext *ctx, int32_t, int32_t, void *) {
  char type[4];
  int32_t len = 0;
  // s lies on top with q under it. The type buffer holds four bytes, enough for "()" and "."; any
  // other type, such as "{}", is refused.
  if (const int32_t rc = fieldText(ctx, 0, "type", type, sizeof type, &len)) return rc;
  if (textIs(type, len, "()")) return indexPlanes(ctx);
  if (!textIs(type, len, ".")) return KRNErrWrongVarType;
  char name[8];
  if (const int32_t rc = fieldText(ctx, 0, "subs", name, sizeof name, &len)) return rc;
  // "v" yields x, y and z together, shaped as double() shapes its result but with 3 in place of 4;
  // "w" to "z" yield one plane as a double array of q's size.
  const int32_t plane = planeOf(name, len);
  if (plane < 0) return KRNErrUndefinedField;
  int32_t rc = KRNOk;
  if (plane == 4) {
    rc = pushPlanesAsDouble(ctx, 1, 1, 3);
  } else {
    int32_t ndims = 0, numel = 0;
    int32_t dims[quat::kMaxDims];
    double *planes[4] = {};
    if ((rc = GetQuat(ctx, 1, &ndims, dims, &numel, &planes[0], &planes[1], &planes[2], &planes[3])) != KRNOk) return rc;
    double *out = nullptr;
    if ((rc = KRN_PushDoubleArray(ctx, static_cast<uint32_t>(ndims), dims, &out, nullptr)) != KRNOk) return rc;
    // Read again at depth 2, since the new array is on top.
    GetQuat(ctx, 2, nullptr, nullptr, nullptr, &planes[0], &planes[1], &planes[2], &planes[3]);
    if (numel > 0) std::memcpy(out, planes[plane], sizeof(double) * static_cast<size_t>(numel));
  }
  if (rc != KRNOk) return rc;
  // Removes q and s from under the result.
  KRN_RemoveObjects(ctx, 1, 2);
  return KRNOk;
}

int32_t XF_Quaternion_subsasgn(KRNContext *ctx, int32_t, int32_t, void *) {
  char type[4];
  int32_t len = 0;
  // Here v is on top, so the subscript structure is at depth 1.
  if (const int32_t rc = fieldText(ctx, 1, "type", type, sizeof type, &len)) return rc;
  if (textIs(type, len, "()")) return assignPlanes(ctx);
  if (!textIs(type, len, ".")) return KRNErrWrongVarType;
  char name[8];
  if (const int32_t rc = fieldText(ctx, 1, "subs", name, sizeof name, &len)) return rc;
  const int32_t plane = planeOf(name, len);
  // Only w, x, y and z can be assigned; "v" cannot.
  if (plane < 0 || plane == 4) return KRNErrUndefinedField;
  return assignField(ctx, plane);
}

int32_t XF_Quaternion_begend(KRNContext *ctx, int32_t, int32_t, void *userData) {
  int32_t n = 0, k = 0;
  // n is popped first and then k; both lie above the quaternion.
  if (const int32_t rc = KRN_PopInt(ctx, &n)) return rc;
  if (const int32_t rc = KRN_PopInt(ctx, &k)) return rc;
  int32_t ndims = 0, numel = 0;
  int32_t dims[quat::kMaxDims];
  if (const int32_t rc = GetQuat(ctx, 0, &ndims, dims, &numel, nullptr, nullptr, nullptr, nullptr)) return rc;
  KRN_RemoveObjects(ctx, 0, 1);
  // Selector 'b' always gives 1. Otherwise n of 1 gives the element count, and any other n gives
  // the length of dimension k: with n 3 and k 1, a 2 x 3 x 4 quaternion gives 2.
  if (reinterpret_cast<uintptr_t>(userData) == 'b') return KRN_PushReal(ctx, 1);
  if (n == 1) return KRN_PushReal(ctx, numel);
  if (k < 1) return KRNErrBadDim;
  return KRN_PushReal(ctx, k <= ndims ? dims[k - 1] : numel == 0 ? 0 : 1);
}

int32_t XF_Quaternion_Dump(KRNContext *ctx, void *out, int32_t bufSize, int32_t *len, void *) {
  uint8_t *buf = static_cast<uint8_t *>(out);
  int32_t ndims = 0, numel = 0;
  int32_t dims[quat::kMaxDims];
  double *planes[4] = {};
  if (const int32_t rc = GetQuat(ctx, 0, &ndims, dims, &numel, &planes[0], &planes[1], &planes[2], &planes[3]))
    return rc;
  int32_t pos = 0;
  // A scalar is written as quaternion(w,x,y,z); anything else as reshape(quaternion(...),[dims])
  // with each plane as a 1 x numel row, so a 2 x 2 value becomes four 1 x 4 rows reshaped by
  // [2,2].
  const bool one = numel == 1;
  KRUAppendString(buf, &pos, one ? "quaternion(" : "reshape(quaternion(", bufSize);
  for (int32_t p = 0; p < 4; ++p) {
    if (p > 0) KRUAppendChar(buf, &pos, ',', 1, bufSize);
    if (const int32_t rc = dumpRow(ctx, buf, bufSize, &pos, planes[p], numel)) return rc;
  }
  if (one) {
    KRUAppendChar(buf, &pos, ')', 1, bufSize);
  } else {
    KRUAppendString(buf, &pos, "),[", bufSize);
    for (int32_t i = 0; i < ndims; ++i) {
      if (i > 0) KRUAppendChar(buf, &pos, ',', 1, bufSize);
      KRUAppendDecimal(buf, &pos, dims[i], 0, 0, 0, 0, 0, 1, bufSize);
    }
    KRUAppendString(buf, &pos, "])", bufSize);
  }
  // The appends are bounded by bufSize, so reaching it is treated as overflow; the quaternion is
  // removed only on success.
  if (pos >= bufSize) return KRNErrDataOverflow;
  *len = pos;
  KRN_RemoveObjects(ctx, 0, 1);
  return KRNOk;
}
