// Local files for the engine: library sources and other files named through the search path are
// read with the C library; nothing with a URL scheme is ever fetched, so no code reaches the
// engine from the network. The path table is static data registered once per engine. The
// default search path is the current directory, then the shipped library of functions, then the
// directory of the help files.
#include "host/local_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "builtins/extension_functions.h"
#include "host/file_metadata.h"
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

// What a save writes: the file it replaces (links followed), the bytes, and the old file's status
// (null when there is none).
struct NewFile {
  const std::string &target;
  const char *bytes;
  int64_t size;
  const struct stat *old;
};

// The mode a new file is created with. A file that replaces another is made for its owner alone
// until it has the old one's owner, bits and access list, so that no one opens it in between; a
// file that replaces none is made as any other, so that the umask or the folder's default access
// list decides its rights.
mode_t creationMode(const NewFile &file) { return file.old != nullptr ? 0600 : 0666; }

// The answer of a way to write a file whole that the file system does not offer: the next way
// is tried.
constexpr int32_t kOtherWay = -1;

std::string folderOf(const std::string &target) {
  const size_t slash = target.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : target.substr(0, slash);
}

// Fills an open new file: all the bytes, what it keeps of the old file, flushed to the disk (so
// that it is whole before it takes the old one's name). 0, or the errno of the first failure.
int32_t fillFile(int fd, const NewFile &file) {
  for (int64_t done = 0; done < file.size;) {
    const ssize_t n = ::write(fd, file.bytes + done, static_cast<size_t>(file.size - done));
    if (n < 0 && errno != EINTR) return errno;
    if (n > 0) done += n;
  }
  if (file.old != nullptr) HostKeepFileMetadata(fd, file.target.c_str(), *file.old);
  if (::fsync(fd) != 0) return errno;
  return 0;
}

// A name beside the target that no file has yet, as mkstemp makes them: the target's name, a
// dot and six random letters or digits.
std::string temporaryName(const std::string &target) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t counter = 0;
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
    bits = (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(::time(nullptr)) ^
           (++counter * 0x9E3779B97F4A7C15u);
  std::string name = target + ".";
  for (int i = 0; i < 6; ++i, bits /= 62) name += kLetters[bits % 62];
  return name;
}

// Gives the target's folder a file under a temporary name beside the target, by make(name),
// trying other names while the one drawn is taken. 0 with the name set, else the errno.
template <class Make> int32_t nameBeside(const std::string &target, std::string *name, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = temporaryName(target);
    if (make(name->c_str())) return 0;
    if (errno != EEXIST) break;
  }
  const int32_t err = errno;
  name->clear();
  return err;
}

// The file is made without a name in the target's folder (O_TMPFILE) and filled; only then is it
// given a temporary name (linked in through /proc/self/fd) and renamed over the target. A save
// killed while it writes leaves nothing beside the file: the system drops a nameless file when
// its process ends. kOtherWay when the file system or the system has no nameless files or
// cannot link them in.
int32_t writeThroughUnnamedFile(const NewFile &file) {
  const int fd = ::open(folderOf(file.target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, creationMode(file));
  if (fd < 0) return kOtherWay;
  int32_t err = fillFile(fd, file);
  std::string named;
  if (err == 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (nameBeside(file.target, &named, [&](const char *name) {
          return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
        }) != 0)
      err = kOtherWay;
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(named.c_str(), file.target.c_str()) != 0) err = errno;
  if (err != 0 && !named.empty()) ::unlink(named.c_str());
  return err;
}

// The file is made under a temporary name beside the target, filled, and renamed over the
// target. A save killed while it writes leaves that file behind.
int32_t writeThroughNamedFile(const NewFile &file) {
  std::string temporary;
  int fd = -1;
  if (const int32_t err = nameBeside(file.target, &temporary, [&](const char *name) {
        fd = ::open(name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, creationMode(file));
        return fd >= 0;
      });
      err != 0)
    return err;
  int32_t err = fillFile(fd, file);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temporary.c_str(), file.target.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temporary.c_str());
  return err;
}

} // namespace

std::string HostHelpDirectory() { return shippedDirectory("help", ZR_HELP_DIR, hasHelpFiles); }

std::string HostLibraryDirectory() { return shippedDirectory("lib", ZR_LIBRARY_DIR, isDirectory); }

bool HostNameEndsWith(const char *path, const char *suffix) {
  const size_t n = path != nullptr ? std::strlen(path) : 0, k = std::strlen(suffix);
  if (n < k) return false;
  for (size_t i = 0; i < k; ++i)
    if ((path[n - k + i] | (suffix[i] == '.' ? 0 : 0x20)) != suffix[i]) return false;
  return true;
}

bool HostIsDataFileName(const char *path) { return HostNameEndsWith(path, ".zrd"); }

bool HostLeadsToDataFile(const char *path) {
  if (HostIsDataFileName(path)) return true;
  char resolved[PATH_MAX];
  return path != nullptr && ::realpath(path, resolved) != nullptr && HostIsDataFileName(resolved);
}

int32_t HostReadLocalFile(const char *path, int32_t isURL, uint8_t *buffer, int32_t bufSize,
                          int32_t *len) {
  if (path == nullptr || isURL) return KRNErrFileNotFound;
  // Only plain files are read: a named pipe would wait for a writer, a device never end, and a
  // folder holds no text. What stands in the way is told (a file that is not there is not found).
  const auto refusal = [](int err) { return err == EACCES || err == EPERM ? KRNReadDenied : KRNErrFileNotFound; };
  struct stat st {};
  if (::stat(path, &st) != 0) return refusal(errno);
  if (S_ISDIR(st.st_mode)) return KRNReadIsDirectory;
  if (!S_ISREG(st.st_mode)) return KRNReadNotPlainFile;
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return refusal(errno);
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
  // A data file's text is sandboxed however it is named: also through a link named otherwise.
  if (rc == KRNOk && HostLeadsToDataFile(path)) rc = KRNReadSandboxed;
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

int32_t HostWriteFileWhole(const std::string &path, const char *bytes, int64_t size, HostTemporaryFile first) {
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
  const NewFile file{target, bytes, size, exists ? &st : nullptr};
  int32_t err = first == HostTemporaryFile::Unnamed ? writeThroughUnnamedFile(file) : kOtherWay;
  if (err == kOtherWay) err = writeThroughNamedFile(file);
  if (err != 0) return err;
  // The rename itself on the disk: the directory's entry.
  const int dirFd = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd); // a directory that cannot be flushed (some file systems) leaves the file written
    ::close(dirFd);
  }
  return 0;
}
