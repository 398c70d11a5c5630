// The engine wrapper's document interface: how figure views, figure windows and the controller
// reach the document engine, with an instance id. Each method makes one document-engine call
// (the block's address follows it when it moves) and turns the engine's C data into Qt values:
// texts, the instance's menus as plain descriptions (the widgets layer makes them menus), the
// option kinds of the menus as option bits, and documents read from files and saved to them.
//
// Calls that change a document are refused with 402 (a handler is busy) while another engine
// call is in progress: only drawing may happen then. Instance 0, the console's figure, is never
// terminated.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

#include "shell/core/engine_wrapper.h"

// An entry of an instance's menu: a command (its element offset as tag), a separator, or an
// item that opens a submenu (tag -2, the submenu's entries in items); -3 tags the figure menu's
// "Remove".
struct DocMenuItem {
  QString text;
  int32_t tag = 0;
  bool separator = false;
  std::vector<DocMenuItem> items;
};

struct DocMenu {
  QString title;
  std::vector<DocMenuItem> items;
};

// A language of a document: its name and its element offset.
struct DocLanguage {
  QString name;
  int32_t tag = 0;
};

// Menu kinds: the document's figures, its own menus, its import and export formats, exports as
// links; languages are validated under 'l'.
enum DocMenuKind : char {
  DocMenuFigures = 'f',
  DocMenuOwn = 'm',
  DocMenuImport = 'i',
  DocMenuExport = 'e',
  DocMenuExportLink = 'l',
};

class EngineDocuments {
  Q_DECLARE_TR_FUNCTIONS(EngineDocuments)

public:
  // Tags of the menu entries that are not commands.
  static constexpr int32_t kSubmenuTag = -2;
  static constexpr int32_t kRemoveTag = -3;

  explicit EngineDocuments(EngineWrapper *wrapper) : w_(wrapper) {}
  EngineWrapper *wrapper() const { return w_; }
  // Runs the document checker after every load (the preference "ZRWarnings").
  void setZRWarnings(bool on) { zrWarnings_ = on; }

  // Instances.
  int32_t numberOfInstances();
  QList<int32_t> instanceIds();
  int32_t terminateZRFile(int32_t id);
  int32_t resetZRFile(int32_t id);
  int32_t changeZRFileId(int32_t oldId, int32_t newId);
  bool isZRScript(int32_t id);
  bool isInteractive(int32_t id);
  int32_t currentFigure();
  bool sandbox(int32_t id);
  void setSandbox(int32_t id, bool on);
  bool defaultSandboxMode();
  void setDefaultSandboxMode(bool on);
  // The message of a status; empty when it has none.
  QString errorMsg(int32_t code);
  // The document's title, else its file name; null when it has neither.
  QString title(int32_t id);
  QString rawVersion(int32_t id);
  QString rawHelp(int32_t id);
  QString htmlVersion(int32_t id, int32_t fontSize);
  QString htmlHelp(int32_t id, int32_t fontSize);
  // Whether it has a non-empty title (its file name when it has none), a version text or a help
  // text.
  bool hasZRFileInfo(int32_t id);
  int32_t setTitle(int32_t id, const QString &text);
  int32_t setVersion(int32_t id, const QString &text);
  int32_t setHelp(int32_t id, const QString &text);
  QString variableName(int32_t id, int32_t index);
  int32_t loadVariables(int32_t id, const QString &text);
  // The instance's data as a data file, on stream 1.
  int32_t dumpZRFile(int32_t id);

  // Figures. The area is a rectangle of a surface whose y grows downward.
  void setDrawingArea(int32_t id, const QRectF &area);
  void updateCharSize(int32_t id);
  bool shouldMakeSubplots(int32_t id);
  int32_t makeSubPlots(int32_t id);
  // The error with which the data of the instance's data file (or data block) failed to load at
  // its last start, else 0: the instance then does not hold that data.
  int32_t dataLoadFailed(int32_t id);
  void drawSubPlots(int32_t id);
  void requestRedraw(int32_t id);

  // Undo, redo, idle and keys.
  int32_t undo(int32_t id);
  int32_t redo(int32_t id);
  bool canUndo(int32_t id);
  bool canRedo(int32_t id);
  int32_t idle(int32_t id);
  double idleNextTime(int32_t id);
  bool isIdleEnabled(int32_t id);
  bool doesIdleHandlerExist(int32_t id);
  void setIdleState(int32_t id, bool on);
  // A character typed in the figure (Enter, 3, becomes 10; Delete, 127, becomes 8).
  int32_t keydown(int32_t id, uint16_t key);

  // The mouse. Drags, hover and the wheel give the handler's message (*message) unless the
  // event came too early (10203), when *hasMessage stays false.
  int32_t mouseDown(int32_t id, double x, double y, bool shift);
  int32_t mouseDoubleClick(int32_t id, double x, double y, bool shift);
  int32_t mouseDrag(int32_t id, double x, double y, bool shift, QString *message, bool *hasMessage);
  int32_t mouseUp(int32_t id, bool shift);
  int32_t mouseOver(int32_t id, double x, double y, bool shift, QString *message, bool *hasMessage);
  int32_t mouseOut(int32_t id);
  int32_t mouseScroll(int32_t id, double x, double y, double dx, double dy, bool shift, QString *message,
                      bool *hasMessage);
  int32_t mouseSelect(int32_t id, double x, double y);
  int32_t whichCursor(int32_t id, double x, double y, bool shift);

  // Interaction mode (1 manipulate, 2 zoom, 3 zoom along x, 4 drag, 5 select), selection,
  // layout and options of the target subplots.
  void setAction(int32_t mode);
  int32_t action();
  bool areActionsEnabled(int32_t id);
  int32_t selectAllSubPlots(int32_t id);
  bool canSelectAllSubPlots(int32_t id);
  int32_t lockedScale(int32_t id);
  bool areScalesLocked(int32_t id, bool *mixed);
  bool isLockedScaleEnabled(int32_t id);
  int32_t setSubPlotArray(int32_t id, int32_t rows, int32_t columns);
  void subPlotArray(int32_t id, int32_t *rows, int32_t *columns);
  void makeSubPlotsFree(int32_t id, bool fixed);
  bool areSubPlotsFree(int32_t id, bool *fixed, bool *proportional);
  bool areSubPlotLayoutCmdEnabled(int32_t id);
  bool hasUIFeature(int32_t id, int32_t feature);
  // Option kinds of the menus (1 to 4 figure options, 1 to 6 grids and scale options, 1 to 4
  // camera properties): whether the kind's bit is common to the targets, and whether it may be
  // changed and differs among them.
  bool option(int32_t id, int32_t kind, bool *enabled, bool *mixed);
  bool grid(int32_t id, int32_t kind, bool *enabled, bool *mixed);
  bool scaleOption(int32_t id, int32_t kind, bool *enabled, bool *mixed);
  bool camProperty(int32_t id, int32_t kind, bool *enabled, bool *mixed);
  void setOption(int32_t id, int32_t kind);
  void setGrid(int32_t id, int32_t kind);
  int32_t setScaleOption(int32_t id, int32_t kind);
  int32_t changeCamProperty(int32_t id, int32_t kind);

  // The instance's menus of a kind, at most capacity of them (the document's own menus: one
  // "Settings" menu with a capacity of 1, else one per menu title).
  QList<DocMenu> makeMenus(int32_t id, char kind, int32_t capacity);
  QList<DocLanguage> languages(int32_t id);
  // True when the language changed (the menus must be made again).
  bool selectLanguage(int32_t id, int32_t tag);
  // Menu commands: a figure shown in the selected subplot (10201 on success), a menu entry, an
  // import of text, an export into *text.
  int32_t setSubPlot(int32_t id, int32_t element);
  int32_t execMenuCmd(int32_t id, int32_t element);
  int32_t importText(int32_t id, int32_t element, const QString &text);
  int32_t exportText(int32_t id, int32_t element, QString *text);
  // The state of a menu entry: bit 0 enabled, bit 1 checked. The clipboard's stamp and text are
  // what import entries are enabled by.
  int32_t menuFlags(int32_t id, char kind, int32_t element, int32_t clipboardStamp, const QString &clipboard);
  // True once after code changed the document's language (its menus are made again).
  bool shouldRebuildMenus(int32_t id);

  // Documents. A new instance's id (or -1 for a library of functions) goes to *id, whether it
  // has a figure of its own to *newFigure and whether the file was a data file to *isZRD. The
  // bytes declare their charset or are UTF-8; bytes that are not UTF-8 are taken as Latin-1.
  // The text of a file (fullPath) that leads to a data file, through a link named otherwise, runs
  // sandboxed as a data file's does.
  int32_t readZRFile(int32_t *id, const QString &name, const QString &fullPath, QByteArray data, bool *newFigure,
                     bool *isZRD);
  // A file: 0, the engine's status, or 302 with the reason in *why when it cannot be read (or
  // is larger than the engine's 2 GiB texts).
  int32_t readZRFile(int32_t *id, const QString &path, bool *newFigure, bool *isZRD, QString *why);
  // The file that the document a data file names was read from, as the engine finds it: the
  // name kept in the instance's header, beside the data file, then on the search path; empty
  // when it is not found.
  QString documentFileOf(int32_t id, const QString &dataFile);
  int32_t loadZRDemo(int32_t *id, bool *newFigure);
  // Saves the instance's data (as a data file, or the whole document) to path, replacing the
  // file only once it is written whole: 0, the engine's status, or 302 with the reason in *why
  // when the file cannot be written.
  int32_t saveZRFile(int32_t id, const QString &path, bool asDocument, QString *why);

private:
  // A call that changes documents (402 while the engine runs), and a query (none when the engine
  // has not started).
  template <class F> int32_t change(F f);
  template <class T, class F> T query(T none, F f);
  bool optionBit(uint32_t bit, bool *enabled, bool *mixed, bool scale, int32_t id);
  bool started() const { return w_->started(); }
  // Calls that change documents wait for the engine to be free.
  bool refused() const { return !w_->started() || w_->busy() > 0; }
  ZRContext *zr() const { return w_->zr(); }
  ZRContext **pzr() { return w_->zrPtr(); }

  EngineWrapper *w_;
  bool zrWarnings_ = false;
};
