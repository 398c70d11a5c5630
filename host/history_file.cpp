// The history file: plain UTF-8 text, the newest kHistSavedEntries commands oldest first. Each
// command is written line by line and followed by a line holding only "!!"; a line of a command
// that begins with "!" or "\" gets a "\" in front, so that no line of a command reads as the
// separator. A file of an older form (the store's stored form, with a NUL after each command) is
// still read. Saving writes a new file beside the old one and renames it over it, so that a
// crash or a full disk leaves the old history intact.
#include "host/history_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "host/command_history.h"
#include "host/local_files.h"

namespace {

constexpr char kSeparatorLine[] = "!!";
constexpr size_t kLargestFile = 1u << 24; // far more than 100 commands of the store's size

// The stored form read back from a string (for a file of the older form).
struct StoredText {
  const std::string *text;
  size_t pos;
};

int32_t readStored(char *buffer, int32_t maximum, int32_t *count, void *data) {
  StoredText *s = static_cast<StoredText *>(data);
  const size_t n = std::min(static_cast<size_t>(maximum), s->text->size() - s->pos);
  std::memcpy(buffer, s->text->data() + s->pos, n);
  s->pos += n;
  *count = static_cast<int32_t>(n);
  return 0;
}

void putEntry(uint32_t *block, const std::string &entry) {
  if (!entry.empty()) HistPut(block, entry.c_str(), static_cast<int32_t>(entry.size()) + 1);
}

// Reads the plain form: lines up to each separator line make one command.
void restorePlain(uint32_t *block, const std::string &text) {
  HistReset(block);
  std::string entry;
  bool firstLine = true;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) break; // a last line without its line end is incomplete
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line == kSeparatorLine) {
      putEntry(block, entry);
      entry.clear();
      firstLine = true;
      continue;
    }
    if (!line.empty() && line[0] == '\\') line.erase(0, 1);
    if (!firstLine) entry += '\n';
    entry += line;
    firstLine = false;
  }
}

// The plain form of the newest max entries.
std::string plainForm(const uint32_t *block, int32_t max) {
  std::string out;
  const int32_t n = HistCount(block);
  for (int32_t i = n - max > 0 ? n - max : 0; i < n; ++i) {
    const char *text = nullptr;
    int32_t length = 0;
    HistGet(block, i, &text, &length);
    if (text == nullptr) continue;
    const std::string entry(text, std::strlen(text));
    for (size_t pos = 0;;) {
      const size_t end = entry.find('\n', pos);
      const std::string line = entry.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      if (!line.empty() && (line[0] == '!' || line[0] == '\\')) out += '\\';
      out += line;
      out += '\n';
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    out += kSeparatorLine;
    out += '\n';
  }
  return out;
}

} // namespace

std::string HistoryFilePath() {
  const char *state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/zr/history";
  const char *home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/zr/history";
  return std::string();
}

void HistoryLoad(uint32_t *block, const std::string &path) {
  std::FILE *f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  std::string text;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < kLargestFile;)
    text.append(chunk, n);
  std::fclose(f);
  if (text.find('\0') == std::string::npos) return restorePlain(block, text);
  StoredText stored{&text, 0};
  HistRestore(block, readStored, &stored);
}

int32_t HistorySave(const uint32_t *block, const std::string &path) {
  if (path.empty()) return ENOENT;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (int32_t rc = HostMakeDirectories(path.substr(0, slash), 0700); rc != 0) return rc;
  }
  const std::string temporary = path + ".new" + std::to_string(::getpid());
  const mode_t before = ::umask(077);
  std::FILE *f = std::fopen(temporary.c_str(), "wb");
  ::umask(before);
  if (f == nullptr) return errno;
  const std::string text = plainForm(block, kHistSavedEntries);
  int32_t rc = std::fwrite(text.data(), 1, text.size(), f) == text.size() ? 0 : EIO;
  if (std::fclose(f) != 0 && rc == 0) rc = errno != 0 ? errno : EIO;
  if (rc == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) rc = errno;
  if (rc != 0) std::remove(temporary.c_str());
  return rc;
}
