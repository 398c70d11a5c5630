// A figure window: the main figure window of the console's figure (closing it only hides it; the
// console's instance stays) or the window of one document (closing it terminates the document,
// once). It holds the figure view, its message line and progress indicator, a toolbar with the
// interaction mode, and menus: File, Edit, Figure (the modes, the subplot layout, the options),
// the document's own menus, Window. Each fixed figure command is one action connected to the
// view's slot for it; the items' enabled and checked states are read from the document when a
// menu is shown (the undo items also after every event).
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <vector>

class Controller;
class EngineDocuments;
class FigureView;
class InfoSheet;
class QActionGroup;
class QLabel;
class QMenu;
class QProgressBar;

class FigureWindow : public QMainWindow {
  Q_OBJECT
public:
  // Made by the figure window manager.
  FigureWindow(Controller *controller, int32_t instanceId);
  ~FigureWindow() override;

  FigureView *figView() const { return view_; }
  int32_t instanceId() const;
  bool isMainFigureWindow() const { return main_; }
  QMenu *editMenu() const { return editMenu_; }
  QLabel *messageLine() const { return message_; }
  QProgressBar *progressBar() const { return progress_; }

  // Gives the view its instance, the window the document's title, and the document's menus.
  void setInstanceElements();
  // Checks the item of the interaction mode (menu and toolbar) and no other.
  void updateActionState(int32_t mode);
  // The action of an interaction mode (1 to 5).
  QAction *modeAction(int32_t mode) const;

  // The document information sheet: filled again when the document changes, shown by the
  // toolbar's "Info" (tag 0, the tab last shown) or a sender's tag (1 about, 2 help); its items
  // are enabled when the document has a title (or a file name), a version or a help text.
  void setZRFileInfo();
  void showZRFileInfo(int tag);
  bool hasZRFileInfo() const;
  InfoSheet *infoSheet() const { return info_; }
  QAction *infoAction() const { return infoAction_; }

Q_SIGNALS:
  // A document's window was closed (its document terminated): it is to go.
  void discarded();

public Q_SLOTS:
  // The items' states as the document has them, read when their menu is shown.
  void updateFileMenu();
  void updateEditMenu();
  void updateFigureMenu();
  void updateLayoutMenu();
  void updateOptionsMenu();
  // Undo and Redo, enabled when the document can undo or redo.
  void updateUndoActions();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  // A checkable item of a choice (a layout, an option of a kind) and its text, which a mixed
  // state marks.
  struct Choice {
    QAction *action;
    int32_t tag;
    QString text;
  };
  using ChoiceState = bool (EngineDocuments::*)(int32_t id, int32_t kind, bool *enabled, bool *mixed);

  void buildMenus();
  void buildFileMenu();
  void buildEditMenu();
  void buildFigureMenu();
  void buildWindowMenu();
  void buildToolbar();
  QMenu *layoutMenu(QWidget *parent);
  QMenu *optionsMenu(QWidget *parent);
  // Shows the options of one kind as the document's target subplots have them.
  void showOptionStates(const std::vector<Choice> &items, ChoiceState state);
  void buildInfoItems(QMenu *menu);
  EngineDocuments *documents() const;

  Controller *controller_;
  FigureView *view_ = nullptr;
  bool main_ = false;
  QMenu *editMenu_ = nullptr;
  QLabel *message_ = nullptr;
  QProgressBar *progress_ = nullptr;
  QToolBar *toolbar_ = nullptr;
  QActionGroup *modes_ = nullptr;
  InfoSheet *info_ = nullptr;
  QAction *infoAction_ = nullptr;
  // The fixed figure commands whose state follows the document.
  QAction *save_ = nullptr, *saveDataAs_ = nullptr, *saveDocumentAs_ = nullptr;
  QAction *reload_ = nullptr, *reset_ = nullptr, *dump_ = nullptr;
  QAction *undo_ = nullptr, *redo_ = nullptr, *selectAll_ = nullptr;
  Choice lockScales_{}, idleProcessing_{};
  std::vector<Choice> layouts_, scaleOptions_, grids_, figureOptions_, cameraOptions_;
};

// The picture of a layout menu item (tag 10 · rows + columns, 100 free with fixed springs, 101
// free with proportional springs).
QIcon LayoutIcon(int32_t tag);
