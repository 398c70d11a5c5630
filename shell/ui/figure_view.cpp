// The figure view: drawing, layout, the mouse, wheel, keys, hover and idle, saving, reloading.
// Its menus are in figure_view_menus.cpp, copying and printing in figure_view_printing.cpp.
//
// Kept true: every engine call made for the view runs inside a ViewScope (the view's drawing
// record installed, the previous one back afterwards); a press of the mouse is always ended by a
// release sent to the engine, even when the release itself never arrives.
#include "shell/ui/figure_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

#include <sys/stat.h>

#include "host/command_loop.h"
#include "host/figure_output.h"
#include "shell/ui/figure_cursors.h"
#include "shell/ui/figure_window.h"
#include "shell/ui/input_queue.h"
#include "shell/ui/pdf_write_out.h"
#include "shell/ui/ui.h"

namespace {

QList<FigureView *> views;
int32_t lastFigId = 0;
// The view whose figure is being drawn into its image: one at a time, since the renderer's
// scratch memory is the engine's.
FigureView *drawing = nullptr;
const QColor kStoppedNoticeColour(255, 236, 140);
const char *const kDrawingStopped =
    QT_TRANSLATE_NOOP("FigureView", "Drawing stopped: the figure is drawn again when it changes or the window is resized.");
constexpr int kIdleIntervalMs = 20;
constexpr double kDefaultFontSize = 12;
constexpr double kWheelStep = 120; // angle units of one notch of the wheel

// The characters the document engine knows for keys without text.
struct KeyCode {
  int key;
  uint16_t code;
};
constexpr KeyCode kKeyCodes[] = {
    {Qt::Key_Up, 0xF700},  {Qt::Key_Down, 0xF701},  {Qt::Key_Left, 0xF702}, {Qt::Key_Right, 0xF703},
    {Qt::Key_Backspace, 8}, {Qt::Key_Delete, 127},  {Qt::Key_Return, 13},   {Qt::Key_Enter, 3},
    {Qt::Key_Tab, 9},       {Qt::Key_Escape, 27},
};

// A key as the document engine's character; 0 for a key that gives none.
uint16_t keyCodeOf(const QKeyEvent *event) {
  for (const KeyCode &k : kKeyCodes)
    if (event->key() == k.key) return k.code;
  const QString text = event->text();
  return text.isEmpty() ? 0 : text.at(0).unicode();
}

} // namespace

// The view's drawing record and user data, installed for the engine calls made in its scope.
class ViewScope {
public:
  explicit ViewScope(FigureView *v) : scope_(v->engine(), v->drawCallbacks(), v->drawUserData()) {}

private:
  EngineWrapper::DrawScope scope_;
};

FigureView::FigureView(Controller *controller, QWidget *parent)
    : QWidget(parent), controller_(controller), printOut_(std::make_unique<PdfWriteOut>()),
      copyOut_(std::make_unique<PdfWriteOut>()) {
  setObjectName(QStringLiteral("figView"));
  views.append(this);
  figId_ = lastFigId++;
  painterView_.yUp = false;
  painterView_.measureDevice = this;
  painterView_.lineWidth = 1;
  ZRQtSetPainterFont(&painterView_, QString(), kDefaultFontSize);
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setMinimumSize(120, 90);
  pointer_ = [] { return QCursor::pos(); };
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &FigureView::fireIdle);
  timer_->start(kIdleIntervalMs);
  contextMenu_ = new QMenu(this);
  contextPlots_ = contextMenu_->addAction(tr("Plots"));
  contextMenu_->addSeparator();
  contextMenu_->addAction(tr("Copy"), this, &FigureView::copy);
  contextMenu_->addAction(tr("Print..."), this, &FigureView::print);
  ZRCursorInit();
}

FigureView::~FigureView() {
  stopWritingOut();
  if (drawing == this) drawing = nullptr;
  if (suspendMouseMove_) endLostPress();
  prepareDiscard();
  removeInstanceMenus();
  if (EngineWrapper *w = engine()) w->forgetDrawTarget(drawUserData());
}

const QList<FigureView *> &FigureView::arrayOfViews() { return views; }

FigureView *FigureView::viewByInstanceId(int32_t id) {
  for (FigureView *v : views)
    if (v->instanceId_ == id) return v;
  return nullptr;
}

FigureView *FigureView::viewByFigId(int32_t figId) {
  for (FigureView *v : views)
    if (v->figId_ == figId) return v;
  return nullptr;
}

EngineDocuments *FigureView::documents() const { return controller_->documents(); }

EngineWrapper *FigureView::engine() const { return controller_ != nullptr ? controller_->engine() : nullptr; }

const ZRDrawCallbacks *FigureView::drawCallbacks() const {
  // The painter's record (y downward) with the room of figure files left and right of the plot
  // areas, so that tick labels such as "-0.001" or "15000" stand inside the view whole, and a
  // figure is laid out in a window as in a file of the same size.
  static const ZRDrawCallbacks record = [] {
    ZRDrawCallbacks r = *ZRQtPainterCallbacks(false);
    r.leftMarginCh = kFigureLeftMarginCh;
    r.rightMarginCh = kFigureRightMarginCh;
    // A drawing made stoppable (drawStoppable: into the view's image, a copy, a print).
    r.drawCancelled = [](void *) -> int32_t { return drawing != nullptr && drawing->stopAsked() ? 1 : 0; };
    return r;
  }();
  return &record;
}

void FigureView::setMessageLabel(QLabel *label) { message_ = label; }

void FigureView::setProgressBar(QProgressBar *bar) { progress_ = bar; }

void FigureView::setMenus(QMenuBar *bar, QMenu *edit, QAction *anchor) {
  menuBar_ = bar;
  editMenu_ = edit;
  editAnchor_ = anchor;
}

void FigureView::setThickLines(bool on) {
  thickLines_ = on;
  painterView_.lineWidth = on ? 2 : 1;
  refresh();
}

void FigureView::setDefaultFont(const QString &family, double size) {
  ZRQtSetPainterFont(&painterView_, family, size > 0 ? size : kDefaultFontSize);
  documents()->updateCharSize(instanceId_);
  refresh();
}

QString FigureView::title() { return documents()->title(instanceId_); }

// ---- Drawing and layout --------------------------------------------------------------------------

void FigureView::renderTo(QPainter *painter) {
  ZRQtBeginPainterView(&painterView_, painter, width(), height(), painterView_.fontSize);
  ++drawCount_;
  {
    ViewScope scope(this);
    documents()->drawSubPlots(instanceId_);
  }
  madeSinceDrawn_ = false;
  ZRQtEndPainterView(&painterView_);
}

void FigureView::paintEvent(QPaintEvent *) {
  if (!engine()->started()) return;
  if (QRectF(rect()) != previousBounds_ && !layoutPending_) {
    // Laid out outside painting: handlers may run.
    layoutPending_ = true;
    QTimer::singleShot(0, this, [this] { ensureLayout(); });
  }
  // What was drawn last, until the figure is drawn anew outside painting.
  QPainter painter(this);
  if (!image_.isNull()) painter.drawImage(QPointF(0, 0), image_);
  if (!imageCurrent()) scheduleRender();
  if (stopped_) paintStoppedNotice(&painter);
}

bool FigureView::imageCurrent() const {
  const qreal scale = devicePixelRatioF();
  return imageValid_ && !image_.isNull() && image_.devicePixelRatio() == scale &&
         image_.size() == QSize(qRound(width() * scale), qRound(height() * scale));
}

void FigureView::refresh() {
  imageValid_ = false;
  scheduleRender();
  update();
}

void FigureView::scheduleRender() {
  renderWanted_ = true;
  if (renderQueued_) return;
  renderQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    renderQueued_ = false;
    renderIfWanted();
  });
}

void FigureView::renderIfWanted() {
  // While the engine runs or another figure is drawn, Controller::engineFree comes back here.
  if (!renderWanted_ || engine()->busy() > 0 || drawing != nullptr || controller_->quitAsked()) return;
  // Drawn when it is shown (its first paint asks); not while its window is about to go.
  if (!isVisible() || hiding_) return;
  renderImage();
  update();
}

FigureView *FigureView::beingDrawn() { return drawing; }

bool FigureView::stopDrawingToHide() {
  if (drawing != this || drawingInsideCode_) return false; // a drawnow stops with its code only
  hiding_ = true;
  return true;
}

bool FigureView::drawStoppable(QPainter *painter) {
  // A drawing inside running code (drawnow) leaves the cancel to stop that code too.
  drawingInsideCode_ = engine()->busy() > 0;
  drawing = this;
  stopSeen_ = false;
  renderTo(painter);
  drawing = nullptr;
  // The cancel goes with the drawing; also one asked for to hide the window as it completed.
  if ((stopSeen_ || hiding_) && !drawingInsideCode_) engine()->clearCancel();
  return !stopSeen_;
}

bool FigureView::renderImage() {
  renderWanted_ = false;
  if (layoutPending_) ensureLayout();
  if (imageCurrent() || terminated_ || !engine()->started()) return true;
  if (drawing != nullptr) { // one drawing at a time
    renderWanted_ = true;
    return false;
  }
  const qreal scale = devicePixelRatioF();
  QImage image(QSize(qRound(width() * scale), qRound(height() * scale)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::white);
  bool whole = false;
  {
    QPainter painter(&image);
    whole = drawStoppable(&painter);
  }
  image_ = image;
  imageValid_ = true;
  stopped_ = !whole;
  if (stopped_ && hiding_) {
    // Stopped because its window goes: drawn whole when it is shown again.
    imageValid_ = false;
    stopped_ = false;
    return false;
  }
  if (stopped_) showMessage(tr(kDrawingStopped));
  else if (message_ && message_->text() == tr(kDrawingStopped)) message_->clear();
  return !stopped_;
}

void FigureView::displayNow(bool changed) {
  // Unchanged, the figure shows what was drawn (a figure not drawn yet is drawn as it paints).
  if (changed) {
    imageValid_ = false;
    renderImage();
  }
  repaint();
}

bool FigureView::stopAsked() {
  if (!engine()->cancelPending()) return false;
  stopSeen_ = true;
  return true;
}

void FigureView::paintStoppedNotice(QPainter *painter) {
  const QString text = tr("Drawing stopped");
  const QFontMetrics metrics(QWidget::font());
  const QRect box(6, 6, metrics.horizontalAdvance(text) + 16, metrics.height() + 10);
  painter->setPen(QColor(150, 110, 0));
  painter->setBrush(kStoppedNoticeColour);
  painter->drawRect(box);
  painter->setPen(Qt::black);
  painter->drawText(box, Qt::AlignCenter, text);
}

int32_t FigureView::remakeSubPlots(bool forNewSize) {
  ConsoleOutput &out = engine()->output();
  QString *outer = out.errorCapture();
  QString errors;
  out.setErrorCapture(&errors, false);
  int32_t rc = 0;
  {
    ViewScope scope(this);
    rc = documents()->makeSubPlots(instanceId_);
  }
  out.setErrorCapture(outer);
  noteDataLoad(errors, true);
  // Shown, the error reaches an outer capture (a script's statement) through the output itself.
  const bool repeated = errors == lastMakeError_ && (forNewSize || madeSinceDrawn_);
  if (!errors.isEmpty() && !repeated) out.writeText(errors, ConsoleColour::Error);
  else if (outer != nullptr) outer->append(errors);
  lastMakeError_ = errors;
  madeSinceDrawn_ = true;
  return rc;
}

void FigureView::resizeEvent(QResizeEvent *) { ensureLayout(); }

void FigureView::ensureLayout(bool force) {
  const QRectF bounds(rect());
  if (terminated_ || !engine()->started() || (bounds == previousBounds_ && !force)) {
    layoutPending_ = false;
    return;
  }
  if (suspendMakeSubPlots_ || (engine()->busy() > 0 && instanceId_ != 0)) {
    layoutPending_ = true; // after the engine call (Controller::engineFree)
    return;
  }
  layoutPending_ = false;
  suspendMakeSubPlots_ = true;
  {
    ViewScope scope(this);
    documents()->setDrawingArea(instanceId_, bounds);
    previousBounds_ = bounds;
    // The console's figure is remade by the commands themselves.
    if (engine()->busy() == 0) remakeSubPlots(true);
  }
  suspendMakeSubPlots_ = false;
  Q_EMIT undoStateChanged();
  refresh();
}

void FigureView::redrawIfNeeded() {
  if (terminated_ || !documents()->shouldMakeSubplots(instanceId_)) return;
  if (layoutPending_) ensureLayout();
  if (instanceId_ == 0) {
    refresh();
    return;
  }
  const int32_t rc = remakeSubPlots(false);
  if (rc == 0 || rc == ZRRedraw) refresh();
}

// ---- The mouse, the wheel and keys ---------------------------------------------------------------

void FigureView::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  press(event, false);
}

void FigureView::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  press(event, true);
}

void FigureView::press(QMouseEvent *event, bool doubleClick) {
  if (suspendMouseMove_) endLostPress();
  const QPointF at = event->position();
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  suspendMakeSubPlots_ = true;
  releaseLost_ = false;
  int32_t rc = 0;
  {
    ViewScope scope(this);
    rc = doubleClick ? documents()->mouseDoubleClick(instanceId_, at.x(), at.y(), shift)
                     : documents()->mouseDown(instanceId_, at.x(), at.y(), shift);
  }
  suspendMouseMove_ = true;
  suspendMakeSubPlots_ = false;
  afterEvent(rc, rc != 0);
}

void FigureView::mouseMoveEvent(QMouseEvent *event) {
  if (!suspendMouseMove_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPointF at = event->position();
  QString text;
  bool hasMessage = false;
  int32_t rc = 0;
  {
    ViewScope scope(this);
    rc = documents()->mouseDrag(instanceId_, at.x(), at.y(), (event->modifiers() & Qt::ShiftModifier) != 0, &text,
                                &hasMessage);
  }
  if (hasMessage) showEngineMessage(text);
  afterEvent(rc, rc != 0 && rc != ZRTooEarly);
}

void FigureView::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !suspendMouseMove_) return;
  int32_t rc = 0;
  {
    ViewScope scope(this);
    rc = documents()->mouseUp(instanceId_, (event->modifiers() & Qt::ShiftModifier) != 0);
  }
  suspendMouseMove_ = false;
  suspendMakeSubPlots_ = false;
  afterEvent(rc, rc != 0);
}

void FigureView::endLostPress() {
  suspendMouseMove_ = false;
  suspendMakeSubPlots_ = false;
  releaseLost_ = false;
  if (terminated_ || !engine()->started()) return;
  int32_t rc = 0;
  {
    ViewScope scope(this);
    rc = documents()->mouseUp(instanceId_, shiftKey0_);
  }
  if (rc != 0) refresh();
  Q_EMIT undoStateChanged();
}

bool FigureView::event(QEvent *event) {
  switch (event->type()) {
  case QEvent::Show:
    hiding_ = false;
    break;
  case QEvent::WindowDeactivate:
  case QEvent::Hide:
    if (event->type() == QEvent::Hide) hiding_ = false;
    // The press lost its release: a modal panel opened by a handler took the pointer, or the
    // window went away during a drag.
    if (suspendMouseMove_) {
      if (engine()->busy() > 0) releaseLost_ = true;
      else endLostPress();
    }
    break;
  default:
    break;
  }
  return QWidget::event(event);
}

void FigureView::wheelEvent(QWheelEvent *event) {
  // One notch is one unit: to the right is a negative dx; y grows downward on the view, so that
  // a notch up is a negative dy.
  const QPoint angle = event->angleDelta();
  const double dx = angle.x() / kWheelStep, dy = -angle.y() / kWheelStep;
  if (dx == 0 && dy == 0) return;
  const QPointF at = event->position();
  QString text;
  bool hasMessage = false;
  int32_t rc = 0;
  {
    ViewScope scope(this);
    rc = documents()->mouseScroll(instanceId_, at.x(), at.y(), dx, dy, (event->modifiers() & Qt::ShiftModifier) != 0,
                                  &text, &hasMessage);
  }
  if (hasMessage) showEngineMessage(text);
  afterEvent(rc, rc != 0);
  event->accept();
}

void FigureView::keyPressEvent(QKeyEvent *event) {
  if (IsCancelKey(event) && stopWritingOut()) return;
  if (event->key() == Qt::Key_Shift) shiftKey0_ = true;
  const uint16_t key = keyCodeOf(event);
  if (key == 0 || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    QWidget::keyPressEvent(event);
    return;
  }
  int32_t rc = 0;
  {
    ViewScope scope(this);
    rc = documents()->keydown(instanceId_, key);
  }
  afterEvent(rc == ZRNoMoreElements ? 0 : rc, rc != 0 && rc != ZRNoMoreElements);
}

void FigureView::keyReleaseEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Shift) shiftKey0_ = false;
  QWidget::keyReleaseEvent(event);
}

void FigureView::leaveEvent(QEvent *) {
  if (suspendMouseMove_ || terminated_) return;
  int32_t rc = 0;
  {
    ViewScope scope(this);
    rc = documents()->mouseOut(instanceId_);
  }
  afterEvent(rc, rc != 0);
}

void FigureView::contextMenuEvent(QContextMenuEvent *event) {
  int32_t rc = 0;
  {
    ViewScope scope(this);
    rc = documents()->mouseSelect(instanceId_, event->pos().x(), event->pos().y());
  }
  afterEvent(rc, rc != 0);
  contextMenu_->exec(event->globalPos());
}

void FigureView::afterEvent(int32_t, bool redisplay) {
  if (redisplay) refresh();
  if (releaseLost_) endLostPress();
  const int32_t mode = documents()->action();
  controller_->figures()->updateActionState(mode); // the keys 1 to 5 choose the mode
  if (documents()->shouldRebuildMenus(instanceId_)) languageChanged();
  Q_EMIT undoStateChanged();
}

// ---- Hover and idle ------------------------------------------------------------------------------

void FigureView::handleMouseOver(QPointF at) {
  QString text;
  bool hasMessage = false;
  int32_t rc = 0;
  int32_t kind = 0;
  {
    ViewScope scope(this);
    rc = documents()->mouseOver(instanceId_, at.x(), at.y(), shiftKey0_, &text, &hasMessage);
    kind = documents()->whichCursor(instanceId_, at.x(), at.y(), shiftKey0_);
  }
  if (hasMessage) showEngineMessage(text);
  if (rc != 0 && rc != ZRTooEarly) refresh();
  applyCursor(kind);
}

void FigureView::fireIdle() {
  if (terminated_ || !engine()->started() || engine()->busy() > 0) return;
  shiftKey0_ = (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
  if (!suspendMouseMove_ && window()->isActiveWindow()) handleMouseOver(mapFromGlobal(QPointF(pointer_())));
  int32_t rc = 0;
  {
    ViewScope scope(this);
    rc = documents()->idle(instanceId_);
  }
  if (rc != 0) refresh();
}

void FigureView::applyCursor(int32_t kind) {
  const QCursor *cursor = FigureCursorOf(kind);
  if (cursor == nullptr) return; // the kind keeps the cursor as it is
  cursorKind_ = kind;
  setCursor(*cursor);
}

void FigureView::showMessage(const QString &text) {
  if (message_) message_->setText(text);
}

void FigureView::showEngineMessage(const QString &text) {
  if (text == engineMessage_) return;
  engineMessage_ = text;
  showMessage(text);
}

// ---- Saving, reloading, resetting ----------------------------------------------------------------

namespace {

// Whether two paths name the same file: the same device and inode where both are there (links
// followed, so a link, a path through "..", another hard link are the file itself), else the
// same absolute path.
bool sameFile(const QString &a, const QString &b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  struct stat sa {}, sb {};
  if (::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  const auto full = [](const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); };
  return full(a) == full(b);
}

// The file proposed by the save panels: the data file's name (with the document's extension
// for a document), else the document's name (with the data file's extension for a data file),
// in the folder of that file; else "Untitled" (in the panel's own folder). A file kept from
// the saves (one whose values did not load, one that holds the document's text) is never
// proposed: "NAME copy" beside it takes its place.
QString proposedName(const QString &zrdPath, const QString &zrPath, bool document, const QStringList &kept) {
  const QString suffix = document ? QStringLiteral(".zr") : QStringLiteral(".zrd");
  const auto beside = [](const QString &path, const QString &name) { return QFileInfo(path).dir().filePath(name); };
  QString name;
  if (!zrdPath.isEmpty())
    name = beside(zrdPath, document ? QFileInfo(zrdPath).completeBaseName() + suffix : QFileInfo(zrdPath).fileName());
  else if (!zrPath.isEmpty())
    name = beside(zrPath, document ? QFileInfo(zrPath).fileName() : QFileInfo(zrPath).completeBaseName() + suffix);
  else
    return FigureView::tr("Untitled") + suffix;
  for (const QString &file : kept)
    if (sameFile(name, file))
      return beside(file, FigureView::tr("%1 copy").arg(QFileInfo(file).completeBaseName()) + suffix);
  return name;
}

} // namespace

void FigureView::noteDocumentSource() {
  documentSource_ = zrdPath_.isEmpty() ? zrPath_ : documents()->documentFileOf(instanceId_, zrdPath_);
}

bool FigureView::holdsDocumentText(const QString &path) const {
  return sameFile(path, documentSource_) || sameFile(path, zrPath_);
}

void FigureView::saveDocument() {
  ViewScope scope(this);
  noteDataLoad(QString(), false);
  // The data file whose data did not load is never written over: Save asks for another file.
  if (!zrdPath_.isEmpty() && !sameFile(zrdPath_, keptDataPath_) && !holdsDocumentText(zrdPath_))
    saveAs(zrdPath_, false);
  else
    saveDocumentAs();
}

void FigureView::saveDocumentAs() {
  ViewScope scope(this);
  noteDataLoad(QString(), false);
  const QStringList kept{keptDataPath_, documentSource_, zrPath_};
  QString path = controller_->panels()->saveFile(tr("Save Data File"), proposedName(zrdPath_, zrPath_, false, kept));
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".zrd");
  saveAs(path, false);
}

void FigureView::saveDocumentAsZRFile() {
  ViewScope scope(this);
  noteDataLoad(QString(), false);
  QString path = controller_->panels()->saveFile(tr("Save Document"),
                                                 proposedName(zrdPath_, zrPath_, true, QStringList{keptDataPath_}));
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".zr");
  saveAs(path, true);
}

bool FigureView::saveAs(const QString &path, bool document) {
  if (!document && holdsDocumentText(path)) { // the data would take the place of the document
    controller_->panels()->alert(
        tr("Save Error"), tr("Cannot save the data to %1: it holds the text of the document, which the data would "
                             "replace. Save Document As writes the whole document.")
                              .arg(path));
    return false;
  }
  QString why;
  const int32_t rc = documents()->saveZRFile(instanceId_, path, document, &why);
  if (rc != 0) { // the paths stay as they were
    if (why.isEmpty()) why = documents()->errorMsg(rc);
    controller_->panels()->alert(tr("Save Error"), why.isEmpty() ? tr("Cannot save to file %1").arg(path)
                                                                 : tr("Cannot save to file %1: %2").arg(path, why));
    return false;
  }
  if (document) zrPath_ = path;
  else zrdPath_ = path; // the user chose this file: Save writes to it from now on
  // A file of the kind whose values did not load is chosen: the saves are as for any document.
  if (document == keptDocument_) keptDataPath_.clear();
  return true;
}

void FigureView::noteDataLoad(const QString &errors, bool alert) {
  const int32_t failed = documents()->dataLoadFailed(instanceId_);
  if (failed == 0) {
    // The data loaded since (a reload, or memory given meanwhile): the file is written as any.
    if (keptDataId_ == instanceId_) keptDataPath_.clear();
    dataFailedSeen_ = false;
    return;
  }
  // The file whose values did not load: the data file, else the document whose own data block
  // they are.
  const QString &file = !zrdPath_.isEmpty() ? zrdPath_ : zrPath_;
  if (dataFailedSeen_ || file.isEmpty()) return;
  dataFailedSeen_ = true;
  keptDataPath_ = file;
  keptDocument_ = zrdPath_.isEmpty();
  keptDataId_ = instanceId_;
  if (!alert) return;
  const QString name = QFileInfo(file).fileName();
  // The cause, without the notes of the block's growth that came before it.
  QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts);
  lines.removeIf([](const QString &line) { return line.startsWith(QStringLiteral("ZR memory expanded to ")); });
  QString why = lines.join(u'\n').trimmed();
  if (why.isEmpty()) why = documents()->errorMsg(failed);
  if (IsMemoryError(failed))
    why += u'\n' + tr("The data needs more memory than the engine may have: its block reached its limit of %1 MB, "
                      "set by the preference MemMax.")
                       .arg(engine()->maxSize() >> 20);
  const QString text =
      (keptDocument_ ? tr("%1\n\nThe document does not hold the values of %2, which is kept as it is: Save "
                          "Document As proposes another file.")
                     : tr("%1\n\nThe document does not hold the values of %2, which is kept as it is: Save asks for "
                          "another file."))
          .arg(why, name);
  // Shown once the layout that met it is done; not when the load was stopped by Quit.
  QTimer::singleShot(0, this, [this, name, text] {
    if (controller_->quitAsked()) return;
    controller_->panels()->alert(tr("Cannot load the data of %1").arg(name), text);
  });
}

void FigureView::showError(const QString &title, int32_t status) {
  controller_->panels()->alert(title, documents()->errorMsg(status));
}

void FigureView::reload() {
  ViewScope scope(this);
  const QString path = !zrdPath_.isEmpty() ? zrdPath_ : zrPath_;
  if (path.isEmpty()) {
    resetZRFile();
    return;
  }
  if (instanceId_ == 0) return; // the console's figure is no document
  const int32_t rc = controller_->opener()->reloadZRFile(&instanceId_, path);
  if (rc == ZRHandlerBusy) return;
  if (rc != 0 && rc != ZRRedraw) {
    showError(tr("Cannot reload file %1").arg(QFileInfo(path).fileName()), rc);
    return;
  }
  dataFailedSeen_ = false; // the data file's data is loaded anew: a failure is told again
  noteDocumentSource();   // a data file may name another document now
  ensureLayout(true);
  addInstanceMenus();
  addContextualInstanceMenus();
  const QString t = title();
  if (!t.isEmpty()) window()->setWindowTitle(t);
  if (FigureWindow *w = qobject_cast<FigureWindow *>(window())) w->setZRFileInfo();
  refresh();
}

bool FigureView::reloadSource(Controller *controller, const QString &name, const QString &source, int32_t figId) {
  FigureView *v = viewByFigId(figId);
  if (v == nullptr) return false;
  EngineDocuments *docs = controller->documents();
  int32_t id = -1;
  bool newFigure = false, dataFile = false;
  const int32_t rc = docs->readZRFile(&id, name, QString(), source.toUtf8(), &newFigure, &dataFile);
  if (rc == ZRHandlerBusy) return true;
  if (rc != 0) {
    controller->panels()->alert(tr("Cannot reload source code"), docs->errorMsg(rc));
    return true;
  }
  if (newFigure && id >= 0) {
    if (v->instanceId_ == 0) { // the console's figure shows no document
      docs->terminateZRFile(id);
      return false;
    }
    v->terminate();
    v->terminated_ = false;
    v->instanceId_ = id;
    v->ensureLayout(true);
    const QString t = v->title();
    if (!t.isEmpty()) v->window()->setWindowTitle(t);
    v->window()->show();
    v->addInstanceMenus();
    v->addContextualInstanceMenus();
    v->refresh();
    return true;
  }
  // The source ran as code: the console's figure shows what it drew.
  if (v->instanceId_ != 0) v->window()->close();
  v->refresh();
  controller->figures()->showFigureWindow();
  return true;
}

void FigureView::resetZRFile() {
  int32_t rc = 0;
  {
    ViewScope scope(this);
    rc = documents()->resetZRFile(instanceId_);
    if (rc == 0) documents()->makeSubPlots(instanceId_);
  }
  noteDataLoad(QString(), true);
  Q_EMIT undoStateChanged();
  if (rc == 0) refresh();
}

void FigureView::dumpZRFile() {
  ViewScope scope(this);
  documents()->dumpZRFile(instanceId_);
}

// ---- Progress, ending --------------------------------------------------------------------------

void FigureView::animateProgress(bool on) {
  if (!progress_ || (!on && writingOut())) return; // it runs on while a print is written out
  if (progress_->isVisible() != on) progress_->setVisible(on);
  if (!on) return;
  progress_->setRange(0, 0);
  progress_->setValue(progress_->value() + 1);
  progress_->repaint();
}

void FigureView::terminate() {
  if (terminated_ || instanceId_ == 0) return; // the console's figure stays
  terminated_ = true;
  ViewScope scope(this);
  documents()->terminateZRFile(instanceId_);
}

void FigureView::prepareDiscard() {
  if (discarded_) return;
  discarded_ = true;
  views.removeAll(this);
  timer_->stop();
  terminate();
}
