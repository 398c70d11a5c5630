// The controller's side of scripting: the service on the session bus, a statement run as if
// typed without disturbing what the user is typing, and a document instance closed.
#include <QString>

#include "shell/dbus/shell_service.h"
#include "shell/ui/command_window.h"
#include "shell/ui/figure_view.h"
#include "shell/ui/ui.h"

void Controller::startScripting() {
  scripting_ = std::make_unique<ShellService>(&docs_, this);
  QString why;
  if (scripting_->start(&why)) return;
  scripting_.reset();
  engine_.output().writeText(why + u'\n', ConsoleColour::Error);
}

int32_t Controller::executeStatement(const QString &statement, QString *errors) {
  if (engine_.busy() > 0 || quitSignalled_) return ZRHandlerBusy;
  // The statement shows as a typed command; what the user was typing comes back after it.
  CommandWindow *text = commandWindow();
  const QString typed = text->command();
  text->setCommand(statement);
  QString captured;
  engine_.output().setErrorCapture(&captured);
  const int32_t status = runCommandLine(statement);
  engine_.output().setErrorCapture(nullptr);
  text->setCommand(typed);
  if (errors != nullptr) *errors = captured;
  return status;
}

int32_t Controller::closeInstance(int32_t id) {
  if (id == 0) return KRNErrNotSupported; // the console's figure stays
  if (engine_.busy() > 0) return ZRHandlerBusy;
  // Its window goes, which terminates it; a document without a window of its own is terminated.
  if (FigureView *v = FigureView::viewByInstanceId(id)) {
    if (QWidget *w = v->window(); w != nullptr && w != window_.get()) {
      w->close();
      return docs_.instanceIds().contains(id) ? int32_t{ZRHandlerBusy} : int32_t{KRNOk};
    }
  }
  const int32_t status = docs_.terminateZRFile(id);
  afterEngineCall();
  return status;
}
