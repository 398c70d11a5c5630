// The extension table of the quaternion class.
#include "builtins/extension_functions.h"
#include "numerics/numerics.h"

namespace {

using krnxf::record;

const KRNXFnStruct kTable[] = {
    record("!quaternion", nullptr, 0, 0, 0, 0, 0),
    {},
};

} // namespace

const KRNXFnStruct *NumQuaternionFunctionTable() { return kTable; }
