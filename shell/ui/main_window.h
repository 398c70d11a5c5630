// The command window, the application's main window: its text (CommandWindow: the output, then
// the command being typed), a toolbar with the debugger's buttons, the history drawer's switch
// and the look-for field, the history drawer, and the menus File, Edit, View, Window and Help.
// It makes its own actions and menus; what runs code goes through the controller, which owns the
// engine and the history. Closing it ends the shell (Controller::quit).
#pragma once

#include <QMainWindow>

class CommandWindow;
class Controller;
class HelpWindow;
class HistorySource;
class QAction;
class QDockWidget;
class QLineEdit;
class QMenu;
class QSettings;
class QTableView;
class QToolBar;

class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  explicit MainWindow(Controller *controller);

  // The text of the window: all output so far, then the command being typed.
  CommandWindow *commandText() const { return text_; }
  QLineEdit *searchField() const { return searchField_; }
  QDockWidget *historyDrawer() const { return drawer_; }
  QTableView *historyTable() const { return historyTable_; }

  // The debugger's buttons are enabled only while the engine is suspended.
  void updateToolbar(bool suspended);
  // The history drawer's table read again from the history, scrolled to its end when asked.
  void refreshHistoryTable(bool scrollToBottom);
  // The drawer's height and whether it is open: as the last session left them ("HistoryDrawerHeight",
  // "HistoryDrawerOpen"; absent keys leave it as it is), and as they are now.
  void restoreDrawer(QSettings &settings);
  void storeDrawer(QSettings &settings) const;
  // File > Quit (Ctrl+Q, in every window of the shell), which every figure window's File menu
  // shows too.
  QAction *quitAction() const { return quit_; }
  // The items of every window's Window menu: Command Window, Figure Window (enabled once the
  // main figure window exists), Code Fragments.
  void addWindowActions(QMenu *windows);

public Q_SLOTS:
  // Window > Command Window: shown, in front and active.
  void bringToFront();
  // The arrow keys of the command line: the previous and the next command of the history.
  void historyPrevious();
  void historyNext();
  // A row of the history drawer double-clicked: that command becomes the typed one.
  void historyTableDoubleAction(int row);
  void toggleHistoryDrawer();
  // Edit > Clear History..., after the user's confirmation.
  void clearHistory();
  // File > Save Command Window As... (the whole text as UTF-8) and File > Print...
  void saveCommandWindowAs();
  void printCommandWindow();
  // The look-for field's text runs lookfor on the user's behalf.
  void doLookfor();
  // Help > ZR Help: the window with the index of the help.
  void openDoc();
  void about();

Q_SIGNALS:
  // The window was shown (the files given at start open once it is).
  void shown();

protected:
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void createToolbar();
  void createHistoryDrawer();
  void createMenus();

  Controller *controller_;
  CommandWindow *text_ = nullptr;
  QToolBar *toolbar_ = nullptr;
  QLineEdit *searchField_ = nullptr;
  QDockWidget *drawer_ = nullptr;
  QTableView *historyTable_ = nullptr;
  HistorySource *historySource_ = nullptr;
  QAction *quit_ = nullptr;
  HelpWindow *helpWindow_ = nullptr; // Help > ZR Help's window, made the first time it is shown
};
