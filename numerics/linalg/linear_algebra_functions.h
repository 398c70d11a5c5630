// The extension-function bodies of the linear-algebra table
// (numerics/linalg/linear_algebra_table.cpp): factorisations and decompositions, functions built
// on the singular values, matrix functions, Riccati and Lyapunov equations and polynomials. Each
// takes its arguments from the value stack and leaves its outputs in their place (first output
// on top), answering 0 or an engine error. Internal to numerics/.
#pragma once

#include <cstdint>

struct KRNContext;

// Factorisations (numerics/linalg/factorisation_functions.cpp).
int32_t XF_Expm(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Balance(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Chol(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Lu(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Hess(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Qr(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Householder(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Householderapply(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// Decompositions (numerics/linalg/decomposition_functions.cpp).
int32_t XF_Svd(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Eig(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Schur(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// Functions of the singular values and norms (numerics/linalg/singular_value_functions.cpp).
int32_t XF_Rank(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Cond(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Pinv(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Orth(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Null(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Norm(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// sqrtm, logm and funm, selected by the user data 's', 'l', 'f'
// (numerics/linalg/matrix_functions.cpp).
int32_t XF_Funm(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// care ('c') and dare ('d'), lyap and dlyap (numerics/linalg/matrix_equation_functions.cpp).
int32_t XF_Are(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Lyap(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DLyap(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// Polynomials (numerics/polynomials/polynomial_functions.cpp).
int32_t XF_PolyVal(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Roots(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Poly(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_PolyDer(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_PolyInt(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
