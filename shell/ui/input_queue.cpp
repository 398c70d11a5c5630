// Input held while the engine runs (see the header). The filter acts on the events of widgets and
// actions (shortcuts), not on those of the platform windows, which Qt hands on to widgets.
//
// Kept true: an event is held only while engine calls are in progress; delivery runs only while
// none is, and stops when one starts, so events arriving meanwhile go behind those still held.
#include "shell/ui/input_queue.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "shell/core/engine_wrapper.h"

namespace {

bool isInside(QObject *object, QWidget *ancestor) {
  for (QObject *o = object; o != nullptr; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

constexpr char kActsWhileBusy[] = "zrActsWhileBusy";

} // namespace

bool IsCancelKey(const QKeyEvent *key) {
  return key->key() == Qt::Key_Escape || (key->key() == Qt::Key_Period && (key->modifiers() & Qt::ControlModifier));
}

void ActWhileBusy(QAction *action) { action->setProperty(kActsWhileBusy, true); }

InputQueue::InputQueue(EngineWrapper *engine, QObject *parent) : QObject(parent), engine_(engine) {
  qApp->installEventFilter(this);
}

InputQueue::~InputQueue() { qApp->removeEventFilter(this); }

void InputQueue::setCloseWhileBusy(QWidget *window, std::function<void()> fn) {
  closeWindow_ = window;
  closeWhileBusy_ = std::move(fn);
}

bool InputQueue::eventFilter(QObject *object, QEvent *event) {
  if (engine_->busy() == 0) return false;
  switch (event->type()) {
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::ShortcutOverride:
  case QEvent::Shortcut:
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::Wheel:
  case QEvent::InputMethod:
  case QEvent::ContextMenu:
  case QEvent::Drop:
  case QEvent::Close:
    break;
  default:
    return false;
  }
  const bool widget = object->isWidgetType();
  if (!widget && !(event->type() == QEvent::Shortcut && qobject_cast<QAction *>(object) != nullptr)) return false;
  if (event->type() == QEvent::Shortcut && object->property(kActsWhileBusy).toBool()) return false;
  QWidget *modal = QApplication::activeModalWidget();
  if (modal != nullptr && widget && isInside(object, modal)) return false; // a panel the running code opened
  return hold(object, event);
}

bool InputQueue::hold(QObject *object, QEvent *event) {
  switch (event->type()) {
  case QEvent::ShortcutOverride:
    // Not taken by the widget: a shortcut's action is then held, else the key itself.
    event->ignore();
    return true;
  case QEvent::KeyPress:
    if (IsCancelKey(static_cast<QKeyEvent *>(event))) {
      engine_->requestCancel();
      return true;
    }
    break;
  case QEvent::KeyRelease:
    if (IsCancelKey(static_cast<QKeyEvent *>(event))) return true;
    break;
  case QEvent::MouseMove: {
    if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton) return true;
    // A run of drags ends where the pointer ended.
    if (!held_.empty() && held_.back().target == object && held_.back().event->type() == QEvent::MouseMove) {
      held_.back().event.reset(event->clone());
      return true;
    }
    break;
  }
  case QEvent::Close:
    if (object == closeWindow_ && closeWhileBusy_) {
      engine_->requestHalt(); // the shell ends: the code halts rather than enter the debugger
      closeWhileBusy_();
      event->ignore();
      return true;
    }
    if (closeStopsDrawing_ && closeStopsDrawing_(object)) engine_->requestCancel();
    event->ignore();
    break;
  default:
    break;
  }
  held_.push_back(Held{object, std::unique_ptr<QEvent>(event->clone())});
  return true;
}

void InputQueue::deliver() {
  if (delivering_) return;
  delivering_ = true;
  while (!held_.empty() && engine_->busy() == 0) {
    Held h = std::move(held_.front());
    held_.pop_front();
    if (h.target.isNull()) continue;
    if (h.event->type() == QEvent::Close) {
      // Closing is more than the event: the window goes only when its handler accepts.
      if (QWidget *w = qobject_cast<QWidget *>(h.target.data())) w->close();
      continue;
    }
    h.event->setAccepted(true);
    QCoreApplication::sendEvent(h.target.data(), h.event.get());
  }
  delivering_ = false;
}
