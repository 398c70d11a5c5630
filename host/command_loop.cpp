// The command loop of the terminal host: command lines compiled and run by the virtual machine.
//
// A command is gathered line by line until the compiler's statement scanner finds no construct
// left open (KRNTypedCommandOpen), so that a loop typed over several lines, or piped in, runs as
// one command, as it does in a script file; a string without its closing quote ends with its line.
//
// A command line runs through the document engine's console command (ZR_ExecCommand) in the
// current figure, so that plot commands draw into the console figure: it is compiled, then run
// while the engine answers 500 (with debug checks, so that backward jumps poll for the user's
// cancel). Running code that reads the console makes it answer 503: the next line of the input
// is handed to it through ZR_ExecCommand and the machine goes on (it repeats the instruction that
// asked). The engine displays its own errors and the stack is unwound after one; after a memory
// error the block has grown (or grows here) and the text runs again only when nothing of it ran;
// otherwise the user is told that it can be entered again. A stack overflow of code that ran is
// not a memory error: it comes from a recursion too deep, and growth would only let it run
// deeper (the compiler's overflow of the stack, before anything ran, is one).
//
// After each command line the figures it changed are written to files when the host writes them.
//
// Owns no engine memory; after every growth the contexts are host->zr and host->ctx again.
#include "host/command_loop.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "compiler/compiler.h"
#include "host/figure_output.h"
#include "host/interrupt.h"
#include "host/line_editor.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/streams.h"
#include "runtime/threads.h"
#include "runtime/try_catch.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kUnexpectedEnd = 191;
constexpr int32_t kInlineFrame = -2; // the function word of a frame running an inline function

// Whether a line of text starts (after blanks) with the keyword `function`.
bool definesFunction(const char *text, int32_t len) {
  for (int32_t p = 0; p < len;) {
    while (p < len && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (len - p >= 8 && std::memcmp(text + p, "function", 8) == 0 &&
        (len - p == 8 || !(std::isalnum(static_cast<unsigned char>(text[p + 8])) || text[p + 8] == '_')))
      return true;
    while (p < len && text[p] != '\n' && text[p] != '\r') ++p;
    while (p < len && (text[p] == '\n' || text[p] == '\r')) ++p;
  }
  return false;
}

void writeHostText(EngineHost *host, const char *text) {
  std::fputs(text, host->out);
  std::fflush(host->out);
}

// Reads one line of a command after its prompt: 1, 0 at the end of the input, -1 cancelled.
int32_t readCommandLine(EngineHost *host, ConsoleSource *source, const char *prompt) {
  if (source->editor != nullptr) {
    const int32_t got = LineEditorRead(source->editor, prompt, &source->line);
    if (got == 0) source->ended = true;
    return got;
  }
  if (source->prompts) writeHostText(host, prompt);
  return ReadConsoleLine(source);
}

// Runs text through the document engine's console command; the contexts may have moved.
int32_t execCommand(EngineHost *host, const char *text, int32_t len) {
  const int32_t rc = ZR_ExecCommand(&host->zr, text, len);
  host->ctx = ZR_GetKRNPtr(host->zr);
  if (rc != ZRRedraw) return rc;
  host->figureChanged = true; // written to a file after the command line, when figures are
  return KRNOk;
}

// Hands the next input line to the code that asked for console input and lets it go on; at the
// end of the input every later read of stream 0 meets the end of file (at a terminal only until
// the command ends). A cancel while the line is awaited hands nothing: the wait is marked as
// cancelled and the read hook halts the code, even where the interrupt key enters the debugger.
int32_t handOverInput(EngineHost *host, ConsoleSource *source) {
  const int32_t got = source->ended ? 0 : ReadConsoleLine(source);
  if (got < 0) EngineHostCancelInput(host);
  if (got > 0) {
    source->inputLine = source->line;
    source->inputLine += '\n';
    const size_t len = source->inputLine.size();
    return execCommand(host, source->inputLine.data(), len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len));
  }
  if (got == 0) {
    host->inputEnded = true;
    if (source->prompts) { // Ctrl+D at a terminal ends this input, not the session
      std::clearerr(source->in);
      source->ended = false;
    }
  }
  return execCommand(host, "", 0);
}

void removeEngineThreads(KRNContext *ctx) {
  while (ctx->threadListHead != 0) KRNRemoveThread(ctx, ctx->threadListHead);
}

// Engine threads still alive when the command's own code is done get the machine's time until
// they end, as the thread timer of a desktop host would give it (between calls the scheduler may
// keep the idle main thread, and a sleeping thread waits for its time). A cancel stops them all.
int32_t runEngineThreads(EngineHost *host) {
  KRNContext *ctx = host->ctx;
  int32_t rc = KRNOk;
  while (KRNHasEngineThreads(ctx)) {
    if (HostCancelPending()) {
      removeEngineThreads(ctx);
      rc = KRNCancelHalt;
      KRN_DisplayErrorMessage(ctx, rc, 1);
      break;
    }
    rc = KRN_Execute(ctx, 1);
    // A thread that reads the console is removed by the machine: nothing waits for a line.
    if (rc == KRNNotFinished || rc == KRNConsoleInput) continue;
    if (rc != KRNOk) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return rc == KRNNotFinished || rc == KRNConsoleInput ? KRNOk : rc;
}

// One attempt at a command line. ran tells whether it compiled (and so may have run in part).
// A cancel ends the engine threads the command started, so that the next command does not wait
// for them; an engine thread that ended in an error makes the command's result that error.
int32_t runOnce(EngineHost *host, const char *text, int32_t len, ConsoleSource *source, bool *ran) {
  host->ctx->threadFailure = 0;
  int32_t rc = execCommand(host, text, len);
  *ran = ZR_LastCommandRan(host->zr) != 0;
  while (rc == KRNConsoleInput) {
    if (host->inputEnded) { // asked again after the end of input: a reader that never stops
      rc = KRNErrEof;
      KRN_DisplayErrorMessage(host->ctx, rc, 1);
      break;
    }
    rc = handOverInput(host, source);
  }
  if (rc == KRNOk) rc = runEngineThreads(host);
  if (rc == KRNCancelHalt) removeEngineThreads(host->ctx);
  EngineHostResetInput(host);
  ZR_ResetConsoleInput();
  if (source->prompts) host->inputEnded = false;
  if (rc != KRNOk && rc != KRNSuspended) KRN_CleanStack(host->ctx, -1);
  if (rc == KRNOk && host->ctx->threadFailure != 0) rc = host->ctx->threadFailure;
  return rc;
}

} // namespace

bool IsMemoryError(int32_t code) {
  return code != KRNErrStackOverflow && code != KRNErrStackOverflow2 && ZRIsMemoryError(code);
}

int32_t ReadConsoleLine(ConsoleSource *source) {
  source->line.clear();
  for (;;) {
    errno = 0;
    const int c = std::fgetc(source->in);
    if (c == EOF) {
      if (std::ferror(source->in) && errno == EINTR) {
        std::clearerr(source->in);
        source->line.clear();
        return -1;
      }
      if (!source->line.empty()) return 1; // a last line without line end
      source->ended = true;
      return 0;
    }
    if (c == '\n') break;
    source->line += static_cast<char>(c);
  }
  if (!source->line.empty() && source->line.back() == '\r') source->line.pop_back();
  return 1;
}

bool ReportFigureHalt(EngineHost *host) {
  if (host->figures == nullptr || !host->figures->halted) return false;
  const std::string text = "Figure " + host->figures->haltedFile + " not written: the drawing was stopped";
  host->figures->halted = false;
  host->figures->haltedFile.clear();
  HostClearCancel();
  KRN_Write(host->ctx, KRNFdStderr, reinterpret_cast<const uint8_t *>(text.data()), static_cast<int32_t>(text.size()));
  KRN_WriteEol(host->ctx, KRNFdStderr);
  return true;
}

namespace {

// Writes the figures that the command line changed, when the host writes figure files. A
// cancel that stopped a figure's drawing fails the command as a cancel of its code does; rc is
// the command's result so far.
int32_t writeFigures(EngineHost *host, int32_t rc) {
  if (host->figures != nullptr) {
    host->figureFailures += FigureOutputWriteChanged(host->figures, &host->zr, host->figureChanged);
    host->ctx = ZR_GetKRNPtr(host->zr);
    if (ReportFigureHalt(host) && rc == KRNOk) rc = KRNCancelHalt;
  }
  host->figureChanged = false;
  return rc;
}

int32_t runCommandText(EngineHost *host, const char *text, int32_t len, ConsoleSource *source) {
  for (;;) {
    bool ran = false;
    const int64_t before = host->size;
    const int32_t rc = runOnce(host, text, len, source, &ran);
    // A stack overflow grows the block only while compiling: one that ran is a recursion.
    const bool stackWhileCompiling = !ran && (rc == KRNErrStackOverflow || rc == KRNErrStackOverflow2);
    if (!IsMemoryError(rc) && !stackWhileCompiling) return rc;
    // The document engine grows the block after its memory errors; the others grow it here. A
    // plot grows plot memory while it runs: one that failed had all the growth the block allows.
    const bool grown = host->size > before || EngineHostGrow(host, rc) == KRNOk;
    if (host->size > before) EngineHostAdviseLargePages(host);
    if (!grown || (rc == ZRErrPlotOverflow && !EngineHostCanGrow(host))) {
      EngineHostReportMemoryLimit(host, rc);
      return rc;
    }
    if (ran) {
      EngineHostReportGrowth(host);
      return rc;
    }
  }
}

} // namespace

int32_t RunCommandLine(EngineHost *host, const char *text, int32_t len, ConsoleSource *source) {
  HostClearCancel(); // a cancel before the command does not stop it
  host->figureChanged = false;
  int32_t rc = runCommandText(host, text, len, source);
  // `end` closes blocks inside a function; the function itself ends with `endfunction`.
  if (rc == kUnexpectedEnd && definesFunction(text, len)) {
    std::fputs("A function ends with \"endfunction\" (\"end\" closes if, for, while, switch and try).\n",
               host->err);
    std::fflush(host->err);
  }
  return writeFigures(host, rc);
}

std::string SuspendedPlace(KRNContext *ctx, const std::string &outside) {
  std::string place = outside;
  int32_t line = 0;
  if (ctx->currentFrame >= 0) {
    const KRNCallFrame *frame = KRNFrameAt(ctx, ctx->currentFrame);
    line = frame->line;
    if (frame->function >= 0) {
      char name[256];
      int32_t len = 0;
      KRNGetFullFunctionName(ctx, frame->function, name, static_cast<int32_t>(sizeof name), &len);
      if (len > 0) place.assign(name, static_cast<size_t>(len));
    } else if (frame->function == kInlineFrame) {
      place = "(inline)";
    }
  }
  return place + ";" + std::to_string(line);
}

void ScriptRunBefore(const EngineHost *host, ScriptRun *run) {
  run->abandonedMark = host->ctx->abandonedRuns;
  run->figureFailureMark = host->figureFailures;
}

void ScriptRunAfter(EngineHost *host, ScriptRun *run, int32_t rc) {
  KRNContext *ctx = host->ctx;
  // Its own figures are those drawn while its text first ran and in the command that ended it;
  // a figure of a command typed while it is suspended is that command's.
  const bool first = !run->begun;
  run->begun = true;
  run->suspended = KRN_IsSuspended(ctx) != 0;
  if (host->figureFailures > run->figureFailureMark && (first || !run->suspended)) run->figuresFailed = true;
  if (run->suspended) return; // a `quit` typed at "D> " too: the session ends with it unfinished
  const bool abandoned = ctx->abandonedRuns != run->abandonedMark;
  const bool failed = rc != KRNOk && !host->quitRequested; // its own `quit` ends it as planned
  run->status = abandoned || failed || run->figuresFailed ? 1 : 0;
}

int32_t ReadCommand(EngineHost *host, ConsoleSource *source, std::string *command) {
  command->clear();
  const char *prompt = KRN_IsSuspended(host->ctx) ? kDebugPrompt : kPrompt;
  for (bool first = true;; first = false) {
    const int32_t got = source->ended ? 0 : readCommandLine(host, source, prompt);
    if (got < 0) return -1;
    if (got == 0) return first ? 0 : 1;
    if (!first) *command += '\n';
    *command += source->line;
    const size_t len = command->size();
    if (KRNTypedCommandOpen(command->data(), len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len)) ==
        KRNConstructComplete)
      return 1;
    prompt = kContinuationPrompt;
  }
}

int32_t RunCommandLoop(EngineHost *host, ConsoleSource *source, ScriptRun *run) {
  int32_t errors = 0;
  const bool terminal = source->prompts || source->editor != nullptr;
  while (!host->quitRequested && !HostEndRequested()) {
    std::string command;
    const int32_t got = ReadCommand(host, source, &command);
    if (got == 0 || HostEndRequested()) break;
    if (got < 0) { // Ctrl+C while a command is typed: drop it and ask again
      HostClearCancel();
      if (terminal) writeHostText(host, "\n");
      continue;
    }
    const size_t len = command.size();
    const bool following = run != nullptr && run->suspended;
    if (following) ScriptRunBefore(host, run);
    const int32_t rc =
        RunCommandLine(host, command.data(), len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len),
                       source);
    if (following) ScriptRunAfter(host, run, rc);
    if (source->editor != nullptr) LineEditorRemember(source->editor, command);
    if (rc != KRNOk && rc != KRNSuspended && !host->quitRequested) ++errors;
  }
  if (terminal && !host->quitRequested && !HostEndRequested()) writeHostText(host, "\n");
  if (run != nullptr && run->suspended) run->status = 1; // left unfinished in the debugger
  return errors;
}

int32_t ReadScriptFile(const char *path, std::string *text) {
  text->clear();
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return errno != 0 ? errno : ENOENT;
  char buf[65536];
  int32_t rc = 0;
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
    if (text->size() + n > static_cast<size_t>(INT32_MAX)) {
      rc = EFBIG;
      break;
    }
    text->append(buf, n);
  }
  if (rc == 0 && std::ferror(f)) rc = errno != 0 ? errno : EIO;
  std::fclose(f);
  if (rc == 0 && text->compare(0, 3, "\xEF\xBB\xBF") == 0) text->erase(0, 3);
  return rc;
}
