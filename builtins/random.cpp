// The engine's pseudo-random generator: a 32-bit xorshift generator combined with a 32-bit
// linear congruential generator, and the state commands of `rand` and `randn`.
//
// The state lives in the context, one `KRNRandomState` for uniform and one for normal numbers
// ({lcg, xs} stored as the words a and b); a step advances both words of one state, so a state
// set by the user reproduces its sequence exactly. Nothing else is kept. The xorshift word never
// becomes 0 from a nonzero start; a state set to xs = 0 keeps xs at 0 and the numbers then
// come from the congruential word alone.
#include "builtins/random.h"

#include <cmath>

#include "builtins/builtins.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/value_stack.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTwoToMinus32 = 2.3283064365386963e-10;
constexpr double kTwoTo31 = 2147483648.0;

// A double as a generator word: truncation toward zero, a negative value giving its two's
// complement; from 2^31 up by truncating x - 2^31 and adding 2^31. Values beyond the words
// saturate (2^32 and above give 0xFFFFFFFF) and NaN gives 0x80000000, as the signed
// truncation's saturation does.
uint32_t wordOf(double x) {
  if (x >= kTwoTo31) {
    const double rest = x - kTwoTo31;
    if (!(rest < kTwoTo31)) return 0xffffffffu;
    return static_cast<uint32_t>(static_cast<int32_t>(rest)) + 0x80000000u;
  }
  return static_cast<uint32_t>(krn::saturatingTruncToInt32(x));
}

KRNRandomState *stateOf(KRNContext *ctx, bool normalState) {
  return normalState ? &ctx->normalRandom : &ctx->uniformRandom;
}

int32_t pushState(KRNContext *ctx, const KRNRandomState &s) {
  double *re = nullptr;
  const int32_t rc = KRN_PushMatrix(ctx, 2, 1, &re, nullptr);
  if (rc != KRNOk) return rc;
  re[0] = s.a;
  re[1] = s.b;
  return KRNOk;
}

} // namespace

double KRNNewRandom(KRNRandomState *state) {
  uint32_t xs = state->b;
  xs ^= xs << 13;
  xs ^= xs >> 17;
  xs ^= xs << 5;
  state->b = xs;
  state->a = state->a * 1664525u + 1013904223u;
  return static_cast<double>(xs ^ state->a) * kTwoToMinus32;
}

double KRN_NewRandom(KRNContext *ctx, int32_t kind) {
  if (kind == 'n') return krnrandom::normal(&ctx->normalRandom);
  return KRNNewRandom(&ctx->uniformRandom);
}

namespace krnrandom {

// Only the sine partner of the Box-Muller pair is used.
double normal(KRNRandomState *state) {
  const double u1 = KRNNewRandom(state);
  const double u2 = KRNNewRandom(state);
  return std::sqrt(-2 * std::log(u1)) * std::sin(kTwoPi * u2);
}

int32_t stateCommand(KRNContext *ctx, bool normalState, int32_t nargin) {
  if (nargin > 2) return KRNErrTooManyArgin;
  if (nargin == 1) {
    const KRNRandomState s = *stateOf(ctx, normalState);
    KRN_RemoveObjects(ctx, 0, 1);
    return pushState(ctx, s);
  }
  if (KRNIsSandboxed(ctx)) return KRNErrSecurityViolation; // the generator outlives the call
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  int32_t rc = KRN_PopMatrix(ctx, &m, &n, &re, &im);
  if (rc != KRNOk) return rc;
  const int64_t count = static_cast<int64_t>(m) * n;
  if (count != 1 && count != 2) return KRNErrBadSize;
  // The popped planes stay readable until the next push.
  KRNRandomState *s = stateOf(ctx, normalState);
  s->a = wordOf(re[0]);
  s->b = count == 2 ? wordOf(re[1]) : (normalState ? 2u : 1u);
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushEmptyArray(ctx);
}

} // namespace krnrandom
