// The extension table of special functions, probability distributions, number-theoretic and elliptic functions.
#include "builtins/extension_functions.h"
#include "numerics/numerics.h"
#include "numerics/special/special_functions.h"
#include "numerics/special/special_kernels.h"

namespace {

using krnxf::record;

// The first record carries the name "!KRN" and no function, and the empty record at the end closes
// the list. In every other record the third value is the user data the body reads to pick its
// variant. The next two numbers bound the argument count and the last two the result count: ellipj
// takes 2 to 3 arguments and gives 1 to 3 results.
const KRNXFnStruct kTable[] = {
    record("!KRN", nullptr, 0, 0, 0, 0, 0),
    record("erf", XF_Erf, 1, 1, 1, 1, 1),
    record("erfc", XF_Erf, 2, 1, 1, 1, 1),
    record("erfinv", XF_Erf, 3, 1, 1, 1, 1),
    record("nthroot", XF_nthroot, 0, 2, 2, 1, 1),
    record("gamma", XF_Gamma, 1, 1, 1, 1, 1),
    record("gammaln", XF_Gamma, 2, 1, 1, 1, 1),
    record("factorial", XF_Gamma, 3, 1, 1, 1, 1),
    record("gammainc", XF_GammaInc, 1, 2, 2, 1, 1),
    record("beta", XF_Beta, 1, 2, 2, 1, 1),
    record("betaln", XF_Beta, 2, 2, 2, 1, 1),
    record("pdf", XF_df, 'p', 2, 4, 1, 1),
    record("cdf", XF_df, 'c', 2, 4, 1, 1),
    record("icdf", XF_df, 'i', 2, 4, 1, 1),
    record("betainc", XF_SpecFn3, reinterpret_cast<uintptr_t>(&sfnBetaInc), 3, 3, 1, 1),
    record("nchoosek", XF_NChooseK, 0, 2, 2, 1, 1),
    record("factor", XF_Factor, 0, 1, 1, 1, 1),
    record("gcd", XF_GCD, 'd', 2, 2, 1, 1),
    record("lcm", XF_GCD, 'm', 2, 2, 1, 1),
    record("diln", XF_Diln, 0, 1, 1, 1, 1),
    record("ellipam", XF_Ellipj, 'a', 2, 3, 1, 1),
    record("ellipj", XF_Ellipj, 'j', 2, 3, 1, 3),
    record("ellipe", XF_Ellipfe, 'e', 2, 2, 1, 1),
    record("ellipf", XF_Ellipfe, 'f', 2, 2, 1, 1),
    record("ellipke", XF_Ellipke, 0, 1, 2, 1, 2),
    record("hypot", XF_hypot, 0, 2, 2, 1, 1),
    {},
};

} // namespace

// The array itself is returned, so a caller walks it up to the empty closing record.
const KRNXFnStruct *NumSpecialFunctionTable() { return kTable; }
