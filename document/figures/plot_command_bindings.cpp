// The bindings of the plot commands: extension functions that find where a command draws (the
// scale of the subplot attached to the document's open plot stream, and the stream itself), call
// the command's body with it and, after success, tell the document engine that a new plot was
// made (bit 0 of the per-call user data's flags).
//
// Every address is computed afresh from the context on each call: the document memory may have
// moved since the stream was opened, and it may move again before the next call (fplot's
// re-entries included). A command called where nothing is being drawn, or for an instance other
// than the one whose stream is open, answers 400 and records nothing.
#include <cstring>

#include "document/core/document_functions.h"
#include "document/core/document_tables.h"
#include "document/figures/plot_targets.h"

// Checks the context's stream fields against ud's instance before the instance is looked up, then
// fills t with addresses into document memory, which stay good only until that memory moves.
// ZRDrawGrowing calls this again after each growth for that reason.
int32_t ZRFindPlotTarget(ZRFnUserData *ud, ZRPlotTarget *t) {
  ZRContext *ctx = ud->ctx;
  // A closed stream (instance -1) and a stream with no subplot attached yet (subplot -1) both fail
  // here. The subplot index is also checked against ZRMaxSubplots before it indexes the subplot
  // array.
  if (ctx == nullptr || ctx->streamInstance < 0 || ctx->streamSubplot < 0 || ctx->streamSubplot >= ZRMaxSubplots ||
      ctx->streamInstance != ud->id)
    return KRNErrBadContext;
  ZRInstance *in = ZRGetInstance(ctx, ud->id);
  // The instance can be missing even when the stream names it, and that case gets the same error
  // as a bad stream.
  if (in == nullptr) return KRNErrBadContext;
  t->scale = &in->subplots[ctx->streamSubplot].scale;
  t->mem = ZRGetPlotStreamData(ctx);
  // This is a copy of the capacity at lookup time. After the stream grows it is stale until the
  // target is found again.
  t->capacity = ctx->streamCapacity;
  // fill points at the context's own counter, so records a body writes advance streamUsed
  // directly. ZRDrawGrowing resets that counter to drop a failed attempt's records.
  t->fill = &ctx->streamUsed;
  return 0;
}

// Copies the bytes of each char array in the top count stack values back to back into s->bytes,
// noting each one's depth, length and offset. For example, texts of 5 and 3 bytes at depths 0 and
// 2 give offsets 0 and 5, and used ends at 8. used starts at 0 whatever s->count holds, so s is
// expected to be fresh, as in ZRDrawGrowing.
void ZRSaveTexts(KRNContext *krn, int32_t count, ZRSavedTexts *s) {
  int32_t used = 0;
  for (int32_t d = 0; d < count; ++d) {
    if (!KRN_IsCharArray(krn, d)) continue;
    int32_t n = 0;
    // A text that finds the table full, or does not fit the bytes left, is skipped and marks s
    // incomplete. Later texts may still be saved, but ZRDrawGrowing will not retry with an
    // incomplete save.
    if (s->count == ZRSavedTexts::kTexts ||
        KRN_GetString(krn, d, s->bytes + used, ZRSavedTexts::kBytes - used, &n) != 0) {
      s->complete = false;
      continue;
    }
    // depth, length and offset share the index count, and count is raised only after all three are
    // written.
    s->depth[s->count] = d;
    s->length[s->count] = n;
    s->at[s->count] = used;
    used += n;
    ++s->count;
  }
}

// A text that still reads as it was saved is left alone, as is one whose current length differs.
// Otherwise the text is converted in place to two-byte units, and each saved byte is written back
// as one unit, so a saved byte 0x41 becomes the unit 0x0041.
void ZRRestoreTexts(KRNContext *krn, const ZRSavedTexts &s) {
  // This buffer is as large as the save buffer, so any saved text can be read back into it.
  uint8_t now[ZRSavedTexts::kBytes];
  for (int32_t i = 0; i < s.count; ++i) {
    int32_t n = 0;
    const uint8_t *saved = s.bytes + s.at[i];
    // The lengths are compared first, so memcmp reads only n bytes, which both buffers hold.
    if (KRN_GetString(krn, s.depth[i], now, ZRSavedTexts::kBytes, &n) != 0 || n != s.length[i] ||
        std::memcmp(now, saved, static_cast<size_t>(n)) == 0)
      continue; // not converted: left as it is
    uint8_t *units = nullptr;
    // The conversion hands back a pointer to its units and their count. A count other than the
    // saved length leaves this text unrestored.
    if (KRN_ConvertStringInPlace(krn, s.depth[i], &units, &n) != 0 || n != s.length[i]) continue;
    for (int32_t k = 0; k < n; ++k) {
      const uint16_t unit = saved[k];
      // memcpy is used because units is a byte pointer with no stated alignment. The unit is
      // stored in the machine's native byte order.
      std::memcpy(units + 2 * int64_t{k}, &unit, sizeof unit);
    }
  }
}

namespace {

using Target = ZRPlotTarget;

// When the new-plot bit is set after success.
enum NewPlot { kAlways, kWithArguments, kNever };

// Runs body(target) for a command with nargin arguments under the binding protocol, plot memory
// growing while the plot does not fit (ZRDrawGrowing).
template <typename Body>
int32_t bound(void *userData, int32_t nargin, NewPlot rule, Body body) {
  ZRFnUserData *ud = static_cast<ZRFnUserData *>(userData);
  Target t;
  // A failed lookup returns its error before the body runs and leaves the new-plot flag untouched.
  int32_t rc = ZRFindPlotTarget(ud, &t);
  if (rc != 0) return rc;
  // nargin is forwarded so that ZRDrawGrowing saves exactly this command's argument texts rather
  // than scanning the stack.
  rc = ZRDrawGrowing(ud, &t, body, nargin);
  // kWithArguments sets the flag only for calls with at least one argument. For example, scale()
  // leaves flags clear, while scale(x) sets ZRFlagNewPlot once it succeeds. Any failure, kNever
  // included, leaves the flag unchanged.
  if (rc == 0 && (rule == kAlways || (rule == kWithArguments && nargin >= 1))) ud->flags |= ZRFlagNewPlot;
  return rc;
}

// A drawing command called as a statement gives nothing: the void value.
int32_t statementResult(KRNContext *c, int32_t nargout, int32_t rc) {
  // The void value is pushed only on success of a call with negative nargout. A failing rc passes
  // through with nothing pushed.
  return rc == 0 && nargout < 0 ? KRN_PushVoid(c) : rc;
}

// Each binding made with this macro uses kAlways and statementResult. The lambda captures c and
// nargin by reference, which is sound because it runs only within the binding's own call.
#define ZR_DRAWING_BINDING(name, call)                                                              \
  int32_t name(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {                          \
    return statementResult(c, nargout, bound(ud, nargin, kAlways, [&](Target &t) { return call; })); \
  }

// Commands that share a body pass a mode: 0 for plot, line, mesh and contour, and 1 for plot3,
// line3, surf and contour3. bar and barh pass their 0 or 1 as the first argument instead.
ZR_DRAWING_BINDING(XF_Plot, ZRXF_Plot(c, nargin, t.scale, 0, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Plot3, ZRXF_Plot(c, nargin, t.scale, 1, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Area, ZRXF_Area(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Polar, ZRXF_Polar(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Quiver, ZRXF_Quiver(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Line, ZRXF_Line(c, nargin, t.scale, 0, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Line3, ZRXF_Line(c, nargin, t.scale, 1, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Circle, ZRXF_Circle(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_ActiveRegion, ZRXF_ActiveRegion(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Bar, ZRXF_Bar(0, c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_BarH, ZRXF_Bar(1, c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Text, ZRXF_Text(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_SetTabs, ZRXF_SetTabs(c, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Legend, ZRXF_Legend(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_PlotOption, ZRXF_PlotOption(c, t.scale))
ZR_DRAWING_BINDING(XF_Label, ZRXF_Label(c, nargin, t.scale))
ZR_DRAWING_BINDING(XF_Title, ZRXF_Title(c, t.scale))
ZR_DRAWING_BINDING(XF_PlotPoly, ZRXF_PlotPoly(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Mesh, ZRXF_Mesh(c, nargin, t.scale, 0, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Surf, ZRXF_Mesh(c, nargin, t.scale, 1, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Image, ZRXF_Image(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_PColor, ZRXF_PColor(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Contour, ZRXF_Contour(c, nargin, t.scale, 0, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Contour3, ZRXF_Contour(c, nargin, t.scale, 1, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_LightAngle, ZRXF_LightAngle(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Material, ZRXF_Material(c, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_CamDolly, ZRXF_camdolly(c, t.scale))
ZR_DRAWING_BINDING(XF_CamOrbit, ZRXF_camorbit(c, nargin, t.scale))
ZR_DRAWING_BINDING(XF_CamRoll, ZRXF_camroll(c, t.scale))
ZR_DRAWING_BINDING(XF_CamPan, ZRXF_campan(c, t.scale))
ZR_DRAWING_BINDING(XF_CamZoom, ZRXF_camzoom(c, t.scale))
ZR_DRAWING_BINDING(XF_Slider, ZRXF_Slider(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_Button, ZRXF_Button(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_PushButton, ZRXF_PushButton(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_PopupMenu, ZRXF_PopupMenu(c, nargin, t.scale, t.mem, t.capacity, t.fill))
ZR_DRAWING_BINDING(XF_TextField, ZRXF_TextField(c, nargin, t.scale, t.mem, t.capacity, t.fill))

#undef ZR_DRAWING_BINDING

int32_t XF_FPlot(KRNContext *c, int32_t nargin, int32_t, void *ud) {
  // fplot is not wrapped in statementResult, so a statement call gets no void value pushed here.
  // Its body receives nullptr as its last parameter.
  return bound(ud, nargin, kAlways,
               [&](Target &t) { return ZRXF_FPlot(c, nargin, t.scale, t.mem, t.capacity, t.fill, nullptr); });
}

// The setting commands push their own results.
int32_t XF_Scale(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  // The body gets nargout so it can push its own results. The flag follows the argument count, so
  // a call without arguments records no new plot.
  return bound(ud, nargin, kWithArguments,
               [&](Target &t) { return ZRXF_Scale(c, nargin, nargout, t.scale, t.mem, t.capacity, t.fill); });
}

int32_t XF_DAspect(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  // Like scale, daspect sets the new-plot flag only when called with an argument.
  return bound(ud, nargin, kWithArguments, [&](Target &t) { return ZRXF_DAspect(c, nargin, nargout, t.scale); });
}

int32_t XF_ScaleFactor(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  // Unlike the other setting commands, scalefactor uses kAlways, so even a call without arguments
  // sets the flag after success.
  return bound(ud, nargin, kAlways, [&](Target &t) { return ZRXF_ScaleFactor(c, nargin, nargout, t.scale); });
}

// The scene and camera commands that push their own results, and `sensor3`, which makes no new
// plot.
int32_t XF_ColorMap(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  // colormap uses kAlways, so it records a new plot whether or not it is given a map.
  return bound(ud, nargin, kAlways,
               [&](Target &t) { return ZRXF_ColorMap(c, nargin, nargout, t.scale, t.mem, t.capacity, t.fill); });
}

int32_t XF_Sensor3(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  // With kNever, a successful sensor3 never sets the flag, yet a statement call still gets the
  // void value.
  return statementResult(
      c, nargout, bound(ud, nargin, kNever, [&](Target &t) { return ZRXF_Sensor3(c, nargin, t.scale, t.mem, t.capacity, t.fill); }));
}

// Which is passed through to the body unchanged. The table instantiates it as 'p' for campos, 't'
// for camtarget and 'u' for camup.
template <char Which>
int32_t XF_CamPosition(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  // As with the other camera setters, only calls with arguments record a new plot.
  return bound(ud, nargin, kWithArguments,
               [&](Target &t) { return ZRXF_camposition(c, Which, nargin, nargout, t.scale); });
}

int32_t XF_CamVA(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  // camva sets the flag only when it is given an argument.
  return bound(ud, nargin, kWithArguments, [&](Target &t) { return ZRXF_camva(c, nargin, nargout, t.scale); });
}

int32_t XF_CamProj(KRNContext *c, int32_t nargin, int32_t nargout, void *ud) {
  // camproj follows the same rule: no argument, no new plot.
  return bound(ud, nargin, kWithArguments, [&](Target &t) { return ZRXF_camproj(c, nargin, nargout, t.scale); });
}

// This is the maximum input count given to open-ended commands in the table: fplot, fontset and
// responseset.
constexpr uint8_t kAny = 64;

// The plot commands, a trusted section of their own; argument counts are minimum and maximum
// inputs, then outputs.
const KRNXFnStruct plotCommands[] = {
    KRNXFnRecord("!Zerran", nullptr, 0, 0, 0, 0),
    KRNXFnRecord("plot", XF_Plot, 1, 4, 0, 0),
    KRNXFnRecord("plot3", XF_Plot3, 3, 5, 0, 0),
    KRNXFnRecord("area", XF_Area, 1, 4, 0, 0),
    KRNXFnRecord("polar", XF_Polar, 2, 4, 0, 0),
    KRNXFnRecord("fplot", XF_FPlot, 1, kAny, 0, 0),
    KRNXFnRecord("line", XF_Line, 2, 4, 0, 0),
    KRNXFnRecord("line3", XF_Line3, 2, 4, 0, 0),
    KRNXFnRecord("circle", XF_Circle, 3, 5, 0, 0),
    KRNXFnRecord("activeregion", XF_ActiveRegion, 3, 5, 0, 0),
    KRNXFnRecord("bar", XF_Bar, 1, 6, 0, 0),
    KRNXFnRecord("barh", XF_BarH, 1, 6, 0, 0),
    KRNXFnRecord("text", XF_Text, 1, 5, 0, 0),
    KRNXFnRecord("fontset", XF_FontSet, 0, kAny, 1, 1),
    KRNXFnRecord("quiver", XF_Quiver, 2, 6, 0, 0),
    KRNXFnRecord("settabs", XF_SetTabs, 1, 1, 0, 0),
    KRNXFnRecord("legend", XF_Legend, 1, 2, 0, 0),
    KRNXFnRecord("scale", XF_Scale, 0, 3, 0, 2),
    KRNXFnRecord("daspect", XF_DAspect, 0, 1, 0, 1),
    KRNXFnRecord("plotoption", XF_PlotOption, 1, 1, 0, 0),
    KRNXFnRecord("scalefactor", XF_ScaleFactor, 0, 1, 0, 1),
    KRNXFnRecord("label", XF_Label, 1, 3, 0, 0),
    KRNXFnRecord("title", XF_Title, 1, 1, 0, 0),
    KRNXFnRecord("plotpoly", XF_PlotPoly, 4, 7, 0, 0),
    KRNXFnRecord("mesh", XF_Mesh, 1, 7, 0, 0),
    KRNXFnRecord("surf", XF_Surf, 1, 7, 0, 0),
    KRNXFnRecord("image", XF_Image, 1, 6, 0, 0),
    KRNXFnRecord("pcolor", XF_PColor, 1, 5, 0, 0),
    KRNXFnRecord("colormap", XF_ColorMap, 0, 1, 0, 1),
    KRNXFnRecord("contour", XF_Contour, 1, 4, 0, 0),
    KRNXFnRecord("contour3", XF_Contour3, 1, 4, 0, 0),
    KRNXFnRecord("lightangle", XF_LightAngle, 2, 3, 0, 0),
    KRNXFnRecord("material", XF_Material, 1, 1, 0, 0),
    KRNXFnRecord("sensor3", XF_Sensor3, 3, 5, 0, 0),
    KRNXFnRecord("campos", XF_CamPosition<'p'>, 0, 1, 0, 1),
    KRNXFnRecord("camtarget", XF_CamPosition<'t'>, 0, 1, 0, 1),
    KRNXFnRecord("camup", XF_CamPosition<'u'>, 0, 1, 0, 1),
    KRNXFnRecord("camdolly", XF_CamDolly, 1, 1, 0, 0),
    KRNXFnRecord("camorbit", XF_CamOrbit, 1, 2, 0, 0),
    KRNXFnRecord("camroll", XF_CamRoll, 1, 1, 0, 0),
    KRNXFnRecord("campan", XF_CamPan, 2, 2, 0, 0),
    KRNXFnRecord("camproj", XF_CamProj, 0, 1, 0, 1),
    KRNXFnRecord("camzoom", XF_CamZoom, 1, 1, 0, 0),
    KRNXFnRecord("camva", XF_CamVA, 0, 1, 0, 1),
    KRNXFnRecord("subplots", XF_SubPlots, 0, 1, 0, 1),
    KRNXFnRecord("subplotprops", XF_SubPlotProps, 0, 2, 0, 2),
    KRNXFnRecord("subplotpos", XF_SubPlotPos, 0, 1, 0, 1),
    KRNXFnRecord("subplotsize", XF_SubPlotSize, 0, 2, 0, 2),
    KRNXFnRecord("subplotspring", XF_SubPlotSpring, 0, 1, 0, 1),
    KRNXFnRecord("subplotparam", XF_SubPlotParam, 0, 1, 0, 1),
    KRNXFnRecord("clf", XF_Clf, 0, 0, 0, 0),
    KRNXFnRecord("redraw", XF_Redraw, 0, 0, 0, 0),
    KRNXFnRecord("subplot", XF_Subplot, 1, 3, 0, 0),
    KRNXFnRecord("slider", XF_Slider, 3, 6, 0, 0),
    KRNXFnRecord("button", XF_Button, 2, 5, 0, 0),
    KRNXFnRecord("pushbutton", XF_PushButton, 1, 3, 0, 0),
    KRNXFnRecord("popupmenu", XF_PopupMenu, 3, 5, 0, 0),
    KRNXFnRecord("textfield", XF_TextField, 3, 5, 0, 0),
    // Control-design commands.
    KRNXFnRecord("bodemag", XF_BodeMag, 2, 8, 0, 2),
    KRNXFnRecord("bodephase", XF_BodePhase, 2, 8, 0, 2),
    KRNXFnRecord("nyquist", XF_Nyquist, 2, 6, 0, 3),
    KRNXFnRecord("nichols", XF_Nichols, 2, 6, 0, 3),
    KRNXFnRecord("sigma", XF_Sigma, 4, 8, 0, 2),
    KRNXFnRecord("dbodemag", XF_DBodeMag, 3, 9, 0, 2),
    KRNXFnRecord("dbodephase", XF_DBodePhase, 3, 9, 0, 2),
    KRNXFnRecord("dnyquist", XF_DNyquist, 2, 6, 0, 3),
    KRNXFnRecord("dnichols", XF_DNichols, 2, 6, 0, 3),
    KRNXFnRecord("dsigma", XF_DSigma, 5, 9, 0, 2),
    KRNXFnRecord("step", XF_Step, 2, 7, 0, 2),
    KRNXFnRecord("dstep", XF_DStep, 3, 8, 0, 2),
    KRNXFnRecord("impulse", XF_Impulse, 2, 7, 0, 2),
    KRNXFnRecord("dimpulse", XF_DImpulse, 3, 8, 0, 2),
    KRNXFnRecord("rlocus", XF_RLocus, 2, 4, 0, 0),
    KRNXFnRecord("responseset", XF_ResponseSet, 0, kAny, 1, 1),
    KRNXFnRecord("initial", XF_Initial, 3, 8, 0, 2),
    KRNXFnRecord("dinitial", XF_DInitial, 4, 9, 0, 2),
    KRNXFnRecord("lsim", XF_LSim, 4, 10, 0, 2),
    KRNXFnRecord("dlsim", XF_DLSim, 4, 10, 0, 2),
    KRNXFnRecord("hstep", XF_HStep, 5, 7, 0, 0),
    KRNXFnRecord("plotroots", XF_PlotRoots, 1, 3, 0, 0),
    KRNXFnRecord("erlocus", XF_ERLocus, 2, 4, 0, 0),
    KRNXFnRecord("movezero", XF_MoveZero, 3, 3, 0, 2),
    KRNXFnRecord("zgrid", XF_ZGrid, 0, 3, 0, 0),
    KRNXFnRecord("sgrid", XF_SGrid, 0, 3, 0, 0),
    KRNXFnRecord("hgrid", XF_HGrid, 0, 1, 0, 0),
    KRNXFnRecord("ngrid", XF_NGrid, 0, 1, 0, 0),
    {},
};

} // namespace

// Returns the address of a static table that lives for the whole program. Its final entry is a
// value-initialised record.
const KRNXFnStruct *ZRPlotCommandTable() { return plotCommands; }
