// The extension table of LTI conversion and stability margins, in the "!Zerran" section beside
// the plot commands. The argument-count limits are checked by the machine before a body runs.
#include "builtins/extension_functions.h"
#include "numerics/control/lti_functions.h"
#include "numerics/numerics.h"

namespace {

using krnxf::record;

const KRNXFnStruct kTable[] = {
    record("!Zerran", nullptr, 0, 0, 0, 0, 0),
    record("c2dm", XF_C2dm, 0, 3, 6, 1, 4),
    record("d2cm", XF_D2cm, 0, 3, 6, 1, 4),
    record("ss2tf", XF_SS2TF, 0, 4, 5, 1, 2),
    record("tf2ss", XF_TF2SS, 0, 2, 2, 1, 4),
    record("margin", XF_Margin, 0, 2, 2, 1, 4),
    record("dmargin", XF_DMargin, 0, 2, 3, 1, 4),
    {},
};

} // namespace

const KRNXFnStruct *NumLTIFunctionTable() { return kTable; }
