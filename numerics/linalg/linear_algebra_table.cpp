// The extension table of linear algebra, matrix functions, Riccati and Lyapunov equations and
// polynomials, in the trusted "!KRN" section. The argument-count limits here are the ones the
// compiler and the machine check before a body is called; the user data selects the variant of
// a body that serves several names.
#include "builtins/extension_functions.h"
#include "numerics/linalg/linear_algebra_functions.h"
#include "numerics/numerics.h"

namespace {

using krnxf::record;

const KRNXFnStruct kTable[] = {
    record("!KRN", nullptr, 0, 0, 0, 0, 0),
    // Factorisations and decompositions.
    record("expm", XF_Expm, 0, 1, 1, 1, 1),
    record("eig", XF_Eig, 0, 1, 1, 1, 2),
    record("balance", XF_Balance, 0, 1, 1, 1, 2),
    record("svd", XF_Svd, 0, 1, 2, 1, 3),
    record("rank", XF_Rank, 0, 1, 2, 1, 1),
    record("cond", XF_Cond, 0, 1, 1, 1, 1),
    record("pinv", XF_Pinv, 0, 1, 2, 1, 1),
    record("orth", XF_Orth, 0, 1, 1, 1, 1),
    record("null", XF_Null, 0, 1, 1, 1, 1),
    record("norm", XF_Norm, 0, 1, 2, 1, 1),
    record("chol", XF_Chol, 0, 1, 1, 1, 1),
    record("lu", XF_Lu, 0, 1, 1, 1, 3),
    record("hess", XF_Hess, 0, 1, 1, 1, 2),
    record("qr", XF_Qr, 0, 1, 2, 1, 3),
    record("schur", XF_Schur, 0, 1, 2, 1, 2),
    record("householder", XF_Householder, 0, 1, 1, 1, 2),
    record("householderapply", XF_Householderapply, 0, 3, 4, 1, 1),
    // Matrix functions.
    record("sqrtm", XF_Funm, 's', 1, 1, 1, 2),
    record("logm", XF_Funm, 'l', 1, 1, 1, 2),
    record("funm", XF_Funm, 'f', 2, 2, 1, 2),
    // Riccati and Lyapunov equations.
    record("care", XF_Are, 'c', 3, 5, 1, 3),
    record("dare", XF_Are, 'd', 3, 4, 1, 3),
    record("lyap", XF_Lyap, 0, 2, 3, 1, 1),
    record("dlyap", XF_DLyap, 0, 2, 2, 1, 1),
    // Polynomials.
    record("polyval", XF_PolyVal, 0, 2, 2, 1, 1),
    record("roots", XF_Roots, 0, 1, 2, 1, 1),
    record("poly", XF_Poly, 0, 1, 1, 1, 1),
    record("polyder", XF_PolyDer, 0, 1, 2, 1, 2),
    record("polyint", XF_PolyInt, 0, 1, 2, 1, 1),
    {},
};

} // namespace

const KRNXFnStruct *NumLinearAlgebraFunctionTable() { return kTable; }
