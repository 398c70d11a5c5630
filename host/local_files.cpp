// Local files for the engine: library sources and other files named through the search path are
// read with the C library; nothing with a URL scheme is ever fetched, so no code reaches the
// engine from the network. The path table is static data registered once per engine. The
// default search path is the current directory, then the shipped library of functions, then the
// directory of the help files.
#include "host/local_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "builtins/extension_functions.h"
#include "runtime/error_codes.h"
#include "runtime/search_path.h"

namespace {

// The path table: a section marker, the records of the search path, and the end record.
KRNXFnStruct pathTable[KRNPathRecordCount + 2];

// Size of an open file, or -1.
long fileSize(std::FILE *f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

bool hasHelpFiles(const std::string &dir) { return ::access((dir + "/KRN.hlp").c_str(), R_OK) == 0; }

bool isDirectory(const std::string &dir) {
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder the system ships: <the program's directory>/../share/zr/<name> when the program is
// installed, else the folder of the source tree the program was built from (sourceDir, may be
// null); empty when neither passes holds.
std::string shippedDirectory(const char *name, const char *sourceDir, bool (*holds)(const std::string &)) {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string dir(exe, static_cast<size_t>(n));
    dir.erase(dir.rfind('/') + 1);
    dir += "../share/zr/";
    dir += name;
    if (holds(dir)) return dir;
  }
  if (sourceDir != nullptr && holds(sourceDir)) return sourceDir;
  return std::string();
}

#ifndef ZR_HELP_DIR
#define ZR_HELP_DIR nullptr
#endif
#ifndef ZR_LIBRARY_DIR
#define ZR_LIBRARY_DIR nullptr
#endif

} // namespace

std::string HostHelpDirectory() { return shippedDirectory("help", ZR_HELP_DIR, hasHelpFiles); }

std::string HostLibraryDirectory() { return shippedDirectory("lib", ZR_LIBRARY_DIR, isDirectory); }

int32_t HostReadLocalFile(const char *path, int32_t isURL, uint8_t *buffer, int32_t bufSize,
                          int32_t *len) {
  if (path == nullptr || isURL) return KRNErrFileNotFound;
  // Only plain files are read: a named pipe would wait for a writer, a device never end, and a
  // folder holds no text.
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return KRNErrFileNotFound;
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return KRNErrFileNotFound;
  const long size = fileSize(f);
  int32_t rc = KRNErrFileNotFound;
  if (size >= 0 && size <= INT32_MAX) {
    int32_t n = static_cast<int32_t>(size);
    // The length is always the file's size: a caller whose buffer is smaller sees that the text
    // was cut (the engine then reports a data overflow and grows) instead of a shorter text.
    if (buffer != nullptr) {
      const int32_t fits = n > bufSize ? (bufSize < 0 ? 0 : bufSize) : n;
      if (std::fread(buffer, 1, static_cast<size_t>(fits), f) == static_cast<size_t>(fits)) rc = KRNOk;
    } else {
      rc = KRNOk;
    }
    if (rc == KRNOk && len != nullptr) *len = n;
  }
  std::fclose(f);
  return rc;
}

int32_t HostRegisterLocalFiles(KRNContext *ctx) {
  if (pathTable[1].name[0] == '\0') {
    std::snprintf(pathTable[0].name, sizeof pathTable[0].name, "!files");
    KRNPathExtensionRecords(pathTable + 1, KRNPathRecordCount, HostReadLocalFile, nullptr);
  }
  // The current directory, then the shipped library (as the desktop shell searches it), then
  // the help files; a folder whose name would break the path (a separator in it, or too long) is
  // left out.
  std::string path = ".";
  for (const std::string &dir : {HostLibraryDirectory(), HostHelpDirectory()})
    if (!dir.empty() && dir.find(';') == std::string::npos && path.size() + 1 + dir.size() <= KRNPathCapacity)
      path += ";" + dir;
  KRNSetPath(path.c_str(), static_cast<int32_t>(path.size()));
  return KRN_AddExtensionFunctions(ctx, pathTable, 1);
}

int32_t HostMakeDirectories(const std::string &dir, unsigned mode) {
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash); // the whole path at the end
    if (!part.empty() && ::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
}

int32_t HostWriteFileWhole(const std::string &path, const char *bytes, int64_t size) {
  // A link is followed: the file it points to is replaced, the link stays.
  std::string target = path;
  char resolved[PATH_MAX];
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && ::realpath(path.c_str(), resolved) != nullptr) target = resolved;
  // A file the user may not write keeps its bytes, although its folder would let the new file
  // take its name; one that nobody may write (made read-only) is kept from the superuser too.
  if (exists && ::access(target.c_str(), W_OK) != 0) return errno;
  if (exists && ::stat(target.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) return EACCES;
  std::string temporary = target + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return errno;
  int32_t err = 0;
  for (int64_t done = 0; done < size && err == 0;) {
    const ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(size - done));
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) done += n;
  }
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (err == 0 && ::fchmod(fd, mode) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno; // on the disk before it takes the old one's name
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temporary.c_str());
    return err;
  }
  // The rename itself on the disk: the directory's entry.
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : target.substr(0, slash);
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd); // a directory that cannot be flushed (some file systems) leaves the file written
    ::close(dirFd);
  }
  return 0;
}
