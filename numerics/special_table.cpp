// The extension table of special functions, probability distributions, number-theoretic and elliptic functions.
#include "builtins/extension_functions.h"
#include "numerics/numerics.h"

namespace {

using krnxf::record;

const KRNXFnStruct kTable[] = {
    record("!KRN", nullptr, 0, 0, 0, 0, 0),
    {},
};

} // namespace

const KRNXFnStruct *NumSpecialFunctionTable() { return kTable; }
