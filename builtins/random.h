// Internal interface of the pseudo-random generator (random.cpp) for the array built-ins that
// fill arrays with its numbers and read or set its state.
#pragma once

#include <cstdint>

struct KRNContext;
struct KRNRandomState;

namespace krnrandom {

// One standard normal number from two consecutive draws of the state.
double normal(KRNRandomState *state);

// rand(text) / rand(text, v) and the randn forms on the nargin top values (the char array
// deepest): reads the generator state as the column [lcg; xs] or sets it from v.
int32_t stateCommand(KRNContext *ctx, bool normalState, int32_t nargin);

} // namespace krnrandom
