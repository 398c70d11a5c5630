// Line editing at a terminal through the system's line-editing library (libedit): cursor keys,
// the usual Emacs keys, Ctrl+R to search earlier commands, and the up and down arrows browsing
// the command history store (host/command_history.h), in which a command of several lines is one
// entry that comes back whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct LineEditor;

// Opens the editor on a terminal (in and out must be terminals); null when that is not possible.
// The history store it keeps holds kHistDefaultWords words.
LineEditor *LineEditorOpen(std::FILE *in, std::FILE *out, std::FILE *err);
void LineEditorClose(LineEditor *editor);

// Reads one line after writing prompt. Returns 1 with the text in *line (without its final line
// end; a command recalled from the history may hold line ends), 0 at the end of the input
// (Ctrl+D on an empty line), -1 when the user cancelled the line (Ctrl+C).
int32_t LineEditorRead(LineEditor *editor, const char *prompt, std::string *line);

// Stores a command that ran as the newest history entry (empty ones and repeats are not kept).
void LineEditorRemember(LineEditor *editor, const std::string &command);

// The history store, to load it from and save it to the history file.
uint32_t *LineEditorHistory(LineEditor *editor);
// Tells the editor that its store was filled from outside (after loading it).
void LineEditorHistoryChanged(LineEditor *editor);
