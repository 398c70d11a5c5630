// `lsim` and `dlsim`: the response of a model to a sampled input given by the user. A discrete
// model runs its difference equations sample by sample; a continuous one is discretised by a
// first-order hold (the input linear between samples) on a uniform grid of about 200 steps (up
// to 1000 for a state-space model driven by a finer input), the input resampled onto it, and the
// result optionally resampled at the user's times ("tOnly"). Input times that fall between the
// grid's points join the grid, whose steps are then uneven, so that the input stays exactly
// linear between the user's samples and each of their times is a sample of the answer. The
// model is simulated with its time scale taken out (rates of size 1, steps scaled to match).
//
// The input is taken at its own times: grid sample i is the input at time i dt, which the model
// sees at time i dt + delay. The first-order hold starts from the state that makes the held
// input's first sample match (x0 - E13 u[0]), so a model at rest shows no jump at the start.
//
// Layout: the result is built where the records go (at *fill), the discretised model, the
// resampled input and their work at the top of the stream, the state vectors at the top of the
// room left to the result.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/control/control_plots.h"

using namespace plotcmd;
using namespace ctlplot;

namespace {

constexpr int32_t kGridSteps = 200;
constexpr int32_t kFineGrid = 1000;
constexpr double kMaxSimulationSteps = 1e7;

// The most samples a simulation computes: those of a discrete response, or as many as the input
// has when it has more (its own samples are what the user asks to see).
double mostSamples(int32_t nu) { return std::max(kMaxSamples, nu + 1.0); }

bool usablePeriod(double Ts) { return Ts > 0 && std::isfinite(Ts); }

// The difference equation of a discrete transfer function driven by u (0 after nu samples),
// written at buf[*pos] as [count, times, values]; the first sample applies at time t0.
int32_t AddDLSimTF(const double *num, int32_t degNum, const double *den, int32_t degDen, const double *u, int32_t nu,
                   double Ts, double tmin, double tmax, double t0, bool stairs, double *buf, int64_t capacity,
                   int64_t *pos) {
  if (*pos >= capacity) return ZRErrPlotOverflow;
  if (!usablePeriod(Ts)) {
    buf[(*pos)++] = 0;
    return 0;
  }
  const double off = std::min(Ts * floorPeriods((tmin - t0) / Ts), 0.0);
  const double Kd = ceilPeriods((tmax - t0 - off) / Ts) + 1;
  if (Kd > mostSamples(nu)) return KRNErrObjectTooLarge;
  const int64_t K = Kd > 0 ? static_cast<int64_t>(Kd) : 0;
  if (*pos + 1 + (stairs ? 4 : 2) * K > capacity) return ZRErrPlotOverflow;
  double *count = buf + *pos, *t = count + 1, *y = t + K;
  for (int64_t i = 0; i < K; ++i) t[i] = t0 + off + i * Ts;
  const int64_t Z = std::min<int64_t>(degDen - degNum + static_cast<int64_t>(std::floor(-off / Ts + 0.5)), K);
  for (int64_t i = 0; i < Z; ++i) y[i] = 0;
  for (int64_t k = 0; Z + k < K; ++k) {
    double s = 0;
    for (int64_t i = 0; i <= std::min<int64_t>(degNum, k); ++i)
      if (u && k - i < nu) s += num[i] * u[k - i];
    for (int64_t j = 1; j <= std::min<int64_t>(degDen, k); ++j) s -= den[j] * y[Z + k - j];
    y[Z + k] = s / den[0];
  }
  int64_t kept = K;
  if (tmin > t0) { // the samples before tmin are dropped
    const int64_t m1 = std::min<int64_t>(static_cast<int64_t>(floorPeriods((tmin - t0) / Ts)), K);
    kept = K - m1;
    std::memmove(t, t + m1, sizeof(double) * kept);
    std::memmove(t + kept, y + m1, sizeof(double) * kept);
    y = t + kept;
  }
  if (stairs) { // each value held until the next sample: (t_i, y_i), (t_i + Ts, y_i)
    double *y2 = t + 2 * kept;
    for (int64_t i = kept - 1; i >= 0; --i) y2[2 * i] = y2[2 * i + 1] = y[i];
    for (int64_t i = kept - 1; i >= 0; --i) {
      const double ti = t[i];
      t[2 * i] = ti;
      t[2 * i + 1] = ti + Ts;
    }
    kept *= 2;
  }
  *count = static_cast<double>(kept);
  *pos += 1 + 2 * kept;
  return 0;
}

// The state-space difference equations from x0 (null: rest), written at buf as the block
// [K times][p rows of K values]; the two state vectors take the top 2n of the capacity. The
// output before the first sample is 0 unless the state was given by the user (userState), who
// then starts the output at time t0.
int32_t AddDLSimSS(KRNContext *ctx, const double *A, const double *B, const double *C, const double *D, int32_t n,
                   int32_t m, int32_t p, const double *u, int32_t nu, double Ts, double tmin, double tmax, double t0,
                   const double *x0, bool userState, bool stairs, double *buf, int64_t capacity, int64_t *K) {
  *K = 0;
  if (!usablePeriod(Ts)) return 0;
  if (userState) tmin = std::max(tmin, t0);
  const double q0d = floorPeriods((tmin - t0) / Ts), Kd = ceilPeriods((tmax - t0 - q0d * Ts) / Ts) + 1;
  if (Kd > mostSamples(nu) || (q0d > 0 && q0d + Kd > std::max(kMaxSimulationSteps, nu + 1.0)))
    return KRNErrObjectTooLarge;
  const int64_t count = Kd > 0 ? static_cast<int64_t>(Kd) : 0, q0 = static_cast<int64_t>(q0d);
  if ((p + 1) * count * (stairs ? 2 : 1) + 2 * int64_t{n} > capacity) return ZRErrPlotOverflow;
  double *x = buf + capacity - 2 * int64_t{n}, *next = x + n;
  if (x0) std::copy_n(x0, n, x);
  else std::fill_n(x, n, 0.0);
  const auto input = [&](int64_t k, int32_t j) { return u && k < nu ? u[k * m + j] : 0.0; };
  const auto step = [&](int64_t k) {
    for (int32_t i = 0; i < n; ++i) {
      double s = 0;
      for (int32_t j = 0; j < n; ++j) s += A[int64_t{i} * n + j] * x[j];
      for (int32_t j = 0; j < m; ++j) s += B[int64_t{i} * m + j] * input(k, j);
      next[i] = s;
    }
    std::copy_n(next, n, x);
  };
  int64_t k = 0;
  for (; k < q0; ++k) { // up to the first output without recording it
    if (k % kAbortPollSteps == kAbortPollSteps - 1 && KRN_CheckAbort(ctx)) return KRNErrHalted;
    step(k);
  }
  double *t = buf;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t q = q0 + i;
    t[i] = q * Ts + t0;
    for (int32_t r = 0; r < p; ++r) {
      double s = 0;
      if (q >= 0) {
        for (int32_t j = 0; j < n; ++j) s += C[int64_t{r} * n + j] * x[j];
        if (D)
          for (int32_t j = 0; j < m; ++j) s += D[int64_t{r} * m + j] * input(q, j);
      }
      buf[(r + 1) * count + i] = s;
    }
    if (q >= 0) {
      if (i % kAbortPollSteps == kAbortPollSteps - 1 && KRN_CheckAbort(ctx)) return KRNErrHalted;
      step(q);
    }
  }
  *K = count;
  if (stairs) { // rows from the last, each value twice; the times as pairs (t_i, t_i + Ts)
    for (int32_t r = p; r >= 0; --r) {
      double *from = buf + r * count, *to = buf + r * 2 * count;
      for (int64_t i = count - 1; i >= 0; --i) {
        const double v = from[i];
        to[2 * i] = v;
        to[2 * i + 1] = r == 0 ? v + Ts : v;
      }
    }
    *K = 2 * count;
  }
  return 0;
}

// Resamples a block of one time row and m value rows (n samples) at the nNew times tNew, in
// place: linear between the old samples, 0 before the first, the last value after the last (0
// throughout when nothing could be interpolated).
int32_t Interpolate(double *buf, int32_t m, int64_t n, int64_t capacity, const double *tNew, int64_t nNew) {
  const int64_t room = std::max(nNew, n);
  if ((m + 1) * (nNew + room) > capacity) return ZRErrPlotOverflow;
  double *scratch = buf + (m + 1) * room;
  const double *told = buf;
  const auto row = [&](int32_t r) { return buf + (r + 1) * n; };
  bool produced = false;
  int64_t j = 0, i = 0;
  for (; i < nNew; ++i) {
    const double tau = tNew[i];
    if (n >= 1 && tau < told[0]) {
      for (int32_t r = 0; r < m; ++r) scratch[(r + 1) * nNew + i] = 0;
      continue;
    }
    if (n < 2 || tau >= told[n - 1] || std::isnan(tau)) break;
    while (j + 2 < n && tau >= told[j + 1]) ++j;
    const double w = (tau - told[j]) / (told[j + 1] - told[j]);
    for (int32_t r = 0; r < m; ++r) scratch[(r + 1) * nNew + i] = (1 - w) * row(r)[j] + w * row(r)[j + 1];
    produced = true;
  }
  for (; i < nNew; ++i)
    for (int32_t r = 0; r < m; ++r) scratch[(r + 1) * nNew + i] = produced ? row(r)[n - 1] : 0;
  if (!produced)
    for (int32_t r = 0; r < m; ++r) std::fill_n(scratch + (r + 1) * nNew, nNew, 0.0);
  std::copy_n(tNew, nNew, scratch);
  std::copy_n(scratch, (m + 1) * nNew, buf);
  return 0;
}

// The input at time tau into out (m values): linear between its samples, 0 before the first and
// after the last (and throughout without samples, u null). j is the search's position, which
// moves forward only (the times asked for increase).
void inputAt(const double *u, const double *t, int32_t nu, int32_t m, double tau, int64_t *j, double *out) {
  std::fill_n(out, m, 0.0);
  if (u == nullptr || nu < 1 || tau < t[0] || tau > t[nu - 1]) return;
  while (*j + 1 < nu && tau >= t[*j + 1]) ++*j;
  const int64_t k = *j;
  if (k + 1 >= nu) { // exactly the last sample time
    std::copy_n(u + int64_t{nu - 1} * m, m, out);
    return;
  }
  const double span = t[k + 1] - t[k];
  if (!(span > 0)) return; // repeated times: no slope to follow
  for (int32_t c = 0; c < m; ++c) out[c] = ((t[k + 1] - tau) * u[k * m + c] + (tau - t[k]) * u[(k + 1) * m + c]) / span;
}

// The input resampled at the grid times i dt (i < K) into out (K x m).
void resample(const double *u, const double *t, int32_t nu, int32_t m, double dt, int64_t K, double *out) {
  int64_t j = 0;
  for (int64_t i = 0; i < K; ++i) inputAt(u, t, nu, m, static_cast<double>(i) * dt, &j, out + i * m);
}

// Whether every input time inside the grid's reach (0 .. last dt) lies on a grid point i dt, to
// within the rounding of the ratio: the input is then linear between grid points and the uniform
// grid represents it exactly.
bool timesOnGrid(const double *t, int32_t nu, double dt, int64_t K) {
  for (int32_t j = 0; j < nu; ++j) {
    const double r = t[j] / dt;
    if (r <= 0 || r >= static_cast<double>(K - 1)) continue;
    if (ceilPeriods(r) != floorPeriods(r)) return false;
  }
  return true;
}

// The grid of a simulation whose input times fall between grid points: the points i dt
// (i = 0 .. last) merged with every input time between them, each input time kept as given (a
// time repeated by the user stays twice: the input jumps there). tau (count) and the input at
// each point (count x m, linear between the user's samples, 0 outside them). The count, at most
// last + 1 + nu.
int64_t mergedGrid(const double *u, const double *t, int32_t nu, int32_t m, double dt, int64_t last, double *tau,
                   double *in) {
  int64_t g = 0, search = 0;
  int32_t j = 0;
  const double end = static_cast<double>(last) * dt;
  const auto put = [&](double time, const double *row) {
    tau[g] = time;
    if (row) std::copy_n(row, m, in + g * m);
    else inputAt(u, t, nu, m, time, &search, in + g * m);
    ++g;
  };
  while (j < nu && !(t[j] > 0)) ++j;
  for (int64_t i = 0; i <= last; ++i) {
    const double ti = static_cast<double>(i) * dt;
    bool taken = false;
    while (j < nu && t[j] < end && t[j] <= ti + 1e-9 * dt) {
      if (std::fabs(t[j] - ti) <= 1e-9 * dt) taken = true;
      put(t[j], u ? u + int64_t{j} * m : nullptr);
      ++j;
    }
    if (!taken) put(ti, nullptr);
  }
  return g;
}

// The simulation of one call: the model, the input (nu x m), its times or period, the initial
// state, and what it is drawn with.
struct Simulation {
  KRNContext *ctx;
  const LTIModel *model;
  int32_t discrete;
  const double *u;
  int32_t nu, m;
  const double *t;
  double Ts;
  const double *x0;
  int32_t optDepth;
  const ZRDrawAttr *attr;
  double id, index;
  ZRScale *scale;
};

// The record of a transfer-function result at *fill ([count, times, values] from slot 6), or
// its outputs.
int32_t finishTF(const Simulation &sim, int32_t nargout, double *mem, int32_t *fill, int64_t pos) {
  double *data = mem + *fill + ZRRecData;
  const int32_t npts = static_cast<int32_t>(data[0]);
  if (nargout >= 1) {
    int32_t rc = 0;
    if (nargout >= 2 && (rc = pushColumns(sim.ctx, npts, 1, data + 1, 0)) != 0) return rc;
    return pushColumns(sim.ctx, npts, 1, data + 1 + npts, 0);
  }
  appendRecord(mem, fill, ZRRecPolyline, sim.id, sim.index, sim.attr[0], static_cast<int32_t>(pos - *fill - ZRRecData));
  expandFinite(sim.scale, data + 1, data + 1 + npts, npts);
  return 0;
}

// The records of a state-space block at *fill (one per output), or its outputs.
int32_t finishSS(const Simulation &sim, int32_t nargout, double *mem, int32_t capacity, int32_t *fill, int64_t K) {
  const int32_t p = sim.model->p;
  double *block = mem + *fill;
  if (nargout >= 1) {
    int32_t rc = 0;
    if (nargout >= 2 && (rc = pushColumns(sim.ctx, static_cast<int32_t>(K), 1, block, 0)) != 0) return rc;
    return pushColumns(sim.ctx, static_cast<int32_t>(K), p, block + K, K);
  }
  const int64_t stride = 2 * K + 7;
  if (*fill + p * stride >= capacity) return ZRErrPlotOverflow;
  // From the last output backwards: record r never covers the rows before it.
  for (int32_t r = p - 1; r >= 0; --r) {
    const double *times = block, *values = block + (r + 1) * K;
    expandFinite(sim.scale, times, values, static_cast<int32_t>(K));
    double *rec = block + r * stride;
    std::memmove(rec + 7 + K, values, sizeof(double) * K);
    std::memmove(rec + 7, times, sizeof(double) * K);
    const ZRDrawAttr &a = sim.attr[r];
    rec[ZRRecKind] = ZRRecPolyline;
    rec[ZRRecId] = sim.id;
    rec[ZRRecIx] = r + 1;
    rec[ZRRecStyle] = static_cast<int32_t>(a.style);
    rec[ZRRecColour] = colourValue(a);
    rec[ZRRecLength] = 2 * K + 1;
    rec[ZRRecData] = static_cast<double>(K);
  }
  *fill += static_cast<int32_t>(p * stride);
  return 0;
}

// The continuous grid: dt and the number of samples K from time 0 (the input's time origin)
// that cover the span.
int32_t continuousGrid(double tmin, double tmax, double dt, int64_t *K) {
  const double S = tmin <= 0 ? tmax - tmin : tmax;
  const double Kd = std::floor(S / dt + 0.5) + 1;
  if (!(Kd <= kMaxSamples)) return KRNErrObjectTooLarge;
  *K = Kd > 1 ? static_cast<int64_t>(Kd) : 1;
  return 0;
}

// A continuous model (A, B, C, D; its rates over timeFactor) on the uniform grid of K steps dt
// from 0 (or the input's own
// samples, direct): the input resampled onto it, the first-order-hold equivalent, the state
// corrected for the hold and the difference equations. The block as for AddDLSimSS at buf,
// whose room ends where the scratch taken from top begins.
int32_t simulateOnGrid(const Simulation &sim, const double *A, const double *B, const double *C, const double *D,
                       int32_t n, int32_t m, int32_t p, double dt, double timeFactor, int64_t K, bool direct,
                       double tmin, double tmax, double t0, bool stairs, TopScratch &top, double *buf,
                       int64_t *count) {
  double *Phi = top.take(int64_t{n} * n), *Gamma = top.take(int64_t{n} * m), *Dd = top.take(int64_t{p} * m);
  double *x = top.take(n), *work = top.take(SSContToDiscreteFOHWorkSize(n, m));
  double *samples = direct ? const_cast<double *>(sim.u) : top.take(K * m);
  if (!Phi || !Gamma || !Dd || !x || !work || !samples) return ZRErrPlotOverflow;
  if (!direct) resample(sim.u, sim.t, sim.nu, m, dt, K, samples);
  if (sim.x0) std::copy_n(sim.x0, n, x);
  else std::fill_n(x, n, 0.0);
  SSContToDiscreteFOH(A, B, C, D, n, m, p, dt * timeFactor, Phi, Gamma, Dd, work, x, samples);
  return AddDLSimSS(sim.ctx, Phi, Gamma, C, Dd, n, m, p, samples, static_cast<int32_t>(K), dt, tmin, tmax, t0, x,
                    sim.x0 != nullptr, stairs, buf, top.mem + top.top - buf, count);
}

// A continuous model (A, B, C, D; its rates over timeFactor) driven by an input linear between
// the points of a grid of uneven steps (tau, in: count points from tau = 0), simulated exactly
// at those points: over a
// step h from u0 to u1, x' = Phi (x - E13 u0) + Gamma u0 + E13 u1 with the first-order-hold
// matrices of h (E13 is the hold's Dd for C = I and D = 0), recomputed when h changes; a step of
// zero length (a jump of the input) leaves x as it is. The output block [count times][p rows]
// is written at buf as for AddDLSimSS: zeros at the grid's negative times q dt (q = q0 .. -1)
// before the response starts, then the points from the last one at or before tmin on.
struct UnevenGrid {
  const double *tau, *in;
  int64_t count;
  double dt;
};

int32_t simulateUneven(KRNContext *ctx, const double *A, const double *B, const double *C, const double *D, int32_t n,
                       int32_t m, int32_t p, const UnevenGrid &grid, double timeFactor, double tmin, double t0,
                       const double *x0,
                       bool stairs, TopScratch &top, double *buf, int64_t *K) {
  *K = 0;
  if (x0) tmin = std::max(tmin, t0);
  const double q0 = floorPeriods((tmin - t0) / grid.dt);
  const int64_t zeros = q0 < 0 ? static_cast<int64_t>(-q0) : 0;
  int64_t first = 0; // the first grid point shown: the last at or before tmin
  while (first + 1 < grid.count && grid.tau[first + 1] + t0 <= tmin) ++first;
  const int64_t count = zeros + grid.count - first;
  if (static_cast<double>(count) > mostSamples(static_cast<int32_t>(std::min<int64_t>(grid.count, INT32_MAX))))
    return KRNErrObjectTooLarge;
  double *Phi = top.take(int64_t{n} * n), *Gamma = top.take(int64_t{n} * m), *E13 = top.take(int64_t{n} * m);
  double *identity = top.take(int64_t{n} * n), *zero = top.take(int64_t{n} * m);
  double *x = top.take(n), *held = top.take(n), *work = top.take(SSContToDiscreteFOHWorkSize(n, m));
  if (!Phi || !Gamma || !E13 || !identity || !zero || !x || !held || !work) return ZRErrPlotOverflow;
  const int64_t blockSlots = (p + 1) * count * (stairs ? 2 : 1);
  if (buf + blockSlots > top.mem + top.top) return ZRErrPlotOverflow;
  std::fill_n(identity, int64_t{n} * n, 0.0);
  for (int32_t i = 0; i < n; ++i) identity[int64_t{i} * n + i] = 1;
  std::fill_n(zero, int64_t{n} * m, 0.0);
  if (x0) std::copy_n(x0, n, x);
  else std::fill_n(x, n, 0.0);

  double *times = buf;
  const auto value = [&](int32_t r, int64_t i) -> double & { return buf[(r + 1) * count + i]; };
  for (int64_t i = 0; i < zeros; ++i) {
    times[i] = static_cast<double>(q0 + static_cast<double>(i)) * grid.dt + t0;
    for (int32_t r = 0; r < p; ++r) value(r, i) = 0;
  }
  double lastH = -1;
  for (int64_t g = 0; g < grid.count; ++g) {
    if (g % kAbortPollSteps == kAbortPollSteps - 1 && KRN_CheckAbort(ctx)) return KRNErrHalted;
    const double *u0 = grid.in + g * m;
    if (g >= first) {
      const int64_t i = zeros + g - first;
      times[i] = grid.tau[g] + t0;
      for (int32_t r = 0; r < p; ++r) {
        double s = 0;
        for (int32_t j = 0; j < n; ++j) s += C[int64_t{r} * n + j] * x[j];
        for (int32_t c = 0; c < m; ++c) s += D[int64_t{r} * m + c] * u0[c];
        value(r, i) = s;
      }
    }
    if (g + 1 == grid.count) break;
    const double h = grid.tau[g + 1] - grid.tau[g];
    if (!(h > 0)) continue;
    if (h != lastH) {
      SSContToDiscreteFOH(A, B, identity, zero, n, m, n, h * timeFactor, Phi, Gamma, E13, work, nullptr, nullptr);
      lastH = h;
    }
    const double *u1 = u0 + m;
    for (int32_t j = 0; j < n; ++j) {
      double s = x[j];
      for (int32_t c = 0; c < m; ++c) s -= E13[int64_t{j} * m + c] * u0[c];
      held[j] = s;
    }
    for (int32_t i = 0; i < n; ++i) {
      double s = 0;
      for (int32_t j = 0; j < n; ++j) s += Phi[int64_t{i} * n + j] * held[j];
      for (int32_t c = 0; c < m; ++c) s += Gamma[int64_t{i} * m + c] * u0[c] + E13[int64_t{i} * m + c] * u1[c];
      x[i] = s;
    }
  }
  *K = count;
  if (stairs) { // rows from the last, each value twice; the times as pairs (t_i, t_i+1)
    for (int32_t r = p; r >= 0; --r) {
      double *from = buf + r * count, *to = buf + r * 2 * count;
      for (int64_t i = count - 1; i >= 0; --i) {
        const double v = from[i];
        const double next = i + 1 < count ? from[i + 1] : v + grid.dt;
        to[2 * i] = v;
        to[2 * i + 1] = r == 0 ? next : v;
      }
    }
    *K = 2 * count;
  }
  return 0;
}

int32_t ZRPlotAddLSim(const Simulation &sim, int32_t nargout, double *mem, int32_t capacity, int32_t *fill) {
  double delay = 0, range[2];
  uint8_t tOnly = 0;
  int32_t rc = GetOptions(sim.ctx, sim.optDepth, sim.discrete, &delay, nullptr, &tOnly, range);
  if (rc != 0) return rc;
  const LTIModel &M = *sim.model;
  const bool tf = M.kind == LTITransferFunction;
  const int32_t nu = sim.nu, m = tf ? 1 : M.m, p = tf ? 1 : M.p;
  double tmin = 0, tmax = 0;
  if (range[1] > range[0]) {
    if ((rc = checkFiniteRange(range)) != 0) return rc;
    tmin = range[0];
    tmax = range[1];
  } else if (sim.scale && explicitOrLocked(sim.scale->limitState[0])) {
    ZRXRange(sim.scale, &tmin, &tmax);
  } else if (sim.discrete) {
    tmax = (nu - 1) * sim.Ts;
  } else if (nu > 0) {
    tmin = sim.t[0];
    tmax = sim.t[nu - 1];
  }
  if (!std::isfinite(tmin) || !std::isfinite(tmax)) tmin = tmax = 0;
  const bool stairs = (sim.attr[0].style & ZRStyleStairsMask) == ZRStyleStairs;
  const int64_t base = *fill;

  if (sim.discrete) {
    if (tf) {
      int64_t pos = base + ZRRecData;
      if ((rc = AddDLSimTF(M.num, M.degNum, M.den, M.degDen, sim.u, nu, sim.Ts, tmin, tmax, 0, stairs, mem, capacity,
                           &pos)) != 0)
        return rc;
      return finishTF(sim, nargout, mem, fill, pos);
    }
    int64_t K = 0;
    if ((rc = AddDLSimSS(sim.ctx, M.A, M.B, M.C, M.D, M.n, m, p, sim.u, nu, sim.Ts, tmin, tmax, 0, sim.x0,
                         sim.x0 != nullptr, stairs, mem + base, capacity - base, &K)) != 0)
      return rc;
    return finishSS(sim, nargout, mem, capacity, fill, K);
  }

  // The grid: 200 steps over the span; the input's own uniform samples when there are 200 or
  // more of them (a transfer function); steps down to the input's finest (a state-space model).
  double dt = tmax > tmin ? (tmax - tmin) / kGridSteps : 1;
  int64_t K = 1;
  bool direct = false;
  double t0 = delay;
  if (tf && nu >= kGridSteps) {
    const double d0 = sim.t[1] - sim.t[0];
    direct = d0 > 0;
    for (int32_t i = 1; direct && i + 1 < nu; ++i) direct = std::fabs(sim.t[i + 1] - sim.t[i] - d0) <= 1e-5 * d0;
    if (direct) {
      dt = d0;
      K = nu;
      t0 = delay + sim.t[0];
    }
  }
  if (!tf && nu > 1 && tmax > tmin) {
    double dmin = dt;
    for (int32_t i = 0; i + 1 < nu; ++i) {
      const double d = sim.t[i + 1] - sim.t[i];
      if (d > 0 && d < dmin) dmin = d;
    }
    if (dmin < dt) dt = (tmax - tmin) / dmin + 1 >= kFineGrid ? (tmax - tmin) / (kFineGrid - 1) : dmin;
  }
  if (!direct && tmax > tmin && (rc = continuousGrid(tmin, tmax, dt, &K)) != 0) return rc;

  // The realisation (a transfer function through its controller form) and its first-order-hold
  // equivalent, the state corrected for the hold, and the input on the grid, at the top.
  // The model with its time scale taken out (rates of size 1): its steps are timeFactor times
  // those of the grid, whose times stay the user's.
  const int32_t n = tf ? M.degDen : M.n;
  TopScratch top{mem, capacity, base};
  double *A = M.A, *B = M.B, *C = M.C, *D = M.D, timeFactor = 1;
  if (tf) {
    A = top.take(int64_t{n} * n);
    B = top.take(n);
    C = top.take(n);
    D = top.take(1);
    double *work = top.take(BalancedRealisationWorkSize(M.degNum, n));
    if (!A || !B || !C || !D || !work) return ZRErrPlotOverflow;
    timeFactor = BalancedRealisation(M.num, M.degNum, M.den, n, A, C, D, work);
    std::fill_n(B, n, 0.0);
    if (n > 0) B[0] = 1;
  } else {
    double largest = 0;
    for (int64_t k = 0; k < int64_t{n} * n; ++k) largest = std::max(largest, std::fabs(M.A[k]));
    if (largest > 0 && std::isfinite(largest)) {
      const int32_t e = std::ilogb(largest);
      timeFactor = std::ldexp(1.0, e);
      A = top.take(int64_t{n} * n);
      B = top.take(int64_t{n} * m);
      if (!A || !B) return ZRErrPlotOverflow;
      for (int64_t k = 0; k < int64_t{n} * n; ++k) A[k] = std::ldexp(M.A[k], -e);
      for (int64_t k = 0; k < int64_t{n} * m; ++k) B[k] = std::ldexp(M.B[k], -e);
    }
    if (!D) {
      D = top.take(int64_t{p} * m); // no D: zeros
      if (!D) return ZRErrPlotOverflow;
      std::fill_n(D, int64_t{p} * m, 0.0);
    }
  }
  // The block: for a transfer function behind its record's count slot.
  const int64_t start = tf ? base + ZRRecData + 1 : base;
  int64_t count = 0;
  if (!direct && nu > 0 && !timesOnGrid(sim.t, nu, dt, K)) {
    // Input times between grid points: the grid takes them in, so that the input stays linear
    // between the user's samples, and the simulation follows the uneven steps.
    const double lastD = std::max(ceilPeriods((tmax - delay) / dt), 0.0);
    if (lastD + nu > std::max(kMaxSamples, nu + 1.0) + kGridSteps) return KRNErrObjectTooLarge;
    const int64_t last = static_cast<int64_t>(lastD);
    double *tau = top.take(last + 1 + nu), *in = top.take((last + 1 + nu) * int64_t{m});
    if (!tau || !in) return ZRErrPlotOverflow;
    const UnevenGrid grid{tau, in, mergedGrid(sim.u, sim.t, nu, m, dt, last, tau, in), dt};
    if ((rc = simulateUneven(sim.ctx, A, B, C, D, n, m, p, grid, timeFactor, tmin, delay, sim.x0, stairs, top,
                             mem + start, &count)) != 0)
      return rc;
  } else {
    if ((rc = simulateOnGrid(sim, A, B, C, D, n, m, p, dt, timeFactor, K, direct, tmin, tmax, t0, stairs, top,
                             mem + start, &count)) != 0)
      return rc;
  }
  const int64_t room = top.top - start;
  if (tOnly && (rc = Interpolate(mem + start, p, count, room, sim.t, nu)) != 0) return rc;
  if (tOnly) count = nu;
  if (!tf) return finishSS(sim, nargout, mem, capacity, fill, count);
  mem[base + ZRRecData] = static_cast<double>(count);
  return finishTF(sim, nargout, mem, fill, start + 2 * count);
}

// Argument recognition and checks of lsim and dlsim.
struct LSimArgs {
  bool stateSpace = false, hasX0 = false, hasOptions = false, hasStyle = false;
  int32_t P = 4; // model arguments
  double id = -1;
  Style style;
};

} // namespace

int32_t ZRXF_LSim(int32_t discrete, KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale, double *mem,
                  int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  if ((scale == nullptr || mem == nullptr || fill == nullptr) && nargout < 1) return KRNErrBadContext;
  LSimArgs a;
  const auto depthOf = [&](int32_t arg) { return nargin - arg; };
  a.stateSpace = nargin >= 6 && !isTextOrStruct(ctx, depthOf(5)) && !isTextOrStruct(ctx, depthOf(6));
  a.hasX0 = a.stateSpace && nargin >= 7 && !isTextOrStruct(ctx, depthOf(7));
  a.P = a.stateSpace ? (a.hasX0 ? 7 : 6) : 4;
  a.hasOptions = nargin >= a.P + 1 && isStruct(ctx, depthOf(a.P + 1));
  const int32_t withOptions = a.hasOptions ? 1 : 0;
  if (nargin >= a.P + 2 + withOptions) {
    if ((rc = KRN_PopReal(ctx, &a.id)) != 0) return rc;
    --nargin;
  }
  a.hasStyle = nargin >= a.P + 1 + withOptions;
  if (a.hasStyle && (rc = styleAt(ctx, 0, &a.style)) != 0) return rc;
  if (nargin != a.P + withOptions + (a.hasStyle ? 1 : 0)) return KRNErrBadArg;
  const int32_t optDepth = a.hasOptions ? (a.hasStyle ? 1 : 0) : -1;

  // The input and its times or period (arguments 3 and 4, or 5 and 6).
  const int32_t uArg = a.stateSpace ? 5 : 3;
  int32_t ndims = 0, dims[16], numel = 0, uRows = 0, uCols = 0;
  double *u = nullptr, *t = nullptr, Ts = 1;
  if (a.stateSpace) {
    if ((rc = KRN_GetMatrix(ctx, depthOf(uArg), &uRows, &uCols, &u, nullptr)) != 0) return rc;
  } else {
    if ((rc = KRN_GetDoubleArray(ctx, depthOf(uArg), &ndims, dims, &numel, &u, nullptr)) != 0) return rc;
    uRows = numel;
    uCols = 1;
  }
  int32_t nu = uRows, m = uCols;
  if (discrete) {
    if ((rc = KRN_GetReal(ctx, depthOf(uArg + 1), &Ts)) != 0) return rc;
  } else {
    int32_t nt = 0;
    if ((rc = KRN_GetDoubleArray(ctx, depthOf(uArg + 1), &ndims, dims, &nt, &t, nullptr)) != 0) return rc;
    // A sample without a time, or times that run backwards (no grid follows them).
    for (int32_t i = 0; i < nt; ++i)
      if (!std::isfinite(t[i]) || (i > 0 && t[i] < t[i - 1])) return KRNErrOutOfRangeArg;
    if (nt != nu) {
      if (!(a.stateSpace && uRows == 1 && nt == uCols)) return KRNErrIncompatibleSize;
      nu = uCols; // one input given as a row
      m = 1;
    }
  }

  LTIModel model{};
  Matrix num, den, A, B, C, D, x0;
  if (a.stateSpace) {
    if ((rc = matrixAt(ctx, depthOf(1), &A)) != 0 || (rc = matrixAt(ctx, depthOf(2), &B)) != 0 ||
        (rc = matrixAt(ctx, depthOf(3), &C)) != 0 || (rc = matrixAt(ctx, depthOf(4), &D)) != 0)
      return rc;
    const int32_t n = A.rows;
    if (A.cols != n) return KRNErrIncompatibleSize;
    if (a.hasX0) {
      if ((rc = KRN_GetDoubleArray(ctx, depthOf(7), &ndims, dims, &numel, const_cast<double **>(&x0.re), nullptr)) != 0)
        return rc;
      if (numel != n) return KRNErrIncompatibleSize;
    }
    int32_t p = D.rows;
    if (uCols == 0 && nu == uRows) m = D.cols;
    if (D.rows > 0 && D.cols != m) {
      if (D.cols != 1 || uRows != 1) return KRNErrIncompatibleSize;
      nu = uCols; // one input given as a row
      m = 1;
    }
    if (D.rows == 0) p = C.rows;
    if (C.rows != p || C.cols != n) return KRNErrIncompatibleSize;
    if ((n > 0 && B.cols != m) || (B.rows > 0 && B.rows != n) || (n > 0 && m > 0 && B.rows != n))
      return KRNErrIncompatibleSize;
    model.kind = LTIStateSpace;
    model.A = const_cast<double *>(A.re);
    model.B = const_cast<double *>(B.re);
    model.C = const_cast<double *>(C.re);
    model.D = D.numel() > 0 ? const_cast<double *>(D.re) : nullptr;
    model.n = n;
    model.m = m;
    model.p = p;
  } else {
    if ((rc = matrixAt(ctx, depthOf(1), &num)) != 0 || (rc = matrixAt(ctx, depthOf(2), &den)) != 0) return rc;
    if ((num.rows > 1 && den.rows > 1 && num.rows != den.rows) || den.cols < num.cols) return KRNErrIncompatibleSize;
  }
  const int32_t rows = a.stateSpace ? 1 : std::max(num.rows, den.rows);
  const bool emptyTF = !a.stateSpace && (num.rows == 0 || den.rows == 0 || num.cols == 0 || den.cols == 0);
  if (!a.stateSpace && rows > 1 && nargout >= 1) return KRNErrBadSize;
  // Every row is checked before anything is drawn.
  const auto rowModel = [&](int32_t k, LTIModel *row) {
    const int32_t rn = num.rows > 1 ? k : 0, rd = den.rows > 1 ? k : 0;
    return stripTransferFunction(num.re + int64_t{rn} * num.cols, num.cols - 1, den.re + int64_t{rd} * den.cols,
                                 den.cols - 1, 1, row);
  };
  for (int32_t k = 0; !a.stateSpace && !emptyTF && k < rows; ++k) {
    LTIModel row;
    if ((rc = rowModel(k, &row)) != 0) return rc;
  }
  const bool empty = emptyTF || (!a.stateSpace && rows == 0);

  ZRDrawAttr *table = nullptr;
  const int32_t entries = a.stateSpace ? model.p : rows;
  if ((rc = styleTable(ctx, a.style, entries, &table)) != 0) return rc;
  ScratchStream scratch;
  useScratchStreamIfNone(ctx, entries > 0 ? entries : 1, &scratch, &mem, &capacity, &fill, &scale);
  if (nargout < 1 && (rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  // An input without elements (as for a response to the initial state alone) is zero.
  const double *input = int64_t{uRows} * uCols > 0 ? u : nullptr;
  Simulation sim{ctx, &model, discrete, input, nu, m, t, Ts, x0.re, optDepth, table, a.id, 1, scale};
  if (a.stateSpace) {
    if ((rc = ZRPlotAddLSim(sim, nargout, mem, capacity, fill)) != 0) return rc;
  } else if (!empty) {
    for (int32_t k = 0; k < rows; ++k) {
      LTIModel row;
      rowModel(k, &row);
      sim.model = &row;
      sim.attr = table + k;
      if ((rc = ZRPlotAddLSim(sim, nargout, mem, capacity, fill)) != 0) return rc;
    }
  } else if (nargout >= 1 && (rc = pushEmpty(ctx, nargout)) != 0) {
    return rc;
  }
  KRN_RemoveObjects(ctx, nargout > 0 ? nargout : 0, nargin);
  return nargout < 0 ? KRN_PushVoid(ctx) : 0;
}
