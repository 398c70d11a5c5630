// The document engine's extension tables. `xf`, registered first in the engine's search order by
// ZR_InitZR: the engine's error table and `zrErrorMsg` as "+errmsgtable" hooks; the trusted
// section "!Zerran" opened by the "+errmsgtable" record of `standardZRErrorMsg`; a second
// "!Zerran" section with the functions that handler code calls; and the library group "@ZRdlg"
// with the dialogs (outside the trusted sections, so sandboxed code cannot open them). `xfFig`,
// a "!Zerran" section of its own, holds the figure commands of hosts with figure windows.
//
// Argument counts are minimum and maximum inputs, then outputs; 64 is any number.
#include "document/core/document_functions.h"
#include "document/core/document_tables.h"

namespace {

constexpr uint8_t kAny = 64;

KRNXFnStruct messageTable(const KRNErrorMsg *table) {
  return KRNXFnRecord("+errmsgtable", KRNErrorTableHook(table), 0, 0, 0, 0);
}

const KRNXFnStruct xf[] = {
    messageTable(standardKRNErrorMsg),
    messageTable(zrErrorMsg),
    KRNXFnRecord("!Zerran", nullptr, 0, 0, 0, 0),
    messageTable(standardZRErrorMsg),
    KRNXFnRecord("+readlib", KRNHookFunction(ZRXF_ReadLib), 0, 0, 0, 0),
    KRNXFnRecord("!Zerran", nullptr, 0, 0, 0, 0),
    KRNXFnRecord("zrtitle", XF_ZRTitle, 0, 1, 0, 1),
    KRNXFnRecord("zrversion", XF_ZRVersion, 0, 1, 0, 1),
    KRNXFnRecord("zrhelp", XF_ZRHelp, 0, 1, 0, 1),
    KRNXFnRecord("cancel", XF_Cancel, 0, 1, 0, 0),
    KRNXFnRecord("idlestate", XF_IdleState, 0, 1, 0, 1),
    KRNXFnRecord("zrcurrentlanguage", XF_zrcurrentlanguage, 0, 1, 0, 2),
    KRNXFnRecord("firstrun", XF_FirstRun, 0, 0, 0, 1),
    KRNXFnRecord("_id", XF_Get_id, 0, 0, 0, 1),
    KRNXFnRecord("_nb", XF_Get_nb, 0, 0, 0, 1),
    KRNXFnRecord("_ix", XF_Get_ix, 0, 0, 0, 1),
    KRNXFnRecord("_m", XF_Get_m, 0, 0, 0, 1),
    KRNXFnRecord("_z", XF_Get_z, 0, 0, 0, 1),
    KRNXFnRecord("_x", XF_Get_x, 0, 0, 0, 1),
    KRNXFnRecord("_y", XF_Get_y, 0, 0, 0, 1),
    KRNXFnRecord("_theta", XF_Get_theta, 0, 0, 0, 1),
    KRNXFnRecord("_rho", XF_Get_rho, 0, 0, 0, 1),
    KRNXFnRecord("_z0", XF_Get_z0, 0, 0, 0, 1),
    KRNXFnRecord("_x0", XF_Get_x0, 0, 0, 0, 1),
    KRNXFnRecord("_y0", XF_Get_y0, 0, 0, 0, 1),
    KRNXFnRecord("_theta0", XF_Get_theta0, 0, 0, 0, 1),
    KRNXFnRecord("_rho0", XF_Get_rho0, 0, 0, 0, 1),
    KRNXFnRecord("_p0", XF_Get_p0, 0, 0, 0, 1),
    KRNXFnRecord("_z1", XF_Get_z1, 0, 0, 0, 1),
    KRNXFnRecord("_x1", XF_Get_x1, 0, 0, 0, 1),
    KRNXFnRecord("_y1", XF_Get_y1, 0, 0, 0, 1),
    KRNXFnRecord("_theta1", XF_Get_theta1, 0, 0, 0, 1),
    KRNXFnRecord("_rho1", XF_Get_rho1, 0, 0, 0, 1),
    KRNXFnRecord("_p1", XF_Get_p1, 0, 0, 0, 1),
    KRNXFnRecord("_kx", XF_Get_kx, 0, 0, 0, 1),
    KRNXFnRecord("_ky", XF_Get_ky, 0, 0, 0, 1),
    KRNXFnRecord("_dx", XF_Get_dx, 0, 0, 0, 1),
    KRNXFnRecord("_dy", XF_Get_dy, 0, 0, 0, 1),
    KRNXFnRecord("_q", XF_Get_q, 0, 0, 0, 1),
    KRNXFnRecord("efopen", XF_EFOpen, 1, 2, 0, 1),
    KRNXFnRecord("+write", KRNHookFunction(ZREmbeddedFileIOWriteCB), 0, 0, 0, 0),
    KRNXFnRecord("+read", KRNHookFunction(ZREmbeddedFileIOReadCB), 0, 0, 0, 0),
    KRNXFnRecord("+fclose", KRNHookFunction(ZREmbeddedFileIOFCloseCB), 0, 0, 0, 0),
    KRNXFnRecord("+iocontrol", KRNHookFunction(ZREmbeddedFileIOIOControlCB), 0, 0, 0, 0),
    KRNXFnRecord("zrcall", XF_zrcall, 2, kAny, 0, kAny),
    KRNXFnRecord("zrcurrentinstance", XF_zrcurrentinstance, 0, 0, 0, 1),
    KRNXFnRecord("zrinstances", XF_zrinstances, 0, 0, 0, 1),
    KRNXFnRecord("zrinstancetitle", XF_zrinstancetitle, 1, 1, 0, 1),
    KRNXFnRecord("@ZRdlg", nullptr, 0, 0, 0, 0),
    KRNXFnRecord("dialog", XF_Dialog, 1, kAny, 0, kAny),
    KRNXFnRecord("dialogset", XF_DialogSet, 0, kAny, 1, 1),
    {},
};

const KRNXFnStruct xfFig[] = {
    KRNXFnRecord("!Zerran", nullptr, 0, 0, 0, 0),
    KRNXFnRecord("figure", XF_Figure, 0, 1, 0, 1),
    KRNXFnRecord("currentfigure", XF_CurrentFigure, 0, 1, 0, 1),
    KRNXFnRecord("figuretitle", XF_FigureTitle, 1, 1, 0, 0),
    {},
};

} // namespace

const KRNXFnStruct *ZRDocumentExtensionTable() { return xf; }

const KRNXFnStruct *ZRFigureExtensionTable() { return xfFig; }
