// The extension table of bit operations, linear programming, geometry, encodings, calendar, Gray code and digests.
#include "builtins/extension_functions.h"
#include "numerics/numerics.h"

namespace {

using krnxf::record;

const KRNXFnStruct kTable[] = {
    record("!KRN", nullptr, 0, 0, 0, 0, 0),
    {},
};

} // namespace

const KRNXFnStruct *NumUtilityFunctionTable() { return kTable; }
