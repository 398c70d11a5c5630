// The history file: HistRestore and HistDump over a C file. Saving writes a new file beside the
// old one and renames it over it, so that a crash or a full disk leaves the old history intact.
#include "host/history_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "host/command_history.h"

namespace {

int32_t readFromFile(char *buffer, int32_t maximum, int32_t *count, void *data) {
  *count = static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(maximum), static_cast<std::FILE *>(data)));
  return 0;
}

int32_t writeToFile(const char *bytes, int32_t length, void *data) {
  const size_t n = static_cast<size_t>(length);
  return std::fwrite(bytes, 1, n, static_cast<std::FILE *>(data)) == n ? 0 : 1;
}

// Creates dir and its missing parents, readable by the user alone.
int32_t makeDirectories(const std::string &dir) {
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash); // the whole path at the end
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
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
  HistRestore(block, readFromFile, f);
  std::fclose(f);
}

int32_t HistorySave(const uint32_t *block, const std::string &path) {
  if (path.empty()) return ENOENT;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (int32_t rc = makeDirectories(path.substr(0, slash)); rc != 0) return rc;
  }
  const std::string temporary = path + ".new" + std::to_string(::getpid());
  const mode_t before = ::umask(077);
  std::FILE *f = std::fopen(temporary.c_str(), "wb");
  ::umask(before);
  if (f == nullptr) return errno;
  int32_t rc = HistDump(block, kHistSavedEntries, writeToFile, f) != 0 ? EIO : 0;
  if (std::fclose(f) != 0 && rc == 0) rc = errno != 0 ? errno : EIO;
  if (rc == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) rc = errno;
  if (rc != 0) std::remove(temporary.c_str());
  return rc;
}
