// The terminal host `zr`: reads its options, builds the engine in its memory block and runs
// commands: typed at the terminal (with line editing and the command history, kept between
// sessions), read from standard input, given with -e, or the text of a file. Stream 1 goes to
// standard output, stream 2 to standard error.
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "host/command_loop.h"
#include "host/document_mode.h"
#include "host/engine_host.h"
#include "host/figure_output.h"
#include "host/history_file.h"
#include "host/interrupt.h"
#include "host/line_editor.h"

namespace {

constexpr const char kUsage[] =
    "Usage: zr [options] [FILE]\n"
    "       zr [options] -e TEXT\n"
    "\n"
    "ZR, an interactive numeric computing environment (terminal host).\n"
    "Without FILE or -e, zr reads commands from standard input: on a terminal it\n"
    "prompts with \"> \" (\">> \" while a command of several lines is open), edits\n"
    "the line and keeps the command history in $XDG_STATE_HOME/zr/history;\n"
    "otherwise it runs the commands one by one. `quit` or Ctrl+D ends the session,\n"
    "Ctrl+C stops the running command.\n"
    "\n"
    "Options:\n"
    "  -e TEXT        run TEXT as one command line\n"
    "  -i             go on reading commands after FILE or -e\n"
    "  --mem SIZE     size of the engine's memory block at the start (default: half of\n"
    "                 the size up to which it may grow)\n"
    "  --maxmem SIZE  size up to which the block may grow (default: the machine's memory,\n"
    "                 at most 2047M); it is reserved whole and used as needed\n"
    "  --figures DIR  after each command line and after a document is made, write\n"
    "                 every figure that changed to DIR as INSTANCE-FIGURE.png (the\n"
    "                 instance's id; the console's figure is 0, the others count from 1)\n"
    "  --figure-format png|pdf   the format of the figure files (default: png)\n"
    "  --figure-size WxH         their size in pixels, or points in PDF (default: 640x480)\n"
    "  --version      print the engine's version and exit\n"
    "  --help         print this help and exit\n"
    "\n"
    "SIZE is a number of bytes, or of kibibytes or mebibytes with the suffix K or M.\n"
    "A FILE ending in .zr is opened as a document (its figure is made: init, data and\n"
    "draw handlers run); one ending in .zrd, or a link leading to one, is a data file,\n"
    "opened with the document it names (the suffixes in any case); its code runs in the\n"
    "sandbox. Any other FILE runs as a script.\n"
    "With -e or FILE the exit status is 1 when that text, or the opening of a document,\n"
    "ended in an error (\"Execution halted\" by Ctrl+C, a figure that could not be written\n"
    "too) or was left unfinished in the debugger, else 0: it ran to its end, after any\n"
    "stops, or ran `quit` itself. Errors of commands typed after it do not change it.\n"
    "A run that stops in the debugger (dbhalt, a breakpoint) goes on at the \"D> \"\n"
    "prompt with -i or when standard input is a terminal: dbcont and dbstep resume it;\n"
    "dbquit, and `quit` or the end of the input while it is stopped, leave it\n"
    "unfinished. Otherwise zr says where it stopped, that the rest was not run, and\n"
    "ends with status 1.\n";

int usageError(const char *message, const char *arg) {
  std::fprintf(stderr, "zr: %s%s\n", message, arg ? arg : "");
  std::fputs("Try 'zr --help'.\n", stderr);
  return 2;
}

struct Options {
  int64_t mem = 0;    // 0: the default start, half of the most the block may grow to
  int64_t maxMem = 0; // 0: the machine's memory, or the block when it is larger
  const char *text = nullptr; // -e
  const char *file = nullptr;
  bool interactive = false; // -i
  FigureOutput figures;
};

// Reads the arguments; returns -1 to go on, else the exit status.
int readOptions(int argc, char **argv, Options *opt) {
  bool maxGiven = false;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (std::strcmp(a, "--version") == 0) {
      std::printf("%s\n", KRN_GetVersionString());
      return 0;
    }
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(a, "--mem") == 0 || std::strcmp(a, "--maxmem") == 0) {
      if (i + 1 >= argc) return usageError("missing size after ", a);
      int64_t value = 0;
      if (!ParseMemorySize(argv[i + 1], &value)) return usageError("not a memory size: ", argv[i + 1]);
      if (a[2] == 'm' && a[3] == 'e') opt->mem = value;
      else opt->maxMem = value, maxGiven = true;
      ++i;
      continue;
    }
    if (std::strcmp(a, "-i") == 0) {
      opt->interactive = true;
      continue;
    }
    if (std::strcmp(a, "--figures") == 0 || std::strcmp(a, "--figure-format") == 0 ||
        std::strcmp(a, "--figure-size") == 0) {
      if (i + 1 >= argc) return usageError("missing value after ", a);
      const char *value = argv[++i];
      if (std::strcmp(a, "--figures") == 0) {
        if (*value == 0) return usageError("missing directory after ", a);
        opt->figures.dir = value;
      } else if (std::strcmp(a, "--figure-format") == 0) {
        if (!ParseFigureFormat(value, &opt->figures.format)) return usageError("not a figure format (png or pdf): ", value);
      } else if (!ParseFigureSize(value, &opt->figures.width, &opt->figures.height)) {
        return usageError("not a figure size (WxH, 1 to 8192 each): ", value);
      }
      continue;
    }
    if (std::strcmp(a, "-e") == 0) {
      if (i + 1 >= argc) return usageError("missing text after ", a);
      if (opt->text != nullptr || opt->file != nullptr) return usageError("only one -e or FILE may be given", nullptr);
      opt->text = argv[++i];
      continue;
    }
    if (a[0] == '-' && a[1] != 0) return usageError("unknown option ", a);
    if (opt->text != nullptr || opt->file != nullptr) return usageError("only one -e or FILE may be given", nullptr);
    opt->file = a;
  }
  const int64_t machine = HostMachineMemory();
  if (!maxGiven) opt->maxMem = opt->mem > machine ? opt->mem : machine;
  if (opt->mem != 0 && opt->maxMem < opt->mem) return usageError("--maxmem is smaller than --mem", nullptr);
  if (opt->figures.dir.empty()) {
    if (opt->figures.format != ZRFigurePNG || opt->figures.width != kFigureDefaultWidth ||
        opt->figures.height != kFigureDefaultHeight)
      return usageError("--figure-format and --figure-size need --figures DIR", nullptr);
  } else if (int32_t err = CheckFigureDirectory(opt->figures.dir.c_str()); err != 0) {
    std::fprintf(stderr, "zr: cannot write figures to %s: %s\n", opt->figures.dir.c_str(), std::strerror(err));
    return 2;
  }
  return -1;
}

// Runs a script (the -e text or a file's text, named by name) as one command line and judges
// it (run): over, with its exit status, or stopped in the debugger. A run that stopped there is
// left to the session when one follows: with -i, or at a terminal, where the user can go on
// debugging and the session follows it to its end; otherwise nothing more of it can run, which
// is said like an error, with the place where it stopped.
void runScript(EngineHost *host, const std::string &text, const std::string &name, bool sessionFollows,
               ScriptRun *run) {
  ConsoleSource source; // console input comes from standard input
  ScriptRunBefore(host, run);
  const int32_t rc = RunCommandLine(host, text.data(), static_cast<int32_t>(text.size()), &source);
  ScriptRunAfter(host, run, rc);
  if (run->suspended && !sessionFollows) {
    run->suspended = false;
    run->status = 1;
    const std::string place = SuspendedPlace(host->ctx, name);
    std::fflush(stdout);
    std::fprintf(stderr,
                 "zr: stopped in the debugger at %s with no terminal to debug at: the run was left "
                 "suspended there and the rest of it was not run\n",
                 place.c_str());
  }
}

// The session at a terminal or on standard input. At a terminal (both ways) commands are edited
// and kept in the history, which is read from and saved to the history file.
void runSession(EngineHost *host, ScriptRun *run) {
  ConsoleSource source;
  const bool terminal = isatty(STDIN_FILENO) != 0;
  LineEditor *editor = terminal && isatty(STDOUT_FILENO) ? LineEditorOpen(stdin, stdout, stderr) : nullptr;
  const std::string historyPath = editor != nullptr ? HistoryFilePath() : std::string();
  if (editor != nullptr) {
    HistoryLoad(LineEditorHistory(editor), historyPath);
    LineEditorHistoryChanged(editor);
    HostInstallEndHandlers(); // a closed terminal keeps the session's history
  }
  source.editor = editor;
  source.prompts = terminal && editor == nullptr;
  RunCommandLoop(host, &source, run);
  if (editor != nullptr) {
    if (!historyPath.empty()) HistorySave(LineEditorHistory(editor), historyPath);
    LineEditorClose(editor);
  }
}

} // namespace

int main(int argc, char **argv) {
  Options opt;
  if (int status = readOptions(argc, argv, &opt); status >= 0) return status;

  std::string script;
  if (opt.text != nullptr) script = opt.text;
  if (opt.file != nullptr) {
    if (const char *why = IsDocumentFileName(opt.file) ? DocumentFileRefusal(opt.file) : nullptr) {
      std::fprintf(stderr, "zr: cannot read %s: %s\n", opt.file, why);
      return 2;
    }
    if (int32_t err = ReadScriptFile(opt.file, &script); err != 0) {
      std::fprintf(stderr, "zr: cannot read %s: %s\n", opt.file, std::strerror(err));
      return 2;
    }
  }

  EngineHost host;
  const int64_t size = opt.mem != 0 ? opt.mem : HostDefaultStart(opt.maxMem);
  if (int32_t rc = EngineHostStart(&host, size, opt.maxMem); rc != 0) {
    std::fprintf(stderr, "zr: cannot start the engine in a block of %lld bytes (error %d)\n",
                 static_cast<long long>(size), rc);
    return 1;
  }
  HostInstallInterruptHandler();
  if (!opt.figures.dir.empty()) host.figures = &opt.figures;

  int status = 0;
  int32_t id = -1; // the document's instance, closed when the host quits
  ScriptRun run; // the script, followed through the session while it is stopped in the debugger
  if (opt.file != nullptr && IsDocumentFileName(opt.file)) {
    status = OpenDocumentFile(&host, opt.file, script, &id) == 0 ? 0 : 1;
    if (id >= 0 && host.figures != nullptr) { // the document's figure, once made
      status |= FigureOutputWriteInstance(host.figures, &host.zr, id);
      host.ctx = ZR_GetKRNPtr(host.zr);
      if (ReportFigureHalt(&host)) status = 1; // the user's cancel stopped its drawing
    }
  } else if (opt.text != nullptr || opt.file != nullptr) {
    const bool sessionFollows = opt.interactive || isatty(STDIN_FILENO) != 0;
    runScript(&host, script, opt.file != nullptr ? opt.file : "-e", sessionFollows, &run);
  }
  if ((opt.text == nullptr && opt.file == nullptr) || ((opt.interactive || run.suspended) && !host.quitRequested))
    runSession(&host, &run);
  if (run.begun) status = run.status;
  if (id >= 0 && CloseDocument(&host, id) != 0) status = 1;
  EngineHostStop(&host);
  FigureOutputClose(&opt.figures);
  return status;
}
