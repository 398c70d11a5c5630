// A figure window: the main figure window of the console's figure (closing it only hides it; the
// console's instance stays) or the window of one document (closing it terminates the document,
// once). It holds the figure view, its message line and progress indicator, a toolbar with the
// interaction mode, and menus: File, Edit, Figure (the modes, the subplot layout, the options),
// the document's own menus, Window.
#pragma once

#include <QMainWindow>

#include <cstdint>

class Controller;
class FigureView;
class InfoSheet;
class QActionGroup;
class QLabel;
class QMenu;
class QProgressBar;

class FigureWindow : public QMainWindow {
  Q_OBJECT
public:
  FigureWindow(Controller *controller, int32_t instanceId);
  ~FigureWindow() override;

  FigureView *figView() const { return view_; }
  int32_t instanceId() const;
  bool isMainFigureWindow() const { return main_; }
  QMenu *editMenu() const { return editMenu_; }
  QLabel *messageLine() const { return message_; }
  QProgressBar *progressBar() const { return progress_; }
  QToolBar *figureToolbar() const { return toolbar_; }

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

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void buildMenus();
  void buildToolbar();
  QMenu *layoutMenu(QWidget *parent);
  QMenu *optionsMenu(QWidget *parent);
  void buildInfoItems(QMenu *menu);
  QAction *figureItem(QMenu *menu, const QString &text, int what, int32_t tag = 0,
                      const QKeySequence &shortcut = QKeySequence());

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
};

// The picture of a layout menu item (tag 10 · rows + columns, 100 free with fixed springs, 101
// free with proportional springs).
QIcon LayoutIcon(int32_t tag);
