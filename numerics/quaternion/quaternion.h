// The quaternion class: arrays of quaternions w + x i + y j + z k with double parts, held as
// binary data of the library's own tag (only functions of the "!quaternion" section can read
// them). Layout of a value: ndims, numel, header size in 8-byte units ((4 ndims + 16) >> 3),
// the dims, zero padding to 8 bytes, then the planes w, x, y, z of numel doubles each, every
// plane in the engine's element order for those dims. Trailing dims of 1 beyond the second are
// dropped, so ndims >= 2 and the last dim of a value with more than two is not 1. Internal to
// numerics/quaternion/.
//
// Plane addresses handed out point into the data stack and stay valid until values below them
// move (a removal, roll or conversion); pushes above them do not move them.
#pragma once

#include <cstdint>

#include "runtime/krn.h"

namespace quat {

constexpr int32_t kMaxDims = 64;

// A quaternion array (isQuaternion) or a double array standing for quaternions with zero vector
// part (x, y and z null), as a binary operation reads its operands.
struct Operand {
  bool isQuaternion = false;
  int32_t ndims = 2;
  int32_t dims[kMaxDims] = {1, 1};
  int32_t numel = 1;
  double *w = nullptr, *x = nullptr, *y = nullptr, *z = nullptr;
};

// Reads the value at depth as a quaternion array or, failing that, a double array (its real
// plane). 0, or the double reader's error (43 for any other value).
int32_t ReadOperand(KRNContext *ctx, int32_t depth, Operand *op);

} // namespace quat

// Pushes an uninitialised quaternion array of those dims (null: 1 x 1) and gives its planes.
int32_t PushQuat(KRNContext *ctx, int32_t ndims, const int32_t *dims, double **w, double **x, double **y,
                 double **z);
// Describes the quaternion array at depth (every output may be null); 43 for another value.
// dims needs room for quat::kMaxDims entries.
int32_t GetQuat(KRNContext *ctx, int32_t depth, int32_t *ndims, int32_t *dims, int32_t *numel, double **w,
                double **x, double **y, double **z);
// Replaces the quaternion or double array on top by four double arrays of its size, w, x, y, z
// (z on top); 43 for any other value.
int32_t explodeParts(KRNContext *ctx);

// Element routines.
double quatnorm(double w, double x, double y, double z);
void quatexp(double w, double x, double y, double z, double *rw, double *rx, double *ry, double *rz);
void quatlog(double w, double x, double y, double z, double *rw, double *rx, double *ry, double *rz);
// exp(p log q), the product taken with p on the left; q and p as (w, x, y, z).
void quatpower(const double q[4], const double p[4], double r[4]);
// The element functions over n elements held as planes w, x, y, z, as the methods compute them:
// abs ('a'), qnorm ('n') and real ('r') into out; conj ('c'), exp ('e'), log ('l'), sin ('S'),
// cos ('C'), sqrt ('q'), sign ('s'), qinv ('v') and qimag ('i') into the planes out, which may be
// the planes in.
void quatRealFnPlanes(uintptr_t letter, int32_t n, const double *const in[4], double *out);
void quatFnPlanes(uintptr_t letter, int32_t n, const double *const in[4], double *const out[4]);
// Roll, pitch and yaw of each element, as q2rpy gives them, into the first count of angle.
void quatAnglePlanes(int32_t n, const double *const in[4], double *const angle[3], int32_t count);

// Storage and construction.
int32_t XF_Quaternion(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_Isquaternion(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_Disp(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_Double(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_ScalSize(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_Size(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_Isempty(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_subsref(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_subsasgn(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_begend(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// The "+dump" hook: the source text of the quaternion on top into buf; the value is removed.
int32_t XF_Quaternion_Dump(KRNContext *ctx, void *buf, int32_t bufSize, int32_t *len, void *userData);

// Arithmetic and functions.
int32_t XF_Quaternion_Plus(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_Minus(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_UMinus(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_UPlus(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_Times(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_Power(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_Compare(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_RealFn(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_QFn(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_rpy2q(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_q2rpy(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_q2mat(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_Qslerp(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// Array functions.
int32_t XF_Quaternion_IndFn(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Quaternion_Cat(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
