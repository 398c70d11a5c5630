// Bodies of the utility table: bit operations, linear programming, triangulation and scattered
// data, UTF-8 and base64, calendar conversion, Gray code and digests. Each follows the extension
// calling convention (arguments on the value stack, the result left in their place) and selects
// its variant by the user data of its record. Internal to numerics/.
#pragma once

#include "runtime/krn.h"

int32_t XF_BitGet(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_BitSet(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_BitAnd(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_BitOr(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_BitXor(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_BitCmp(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_BitShift(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// bitall ('&'), bitany ('|').
int32_t XF_BitAllAny(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

int32_t XF_linprog(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// base64encode ('e'), base64decode ('d').
int32_t XF_Base64EnDecode(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_EncodeUtf8(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DecodeUtf8(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

int32_t XF_cal2julian(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_julian2cal(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// graycode ('g'), igraycode ('i').
int32_t XF_GrayCode(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

int32_t XF_md5(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_sha1(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

int32_t XF_Delaunay(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Delaunayn(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Voronoi(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Voronoin(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// tsearch ('t'), griddata ('g').
int32_t XF_Tsearch(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Tsearchn(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Griddatan(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// The Gray-code kernels: v XOR (v >> 1), and its inverse (the prefix XOR of the higher bits).
uint32_t graycode(uint32_t v);
uint32_t invgraycode(uint32_t g);
uint64_t graycode64(uint64_t v);
uint64_t invgraycode64(uint64_t g);
