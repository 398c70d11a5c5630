// The extension table of linear algebra, matrix functions, Riccati and Lyapunov equations and polynomials.
#include "builtins/extension_functions.h"
#include "numerics/numerics.h"

namespace {

using krnxf::record;

const KRNXFnStruct kTable[] = {
    record("!KRN", nullptr, 0, 0, 0, 0, 0),
    {},
};

} // namespace

const KRNXFnStruct *NumLinearAlgebraFunctionTable() { return kTable; }
