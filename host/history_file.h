// The command history kept between sessions: a plain text file of the user's state directory
// ($XDG_STATE_HOME/zr/history, else ~/.local/state/zr/history).
#pragma once

#include <cstdint>
#include <string>

// The history file's path; empty when the environment names no state or home directory.
std::string HistoryFilePath();

// Fills the store from the file (an absent or unreadable file leaves it unchanged).
void HistoryLoad(uint32_t *block, const std::string &path);

// Writes the newest kHistSavedEntries entries to the file, readable by the user alone, creating
// its directory when needed; the file is replaced whole, never left half written. Returns 0 or
// the errno of the failure.
int32_t HistorySave(const uint32_t *block, const std::string &path);
