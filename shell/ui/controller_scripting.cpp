// The controller's side of scripting: the service on the session bus, a statement run as if
// typed without disturbing what the user is typing, and a document instance closed.
#include <QString>

#include "shell/dbus/shell_service.h"
#include "shell/ui/command_window.h"
#include "shell/ui/ui.h"

void Controller::startScripting() {
  scripting_ = std::make_unique<ShellService>(&engine_, this);
  QString why;
  if (scripting_->start(&why)) return;
  scripting_.reset();
  engine_.output().writeText(why + u'\n', ConsoleColour::Error);
}

int32_t Controller::executeStatement(const QString &statement, QString *errors) {
  if (engine_.busy() > 0 || quitSignalled_) return ZRHandlerBusy;
  // The statement shows as a typed command; what the user was typing comes back after it.
  const QString typed = commandWindow_->command();
  commandWindow_->setCommand(statement);
  QString captured;
  engine_.output().setErrorCapture(&captured);
  const int32_t status = runCommandLine(statement);
  engine_.output().setErrorCapture(nullptr);
  commandWindow_->setCommand(typed);
  if (errors != nullptr) *errors = captured;
  return status;
}

int32_t Controller::closeInstance(int32_t id) {
  if (id == 0) return KRNErrIllegal; // the console's figure stays
  if (engine_.busy() > 0) return ZRHandlerBusy;
  EngineWrapper::Call call(&engine_);
  EngineHost *host = engine_.host();
  KRN_ResetErrorInfo(host->ctx);
  const int32_t status = ZR_TerminateZRFile(&host->zr, id);
  host->ctx = ZR_GetKRNPtr(host->zr);
  return status;
}
