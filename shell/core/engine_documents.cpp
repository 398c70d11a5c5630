// The engine wrapper's document interface (see the header). Every method holds a call guard for
// its engine call, so that the wrapper's addresses follow the block and the shell knows the
// engine is busy; calls that change documents are refused while another call is in progress.
#include "shell/core/engine_documents.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstring>
#include <vector>

#include "document/document.h"
#include "host/local_files.h"
#include "runtime/charset.h"
#include "runtime/frames.h"
#include "runtime/search_path.h"

namespace {

// The option bits of the menus' kinds (kind k is entry k - 1).
constexpr uint32_t kOptionBits[] = {0x8000, 0x10000, 0x20000, 0x100000};
// The first three bits are the grid kinds of kGridGroup; kinds 4 to 6 are single bits toggled on
// their own.
constexpr uint32_t kGridBits[] = {0x1000, 0x2000, 0x4000, 0x4, 0x40, 0x400};
constexpr uint32_t kScaleBits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20};
// Scale options come in pairs of which the engine keeps one bit (x log or x dB, ...).
constexpr uint32_t kScalePairs[] = {0x9, 0x12, 0x24, 0x9, 0x12, 0x24};
static_assert(sizeof kScaleBits == sizeof kScalePairs, "a pair for every scale option");
// The three bits of kinds 1 to 3 of kGridBits (0x1000 | 0x2000 | 0x4000).
constexpr uint32_t kGridGroup = 0x7000; // no grid, grid, full grid: one of them
constexpr int32_t kFigureMenuFeature = 7;
// Message buffers of the gestures.
constexpr int32_t kDragMessageSize = 128;
constexpr int32_t kHoverMessageSize = 123;

// Looks up a 1-based menu kind. Kind 0, a negative kind or one past the table gives 0, which every
// caller takes as no option and answers without asking the engine.
template <size_t N> uint32_t bitOf(const uint32_t (&table)[N], int32_t kind) {
  return kind >= 1 && static_cast<size_t>(kind) <= N ? table[kind - 1] : 0;
}

// Clamps a byte count to the int32_t range taken by the engine's length parameters.
int32_t lengthOf(const QByteArray &bytes) {
  return bytes.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes.size());
}

// Decodes the whole array once and reports whether the decoder met bytes that are not valid UTF-8.
bool isUtf8(const QByteArray &bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes); // decoding happens as the text is made
  return !decoder.hasError();
}

// Engine text: UTF-8, or Latin-1 when it is not UTF-8.
QString textOf(const char *bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return QString();
  const QByteArray raw(bytes, length);
  // An empty or null buffer gives an empty string before any decoding.
  return isUtf8(raw) ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
}

} // namespace

// The path of every call that may change documents or run document code. A refused call returns
// ZRHandlerBusy when the engine is started and ZRNoInstance when it is not, without calling f.
// Otherwise the call guard is held for exactly the time f runs.
template <class F> int32_t EngineDocuments::change(F f) {
  if (refused()) return started() ? int32_t{ZRHandlerBusy} : int32_t{ZRNoInstance};
  EngineWrapper::Call call(w_);
  return f();
}

// The path of reads. Unlike change it does not ask refused(), so a query also runs while another
// call is in progress, nesting a second guard. Without a started engine it returns none and f
// never runs.
template <class T, class F> T EngineDocuments::query(T none, F f) {
  if (!started()) return none;
  EngineWrapper::Call call(w_);
  return f();
}

// ---- Instances -------------------------------------------------------------------------------

int32_t EngineDocuments::numberOfInstances() {
  return query(0, [&] { return ZR_GetNumberOfInstances(zr()); });
}

QList<int32_t> EngineDocuments::instanceIds() {
  return query(QList<int32_t>(), [&] {
    // A negative instance count becomes an empty list, and ZR_GetInstanceIDs is called only when
    // there is room for at least one id.
    std::vector<int32_t> ids(static_cast<size_t>(std::max(0, ZR_GetNumberOfInstances(zr()))));
    if (!ids.empty()) ZR_GetInstanceIDs(zr(), ids.data());
    return QList<int32_t>(ids.begin(), ids.end());
  });
}

int32_t EngineDocuments::terminateZRFile(int32_t id) {
  // Id 0 is refused before the engine's state is looked at, so this holds even without a started
  // engine.
  if (id == 0) return KRNErrNotSupported; // the console's figure stays
  return change([&] { return ZR_TerminateZRFile(pzr(), id); });
}

int32_t EngineDocuments::resetZRFile(int32_t id) {
  return change([&] { return ZR_ResetZRFile(pzr(), id); });
}

int32_t EngineDocuments::changeZRFileId(int32_t oldId, int32_t newId) {
  return change([&] { return ZR_ChangeZRFileId(zr(), oldId, newId); });
}

bool EngineDocuments::isZRScript(int32_t id) {
  return query(false, [&] { return ZR_IsZRScript(zr(), id) != 0; });
}

bool EngineDocuments::isInteractive(int32_t id) {
  return query(false, [&] { return ZR_IsInteractive(zr(), id) != 0; });
}

int32_t EngineDocuments::currentFigure() {
  return query(0, [&] { return ZR_GetCurrentFigure(zr(), nullptr); });
}

bool EngineDocuments::sandbox(int32_t id) {
  return query(false, [&] { return ZR_GetInstanceSandboxMode(zr(), id) != 0; });
}

// Goes through query, not change, so it is not refused while another call is in progress. The 0
// returned only gives query its value type.
void EngineDocuments::setSandbox(int32_t id, bool on) {
  query(0, [&] {
    ZR_SetInstanceSandboxMode(zr(), id, on ? 1 : 0);
    return 0;
  });
}

bool EngineDocuments::defaultSandboxMode() {
  return query(false, [&] { return ZR_GetDefaultSandboxMode(zr()) != 0; });
}

void EngineDocuments::setDefaultSandboxMode(bool on) {
  query(0, [&] {
    ZR_SetDefaultSandboxMode(zr(), on ? 1 : 0);
    return 0;
  });
}

// A null or empty message from the engine gives an empty QString.
QString EngineDocuments::errorMsg(int32_t code) {
  return query(QString(), [&] {
    const char *text = ZR_GetErrorMsg(zr(), code);
    return text != nullptr && text[0] != 0 ? QString::fromUtf8(text) : QString();
  });
}

QString EngineDocuments::title(int32_t id) {
  return query(QString(), [&] {
    const char *text = nullptr;
    int32_t length = 0;
    // The title is asked first, and only when that call fails is the file name tried. Both failing
    // give a null QString, while a success with a null text gives an empty but non-null one.
    if (ZR_GetZRTitle(zr(), id, &text, &length) != 0 && ZR_GetZRFileFilename(zr(), id, &text, &length) != 0)
      return QString();
    return text == nullptr ? QString(QLatin1String("")) : QString::fromUtf8(text, length);
  });
}

namespace {

// A document text ('t' title, 'v' version, 'h' help) in a format; null on failure.
QString instanceText(ZRContext *ctx, int32_t id, char which, char format, int32_t fontSize) {
  const char *text = nullptr;
  int32_t length = 0;
  int32_t rc = 0;
  // Any which other than 't' or 'v' reads the help. The title ignores format and fontSize.
  switch (which) {
  case 't': rc = ZR_GetZRTitle(ctx, id, &text, &length); break;
  case 'v': rc = ZR_GetZRVersion(ctx, id, format, fontSize, &text, &length); break;
  default: rc = ZR_GetZRHelp(ctx, id, format, fontSize, &text, &length); break;
  }
  // As in title, a failing call gives a null QString and a success without text an empty non-null
  // one, which isNull tells apart.
  if (rc != 0) return QString();
  return text == nullptr ? QString(QLatin1String("")) : QString::fromUtf8(text, length);
}

} // namespace

// The raw forms ask format 'n' at size 12, while the HTML forms below ask 'h' at the caller's
// fontSize.
QString EngineDocuments::rawVersion(int32_t id) {
  return query(QString(), [&] { return instanceText(zr(), id, 'v', 'n', 12); });
}

QString EngineDocuments::rawHelp(int32_t id) {
  return query(QString(), [&] { return instanceText(zr(), id, 'h', 'n', 12); });
}

QString EngineDocuments::htmlVersion(int32_t id, int32_t fontSize) {
  return query(QString(), [&] { return instanceText(zr(), id, 'v', 'h', fontSize); });
}

QString EngineDocuments::htmlHelp(int32_t id, int32_t fontSize) {
  return query(QString(), [&] { return instanceText(zr(), id, 'h', 'h', fontSize); });
}

bool EngineDocuments::hasZRFileInfo(int32_t id) {
  // title(id) runs its own query inside this one, so two guards are held while it asks the engine.
  return query(false, [&] {
    // The title falls back to the file name, as the window's title does.
    return !title(id).isEmpty() || !instanceText(zr(), id, 'v', 'n', 12).isEmpty() ||
           !instanceText(zr(), id, 'h', 'n', 12).isEmpty();
  });
}

int32_t EngineDocuments::setTitle(int32_t id, const QString &text) {
  const QByteArray bytes = text.toUtf8();
  return change([&] { return ZR_SetZRTitle(zr(), id, bytes.constData(), lengthOf(bytes)); });
}

int32_t EngineDocuments::setVersion(int32_t id, const QString &text) {
  const QByteArray bytes = text.toUtf8();
  return change([&] { return ZR_SetZRVersion(zr(), id, bytes.constData(), lengthOf(bytes)); });
}

int32_t EngineDocuments::setHelp(int32_t id, const QString &text) {
  const QByteArray bytes = text.toUtf8();
  return change([&] { return ZR_SetZRHelp(zr(), id, bytes.constData(), lengthOf(bytes)); });
}

QString EngineDocuments::variableName(int32_t id, int32_t index) {
  return query(QString(), [&] {
    const char *name = nullptr;
    if (ZR_GetZRVariableName(zr(), id, index, &name) != 0 || name == nullptr) return QString();
    // The name is read up to its NUL or 28 bytes, whichever comes first.
    return QString::fromUtf8(name, static_cast<qsizetype>(strnlen(name, 28)));
  });
}

int32_t EngineDocuments::loadVariables(int32_t id, const QString &text) {
  const QByteArray bytes = text.toUtf8();
  return change([&] { return ZR_LoadVariables(pzr(), id, bytes.constData(), lengthOf(bytes)); });
}

int32_t EngineDocuments::dumpZRFile(int32_t id) {
  // Unlike saveZRFile, no save capture is begun around this call.
  return change([&] { return ZR_SaveVariables(pzr(), id, 1, 0); });
}

// ---- Figures ---------------------------------------------------------------------------------

void EngineDocuments::setDrawingArea(int32_t id, const QRectF &area) {
  // While the engine runs, only the console's figure may be given its area (drawnow): a
  // document's area runs its resize handlers.
  if (!started() || (w_->busy() > 0 && id != 0)) return;
  // The guard is taken here directly rather than through change, so the console's figure gets its
  // area even while the engine is busy.
  EngineWrapper::Call call(w_);
  ZR_SetDrawingArea(pzr(), id, area.left(), area.right(), area.top(), area.bottom());
}

void EngineDocuments::updateCharSize(int32_t id) {
  query(0, [&] {
    ZR_UpdateCharSize(zr(), id);
    return 0;
  });
}

bool EngineDocuments::shouldMakeSubplots(int32_t id) {
  return query(false, [&] { return ZR_ShouldMakeSubplots(zr(), id) != 0; });
}

int32_t EngineDocuments::makeSubPlots(int32_t id) {
  return change([&] { return ZR_MakeSubPlots(pzr(), id); });
}

int32_t EngineDocuments::dataLoadFailed(int32_t id) {
  return query(0, [&] { return ZR_DataLoadFailed(zr(), id); });
}

void EngineDocuments::drawSubPlots(int32_t id) {
  query(0, [&] {
    ZR_DrawSubPlots(zr(), id);
    return 0;
  });
}

void EngineDocuments::requestRedraw(int32_t id) {
  query(0, [&] {
    ZR_RequestRedraw(zr(), id);
    return 0;
  });
}

// ---- Undo, redo, idle and keys -----------------------------------------------------------------

int32_t EngineDocuments::undo(int32_t id) {
  return change([&] { return ZR_Undo(pzr(), id); });
}

int32_t EngineDocuments::redo(int32_t id) {
  return change([&] { return ZR_Redo(pzr(), id); });
}

bool EngineDocuments::canUndo(int32_t id) {
  return query(false, [&] { return ZR_CanUndo(zr(), id) != 0; });
}

bool EngineDocuments::canRedo(int32_t id) {
  return query(false, [&] { return ZR_CanRedo(zr(), id) != 0; });
}

int32_t EngineDocuments::idle(int32_t id) {
  // A refused idle returns 0 rather than a busy or no-instance code, so the caller sees no error
  // and tries again on its next turn.
  if (refused()) return 0; // idle waits for its next turn
  return change([&] { return ZR_Idle(pzr(), id); });
}

double EngineDocuments::idleNextTime(int32_t id) {
  return query(-1.0, [&] { return ZR_GetIdleNextTime(zr(), id); });
}

bool EngineDocuments::isIdleEnabled(int32_t id) {
  return query(false, [&] { return ZR_IsIdleEnabled(zr(), id) != 0; });
}

bool EngineDocuments::doesIdleHandlerExist(int32_t id) {
  return query(false, [&] { return ZR_DoesIdleHandlerExist(zr(), id) != 0; });
}

void EngineDocuments::setIdleState(int32_t id, bool on) {
  change([&] {
    ZR_SetIdleState(zr(), id, on ? 1 : 0);
    return 0;
  });
}

int32_t EngineDocuments::keydown(int32_t id, uint16_t key) {
  // Only keys 3 and 127 are mapped, to 10 and 8; every other key reaches the engine unchanged.
  if (key == 3) key = 10;   // Enter
  if (key == 127) key = 8;  // Delete
  return change([&] { return ZR_Keydown(pzr(), id, key); });
}

// ---- The mouse ---------------------------------------------------------------------------------

int32_t EngineDocuments::mouseDown(int32_t id, double x, double y, bool shift) {
  return change([&] { return ZR_MouseDown(pzr(), id, x, y, shift ? 1 : 0); });
}

int32_t EngineDocuments::mouseDoubleClick(int32_t id, double x, double y, bool shift) {
  return change([&] { return ZR_MouseDoubleClick(pzr(), id, x, y, shift ? 1 : 0); });
}

int32_t EngineDocuments::mouseDrag(int32_t id, double x, double y, bool shift, QString *message, bool *hasMessage) {
  *hasMessage = false;
  char buffer[kDragMessageSize];
  int32_t length = 0;
  const int32_t rc =
      change([&] { return ZR_MouseDrag(pzr(), id, x, y, shift ? 1 : 0, buffer, kDragMessageSize, &length); });
  // ZRTooEarly and ZRHandlerBusy leave *hasMessage false; the busy case includes a call refused by
  // change. Any other code, errors included, gives a message whose length is clamped to the buffer
  // before it is read.
  if (rc == ZRTooEarly || rc == ZRHandlerBusy) return rc;
  *hasMessage = true;
  *message = textOf(buffer, std::min(length, kDragMessageSize));
  return rc;
}

int32_t EngineDocuments::mouseUp(int32_t id, bool shift) {
  return change([&] { return ZR_MouseUp(pzr(), id, shift ? 1 : 0); });
}

int32_t EngineDocuments::mouseOver(int32_t id, double x, double y, bool shift, QString *message, bool *hasMessage) {
  *hasMessage = false;
  // The same pattern as mouseDrag with the smaller hover buffer.
  char buffer[kHoverMessageSize];
  int32_t length = 0;
  const int32_t rc =
      change([&] { return ZR_MouseOver(pzr(), id, x, y, shift ? 1 : 0, buffer, kHoverMessageSize, &length); });
  if (rc == ZRTooEarly || rc == ZRHandlerBusy) return rc;
  *hasMessage = true;
  *message = textOf(buffer, std::min(length, kHoverMessageSize));
  return rc;
}

int32_t EngineDocuments::mouseOut(int32_t id) {
  return change([&] { return ZR_MouseOut(pzr(), id); });
}

int32_t EngineDocuments::mouseScroll(int32_t id, double x, double y, double dx, double dy, bool shift,
                                     QString *message, bool *hasMessage) {
  *hasMessage = false;
  // Scrolling also uses the hover buffer size for its message.
  char buffer[kHoverMessageSize];
  int32_t length = 0;
  const int32_t rc = change([&] {
    return ZR_MouseScroll(pzr(), id, x, y, dx, dy, shift ? 1 : 0, buffer, kHoverMessageSize, &length);
  });
  if (rc == ZRTooEarly || rc == ZRHandlerBusy) return rc;
  *hasMessage = true;
  *message = textOf(buffer, std::min(length, kHoverMessageSize));
  return rc;
}

int32_t EngineDocuments::mouseSelect(int32_t id, double x, double y) {
  return change([&] { return ZR_MouseSelect(pzr(), id, x, y); });
}

int32_t EngineDocuments::whichCursor(int32_t id, double x, double y, bool shift) {
  // Without a started engine the answer is ZRCursorUnchanged, so the cursor is left as it is.
  return query(int32_t{ZRCursorUnchanged}, [&] { return ZR_WhichCursor(zr(), id, x, y, shift ? 1 : 0); });
}

// ---- Modes, selection, layout, options -----------------------------------------------------------

void EngineDocuments::setAction(int32_t mode) {
  change([&] {
    ZR_SetAction(pzr(), mode);
    return 0;
  });
}

int32_t EngineDocuments::action() {
  // Without a started engine the mode reads as ZRActionManipulate.
  return query(int32_t{ZRActionManipulate}, [&] { return ZR_GetAction(zr()); });
}

bool EngineDocuments::areActionsEnabled(int32_t id) {
  return query(false, [&] { return ZR_AreActionsEnabled(zr(), id) != 0; });
}

int32_t EngineDocuments::selectAllSubPlots(int32_t id) {
  return change([&] { return ZR_SelectAllSubPlots(zr(), id, 1); });
}

bool EngineDocuments::canSelectAllSubPlots(int32_t id) {
  return query(false, [&] { return ZR_CanSelectAllSubPlots(zr(), id) != 0; });
}

int32_t EngineDocuments::lockedScale(int32_t id) {
  return change([&] { return ZR_LockedScale(pzr(), id); });
}

bool EngineDocuments::areScalesLocked(int32_t id, bool *mixed) {
  *mixed = false;
  // *mixed is cleared before the query, so it stays false when the engine is not started.
  return query(false, [&] {
    uint8_t m = 0;
    const bool locked = ZR_AreScalesLocked(zr(), id, &m) != 0;
    *mixed = m != 0;
    return locked;
  });
}

bool EngineDocuments::isLockedScaleEnabled(int32_t id) {
  return query(false, [&] { return ZR_IsLockedScaleEnabled(zr(), id) != 0; });
}

int32_t EngineDocuments::setSubPlotArray(int32_t id, int32_t rows, int32_t columns) {
  return change([&] { return ZR_SetSubPlotArray(pzr(), id, rows, columns); });
}

void EngineDocuments::subPlotArray(int32_t id, int32_t *rows, int32_t *columns) {
  *rows = *columns = 0;
  // Rows and columns stay 0 without an engine; the return code of ZR_GetSubPlotArray is dropped.
  query(0, [&] { return ZR_GetSubPlotArray(zr(), id, rows, columns); });
}

void EngineDocuments::makeSubPlotsFree(int32_t id, bool fixed) {
  change([&] {
    ZR_MakeSubPlotsFree(zr(), id, fixed ? 1 : 0);
    return 0;
  });
}

bool EngineDocuments::areSubPlotsFree(int32_t id, bool *fixed, bool *proportional) {
  // f and p start at 0, so without an engine both outputs are false. Null output pointers are
  // skipped.
  uint8_t f = 0, p = 0;
  const bool free = query(false, [&] { return ZR_AreSubPlotsFree(zr(), id, &f, &p) != 0; });
  if (fixed) *fixed = f != 0;
  if (proportional) *proportional = p != 0;
  return free;
}

bool EngineDocuments::areSubPlotLayoutCmdEnabled(int32_t id) {
  return query(false, [&] { return ZR_AreSubPlotLayoutCmdEnabled(zr(), id) != 0; });
}

bool EngineDocuments::hasUIFeature(int32_t id, int32_t feature) {
  return query(false, [&] { return ZR_HasUIFeature(zr(), id, feature) != 0; });
}

// A bit of the targets' option words: (common bits, enabled bits, bits that differ) as read.
bool EngineDocuments::optionBit(uint32_t bit, bool *enabled, bool *mixed, bool scale, int32_t id) {
  // A zero bit (an unknown kind) skips the engine entirely, and all three answers are false.
  uint32_t common = 0, on = 0, differ = 0;
  if (bit != 0) query(0, [&] {
      // For scales the engine's return code becomes query's value. For grids it is dropped, and
      // both paths fill the same three words.
      if (scale) return ZR_GetScaleOptions(zr(), id, &common, &on, &differ);
      ZR_GetGridOptions(zr(), id, &common, &on, &differ);
      return 0;
    });
  if (enabled) *enabled = (on & bit) != 0;
  if (mixed) *mixed = (differ & bit) != 0;
  return (common & bit) != 0;
}

bool EngineDocuments::option(int32_t id, int32_t kind, bool *enabled, bool *mixed) {
  // Passing false for scale makes option kinds read the grid options word, the same word that
  // setOption writes.
  return optionBit(bitOf(kOptionBits, kind), enabled, mixed, false, id);
}

bool EngineDocuments::grid(int32_t id, int32_t kind, bool *enabled, bool *mixed) {
  return optionBit(bitOf(kGridBits, kind), enabled, mixed, false, id);
}

bool EngineDocuments::scaleOption(int32_t id, int32_t kind, bool *enabled, bool *mixed) {
  return optionBit(bitOf(kScaleBits, kind), enabled, mixed, true, id);
}

namespace {

// The camera properties of the menus' kinds: 1 perspective, 2 automatic target, 3 automatic view
// position, 4 automatic up vector; whether a target is in 3-D.
bool cameraProperty(ZRContext *ctx, int32_t id, int32_t kind, bool *value, bool *mixed) {
  // Everything starts at 0, so a kind outside 1 to 4 reads as false and not mixed.
  uint8_t t = 0, tm = 0, v = 0, vm = 0, u = 0, um = 0, p = 0, pm = 0;
  const bool threeD = ZR_GetCamProperties(ctx, id, &t, &tm, &v, &vm, &u, &um, &p, &pm) != 0;
  // Reorders the engine's outputs to the kinds' numbering: perspective is kind 1, target 2, view
  // 3, up vector 4.
  const uint8_t values[4] = {p, t, v, u}, mixes[4] = {pm, tm, vm, um};
  const bool known = kind >= 1 && kind <= 4;
  *value = known && values[kind - 1] != 0;
  *mixed = known && mixes[kind - 1] != 0;
  // Returns whether the target is 3-D, not the property itself.
  return threeD;
}

} // namespace

bool EngineDocuments::camProperty(int32_t id, int32_t kind, bool *enabled, bool *mixed) {
  bool value = false, differ = false;
  // The answers are swapped for the menus: *enabled gets the 3-D answer and the return value gets
  // the property.
  const bool threeD = query(false, [&] { return cameraProperty(zr(), id, kind, &value, &differ); });
  if (enabled) *enabled = threeD;
  if (mixed) *mixed = differ;
  return value;
}

// Toggles one bit of the grid options word: a set bit is written as 0 under its own mask, a clear
// one as the bit.
void EngineDocuments::setOption(int32_t id, int32_t kind) {
  const uint32_t bit = bitOf(kOptionBits, kind);
  if (bit == 0) return;
  change([&] {
    uint32_t options = 0, on = 0, differ = 0;
    ZR_GetGridOptions(zr(), id, &options, &on, &differ);
    ZR_SetGridOptions(zr(), id, bit, (options & bit) ? 0 : bit);
    return 0;
  });
}

void EngineDocuments::setGrid(int32_t id, int32_t kind) {
  const uint32_t bit = bitOf(kGridBits, kind);
  if (bit == 0) return;
  change([&] {
    uint32_t options = 0, on = 0, differ = 0;
    ZR_GetGridOptions(zr(), id, &options, &on, &differ);
    // For kind 1 (0x1000) already set the group becomes 0x2000. For kind 2 (0x2000) set it becomes
    // 0x1000, and for kind 3 (0x4000) set it becomes 0x2000. A kind not set becomes its own bit
    // alone.
    if (bit & kGridGroup) {
      // The group's choice: choosing the selected one again picks its neighbour.
      constexpr uint32_t kAgain[] = {0x2000, 0x1000, 0x2000};
      // kind - 1 stays within kAgain, because only kinds 1 to 3 have bits inside kGridGroup.
      const uint32_t value = (options & bit) ? kAgain[kind - 1] : bit;
      ZR_SetGridOptions(zr(), id, kGridGroup, value);
    } else {
      ZR_SetGridOptions(zr(), id, bit, (options & bit) ? 0 : bit);
    }
    return 0;
  });
}

int32_t EngineDocuments::setScaleOption(int32_t id, int32_t kind) {
  const uint32_t bit = bitOf(kScaleBits, kind);
  if (bit == 0) return 0;
  // A non-zero bit means the kind is between 1 and 6, so this index is within kScalePairs.
  const uint32_t pair = kScalePairs[kind - 1];
  return change([&] {
    uint32_t kinds = 0, allowed = 0, differ = 0;
    ZR_GetScaleOptions(zr(), id, &kinds, &allowed, &differ);
    // Toggles the bit within its pair and keeps the pair's other bit as read. For kind 1 (bit 0x1,
    // pair 0x9): kinds 0x1 gives 0, 0x0 gives 0x1, and 0x8 gives 0x9.
    return ZR_SetScaleOptions(pzr(), id, pair, (kinds & pair) ^ bit);
  });
}

int32_t EngineDocuments::changeCamProperty(int32_t id, int32_t kind) {
  // A kind outside 1 to 4 returns 0 before the engine is asked.
  if (kind < 1 || kind > 4) return 0;
  return change([&] {
    bool value = false, differ = false;
    cameraProperty(zr(), id, kind, &value, &differ);
    // The property is read first inside the same guard, then set to its opposite.
    const uint8_t on = value ? 0 : 1;
    switch (kind) {
    case 1: return ZR_SetCamPerspective(pzr(), id, on);
    case 2: return ZR_SetCamAutoTarget(pzr(), id, on);
    case 3: return ZR_SetCamAutoView(pzr(), id, on);
    default: return ZR_SetCamAutoUpVector(pzr(), id, on);
    }
  });
}

// ---- Menus, languages, imports and exports ---------------------------------------------------

QList<DocMenu> EngineDocuments::makeMenus(int32_t id, char kind, int32_t capacity) {
  // The default title depends on the kind. An unknown kind returns no menus before the capacity or
  // the engine is checked.
  QString title;
  bool several = false;
  switch (kind) {
  case DocMenuExport: title = tr("Copy As"); break;
  case DocMenuFigures: title = tr("Plots"); break;
  case DocMenuImport: title = tr("Paste As"); break;
  case DocMenuExportLink: title = tr("Copy As Link"); break;
  case DocMenuOwn:
    title = tr("Settings");
    // Only the document's own menus can come as several menus, and then each title entry from the
    // engine opens a new one.
    several = capacity > 1;
    break;
  default: return {};
  }
  if (capacity < 1 || !started()) return {};
  if (kind == DocMenuFigures && !hasUIFeature(id, kFigureMenuFeature)) return {};
  QList<DocMenu> menus;
  // With one menu its title is fixed here, and entries are gathered under it.
  if (!several) menus.append(DocMenu{title, {}});
  {
    EngineWrapper::Call call(w_);
    // offset starts at -1 and ZR_GetNextEntry advances it. Each plain item keeps the offset at
    // which it was read as its tag.
    qsizetype submenu = -1; // the open submenu's item in the current menu
    int32_t offset = -1;
    for (;;) {
      const char *text = nullptr;
      int32_t length = 0;
      uint8_t isSubmenu = 0, isTitle = 0;
      // Any non-zero answer ends the list. The title flag is asked only when titles start menus.
      if (ZR_GetNextEntry(zr(), id, kind, &offset, &text, &length, &isSubmenu, several ? &isTitle : nullptr) != 0)
        break;
      const QString entry = textOf(text, length);
      if (several && isTitle) {
        // A title beyond capacity ends the reading, so later menus and their entries are dropped.
        if (menus.size() >= capacity) break;
        menus.append(DocMenu{entry, {}});
        submenu = -1;
        continue;
      }
      // Entries that come before the first title go into a menu with the default title.
      if (menus.isEmpty()) menus.append(DocMenu{title, {}}); // entries before any title
      std::vector<DocMenuItem> &top = menus.last().items;
      // A submenu entry with text opens a submenu that takes the items after it. One without text
      // closes the open submenu, so later items go back to the top level.
      if (isSubmenu) {
        submenu = -1;
        if (!entry.isEmpty()) {
          top.push_back(DocMenuItem{entry, kSubmenuTag, false, {}});
          submenu = static_cast<qsizetype>(top.size()) - 1;
        }
        continue;
      }
      std::vector<DocMenuItem> &into = submenu >= 0 ? top[static_cast<size_t>(submenu)].items : top;
      // An empty entry is stored with no text, tag 0 and its flag true, the same form that the
      // figures menu places under Remove.
      into.push_back(entry.isEmpty() ? DocMenuItem{QString(), 0, true, {}} : DocMenuItem{entry, offset, false, {}});
    }
  }
  if (several) return menus;
  std::vector<DocMenuItem> &items = menus.first().items;
  // A single menu without items gives no menu at all, and then Remove is not added either.
  if (items.empty()) return {};
  if (kind == DocMenuFigures) {
    // The two inserts at the front leave the order Remove, the empty item, then the engine's
    // entries.
    items.insert(items.begin(), DocMenuItem{QString(), 0, true, {}});
    items.insert(items.begin(), DocMenuItem{tr("Remove"), kRemoveTag, false, {}});
  }
  return menus;
}

QList<DocLanguage> EngineDocuments::languages(int32_t id) {
  return query(QList<DocLanguage>(), [&] {
    QList<DocLanguage> found;
    int32_t offset = -1;
    const char *first = nullptr, *second = nullptr;
    int32_t firstLength = 0, secondLength = 0;
    while (ZR_GetNextLanguage(zr(), id, &offset, &first, &firstLength, &second, &secondLength) == 0)
      found.append(DocLanguage{textOf(first, firstLength), offset});
    return found;
  });
}

bool EngineDocuments::selectLanguage(int32_t id, int32_t tag) {
  // Only ZRLanguageChanged counts as a change; a refused call or any other code gives false.
  return change([&] { return ZR_SetLanguage(pzr(), id, tag); }) == ZRLanguageChanged;
}

int32_t EngineDocuments::setSubPlot(int32_t id, int32_t element) {
  const int32_t rc = change([&] { return ZR_SetSubPlot(pzr(), id, element); });
  // Success is reported as ZRRedraw, so the caller redraws the document.
  return rc == 0 ? int32_t{ZRRedraw} : rc;
}

int32_t EngineDocuments::execMenuCmd(int32_t id, int32_t element) {
  return change([&] { return ZR_ExecMenuCmd(pzr(), id, element); });
}

int32_t EngineDocuments::importText(int32_t id, int32_t element, const QString &text) {
  const QByteArray bytes = text.toUtf8();
  return change([&] { return ZR_Import(pzr(), id, element, bytes.constData(), lengthOf(bytes)); });
}

int32_t EngineDocuments::exportText(int32_t id, int32_t element, QString *text) {
  return change([&] {
    char *bytes = nullptr;
    int32_t length = 0;
    const int32_t rc = ZR_Export(pzr(), id, element, -1, &bytes, &length);
    // The exchange text is UTF-8 (its bytes are kept, not read as C-string bytes).
    if (rc == 0) *text = bytes != nullptr && length > 0 ? QString::fromUtf8(bytes, length) : QString();
    return rc;
  });
}

int32_t EngineDocuments::menuFlags(int32_t id, char kind, int32_t element, int32_t clipboardStamp,
                                   const QString &clipboard) {
  const QByteArray bytes = clipboard.toUtf8();
  // A refused call answers 1 rather than a busy code, so entries stay enabled until their flags
  // can be asked.
  if (refused()) return 1; // the document's flags run its code: enabled until they can be asked
  return change([&] {
    // The figures menu asks the figure flags, ignoring the clipboard stamp and text.
    if (kind == DocMenuFigures) return ZR_GetFigureFlags(zr(), id, element);
    return ZR_GetMenuEntryFlags(zr(), id, element, clipboardStamp, bytes.constData(), lengthOf(bytes));
  });
}

bool EngineDocuments::shouldRebuildMenus(int32_t id) {
  return query(false, [&] { return ZR_ShouldRebuildMenus(zr(), id) != 0; });
}

// ---- Documents ---------------------------------------------------------------------------------

int32_t EngineDocuments::readZRFile(int32_t *id, const QString &name, const QString &fullPath, QByteArray data,
                                    bool *newFigure, bool *isZRD) {
  *id = -1;
  *newFigure = *isZRD = false;
  // The size is checked before the conversion and again after it, since a conversion or the
  // Latin-1 re-encoding can make the data larger.
  if (data.size() > INT32_MAX) return KRNErrReadWrite;
  if (refused()) return started() ? int32_t{ZRHandlerBusy} : int32_t{ZRNoInstance};
  EngineWrapper::Call call(w_);
  // A declared charset other than ASCII and UTF-8 is converted; text that is still not UTF-8 is
  // read as Latin-1.
  const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
  // The conversion runs only when its largest possible size is at least the current one. The data
  // is copied into a buffer of that size and converted in place, with length going in as the
  // data's size and coming back as the converted length.
  if (KRNConversionRequired(bytes, lengthOf(data))) {
    const int32_t size = KRNConversionMaxSize(bytes, lengthOf(data));
    if (size >= data.size()) {
      QByteArray converted(size, '\0');
      std::memcpy(converted.data(), data.constData(), static_cast<size_t>(data.size()));
      int32_t length = lengthOf(data);
      // If the conversion fails the data is kept as read.
      if (KRNConvertCharset(w_->krn(), reinterpret_cast<uint8_t *>(converted.data()), size, &length) == 0)
        data = converted.left(length);
    }
  }
  // Each byte of 0x80 or more becomes two UTF-8 bytes, so a lone 0xE9 becomes C3 A9.
  if (!isUtf8(data)) data = QString::fromLatin1(data).toUtf8();
  if (data.size() > INT32_MAX) return KRNErrReadWrite;
  const QByteArray nameBytes = name.toUtf8(), pathBytes = fullPath.toUtf8();
  uint8_t created = 0, dataFile = 0;
  KRN_ResetErrorInfo(w_->krn());
  // The text of a file that leads to a data file (a link named as a document) runs sandboxed.
  if (!fullPath.isEmpty() && HostLeadsToDataFile(QFile::encodeName(fullPath).constData())) ZR_MarkNextFileAsData(zr());
  const int32_t rc =
      ZR_LoadFileFromData(pzr(), id, &created, nameBytes.constData(), lengthOf(nameBytes),
                          fullPath.isEmpty() ? nullptr : pathBytes.constData(), data.constData(), lengthOf(data), 1,
                          &dataFile, nullptr, nullptr);
  if (rc != 0) {
    *id = -1;
    return rc;
  }
  *newFigure = created != 0;
  *isZRD = dataFile != 0;
  // The instance is checked only when warnings are on and the load gave an id.
  if (*id != -1 && zrWarnings_) ZRCheckInstance(zr(), *id);
  return 0;
}

int32_t EngineDocuments::readZRFile(int32_t *id, const QString &path, bool *newFigure, bool *isZRD, QString *why) {
  *id = -1;
  *newFigure = *isZRD = false;
  // A named pipe would wait for a writer, a device never end: only plain files are read.
  if (const QFileInfo info(path); info.exists() && !info.isFile()) {
    *why = tr("It is not a plain file.");
    return KRNErrReadWrite;
  }
  QFile file(path);
  // The file is opened only after the kind check above, so a pipe or device is refused before any
  // open.
  if (!file.open(QIODevice::ReadOnly)) {
    *why = file.errorString();
    return KRNErrReadWrite;
  }
  // The size is checked before readAll, and a read error is checked after it.
  if (file.size() > INT32_MAX) {
    *why = tr("The file is larger than 2 GiB.");
    return KRNErrReadWrite;
  }
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    *why = file.errorString();
    return KRNErrReadWrite;
  }
  // The engine gets the bare file name as the name and the full path as given.
  return readZRFile(id, QFileInfo(path).fileName(), path, data, newFigure, isZRD);
}

QString EngineDocuments::documentFileOf(int32_t id, const QString &dataFile) {
  // Without an engine, or when the document has no file name, the name stays empty and no search
  // runs.
  const QByteArray name = query(QByteArray(), [&] {
    const char *text = nullptr;
    int32_t length = 0;
    ZR_GetZRFileFilename(zr(), id, &text, &length);
    return text != nullptr && length > 0 ? QByteArray(text, length) : QByteArray();
  });
  if (name.isEmpty()) return QString();
  // The search of the engine's read hook: beside the data file, then the search path.
  char found[KRNCandidateSize] = {};
  int32_t length = 0;
  const QByteArray beside = dataFile.toUtf8(); // as the engine is given it
  // Any result other than KRNOk means the document file was not found, and an empty string is
  // returned.
  if (ReadFile(name.constData(), nullptr, beside.constData(), found, HostReadLocalFile, nullptr, 0, &length,
               nullptr) != KRNOk)
    return QString();
  // The found name is made absolute against the current directory.
  return QFileInfo(QString::fromUtf8(found)).absoluteFilePath();
}

int32_t EngineDocuments::loadZRDemo(int32_t *id, bool *newFigure) {
  *id = -1;
  *newFigure = false;
  uint8_t created = 0;
  // A successful load is followed by a reset and then by making the subplots, stopping at the
  // first non-zero code. A load that gives id -1 returns 0 without either step.
  int32_t rc = change([&] { return ZRLoadDemo(pzr(), id, &created); });
  if (rc != 0) {
    *id = -1;
    return rc;
  }
  *newFigure = created != 0;
  if (*id == -1) return 0;
  rc = resetZRFile(*id);
  if (rc == 0) rc = makeSubPlots(*id);
  return rc;
}

int32_t EngineDocuments::saveZRFile(int32_t id, const QString &path, bool asDocument, QString *why) {
  // The capture is begun before change and ended after it, even when the call is refused, so every
  // begin has its end.
  w_->beginSaveCapture();
  const int32_t rc = change([&] { return ZR_SaveVariables(pzr(), id, w_->saveStream(), asDocument ? 1 : 0); });
  const QByteArray bytes = w_->endSaveCapture();
  // On failure the captured bytes are dropped and nothing is written.
  if (rc != 0) return rc;
  // Flushed to the disk before it replaces the old file (a power loss leaves the one or the
  // other); a failure says the system's reason (a full or read-only disk, no permission).
  const int32_t err = HostWriteFileWhole(QFile::encodeName(path).toStdString(), bytes.constData(), bytes.size());
  // err is an errno value, turned into the system's text by strerror.
  if (err != 0) {
    *why = QString::fromLocal8Bit(std::strerror(err));
    return KRNErrReadWrite;
  }
  return 0;
}
