// The option table shared by the optimisation functions (internal to numerics/solvers/): optimset
// builds structures over it; fzero, fminbnd and fminsearch read them with their own defaults.
#pragma once

#include "runtime/options.h"

// Display (boolean), MaxFunEvals, MaxIter and TolX (any values, [] by default).
extern const KRNOptDescr optimOptTable[];
