// The bindings of the control-design commands. The response commands that can also return their
// values (Bode, sigma, Nyquist, Nichols, step, impulse, lsim and their discrete forms, rlocus)
// still compute without a subplot when outputs are asked for, in the free data space; every
// other command answers 400 where nothing is being drawn. After success without outputs the
// new-plot bit tells the document engine to redraw.
#include "document/core/document_functions.h"
#include "document/figures/plot_targets.h"

namespace {

// A command of the front end: its record kinds (-1: that model form refused), its generator and
// its flags (properness, single input, discrete, sampling period, frequencies, options).
struct ResponseCommand {
  int32_t kindTF, kindSS;
  ZRResponseGenerator generator;
  uint8_t properness, singleInput, discrete, takesTs, takesW, takesOptions;
};

// Runs body(target) with the target found (plot memory growing while the curves do not fit), or
// with none when outputs are asked for and nothing is being drawn; sets the new-plot bit after
// success without outputs.
template <typename Body>
int32_t computesWithoutSubplot(void *userData, int32_t nargout, Body body) {
  ZRFnUserData *ud = static_cast<ZRFnUserData *>(userData);
  ZRPlotTarget t;
  const int32_t found = ZRFindPlotTarget(ud, &t);
  if (found != 0 && nargout < 1) return found;
  if (found != 0) t = ZRPlotTarget{}; // computed in the free data space
  const int32_t rc = found != 0 ? body(t) : ZRDrawGrowing(ud, &t, body);
  if (rc == 0 && nargout < 1) ud->flags |= ZRFlagNewPlot;
  return rc;
}

int32_t responseCommand(KRNContext *c, int32_t nargin, int32_t nargout, void *ud, const ResponseCommand &k) {
  return computesWithoutSubplot(ud, nargout, [&](ZRPlotTarget &t) {
    return ZRXF_FetchTFOrSS(c, nargin, nargout, t.scale, t.mem, t.capacity, t.fill, k.kindTF, k.kindSS, k.generator,
                            k.properness, k.singleInput, k.discrete, k.takesTs, k.takesW, k.takesOptions);
  });
}

} // namespace

#define ZR_RESPONSE_BINDING(name, ...)                                               \
  int32_t name(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {           \
    static constexpr ResponseCommand command{__VA_ARGS__};                           \
    return responseCommand(c, nargin, nargout, ud, command);                         \
  }

//                  binding          TF   SS   generator           prop single discr Ts  w  opt
ZR_RESPONSE_BINDING(XF_BodeMag,      19,  27, ZRPlotAddBodeMag,   0, 1, 0, 0, 1, 1)
ZR_RESPONSE_BINDING(XF_BodePhase,    20,  28, ZRPlotAddBodePhase, 0, 1, 0, 0, 1, 1)
ZR_RESPONSE_BINDING(XF_Nyquist,      21,  -1, ZRPlotAddNyquist,   0, 1, 0, 0, 1, 1)
ZR_RESPONSE_BINDING(XF_Nichols,      22,  -1, ZRPlotAddNichols,   0, 1, 0, 0, 1, 1)
ZR_RESPONSE_BINDING(XF_Sigma,        -1,  31, ZRPlotAddSigma,     0, 0, 0, 0, 1, 1)
ZR_RESPONSE_BINDING(XF_DBodeMag,     23,  29, ZRPlotAddBodeMag,   0, 1, 1, 1, 1, 1)
ZR_RESPONSE_BINDING(XF_DBodePhase,   24,  30, ZRPlotAddBodePhase, 0, 1, 1, 1, 1, 1)
ZR_RESPONSE_BINDING(XF_DNyquist,     25,  -1, ZRPlotAddNyquist,   0, 1, 1, 0, 1, 1)
ZR_RESPONSE_BINDING(XF_DNichols,     26,  -1, ZRPlotAddNichols,   0, 1, 1, 0, 1, 1)
ZR_RESPONSE_BINDING(XF_DSigma,       -1,  32, ZRPlotAddSigma,     0, 0, 1, 1, 1, 1)
ZR_RESPONSE_BINDING(XF_Step,         34,  38, ZRPlotAddStep,      1, 1, 0, 0, 0, 1)
ZR_RESPONSE_BINDING(XF_DStep,        36,  40, ZRPlotAddStep,      1, 1, 1, 1, 0, 1)
ZR_RESPONSE_BINDING(XF_Impulse,      33,  37, ZRPlotAddImpulse,   2, 1, 0, 0, 0, 1)
ZR_RESPONSE_BINDING(XF_DImpulse,     35,  39, ZRPlotAddImpulse,   1, 1, 1, 1, 0, 1)
ZR_RESPONSE_BINDING(XF_RLocus,       45,  -1, ZRPlotAddRLocus,    0, 1, 0, 0, 0, 0)

#undef ZR_RESPONSE_BINDING

namespace {

int32_t lsimCommand(KRNContext *c, int32_t nargin, int32_t nargout, void *ud, int32_t discrete) {
  return computesWithoutSubplot(ud, nargout, [&](ZRPlotTarget &t) {
    return ZRXF_LSim(discrete, c, nargin, nargout, t.scale, t.mem, t.capacity, t.fill);
  });
}

} // namespace

int32_t XF_LSim(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) { return lsimCommand(c, nargin, nargout, ud, 0); }
int32_t XF_DLSim(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) { return lsimCommand(c, nargin, nargout, ud, 1); }

namespace {

// `initial` draws only where a subplot is attached, even when it returns its values.
int32_t initialCommand(KRNContext *c, int32_t nargin, int32_t nargout, void *userData, int32_t discrete) {
  ZRFnUserData *ud = static_cast<ZRFnUserData *>(userData);
  ZRPlotTarget t;
  int32_t rc = ZRFindPlotTarget(ud, &t);
  if (rc == 0)
    rc = ZRDrawGrowing(ud, &t, [&](ZRPlotTarget &at) {
      return ZRXF_Initial(discrete, c, nargin, nargout, at.scale, at.mem, at.capacity, at.fill);
    });
  if (rc == 0 && nargout < 1) ud->flags |= ZRFlagNewPlot;
  return rc;
}

} // namespace

int32_t XF_Initial(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) { return initialCommand(c, nargin, nargout, ud, 0); }
int32_t XF_DInitial(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) { return initialCommand(c, nargin, nargout, ud, 1); }

namespace {

// The drawing commands without outputs: a statement call gives the void value.
template <typename Body>
int32_t drawing(KRNContext *c, int32_t nargout, void *userData, Body body) {
  ZRFnUserData *ud = static_cast<ZRFnUserData *>(userData);
  ZRPlotTarget t;
  int32_t rc = ZRFindPlotTarget(ud, &t);
  if (rc == 0) rc = ZRDrawGrowing(ud, &t, body);
  if (rc != 0) return rc;
  ud->flags |= ZRFlagNewPlot;
  return nargout < 0 ? KRN_PushVoid(c) : 0;
}

} // namespace

int32_t XF_HStep(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  return drawing(c, nargout, ud, [&](ZRPlotTarget &t) { return ZRXF_HStep(c, nargin, t.scale, t.mem, t.capacity, t.fill); });
}

int32_t XF_PlotRoots(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  return drawing(c, nargout, ud,
                 [&](ZRPlotTarget &t) { return ZRXF_PlotRoots(c, nargin, t.scale, t.mem, t.capacity, t.fill); });
}

int32_t XF_ERLocus(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  return drawing(c, nargout, ud,
                 [&](ZRPlotTarget &t) { return ZRXF_ERLocus(c, nargin, t.scale, t.mem, t.capacity, t.fill); });
}

namespace {

// The grids draw with the instance's control-grid attribute unless a style is given.
int32_t gridCommand(KRNContext *c, int32_t nargin, int32_t nargout, void *userData, int32_t gridKind,
                    int32_t dampKind, int32_t freqKind) {
  ZRFnUserData *ud = static_cast<ZRFnUserData *>(userData);
  return drawing(c, nargout, ud, [&](ZRPlotTarget &t) {
    const ZRInstance *in = ZRGetInstance(ud->ctx, ud->id);
    if (in == nullptr) return static_cast<int32_t>(KRNErrBadContext);
    const ZRDrawAttr attr = in->drawAttr[2];
    return ZRXF_GenericGrid(c, gridKind, dampKind, freqKind, nargin, t.scale, t.mem, t.capacity, t.fill, &attr);
  });
}

} // namespace

int32_t XF_ZGrid(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  return gridCommand(c, nargin, nargout, ud, ZRRecZGrid, ZRRecZDampLine, ZRRecZFreqLine);
}
int32_t XF_SGrid(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  return gridCommand(c, nargin, nargout, ud, ZRRecSGrid, ZRRecSDampLine, ZRRecSFreqLine);
}
int32_t XF_HGrid(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  return gridCommand(c, nargin, nargout, ud, ZRRecHGrid, -1, -1);
}
int32_t XF_NGrid(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  return gridCommand(c, nargin, nargout, ud, ZRRecNGrid, -1, -1);
}
