// The extension functions of the document engine (the bodies of the records of its tables) and
// the tables themselves. Every body receives the per-call user data `ZRFnUserData` as its user
// data.
// Internal to document/: core/ (the tables) and the folders that hold the bodies (reader/,
// handlers/, figures/) include it.
#pragma once

#include "document/document.h"
#include "runtime/options.h"

// Handler arguments: `firstrun` and the click functions `_z` ... `_ix`.
int32_t XF_FirstRun(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Get_z(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_z0(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_z1(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_x(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_x0(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_x1(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_y(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_y0(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_y1(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_theta(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_theta0(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_theta1(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_rho(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_rho0(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_rho1(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_p0(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_p1(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_kx(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_ky(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_dx(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_dy(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_q(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_m(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_id(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_nb(KRNContext *, int32_t, int32_t, void *);
int32_t XF_Get_ix(KRNContext *, int32_t, int32_t, void *);

// Document commands.
int32_t XF_Cancel(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_ZRTitle(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_ZRVersion(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_ZRHelp(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_IdleState(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_zrcurrentlanguage(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);

// Dialogs.
extern const KRNOptDescr dialogOptTable[];
int32_t XF_Dialog(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DialogSet(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);

// Figures (table `xfFig`).
int32_t XF_Figure(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_CurrentFigure(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_FigureTitle(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);

// Layout commands: `clf`, `redraw`, `subplot` (console plots) and `subplotparam`.
int32_t XF_Clf(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Redraw(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Subplot(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_SubPlotParam(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
// Figure layout commands of documents: `subplots`, `subplotprops`, `subplotpos`, `subplotspring`
// and `subplotsize`.
int32_t XF_SubPlots(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_SubPlotProps(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_SubPlotPos(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_SubPlotSpring(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_SubPlotSize(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);

// Embedded files: `efopen` and the stream hooks that read them.
int32_t XF_EFOpen(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t ZREmbeddedFileIOWriteCB(KRNContext *krn, int32_t fd, const uint8_t *data, int32_t len, void *userData);
int32_t ZREmbeddedFileIOReadCB(KRNContext *krn, int32_t fd, uint8_t *buf, int32_t size, int32_t *count,
                               void *userData);
int32_t ZREmbeddedFileIOFCloseCB(KRNContext *krn, int32_t fd, void *userData);
int32_t ZREmbeddedFileIOIOControlCB(KRNContext *krn, int32_t fd, int32_t code, int32_t *arg, void *userData);

// Public handlers and instances: `zrcall` (called again with a negative nargin when the public
// handler's function has run), `zrcurrentinstance`, `zrinstances`, `zrinstancetitle`.
int32_t XF_zrcall(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_zrcurrentinstance(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_zrinstances(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_zrinstancetitle(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
// The declaration of the public handler of that name in the instance's document (current
// language): its word offset from the document; 10039 when none, 10040 without document.
int32_t GetFNBlockOfPublicHandler(ZRContext *ctx, int32_t id, const char *name, int32_t length, int32_t *offset);

// Control-design commands (document/figures/control_plot_bindings.cpp): the response commands,
// which also compute without a subplot when outputs are asked for, and the drawing commands.
int32_t XF_BodeMag(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_BodePhase(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Nyquist(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Nichols(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Sigma(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DBodeMag(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DBodePhase(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DNyquist(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DNichols(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DSigma(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Step(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DStep(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Impulse(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DImpulse(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_RLocus(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_LSim(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DLSim(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Initial(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DInitial(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_HStep(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_PlotRoots(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_ERLocus(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_ZGrid(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_SGrid(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_HGrid(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_NGrid(KRNContext *krn, int32_t nargin, int32_t nargout, void *userData);
