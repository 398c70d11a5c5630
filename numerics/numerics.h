// The numerical library's public face: the extension tables through which the language reaches
// it. Each table is static data that ends with an empty record; a host registers them all with
// NumRegisterFunctionTables (the document engine will register the same tables in its own list).
#pragma once

#include "runtime/krn.h"

// The kernels that the control-design plots of the graphics call: transfer-function evaluation,
// conversions and automatic spans of LTI models, polynomial roots, balancing and eigenvalues.
#include "numerics/control/lti_kernels.h"
#include "numerics/linalg/eigen_kernels.h"
#include "numerics/polynomials/polynomial_kernels.h"

// Linear algebra, matrix functions, Riccati and Lyapunov equations, polynomials ("!KRN").
const KRNXFnStruct *NumLinearAlgebraFunctionTable();
// FFT, interpolation, ODE solvers, quadrature, function application, optimisation ("!KRN").
const KRNXFnStruct *NumCalculusFunctionTable();
// Special functions, distributions, number-theoretic and elliptic functions ("!KRN").
const KRNXFnStruct *NumSpecialFunctionTable();
// Bits, linear programming, geometry, encodings, calendar, Gray code, digests ("!KRN").
const KRNXFnStruct *NumUtilityFunctionTable();
// The quaternion class ("!quaternion").
const KRNXFnStruct *NumQuaternionFunctionTable();
// LTI conversion and margins ("!Zerran", beside the plot commands).
const KRNXFnStruct *NumLTIFunctionTable();

// Registers every table above as trusted. Returns 0 or the engine's status.
int32_t NumRegisterFunctionTables(KRNContext *ctx);
