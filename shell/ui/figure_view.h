// The figure view: one document instance (instance 0, the console's figure, in the main figure
// window; a document in a window of its own) drawn through the Qt drawing callbacks, with its
// mouse, wheel, keys, hover, cursors, idle turns, menus, undo and redo, copy, print, save,
// reload and reset. It owns no document state: everything goes through the engine's document
// interface with the view's instance id.
//
// The view's drawing record (y growing downward) and user data are installed around every engine
// call made for it, and taken out when the view goes (EngineWrapper::DrawScope). Subplots are
// laid out and made outside painting (when the size changes), never while the engine runs.
// The figure is drawn, outside painting too, into an image of the view's size and scale, which
// painting shows until the figure changes (refresh) or the size or scale does: a slow figure is
// drawn once, not at every expose. Only one figure is drawn at a time; the user's cancel
// (Escape, Ctrl+.) stops a drawing in progress (into the image, a copy or a print), and the view
// then shows what was drawn and says that it was stopped, until a drawing completes; hiding the
// window stops its drawing too. An error that remaking the figure for a new size meets again,
// the document unchanged, is not shown again.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "graphics/qt/qt_painter.h"
#include "shell/core/core.h"

class Controller;
class PdfWriteOut;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPrinter;
class QProgressBar;
class QTimer;

class FigureView : public QWidget {
  Q_OBJECT
public:
  FigureView(Controller *controller, QWidget *parent);
  ~FigureView() override;

  // Every live view, in the order they were made.
  static const QList<FigureView *> &arrayOfViews();
  static FigureView *viewByInstanceId(int32_t id);
  static FigureView *viewByFigId(int32_t figId);
  // Runs new source text for the figure of that figure number (a code fragment): a document
  // takes the place of the one the view shows. False when no view has that number, or when the
  // view shows the console's figure and the source is a document (which is then dropped).
  static bool reloadSource(Controller *controller, const QString &name, const QString &source, int32_t figId);
  // The free layouts of the Layout menu (a grid of rows × columns is 10 · rows + columns).
  static constexpr int32_t kLayoutFixed = 100, kLayoutProportional = 101;

  EngineDocuments *documents() const;
  EngineWrapper *engine() const;
  int32_t instanceId() const { return instanceId_; }
  void setInstanceId(int32_t id) { instanceId_ = id; }
  int32_t figId() const { return figId_; }
  const QString &zrPath() const { return zrPath_; }
  void setZRPath(const QString &path) { zrPath_ = path; }
  const QString &zrdPath() const { return zrdPath_; }
  void setZRDPath(const QString &path) { zrdPath_ = path; }
  // Notes the file that the document's text was read from, by the paths the view was opened or
  // reloaded with: the document's file, or the one its data file names as the engine finds it.
  // The saves of data never write over it (nor over the view's document file).
  void noteDocumentSource();
  bool terminated() const { return terminated_; }
  // The drawing record and user data installed for this view.
  const ZRDrawCallbacks *drawCallbacks() const;
  void *drawUserData() { return &painterView_; }

  // Settings: thick lines (the normal line width 2 instead of 1), the figure font.
  bool thickLines() const { return thickLines_; }
  void setThickLines(bool on);
  double lineWidth() const { return painterView_.lineWidth; }
  void setDefaultFont(const QString &family, double size);
  const QFont &font() const { return painterView_.font; }
  QString title();

  // The window's message line and progress indicator.
  void setMessageLabel(QLabel *label);
  void setProgressBar(QProgressBar *bar);
  // The instance's menus go into these: the window's menu bar and its Edit menu (with the copy
  // and paste entries and the languages before its item anchor; without one, only the languages,
  // at its end).
  void setMenus(QMenuBar *bar, QMenu *edit, QAction *anchor);
  QMenu *contextMenu() const { return contextMenu_; }

  // Lays the instance's subplots out in the view's bounds and makes them when the bounds changed
  // (or always, with force); waits while the engine runs.
  void ensureLayout(bool force = false);
  bool layoutPending() const { return layoutPending_; }
  // After commands and engine threads: the figure is made again and redisplayed when it asks.
  void redrawIfNeeded();
  // Draws the figure onto a surface of the view's size (the screen, a PDF, an image, paper).
  void renderTo(QPainter *painter);

  // The figure changed: it is drawn again (soon, outside painting) and shown.
  void refresh();
  // The figure is shown at once (the view painted): when it changed, drawn now, once (also inside
  // running code: drawnow); unchanged, from what was drawn.
  void displayNow(bool changed);
  // Draws the figure into the view's image when the image is not current and no other figure is
  // being drawn: false when the drawing could not run now or was stopped by the user.
  bool renderImage();
  // A drawing that waits (for the engine, or another drawing) runs now if it can.
  void renderIfWanted();
  bool renderWanted() const { return renderWanted_; }
  // Whether the image shows the figure as it is at the view's size and scale.
  bool imageCurrent() const;
  // The image was left unfinished by the user's cancel.
  bool drawingStopped() const { return stopped_; }
  // How many times the figure was drawn (into the image, a copy, a print).
  int32_t drawCount() const { return drawCount_; }
  // Asked during a drawing: whether the user asked to stop it.
  bool stopAsked();
  // The view whose figure is being drawn, or null.
  static FigureView *beingDrawn();
  // Its window is closing (the main figure window hides): a drawing of the view outside running
  // code is to stop (true; the caller asks for the cancel), and the figure is drawn whole when
  // it is shown again.
  bool stopDrawingToHide();

  // Saves to path the document's variables (a data file) or the document; false after an alert
  // that says why (its paths then stay as they were). Save never writes over a data file whose
  // data did not load: it asks for another file, as Save Data As does, until one is chosen. Save
  // Document As never proposes a document whose own data block did not load ("NAME copy.zr" in
  // its place) until the user has chosen a document file. The data is never written over a file
  // that holds the document's text (the file it was read from, the view's document file), by
  // whatever path it is reached (the same file is the same device and inode): Save and Save Data
  // As propose "NAME copy.zrd" in its place, and the file chosen in the panel is refused with an
  // alert that names Save Document As.
  bool saveAs(const QString &path, bool document);
  // Whether path is a file that holds the document's text.
  bool holdsDocumentText(const QString &path) const;
  // Printed, fitted to the page: false when it could not be or the user stopped its drawing
  // (then the print job is dropped where the printer can drop it). A print to a file draws into
  // a new file beside the file chosen and is true once the page is drawn whole: the page is then
  // written out apart (writingOut), and the new file replaces the file chosen only once it is
  // written whole. A stopped print leaves the file chosen as it was, nothing beside it. The
  // user's cancel stops a print and a copy as it stops any drawing (Quit too), during their
  // drawing and their write-out, and the message line says so at once; the view keeps the
  // picture it shows. Copy (a slot) puts the figure on the clipboard as one PDF page of the
  // view's size and as the image the view shows, once the page is written out.
  bool printTo(QPrinter *printer);
  // A print or a copy of the figure is being written out; stopped (true when one was).
  bool writingOut() const;
  bool stopWritingOut();
  void animateProgress(bool on);
  // Terminates the instance once (never instance 0); prepareDiscard also takes the view out of
  // the list and stops its timer.
  void terminate();
  void prepareDiscard();

  // Hover: the pointer's place (injectable for tests), one mouse-over turn, the idle turn.
  void setPointerSource(std::function<QPoint()> source) { pointer_ = std::move(source); }
  void handleMouseOver(QPointF at);
  void fireIdle();
  bool pressInProgress() const { return suspendMouseMove_; }
  int32_t cursorKind() const { return cursorKind_; }

  // The document's menus (its own, its figures, languages, imports and exports), and their
  // items.
  void addInstanceMenus();
  void removeInstanceMenus();
  void addContextualInstanceMenus();
  // Enables and checks an item of the document's menus as the document says (other items are
  // left as they are); its enabled state.
  bool validate(QAction *action);
  // Validates every item of the document's menus in a menu (on showing it).
  void validateMenu(QMenu *menu);
  // The document menus made by addInstanceMenus (for tests): menu-bar items, Edit-menu items.
  const std::vector<QAction *> &instanceMenuItems() const { return barItems_; }
  const std::vector<QAction *> &instanceEditItems() const { return editItems_; }

Q_SIGNALS:
  // An event or a command may have changed whether the document can undo or redo.
  void undoStateChanged();

public Q_SLOTS:
  // The figure window's commands. Saving, reloading, resetting, dumping:
  void saveDocument();
  void saveDocumentAs();
  void saveDocumentAsZRFile();
  void reload();
  void resetZRFile();
  void dumpZRFile();
  void copy();
  void print();
  // Undo and redo of the document's actions; all subplots selected.
  void undo();
  void redo();
  void selectAllSubPlots();
  // The options of the target subplots: locked scales, a scale option, a grid, a figure option,
  // a camera property (by the engine's number of its kind); the layout of the subplots (a grid
  // 10 · rows + columns, or kLayoutFixed, kLayoutProportional); idle processing on or off.
  void toggleLockedScale();
  void toggleScaleOption(int32_t kind);
  void toggleGrid(int32_t kind);
  void toggleFigureOption(int32_t kind);
  void toggleCamProperty(int32_t kind);
  void setSubPlotLayout(int32_t tag);
  void toggleIdleProcessing();

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void keyReleaseEvent(QKeyEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  bool event(QEvent *event) override;

private:
  void press(QMouseEvent *event, bool doubleClick);
  // The release of a press never came (a modal panel took it, the window went): it is sent now.
  void endLostPress();
  // After an engine call made for an event: redisplay on the answer, a release that was lost
  // meanwhile, the mode the keys may have changed, menus the language may have changed.
  void afterEvent(int32_t status, bool redisplay);
  void showMessage(const QString &text);
  // A message of the document on the message line: the same message again leaves the line as it
  // is, so that a message of the shell's own (a stopped copy or print) stays readable until the
  // document has something new to say.
  void showEngineMessage(const QString &text);
  void applyCursor(int32_t kind);
  void languageChanged();
  // An engine call of a menu command in the view's drawing scope, then what follows every event
  // (redisplay when the call answers so).
  void menuCommand(const std::function<bool()> &call);
  // A menu command that switches an option of a kind in the target subplots (then redisplays).
  template <typename R>
  void toggleTargetOption(R (EngineDocuments::*change)(int32_t id, int32_t kind), int32_t kind);
  // What an item of the document's menus does, by its element's tag: a language chosen, a menu
  // command run, a figure shown, the clipboard's text imported, an export put on the clipboard.
  using DocumentCommand = void (FigureView::*)(int32_t tag);
  void chooseLanguage(int32_t tag);
  void runMenuCommand(int32_t tag);
  void showDocumentFigure(int32_t tag);
  void importClipboard(int32_t tag);
  void exportToClipboard(int32_t tag);
  // A menu of the document (kind: the engine's letter of its menus) whose items run command.
  QMenu *buildMenu(const DocMenu &menu, char kind, DocumentCommand command, QWidget *parent);
  void fillMenu(QMenu *menu, const std::vector<DocMenuItem> &items, char kind, DocumentCommand command);
  void showError(const QString &title, int32_t status);
  void scheduleRender();
  // Draws the figure onto the painter, stoppable by the user's cancel: false when stopped.
  bool drawStoppable(QPainter *painter);
  // The figure drawn through the painter on its page (the printer's, or a PDF file's for it),
  // fitted to the page, in grey when the printer prints in grayscale: false when the user
  // stopped it.
  bool printPage(QPainter *painter, QPrinter *printer);
  void paintStoppedNotice(QPainter *painter);
  // Stops the print's (the copy's) write-out, saying so: true when one was running.
  bool stopPrinting();
  bool stopCopying();
  // The progress indicator runs while a print or a copy is written out.
  void showWritingOut();
  // Remakes the subplots, showing an error it meets unless it is the error the last remake met and
  // the remake is only for a new size, or comes again before the remade figure was drawn.
  int32_t remakeSubPlots(bool forNewSize);
  // Notes whether the data of the view's data file (without one, of its document's own data
  // block) failed to load, alerting with the errors the remake met when asked: that file is then
  // kept, the saves asking for or proposing another one until the user has chosen one; a file
  // whose data loaded since is written as any.
  void noteDataLoad(const QString &errors, bool alert);

  Controller *controller_;
  int32_t instanceId_ = 0;
  QString zrPath_, zrdPath_;
  QString documentSource_; // the file the document's text was read from
  // The file whose values did not load (the saves do not write over it): a data file, or a
  // document whose own data block it was (keptDocument_), for the instance that met the failure;
  // whether the failure has been noted.
  QString keptDataPath_;
  bool keptDocument_ = false;
  int32_t keptDataId_ = -1;
  bool dataFailedSeen_ = false;
  int32_t figId_ = 0;
  bool terminated_ = false;
  bool discarded_ = false;
  bool thickLines_ = false;
  ZRQtPainterView painterView_;
  QRectF previousBounds_;
  bool layoutPending_ = false;
  QImage image_;
  bool imageValid_ = false;
  bool stopped_ = false;
  bool stopSeen_ = false;
  bool drawingInsideCode_ = false;
  bool hiding_ = false; // the window closes: its drawing stopped, none started
  int32_t drawCount_ = 0;
  bool renderWanted_ = false;
  bool renderQueued_ = false;
  QString lastMakeError_;
  bool madeSinceDrawn_ = false; // remade since the figure was last drawn: the same change pending
  bool suspendMakeSubPlots_ = false;
  bool suspendMouseMove_ = false;
  bool releaseLost_ = false;
  bool shiftKey0_ = false;
  int32_t cursorKind_ = 0;
  QTimer *timer_ = nullptr;
  std::function<QPoint()> pointer_;
  QPointer<QLabel> message_;
  // The document's last message (of a drag, the wheel or the pointer resting over the figure).
  QString engineMessage_;
  QPointer<QProgressBar> progress_;
  QPointer<QMenuBar> menuBar_;
  QPointer<QMenu> editMenu_;
  QPointer<QAction> editAnchor_;
  QMenu *contextMenu_ = nullptr;
  QAction *contextPlots_ = nullptr;
  // The instance's menus: items in the menu bar, items in the Edit menu (with their menus).
  std::vector<QAction *> barItems_;
  std::vector<QAction *> editItems_;
  // The write-outs of the last print to a file and copy; the print's new file and what its
  // message line says when it is stopped.
  std::unique_ptr<PdfWriteOut> printOut_, copyOut_;
  QString printPart_, printStoppedMessage_;
};
