// The engine wrapper: the shared engine host's block and tables, with the desktop shell's
// console on top. The shell's tables are registered last, so their hooks answer first: streams
// 1 to 4 reach the command window, stream 0 (console input) and the engine's other hooks stay
// with the host's tables below.
//
// Kept true: busy_ counts the engine calls in progress (a call guard for every entry); the
// block's addresses are host_.zr and host_.ctx again after every call that may grow it.
#include "shell/core/engine_wrapper.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "compiler/compiler.h"
#include "document/document.h"
#include "host/command_loop.h"
#include "host/interrupt.h"
#include "runtime/frames.h"
#include "runtime/search_path.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"
#include "vm/vm.h"
#include "shell/core/command_text.h"
#include "shell/core/preferences.h"
#include "shell/core/shell_panels.h"
#include "text/markup.h"

namespace {

// cancelPending runs the event poll at most once per this many milliseconds. It also runs it when
// the clock reads earlier than the last poll.
constexpr int64_t kPollIntervalMs = 200;
// The compiler's statement records live in the free data stack: growing it makes room.
constexpr int32_t kExpressionTooLarge = 183;

// Every hook and callback this file registers carries the wrapper's this pointer as its user data,
// and this cast gets it back.
EngineWrapper *wrapperOf(void *data) { return static_cast<EngineWrapper *>(data); }

// Each trampoline below forwards the engine's C call to the wrapper member of the same role. It
// discards the KRNContext, because the members read host_ themselves.
int32_t consoleWrite(KRNContext *, int32_t fd, const uint8_t *bytes, int32_t length, void *data) {
  return wrapperOf(data)->writeHook(fd, bytes, length);
}
int32_t consoleControl(KRNContext *, int32_t fd, int32_t code, int32_t *, void *data) {
  return wrapperOf(data)->controlHook(fd, code);
}
int32_t consoleBuffering(KRNContext *, int32_t fd, int32_t on, void *data) {
  return wrapperOf(data)->bufferingHook(fd, on);
}
// Registered only in saveTable_. saveHook answers writes to saveFd_ and passes on every other
// stream.
int32_t saveWrite(KRNContext *, int32_t fd, const uint8_t *bytes, int32_t length, void *data) {
  return wrapperOf(data)->saveHook(fd, bytes, length);
}
// Always reports success, whether or not a drawnow_ handler is set.
int32_t XF_Drawnow(KRNContext *, int32_t, int32_t, void *data) {
  wrapperOf(data)->drawnow();
  return KRNOk;
}
// Installed as the engine's abort callback in start. pollCancel returns 1 to abort the running
// code and 0 to let it go on.
int32_t cancelPoll(void *data) { return wrapperOf(data)->pollCancel(); }
int32_t dialogCallback(const char *title, int32_t titleLength, const char *prompt, int32_t promptLength,
                       char *answer, int32_t answerSize, int32_t *answerLength, int32_t withCancel, void *data) {
  return wrapperOf(data)->dialog(title, titleLength, prompt, promptLength, answer, answerSize, answerLength,
                                 withCancel);
}
void progressCallback(int32_t state, double seconds, void *data) { wrapperOf(data)->progress(state, seconds); }

// Appends each piece of the value's text to the QByteArray that evalExpr passes as data. Pieces
// with a length of zero or less are skipped.
int32_t collectValue(KRNContext *, int32_t, const char *text, int32_t length, void *data) {
  if (length > 0) static_cast<QByteArray *>(data)->append(text, length);
  return KRNOk;
}

// steady_clock is monotonic, so the poll interval does not depend on changes to the wall clock.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A text with its length for the engine (the engine's texts are at most 2 GiB).
int32_t lengthOf(const QByteArray &bytes) {
  // Any array longer than INT32_MAX bytes is handed to the engine cut to INT32_MAX bytes.
  return bytes.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes.size());
}

} // namespace

// The block may have moved during the call, so ctx is read again from zr. Only the outermost
// guard, whose decrement brings busy_ to 0, ends the output of the call and runs afterCalls_.
EngineWrapper::Call::~Call() {
  if (w_->host_.zr != nullptr) w_->host_.ctx = ZR_GetKRNPtr(w_->host_.zr);
  if (--w_->busy_ != 0) return;
  w_->output_.endOfCall();
  if (w_->afterCalls_) w_->afterCalls_();
}

// Pushes the current draw target, or nullPlotCB when the engine has not started, so the destructor
// can restore it. A null cb installs nullPlotCB with no user data. Scopes restore strictly in LIFO
// order, so they must nest.
EngineWrapper::DrawScope::DrawScope(EngineWrapper *w, const ZRDrawCallbacks *cb, void *ud) : w_(w) {
  ZRContext *zr = w_->host_.zr;
  w_->savedTargets_.push_back(zr != nullptr ? DrawTarget{zr->drawCallbacks, zr->drawUserData}
                                            : DrawTarget{&nullPlotCB, nullptr});
  if (zr == nullptr) return;
  ZR_SetPlotCallbacks(zr, cb != nullptr ? cb : &nullPlotCB);
  ZR_SetPlotUserData(zr, cb != nullptr ? ud : nullptr);
}

// Pops the target this scope saved. It restores it only when the engine still exists.
EngineWrapper::DrawScope::~DrawScope() {
  const DrawTarget back = w_->savedTargets_.back();
  w_->savedTargets_.pop_back();
  if (ZRContext *zr = w_->host_.zr) {
    ZR_SetPlotCallbacks(zr, back.cb);
    ZR_SetPlotUserData(zr, back.ud);
  }
}

// Called when a drawing target's user data goes away. Every saved entry and the live target that
// point at it become the null target, so a later DrawScope destructor cannot reinstall a dangling
// pointer.
void EngineWrapper::forgetDrawTarget(void *ud) {
  if (ud == nullptr) return;
  for (DrawTarget &t : savedTargets_)
    if (t.ud == ud) t = DrawTarget{&nullPlotCB, nullptr};
  ZRContext *zr = host_.zr;
  if (zr != nullptr && zr->drawUserData == ud) {
    ZR_SetPlotCallbacks(zr, &nullPlotCB);
    ZR_SetPlotUserData(zr, nullptr);
  }
}

// Fills consoleTable_ with exactly ten records, the last being the empty terminator; the
// static_assert keeps that count. The hook records carry this as user data. saveTable_ holds one
// hook and its terminator.
EngineWrapper::EngineWrapper() {
  int i = 0;
  auto hook = [&](const char *name, KRNXFnFunction fn, uint8_t flag) {
    consoleTable_[i++] = KRNXFnRecord(name, fn, flag, 0, 0, 0, this);
  };
  hook("!KRN", nullptr, 0);
  hook("+write", KRNHookFunction(consoleWrite), 1);
  hook("+iocontrol", KRNHookFunction(consoleControl), 0);
  hook("+iocbuffering", KRNHookFunction(consoleBuffering), 0);
  consoleTable_[i++] = KRNXFnRecord("!Zerran", nullptr, 0, 0, 0, 0);
  consoleTable_[i++] = KRNXFnRecord("drawnow", XF_Drawnow, 0, 0, 0, 0, this);
  consoleTable_[i++] = KRNXFnRecord("@ZRdlg", nullptr, 0, 0, 0, 0);
  consoleTable_[i++] = KRNXFnRecord("getfile", XF_GetFile, 0, 2, 0, 1, this);
  consoleTable_[i++] = KRNXFnRecord("putfile", XF_PutFile, 0, 2, 0, 1, this);
  consoleTable_[i++] = KRNXFnStruct{};
  static_assert(sizeof consoleTable_ / sizeof consoleTable_[0] == 10, "console table records");
  saveTable_[0] = KRNXFnRecord("+write", KRNHookFunction(saveWrite), 1, 0, 0, 0, this);
  saveTable_[1] = KRNXFnStruct{};
}

EngineWrapper::~EngineWrapper() { stop(); }

int32_t EngineWrapper::start(int64_t minSize, int64_t maxSize, QString *why) {
  // The reservation has room for the largest maximum the settings allow (its pages cost nothing
  // until used), so that a maximum raised while the shell runs takes effect at once.
  int32_t rc = EngineHostStart(&host_, minSize, std::max<int64_t>(maxSize, kMemCeiling));
  if (rc == KRNOk) setMaxSize(maxSize);
  if (rc != KRNOk) {
    *why = tr("The engine could not start in a memory block of %1 bytes (error %2): "
                          "no block of at least 64 KiB could be had, or the engine refused it.")
               .arg(minSize)
               .arg(rc);
    return rc;
  }
  // Callbacks and tables are set only after a successful start, since each needs host_.zr.
  ZRContext *zr = host_.zr;
  ZR_SetAbortCallback(zr, cancelPoll, this);
  ZR_SetDialogCallback(zr, dialogCallback, this);
  ZR_SetProgressCallback(zr, progressCallback, this);
  rc = ZR_SetExtensionFunctions(zr, consoleTable_);
  if (rc == KRNOk) {
    // saveFd_ must exist before saveTable_ is registered, because saveHook and the control hooks
    // compare against it. The save table, registered last, sees writes first and passes on any
    // stream but its own.
    saveFd_ = ZR_GetNewFdBlock(zr, 1024);
    rc = ZR_SetExtensionFunctions(zr, saveTable_);
  }
  if (rc != KRNOk) {
    *why = tr("The engine could not register the console's functions (error %1).").arg(rc);
    // On a failed registration the engine is stopped, so no half-configured engine stays up.
    stop();
  }
  return rc;
}

void EngineWrapper::stop() {
  if (host_.zr != nullptr) EngineHostStop(&host_);
}

// Clamps the limit to lie between the current size and the reservation. For example, size 64 MB,
// reserved 1 GB: a request of 2 GB gives 1 GB, and one of 16 MB gives 64 MB.
void EngineWrapper::setMaxSize(int64_t bytes) {
  host_.maxSize = std::max(host_.size, std::min(bytes, host_.reserved));
}

// Refuses while any engine call runs (busy_ > 0) and clears pending cancel and halt requests
// first. It then runs the command, retrying it after each memory error that could be met by
// growing the block.
int32_t EngineWrapper::execCommand(const QString &command) {
  if (!started()) return KRNErrInitialization;
  if (busy_ > 0) return ZRHandlerBusy;
  Call call(this);
  HostClearCancel();
  cancelRequested_ = false;
  haltRequested_ = false;
  const QByteArray text = command.toUtf8();
  int32_t rc = KRNOk;
  for (;;) {
    // If the engine grew the block itself during the call, host_.size differs and no host growth
    // is attempted.
    const int64_t before = host_.size;
    rc = ZR_ExecCommand(&host_.zr, text.constData(), lengthOf(text));
    host_.ctx = ZR_GetKRNPtr(host_.zr);
    if (!IsMemoryError(rc) || host_.quitRequested) break;
    // The document engine grows the block after its memory errors; the others grow it here.
    if (host_.size == before &&
        EngineHostGrow(&host_, rc == kExpressionTooLarge ? KRNErrDataOverflow : rc) != KRNOk) {
      const QString text2 =
          tr("Not enough memory for this command: the engine's block holds %1 MB and may not grow "
                         "beyond %2 MB (the preference MemMax).\n")
              .arg(host_.size >> 20)
              .arg(host_.maxSize >> 20);
      output_.writeText(text2, ConsoleColour::Error);
      break;
    }
    // A command that had already run is not retried. Otherwise the loop runs it again in the
    // larger block.
    if (ZR_LastCommandRan(host_.zr)) { // what ran is not run twice
      output_.writeText(tr("The engine's memory has grown: the command can be entered again.\n"),
                        ConsoleColour::Error);
      break;
    }
  }
  // The stack is kept for success, redraw, a wait for console input and a debugger suspension,
  // since execution continues from those states. Any other error discards it.
  if (rc != KRNOk && rc != ZRRedraw && rc != KRNConsoleInput && rc != KRNSuspended) KRN_CleanStack(host_.ctx, -1);
  return rc;
}

// Does nothing unless the engine waits for console input. After marking the wait cancelled, an
// empty command lets the engine return from its read.
int32_t EngineWrapper::cancelInput() {
  if (!started()) return KRNErrInitialization;
  if (busy_ > 0) return ZRHandlerBusy;
  if (!waitingForInput()) return KRNOk;
  EngineHostCancelInput(&host_);
  const int32_t rc = execCommand(QString());
  EngineHostResetInput(&host_); // nothing of the cancelled wait stays for a later read
  return rc;
}

void EngineWrapper::displayPrompt() {
  if (!started()) return;
  Call call(this);
  ZR_DisplayPrompt(host_.zr);
}

bool EngineWrapper::isSuspended() const { return started() && ZR_IsSuspended(host_.zr) != 0; }

bool EngineWrapper::waitingForInput() const { return started() && ZR_ConsoleInputState() == 1; }

// When the engine is busy or not started, returns a short text with status 402 or the
// initialization error, and makes no engine call.
QString EngineWrapper::evalExpr(const QString &expression, int32_t *status, bool *redraw) {
  *redraw = false;
  if (!started() || busy_ > 0) {
    *status = started() ? int32_t{ZRHandlerBusy} : int32_t{KRNErrInitialization};
    return QString::fromUtf8(started() ? "Busy" : "The engine has not started");
  }
  Call call(this);
  // Captures the error output written during this evaluation, so a failure returns that text
  // instead of printing it to the console.
  ErrorText error(this);
  cancelRequested_ = false;
  haltRequested_ = false;
  const QByteArray text = expression.toUtf8();
  QByteArray value;
  int32_t rc = ZR_EvalExpression(&host_.zr, text.constData(), lengthOf(text), collectValue, &value);
  host_.ctx = ZR_GetKRNPtr(host_.zr);
  *status = rc;
  // ZRRedraw is turned into success with *redraw set, so the caller can refresh the figures.
  if (rc == ZRRedraw) { // plots were made: success, with no value text
    *redraw = true;
    *status = KRNOk;
    return QString();
  }
  if (rc != KRNOk) return error.of(rc);
  return QString::fromUtf8(value);
}

// Saves the capture already in place and installs its own. The destructor puts the outer one back,
// so captures nest.
EngineWrapper::ErrorText::ErrorText(EngineWrapper *w) : w_(w), outer_(w->output_.errorCapture()) {
  w_->output_.setErrorCapture(&written_);
}

EngineWrapper::ErrorText::~ErrorText() { w_->output_.setErrorCapture(outer_); }

// Text the engine already wrote during the call takes precedence. Only when none was written is
// the engine asked to display the status's message into written_.
QString EngineWrapper::ErrorText::of(int32_t status) {
  if (!written_.trimmed().isEmpty() || !w_->started()) return written_.trimmed();
  w_->output_.setErrorCapture(&written_, false);
  KRN_DisplayErrorMessage(w_->host_.ctx, status, 1);
  w_->output_.setErrorCapture(&written_);
  return written_.trimmed();
}

// Clears cancel flags and the engine's error info first, so a failure reports only this handler's
// own error.
int32_t EngineWrapper::callPublicHandler(int32_t id, const QByteArray &name, int32_t nargin, int32_t *nargout,
                                         QString *error) {
  if (!started()) return KRNErrInitialization;
  ErrorText text(this);
  HostClearCancel();
  cancelRequested_ = false;
  haltRequested_ = false;
  KRN_ResetErrorInfo(host_.ctx);
  int32_t rc = ZR_CallPublicHandler(&host_.zr, id, name.constData(), nargin, nargout);
  host_.ctx = ZR_GetKRNPtr(host_.zr);
  // 500: the handler has not finished (a time slice ended); it runs on to its end.
  while (rc == KRNNotFinished) {
    rc = KRN_Execute(host_.ctx, 1);
    host_.ctx = ZR_GetKRNPtr(host_.zr);
  }
  if (rc == KRNSuspended) {
    // Stopped in the debugger (dbhalt, a breakpoint): no script can step through it. Its frames
    // go, and the suspension with them, or every later call would answer 505 or resume it. The
    // callers call only when nothing else is stopped, so these are the handler's frames alone.
    KRN_CleanStack(host_.ctx, 0);
    KRN_ResetErrorInfo(host_.ctx);
    *error = tr("The handler stopped in the debugger, which a script cannot use: it was ended there.");
    return rc;
  }
  // On any other failure *error holds the captured or displayed error text.
  if (rc != KRNOk) *error = text.of(rc);
  return rc;
}

// Returns KRNOk without running anything when the engine is absent or busy.
int32_t EngineWrapper::execThreads() {
  if (!started() || busy_ > 0) return KRNOk;
  Call call(this);
  const int32_t rc = ZR_ExecKRNThreads(host_.zr);
  host_.ctx = ZR_GetKRNPtr(host_.zr);
  return rc;
}

// Tries buffers from 2n+1024 bytes, doubling up to 10n+65536. For example, n = 1000 tries 3024,
// 6048, 12096, 24192 and 48384; 96768 exceeds 75536. If every size is too small, the result is
// empty.
QString EngineWrapper::markupToHtml(const char *bytes, int32_t length) const {
  const int64_t limit = 10 * int64_t{length} + 65536;
  for (int64_t size = 2 * int64_t{length} + 1024; size <= limit && size <= INT32_MAX; size *= 2) {
    std::vector<char> buffer(static_cast<size_t>(size));
    char *out = nullptr;
    int32_t outLength = 0;
    const int32_t rc = RMKProcess(bytes, length, buffer.data(), static_cast<int32_t>(size), 0, "\n",
                                  &RMKOutputFormatHTML, defaultFontSize_, &out, &outLength, nullptr);
    if (rc == 1) continue; // the buffer is too small
    if (out == nullptr || outLength <= 0) return QString();
    return QString::fromUtf8(out, outLength);
  }
  return QString();
}

// Runs lookfor('') through execCommand, so it needs a free engine that is neither waiting for
// input nor suspended. While markupCapture_ is set, writeHook collects the markup writes instead
// of showing them.
QString EngineWrapper::helpIndexHtml() {
  if (!started() || busy_ > 0 || waitingForInput() || isSuspended()) return QString();
  QByteArray markup;
  markupCapture_ = &markup;
  const int32_t rc = execCommand(QStringLiteral("lookfor('')"));
  markupCapture_ = nullptr;
  // A limit of INT32_MAX/16 keeps the byte count and the buffer sizes markupToHtml derives from it
  // within int32 range.
  if (rc != KRNOk || markup.size() > INT32_MAX / 16) return QString();
  return markupToHtml(markup.constData(), static_cast<int32_t>(markup.size()));
}

void EngineWrapper::setPath(const QString &path) {
  // An empty path leaves the engine's search path unchanged.
  if (path.isEmpty()) return;
  const QByteArray bytes = path.toUtf8();
  KRNSetPath(bytes.constData(), lengthOf(bytes));
}

// Reads the search path through a fixed 1024-byte buffer, taking KRNGetPath's return value as the
// length.
QString EngineWrapper::path() const {
  char buffer[1024];
  const int32_t n = KRNGetPath(buffer, static_cast<int32_t>(sizeof buffer));
  return QString::fromUtf8(buffer, n);
}

void EngineWrapper::setDispFormat(char letter, int32_t digits, char imaginary, bool loose) {
  if (started())
    ZR_SetDispFormat(host_.zr, static_cast<uint8_t>(letter), digits, static_cast<uint8_t>(imaginary), loose ? 1 : 0,
                     24, 0);
}

// Without an engine the letter and the imaginary letter are 0, loose is false and *digits is left
// untouched.
void EngineWrapper::dispFormat(char *letter, int32_t *digits, char *imaginary, bool *loose) const {
  uint8_t l = 0, i = 0, lo = 0;
  if (started()) ZR_GetDispFormat(host_.zr, &l, digits, &i, &lo, nullptr, nullptr);
  *letter = static_cast<char>(l);
  *imaginary = static_cast<char>(i);
  *loose = lo != 0;
}

void EngineWrapper::setMoveTimeRate(double seconds) {
  if (started()) ZR_SetMoveTimeRate(host_.zr, seconds);
}
void EngineWrapper::setInteractivityHilight(bool on) {
  if (started()) ZR_SetInteractivityHilight(host_.zr, on ? 1 : 0);
}
void EngineWrapper::setOptimizationLevel(int32_t level, bool discardAssert) {
  if (started()) ZR_SetOptimizationLevel(host_.zr, level, discardAssert ? 1 : 0);
}
void EngineWrapper::setIgnorePrivate(bool on) {
  if (started()) ZR_SetIgnorePrivate(host_.zr, on ? 1 : 0);
}

// Starts a fresh capture of writes to saveFd_. heldFrom_ 0 means a discard would drop everything
// captured so far.
void EngineWrapper::beginSaveCapture() {
  captured_.clear();
  heldFrom_ = 0;
  capturing_ = true;
}

// Swapping leaves captured_ empty, so the next capture starts clean.
QByteArray EngineWrapper::endSaveCapture() {
  capturing_ = false;
  QByteArray bytes;
  bytes.swap(captured_);
  return bytes;
}

// The ids are collected before any termination, since terminating changes the instance list.
// Instance 0, the console's figure, is skipped.
void EngineWrapper::terminateDocuments() {
  if (!started() || busy_ > 0) return;
  Call call(this);
  const int32_t n = ZR_GetNumberOfInstances(host_.zr);
  std::vector<int32_t> ids(static_cast<size_t>(n > 0 ? n : 0));
  if (n > 0) ZR_GetInstanceIDs(host_.zr, ids.data());
  for (int32_t id : ids) {
    if (id == 0) continue;
    ZR_TerminateZRFile(&host_.zr, id);
    host_.ctx = ZR_GetKRNPtr(host_.zr);
  }
}

// Streams outside 1..KRNFdMarkup, including console input 0, pass on to the host's lower tables.
// Once quit is requested, output is swallowed.
int32_t EngineWrapper::writeHook(int32_t fd, const uint8_t *bytes, int32_t length) {
  if (fd < 1 || fd > KRNFdMarkup) return KRNHookPassOn;
  if (host_.quitRequested) return KRNOk; // the session ends: nothing more is shown
  // A negative length marks a NUL-terminated text.
  if (length < 0) length = static_cast<int32_t>(std::strlen(reinterpret_cast<const char *>(bytes)));
  // Successive captured blocks are joined by a blank line. For example, writes "a" then "b" give
  // "a\n\nb".
  if (fd == KRNFdMarkup && markupCapture_ != nullptr) {
    // Each write is a block of its own, as the console shows it: a paragraph break between them.
    if (length > 0 && !markupCapture_->isEmpty()) markupCapture_->append("\n\n");
    if (length > 0) markupCapture_->append(reinterpret_cast<const char *>(bytes), length);
    return KRNOk;
  }
  if (fd == KRNFdMarkup) {
    if (length > 0) output_.writeHtml(markupToHtml(reinterpret_cast<const char *>(bytes), length));
    return KRNOk;
  }
  return output_.write(fd, bytes, length);
}

int32_t EngineWrapper::controlHook(int32_t fd, int32_t code) {
  // A discard on the save stream drops everything captured since buffering was last turned on, at
  // heldFrom_. The bound check keeps a stale mark from truncating past the end.
  if (fd == saveFd_ && saveFd_ >= 0 && code == KRNIODiscard) {
    if (capturing_ && heldFrom_ <= captured_.size()) captured_.truncate(heldFrom_);
    return KRNOk;
  }
  // Only a clear request on streams 1 and 2 is handled here; everything else passes on.
  if ((fd != 1 && fd != 2) || code != KRNIOClear) return KRNHookPassOn;
  output_.clear();
  return KRNOk;
}

// On the save stream, turning buffering on marks the current capture length as the point a later
// discard returns to.
int32_t EngineWrapper::bufferingHook(int32_t fd, int32_t on) {
  if (fd == saveFd_ && saveFd_ >= 0) {
    if (on) heldFrom_ = captured_.size();
    return KRNOk;
  }
  if (fd != 1 && fd != 2) return KRNHookPassOn;
  if (on) output_.bufferingOn();
  else output_.bufferingOff();
  return KRNOk;
}

int32_t EngineWrapper::saveHook(int32_t fd, const uint8_t *bytes, int32_t length) {
  if (fd != saveFd_ || saveFd_ < 0) return KRNHookPassOn;
  if (length < 0) length = static_cast<int32_t>(std::strlen(reinterpret_cast<const char *>(bytes)));
  if (capturing_ && length > 0) captured_.append(reinterpret_cast<const char *>(bytes), length);
  return KRNOk;
}

// Latches a cancel request from the host. While code runs, the event poll lets the UI deliver new
// requests at most every kPollIntervalMs.
bool EngineWrapper::cancelPending() {
  if (HostCancelRequested(nullptr)) cancelRequested_ = true;
  const int64_t now = nowMs();
  if (eventPoll_ && (now - lastPollMs_ >= kPollIntervalMs || now < lastPollMs_)) {
    lastPollMs_ = now;
    eventPoll_();
  }
  return cancelRequested_;
}

void EngineWrapper::clearCancel() {
  cancelRequested_ = false;
  haltRequested_ = false;
  HostClearCancel();
}

// A true result consumes the request. A pending halt also calls KRN_SetInterruptDebug before the
// engine is told to abort.
int32_t EngineWrapper::pollCancel() {
  if (!cancelPending()) return 0;
  cancelRequested_ = false;
  if (haltRequested_ && started()) KRN_SetInterruptDebug(host_.ctx, 0);
  haltRequested_ = false;
  return 1;
}

// With no answer buffer the call is a message: an empty title makes the prompt the panel's title.
// Otherwise the answer buffer's current text, up to its first NUL, prefills a text prompt.
int32_t EngineWrapper::dialog(const char *title, int32_t titleLength, const char *prompt, int32_t promptLength,
                              char *answer, int32_t answerSize, int32_t *answerLength, int32_t withCancel) {
  const QString t = titleLength > 0 ? QString::fromUtf8(title, titleLength) : QString();
  const QString p = promptLength > 0 ? QString::fromUtf8(prompt, promptLength) : QString();
  if (answer == nullptr) {
    if (panels_ == nullptr) return 0;
    return t.isEmpty() ? panels_->message(p, QString(), withCancel != 0) : panels_->message(t, p, withCancel != 0);
  }
  QString text = QString::fromUtf8(answer, static_cast<qsizetype>(answerSize > 0 ? strnlen(answer, answerSize) : 0));
  const bool accepted = panels_ != nullptr && panels_->askText(t, p, &text);
  // The text is copied back even when the prompt is refused. Only the return value, 1 or 0, tells
  // acceptance.
  const int32_t n = CopyDialogAnswer(text.toUtf8(), answer, answerSize);
  if (answerLength != nullptr) *answerLength = n;
  return accepted ? 1 : 0;
}

void EngineWrapper::drawnow() {
  if (drawnow_) drawnow_();
}

// Only the low byte of state reaches the handler, as a signed value.
void EngineWrapper::progress(int32_t state, double seconds) {
  if (progress_) progress_(static_cast<int8_t>(state & 0xFF), seconds);
}

namespace {

// A char-array argument at that depth as text (UTF-8), or 43 when it is none.
int32_t textArgument(KRNContext *ctx, int32_t depth, QString *text) {
  // Returns 43 (KRNErrWrongType) when the argument is not a char array, and the conversion's
  // status when conversion fails.
  if (!KRN_IsCharArray(ctx, depth)) return KRNErrWrongType;
  uint8_t *bytes = nullptr;
  int32_t length = 0;
  const int32_t rc = KRN_ConvertStringToBytes(ctx, depth, true, &bytes, &length);
  if (rc != KRNOk) return rc;
  *text = QString::fromUtf8(reinterpret_cast<const char *>(bytes), length);
  return KRNOk;
}

// getfile (title, ignored) and putfile (title, proposed name).
int32_t askForFile(KRNContext *ctx, int32_t nargin, EngineWrapper *w, bool save) {
  // Every argument must be a char array. The title comes from the deepest argument (nargin - 1)
  // and the proposed name from depth 0, after which all nargin arguments are removed.
  for (int32_t depth = 0; depth < nargin; ++depth)
    if (!KRN_IsCharArray(ctx, depth)) return KRNErrWrongType;
  QString title, name;
  int32_t rc = nargin >= 1 ? textArgument(ctx, nargin - 1, &title) : KRNOk;
  if (rc == KRNOk && nargin >= 2) rc = textArgument(ctx, 0, &name);
  if (rc != KRNOk) return rc;
  KRN_RemoveObjects(ctx, 0, nargin);
  ShellPanels *panels = w != nullptr ? w->panels() : nullptr;
  QString path;
  if (panels != nullptr) path = save ? panels->saveFile(title, name) : panels->openFile(title);
  // When there are no panels or no file was chosen, the result is an empty string rather than an
  // error.
  if (path.isEmpty()) return KRN_PushString(ctx, 0, reinterpret_cast<const uint8_t *>(""));
  const QByteArray bytes = path.toUtf8();
  return KRN_PushUtf8String(ctx, lengthOf(bytes), reinterpret_cast<const uint8_t *>(bytes.constData()));
}

} // namespace

// Both functions share askForFile, differing only in whether a save dialog or an open dialog is
// shown.
int32_t XF_GetFile(KRNContext *ctx, int32_t nargin, int32_t, void *userData) {
  return askForFile(ctx, nargin, wrapperOf(userData), false);
}

int32_t XF_PutFile(KRNContext *ctx, int32_t nargin, int32_t, void *userData) {
  return askForFile(ctx, nargin, wrapperOf(userData), true);
}
