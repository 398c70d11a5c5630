// The user's input while the engine runs: held back and delivered, in order, once the engine call
// has returned, so that nothing enters the engine while it runs and nothing typed or clicked
// meanwhile is lost. Escape and Ctrl+. are not held: they stop the running code at once. The
// events of a modal panel that the running code opened pass; so does the shortcut of an action
// marked to act while code runs (Quit, which stops the code first); a figure window closed while
// its figure is drawn stops the drawing, then closes; moves of the mouse with a button held are
// kept only as the latest one of a run; moves without a button are dropped (hover is polled
// anyway).
#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>

class EngineWrapper;
class QAction;
class QEvent;
class QKeyEvent;

// Whether the key is the user's cancel (Escape, Ctrl+.).
bool IsCancelKey(const QKeyEvent *key);
// Marks an action whose shortcut is carried out at once while code runs, not held.
void ActWhileBusy(QAction *action);

class InputQueue : public QObject {
public:
  InputQueue(EngineWrapper *engine, QObject *parent);
  ~InputQueue() override;

  // What closing that window while code runs does (instead of being held).
  void setCloseWhileBusy(QWidget *window, std::function<void()> fn);
  // Whether closing a window (which is then held until the engine call ends) is to stop the
  // drawing in progress first: asked for every close held.
  void setCloseStopsDrawing(std::function<bool(QObject *window)> fn) { closeStopsDrawing_ = std::move(fn); }
  // Held events.
  size_t held() const { return held_.size(); }
  // Delivers what is held, in order, while the engine is free.
  void deliver();

protected:
  bool eventFilter(QObject *object, QEvent *event) override;

private:
  struct Held {
    QPointer<QObject> target;
    std::unique_ptr<QEvent> event;
  };
  bool hold(QObject *object, QEvent *event);

  EngineWrapper *engine_;
  std::deque<Held> held_;
  bool delivering_ = false;
  QPointer<QWidget> closeWindow_;
  std::function<void()> closeWhileBusy_;
  std::function<bool(QObject *)> closeStopsDrawing_;
};
