// The subplot options that the host's menus and the key shortcuts show and change: logarithmic
// and dB axes and equal aspect, grid lines and the figure options, locked scales, the 3-D
// camera's automatic target, view and up vector and its projection, and idle processing.
//
// They act on the target subplots: the only subplot of a 1 × 1 grid, else the selected ones.
// Queries combine the targets and report in a mixed word the bits that are not the same in all
// of them; changes apply to every target, open one undo frame and remake the plots (the frame is
// opened after the change, so that the remake saves the new figure properties into it and undo
// brings back the previous ones).
#include "document/gestures.h"

namespace {

constexpr uint32_t kFigureOptions = 0x1F8000; // frame, label, legend and its corners, margin
constexpr int32_t kFigureOptionsFeature = 8;

// The target mask of an instance (0 when there is no target).
uint32_t targets(const ZRInstance *in) {
  if (in->rows == 1 && in->columns == 1) return 1;
  const int32_t n = ZRSubplotCount(in);
  return n >= 32 ? in->selection : in->selection & ((1u << n) - 1);
}

template <typename F>
void forTargets(ZRInstance *in, F act) {
  const uint32_t mask = targets(in);
  for (int32_t k = 0; k < ZRMaxSubplots; ++k)
    if (mask & (1u << k)) act(k, &in->subplots[k].scale);
}

// Combines one word per target: the bits set in all of them, in some of them, and the bits that
// are not the same in all (set in some but not in all).
struct Combined {
  bool any = false;
  uint32_t all = 0, some = 0, mixed = 0;
  void add(uint32_t w) {
    all = any ? all & w : w;
    some |= w;
    any = true;
    mixed = all ^ some;
  }
};

// Opens the frame of a change and remakes the plots; the remake's status.
int32_t remakeAfterChange(ZRContext **pctx, int32_t id) {
  ZRV_CreateNewFrame(ZRGestureStore(*pctx), id);
  return ZR_MakeSubPlots(pctx, id);
}

bool hasTarget(const ZRInstance *in) { return targets(in) != 0 || ZRSubplotCount(in) < 1; }

template <typename F>
int32_t changeTargets(ZRContext **pctx, int32_t id, F change) {
  ZRInstance *in = ZRGetInstance(*pctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  if (!hasTarget(in)) return 0;
  forTargets(in, change);
  return remakeAfterChange(pctx, id);
}

// Targets that a lock concerns: a draw handler (any subplot of a script document) and a scale.
template <typename F>
void forLockable(ZRContext *ctx, int32_t id, F act) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  const bool script = ZR_IsZRScript(ctx, id) != 0;
  forTargets(in, [&](int32_t k, ZRScale *s) {
    if ((script || ZRHasDrawHandler(in, k)) && s->valid) act(s);
  });
}

} // namespace

int32_t ZR_GetScaleOptions(ZRContext *ctx, int32_t id, uint32_t *kind, uint32_t *allowed, uint32_t *mixed) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return 0;
  Combined kinds;
  uint32_t allowedOr = 0;
  forTargets(in, [&](int32_t, ZRScale *s) {
    uint32_t k = 0;
    ZRGetScaleKind(s, &k);
    kinds.add(k);
    allowedOr |= s->applicableOptions;
  });
  const int32_t figureOptions = ZR_HasUIFeature(ctx, id, kFigureOptionsFeature);
  if (!figureOptions) allowedOr &= ~kFigureOptions;
  if (kind) *kind = kinds.all;
  if (allowed) *allowed = allowedOr;
  if (mixed) *mixed = kinds.mixed;
  return figureOptions;
}

int32_t ZR_SetScaleOptions(ZRContext **pctx, int32_t id, uint32_t mask, uint32_t value) {
  return changeTargets(pctx, id, [&](int32_t, ZRScale *s) {
    uint32_t v = value;
    const auto choose = [&](uint32_t logBit, uint32_t dbBit) {
      if ((v & logBit) && (v & dbBit)) v &= ~((s->kind & logBit) ? logBit : dbBit);
    };
    choose(ZRKindXLog, ZRKindXdB);
    choose(ZRKindYLog, ZRKindYdB);
    const uint32_t m = mask & s->applicableOptions;
    s->kind = (s->kind & ~m) | (v & m);
  });
}

void ZR_GetGridOptions(ZRContext *ctx, int32_t id, uint32_t *options, uint32_t *enabled, uint32_t *mixed) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return;
  Combined words;
  uint32_t enabledOr = 0;
  forTargets(in, [&](int32_t, ZRScale *s) {
    words.add(ZRGetGridOptions(s));
    enabledOr |= ZRGetGridEnabled(s);
  });
  if (options) *options = words.all;
  if (enabled) *enabled = enabledOr;
  if (mixed) *mixed = words.mixed;
}

void ZR_SetGridOptions(ZRContext *ctx, int32_t id, uint32_t mask, uint32_t value) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr || targets(in) == 0) return;
  ZRV_CreateNewFrame(ZRGestureStore(ctx), id);
  forTargets(ZRGetInstance(ctx, id), [&](int32_t, ZRScale *s) { ZRSetGridOptions(s, value, mask); });
  ZRSaveCurrentFigureProps(ctx, id);
}

int32_t ZR_AreScalesLocked(ZRContext *ctx, int32_t id, uint8_t *mixed) {
  if (mixed) *mixed = 0;
  if (ZRGetInstance(ctx, id) == nullptr) return 0;
  Combined locks;
  forLockable(ctx, id, [&](ZRScale *s) { locks.add(ZRGetLockedState(s) ? 1 : 0); });
  if (mixed) *mixed = locks.mixed ? 1 : 0;
  return locks.any && locks.all ? 1 : 0;
}

int32_t ZR_IsLockedScaleEnabled(ZRContext *ctx, int32_t id) {
  if (ZRGetInstance(ctx, id) == nullptr) return 0;
  bool any = false;
  forLockable(ctx, id, [&](ZRScale *) { any = true; });
  return any ? 1 : 0;
}

int32_t ZR_LockedScale(ZRContext **pctx, int32_t id) {
  const bool locked = ZR_AreScalesLocked(*pctx, id, nullptr) != 0;
  return changeTargets(pctx, id, [&](int32_t, ZRScale *s) {
    if (locked) ZRUnlockScale(s);
    else ZRLockScale(s);
  });
}

int32_t ZR_GetCamProperties(ZRContext *ctx, int32_t id, uint8_t *autoTarget, uint8_t *autoTargetMixed,
                            uint8_t *autoView, uint8_t *autoViewMixed, uint8_t *autoUp, uint8_t *autoUpMixed,
                            uint8_t *perspective, uint8_t *perspectiveMixed) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return 0;
  Combined flags;
  bool threeD = false;
  forTargets(in, [&](int32_t, ZRScale *s) {
    uint8_t t = 0, v = 0, u = 0, p = 0;
    ZRCamGet(s, &t, &v, &u, &p);
    flags.add(static_cast<uint32_t>(t | v << 1 | u << 2 | p << 3));
    threeD = threeD || ZRIs3dMode(s);
  });
  uint8_t *values[4] = {autoTarget, autoView, autoUp, perspective};
  uint8_t *mixes[4] = {autoTargetMixed, autoViewMixed, autoUpMixed, perspectiveMixed};
  for (int i = 0; i < 4; ++i) {
    if (values[i]) *values[i] = (flags.some >> i) & 1;
    if (mixes[i]) *mixes[i] = (flags.mixed >> i) & 1;
  }
  return threeD ? 1 : 0;
}

int32_t ZR_SetCamAutoTarget(ZRContext **pctx, int32_t id, uint8_t on) {
  return changeTargets(pctx, id, [&](int32_t, ZRScale *s) { ZRCamSetAutoTarget(s, on); });
}

int32_t ZR_SetCamAutoView(ZRContext **pctx, int32_t id, uint8_t on) {
  return changeTargets(pctx, id, [&](int32_t, ZRScale *s) { ZRCamSetAutoView(s, on); });
}

int32_t ZR_SetCamAutoUpVector(ZRContext **pctx, int32_t id, uint8_t on) {
  return changeTargets(pctx, id, [&](int32_t, ZRScale *s) { ZRCamSetAutoUpVector(s, on); });
}

int32_t ZR_SetCamPerspective(ZRContext **pctx, int32_t id, uint8_t on) {
  return changeTargets(pctx, id, [&](int32_t, ZRScale *s) { ZRCamSetOrthographicMode(s, on == 0); });
}

int32_t ZR_IsIdleEnabled(ZRContext *ctx, int32_t id) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  return in != nullptr && ZR_DoesIdleHandlerExist(ctx, id) && in->idleState != 0 ? 1 : 0;
}

void ZR_SetIdleState(ZRContext *ctx, int32_t id, uint8_t on) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return;
  if (!on) {
    in->idleState = 0;
  } else if (in->idleState == 0) {
    in->idleRateMode = 0;
    in->idleState = 2;
  }
}
