// The command loop of the terminal host: one command line compiled and run through the virtual
// machine (with console input handed over, growth of the block after a memory error, and the
// user's cancel), and the loop that reads commands from the terminal or from a stream, gathering
// the lines of a command whose construct is still open.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/engine_host.h"

struct LineEditor;

// Prompts: before a command, while suspended in the debugger, before each further line of an
// open construct.
constexpr const char kPrompt[] = "> ";
constexpr const char kDebugPrompt[] = "D> ";
constexpr const char kContinuationPrompt[] = ">> ";

// Where command lines and console input come from.
struct ConsoleSource {
  std::FILE *in = stdin;
  LineEditor *editor = nullptr; // commands typed at a terminal with line editing and history
  bool prompts = false;  // write the prompts before command lines (the editor writes its own)
  bool ended = false;    // the end of the input was met
  std::string line;      // the line read last, without its line end
  std::string inputLine; // the line handed to running code that asked for console input
};

// Whether code is one of the memory errors that growth mends (a region or an area of the block
// is full, ZRIsMemoryError): the engine's data stack, variable heap or code area (3 to 6), the
// compiler's overflows (180, 183, 198) and the document areas. A stack overflow (1, 2) is not:
// its cause is a recursion too deep.
bool IsMemoryError(int32_t code);

// When the user's cancel stopped the drawing of a figure file: takes the cancel, says on the
// error stream which file was not written ("Figure 0-0.png not written: the drawing was
// stopped"), forgets the stop, and answers true.
bool ReportFigureHalt(EngineHost *host);

// Reads one line of source->in into source->line, without its line end (LF, CR LF or CR
// before LF). Returns 1 for a line, 0 at the end of the input (source->ended is then set), -1
// when the read was interrupted by the user's cancel (the partial line is dropped).
int32_t ReadConsoleLine(ConsoleSource *source);

// Runs text as one command line: compiles it (KRN_EvalCmdLineCommand), then runs it
// (KRN_Execute with debug checks) while the engine answers 500; when it answers 503 the next
// line of source is handed over as console input. Errors are displayed by the engine; the
// stack is then unwound to the first suspended frame. After a memory error the block grows; the
// text runs again only when it failed while being compiled (nothing of it ran), so no statement
// ever runs twice; otherwise the larger block serves the next command. Returns 0, 505
// (suspended for debugging) or the error.
int32_t RunCommandLine(EngineHost *host, const char *text, int32_t len, ConsoleSource *source);

// Where a run stopped in the debugger, named as dbstack names a place: the suspended (innermost)
// frame's function and line, "name;line", or, for code outside any function, outside (the
// script's file, or "-e") and the line.
std::string SuspendedPlace(KRNContext *ctx, const std::string &outside);

// A run given as a file or with -e, followed to its end for the exit status. One that stopped in
// the debugger goes on in the session: the commands typed at "D> " may resume it (dbcont, dbstep),
// leave it there or abandon it (dbquit), and it is over once nothing is suspended any more.
struct ScriptRun {
  bool suspended = false; // stopped in the debugger, not over yet
  // 1 when it ended in an error (the user's cancel included), a figure it drew could not be
  // written, or it was left unfinished in the debugger; 0 when it ran to its end or ran `quit`.
  int status = 0;
  // Before each command that may run its code: the context's abandoned runs and the host's
  // figure failures, to tell what that command did.
  uint32_t abandonedMark = 0;
  int32_t figureFailureMark = 0;
  bool begun = false;          // its own text has run (the first command judged)
  bool figuresFailed = false;  // a figure of its own code could not be written
};

// Marks where run stands before a command line that may run its code (its own text, or a
// command typed while it is suspended).
void ScriptRunBefore(const EngineHost *host, ScriptRun *run);

// Judges run after that command line, whose result was rc: still suspended, or over with its
// status. A `quit` typed while it is suspended leaves it so (unfinished); one that its own code
// ran ends it with 0. Errors of commands typed while it is suspended do not change it: the stack
// is unwound to the suspended frame after them.
void ScriptRunAfter(EngineHost *host, ScriptRun *run, int32_t rc);

// Reads one command: a line, and while the text so far leaves a construct open (a block without
// its end, an open bracket, string or comment, a "..." line) the lines that follow, joined with
// line ends. Returns 1 with the command in *command, 0 at the end of the input when nothing was
// read, -1 when the user cancelled the command being typed (what was typed is dropped). At the
// end of the input an open command is returned as it is (the compiler then reports it).
int32_t ReadCommand(EngineHost *host, ConsoleSource *source, std::string *command);

// The command loop: reads a command (with prompts when source->prompts, or through the line
// editor), runs it, stores it in the editor's history, and repeats until the end of the input or
// until `quit`. A cancel while a command is typed drops it. Returns the number of commands that
// ended with a displayed error. A run given as a file or with -e that is suspended (run, when
// given) is followed through the commands; when the session ends with it still suspended (`quit`
// typed, the end of the input, the terminal closed) it was left unfinished: its status is 1.
int32_t RunCommandLoop(EngineHost *host, ConsoleSource *source, ScriptRun *run = nullptr);

// Reads the whole file at path into text (a leading UTF-8 byte-order mark removed). Returns 0,
// or the errno of the failure (EFBIG when it exceeds what one command line may hold).
int32_t ReadScriptFile(const char *path, std::string *text);
