// The figure windows of the shell: the main figure window of the console's figure (made when
// first needed; its close button only hides it) and one window per open document (made when it
// opens, gone once it is closed). A new window goes beside the command window, each one a step
// further. The manager shows the figures after commands and at drawnow, sets the interaction
// mode of every figure and shows it in every window, and hands the figure preferences to every
// view.
//
// Kept true: the manager owns every figure window. A closed document window goes once control is
// back in the event loop (as a widget deleted on close does), or with the manager.
#pragma once

#include <QList>
#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

#include "shell/core/core.h"

class Controller;
class FigureView;
class FigureWindow;

class FigureWindowManager : public QObject {
  Q_OBJECT
public:
  explicit FigureWindowManager(Controller *controller);
  ~FigureWindowManager() override;

  // The main figure window (null until it is first needed), made when asked for.
  FigureWindow *mainFigureWindow() const { return main_.get(); }
  FigureWindow *createFigWindow();
  // A document's window, shown.
  FigureWindow *makeDocumentWindow(int32_t id, const QString &path, bool dataFile);
  // Every figure window, in the order their views were made.
  QList<FigureWindow *> figureWindows() const;
  // The drawing record and user data of console commands: the main figure view's, or none.
  const ZRDrawCallbacks *consoleCallbacks() const;
  void *consoleUserData() const;

  // After a typed command: the figure of a command that drew is shown and displayed (status
  // 10201 brings its window forward); figures that asked for it are redrawn; drawnow (from
  // running code) shows the console's figure at once.
  void postProcessCommand(int32_t status);
  void redrawIfNeeded();
  void drawnow();
  // The interaction mode of every figure (1 manipulate, 2 zoom, 3 zoom along x, 4 drag, 5
  // select), and its items in every window.
  void setAction(int32_t mode);
  void updateActionState(int32_t mode);
  void repaintAllFigures();
  // The figure preferences (highlight, thick lines, font) applied to every figure.
  void applyFigurePrefs();
  // Runs every document's terminate handlers (the console's figure stays).
  void terminateAllFigures();

public Q_SLOTS:
  // Window > Figure Window: the main figure window in front, when it exists.
  void showFigureWindow();

private:
  // The thick lines and font of the preferences, applied to one view.
  void applyViewPrefs(FigureView *v) const;
  // A new window's view gets the figure preferences; the window its place and instance.
  void setUp(FigureWindow *w, int placeIndex);
  // A document window was closed: it goes.
  void discard(FigureWindow *w);

  Controller *controller_;
  std::unique_ptr<FigureWindow> main_;
  std::vector<std::unique_ptr<FigureWindow>> documents_;
  std::vector<std::unique_ptr<FigureWindow>> closing_; // closed, going
};
