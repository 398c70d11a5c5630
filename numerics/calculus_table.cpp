// The extension table of FFT, interpolation, ODE solvers, quadrature, function application and optimisation.
#include "builtins/extension_functions.h"
#include "numerics/numerics.h"

namespace {

using krnxf::record;

const KRNXFnStruct kTable[] = {
    record("!KRN", nullptr, 0, 0, 0, 0, 0),
    {},
};

} // namespace

const KRNXFnStruct *NumCalculusFunctionTable() { return kTable; }
