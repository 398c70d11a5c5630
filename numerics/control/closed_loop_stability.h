// Whether the closed loop den + num of a loop num/den under unity negative feedback is stable.
// Internal to numerics/control.
#pragma once

#include <cstdint>

// Continuous: every root of den + num in the open left half-plane; a closed loop whose degree
// drops below den's (a root at infinite frequency) is not stable. Discrete: every root inside the
// unit circle, leading zeros of den + num lowering its degree. A closed loop that vanishes
// identically is not stable. work: ClosedLoopStableWorkSize(degDen) doubles.
bool ClosedLoopStable(const double *den, int32_t degDen, const double *num, int32_t degNum, bool discrete,
                      double *work);
inline int64_t ClosedLoopStableWorkSize(int32_t degDen) { return 12 * (static_cast<int64_t>(degDen) + 1); }
