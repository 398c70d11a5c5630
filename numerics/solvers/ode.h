// The ODE solvers' shared data (internal to numerics/): the option table of odeset, the
// Runge-Kutta tableaux of ode23 and ode45, and the compiled event integrator that both hand a
// problem with events to.
//
// An OdeParam record is a flat array of doubles: nst (stages after the first), d (degree of the
// dense output), the step-size exponent, the default Refine, then c (nst nodes), b (nst + 1
// weights), e (nst + 2 error weights), a (nst x nst, a[j * nst + i] = weight of stage j + 1 in
// stage i + 2) and the dense-output table ((nst + 2) x d, stage by stage).
#pragma once

#include "compiler/bytecode.h"
#include "runtime/options.h"

extern const KRNOptDescr odeOptTable[];
extern const double paramOde23[29];
extern const double paramOde45[75];

// The event integrator `ode_w_events`, compiled at build time from ode_events.krn: a code
// header (flags, variables, 14 inputs, 5 outputs), the input-slot words, then the code.
const KRNBytecode *OdeEventTemplate();
// Words before the template's first instruction: the 36-byte header.
constexpr int32_t kOdeTemplateHeaderWords = 18;
