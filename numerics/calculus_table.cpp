// The extension table of FFT, interpolation, ODE solvers, quadrature, function application and
// optimisation. The user data of a shared function is the letter that selects its variant.
#include "builtins/extension_functions.h"
#include "numerics/calculus_functions.h"
#include "numerics/numerics.h"
#include "numerics/solvers/ode.h"

namespace {

using krnxf::record;

// Fills the count columns of the entries for quad, optimset, fzero, fminbnd, fminsearch, map,
// cellfun, odeset and the ODE solvers, where the other entries hold small fixed counts.
constexpr uint8_t kAny = 64;

// The first record names no function and the value-initialised record ends the table. Entries
// sharing a function differ only in user data: fft passes 'f' and ifft 'i' to XF_Fft. ode45 and
// ode23 pass the address of their parameter set instead of a letter.
const KRNXFnStruct kTable[] = {
    record("!KRN", nullptr, 0, 0, 0, 0, 0),
    record("fft", XF_Fft, 'f', 1, 3, 1, 1),
    record("ifft", XF_Fft, 'i', 1, 3, 1, 1),
    record("fft2", XF_Fftn, '2', 1, 3, 1, 1),
    record("ifft2", XF_Fftn, 'I', 1, 3, 1, 1),
    record("fftn", XF_Fftn, 'f', 1, 2, 1, 1),
    record("ifftn", XF_Fftn, 'i', 1, 2, 1, 1),
    record("interp1", XF_Interp1, 0, 3, 5, 1, 1),
    record("interpn", XF_InterpN, 0, 3, 34, 1, 1),
    record("quad", XF_Quad, 0, 3, kAny, 1, 1),
    record("optimset", XF_OptimSet, 0, 0, kAny, 1, 1),
    record("fzero", XF_FZero, 0, 2, kAny, 1, 1),
    record("fminbnd", XF_FMin, 0, 2, kAny, 1, 3),
    record("fminsearch", XF_FMinSearch, 0, 2, kAny, 1, 3),
    record("apply", XF_Apply, 0, 2, 3, 1, 1),
    record("map", XF_Map, 'm', 2, kAny, 0, kAny),
    record("cellfun", XF_Map, 'c', 2, kAny, 1, 1),
    record("fevalx", XF_FEvalX, 0, 2, 6, 0, 5),
    record("odeset", XF_OdeSet, 0, 0, kAny, 1, 1),
    record("ode45", XF_Ode, reinterpret_cast<uintptr_t>(paramOde45), 3, kAny, 0, 5),
    record("ode23", XF_Ode, reinterpret_cast<uintptr_t>(paramOde23), 3, kAny, 0, 5),
    {},
};

} // namespace

// Returns the static array itself, which lasts for the whole program; callers read it in place and
// never free it.
const KRNXFnStruct *NumCalculusFunctionTable() { return kTable; }
