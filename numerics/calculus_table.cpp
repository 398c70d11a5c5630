// The extension table of FFT, interpolation, ODE solvers, quadrature, function application and
// optimisation. The user data of a shared function is the letter that selects its variant.
#include "builtins/extension_functions.h"
#include "numerics/calculus_functions.h"
#include "numerics/numerics.h"

namespace {

using krnxf::record;

constexpr uint8_t kAny = 64;

const KRNXFnStruct kTable[] = {
    record("!KRN", nullptr, 0, 0, 0, 0, 0),
    record("fft", XF_Fft, 'f', 1, 3, 1, 1),
    record("ifft", XF_Fft, 'i', 1, 3, 1, 1),
    record("fft2", XF_Fftn, '2', 1, 3, 1, 1),
    record("ifft2", XF_Fftn, 'I', 1, 3, 1, 1),
    record("fftn", XF_Fftn, 'f', 1, 2, 1, 1),
    record("ifftn", XF_Fftn, 'i', 1, 2, 1, 1),
    {},
};

} // namespace

const KRNXFnStruct *NumCalculusFunctionTable() { return kTable; }
