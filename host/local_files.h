// Local files for the engine: the read callback behind the search path ("+readlib", `path`,
// `fopen`'s lookup) and the registration of the engine's path table.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/krn.h"

// Reads the local file at path into buffer (at most bufSize bytes); len is the file's size, with
// or without a buffer, so that a text cut by a small buffer shows (len > bufSize). Returns 0, or
// KRNReadSandboxed when the file leads to a data file (HostLeadsToDataFile); 300 ("File not
// found") when nothing is there, else why the file cannot be read: KRNReadIsDirectory,
// KRNReadNotPlainFile (a named pipe, a device: never waited on nor read), KRNReadDenied.
// Candidates with a URL scheme are never fetched: 300.
int32_t HostReadLocalFile(const char *path, int32_t isURL, uint8_t *buffer, int32_t bufSize,
                          int32_t *len);

// Whether a file name ends with suffix (lower-case letters and dots), its letters in any case.
bool HostNameEndsWith(const char *path, const char *suffix);
// Whether a file name ends in ".zrd", in any case: the name of a data file.
bool HostIsDataFileName(const char *path);
// Whether path is a data file by its name, or by the name of the file it resolves to (every
// link followed, as realpath does): what such a file holds is data, whatever the link is named.
bool HostLeadsToDataFile(const char *path);

// The directory of the help files: <the program's directory>/../share/zr/help when the program
// is installed, else the help directory of the source tree it was built from; empty when
// neither holds them.
std::string HostHelpDirectory();

// The shipped library of functions (`use waveforms`): <the program's directory>/../share/zr/lib
// when the program is installed, else the library folder of the source tree it was built from;
// empty when neither exists.
std::string HostLibraryDirectory();

// Registers the path table (`path`, `fopen`, "+readlib" over HostReadLocalFile and the stream
// hooks that pass every call on) and sets the search path to the current directory followed by
// the library directory and the help directory. Register it before the console table, so that
// the console's hooks answer first.
int32_t HostRegisterLocalFiles(KRNContext *ctx);

// Creates dir and its missing parents with the given mode (a part that exists is kept as it
// is). Returns 0, or the errno of the first part that could not be made.
int32_t HostMakeDirectories(const std::string &dir, unsigned mode);

// The ways a file written whole is made, tried in this order.
enum class HostTemporaryFile {
  Unnamed, // a file without a name in the target's folder (O_TMPFILE), named once it is whole
  Named,   // a file under a temporary name beside the target (mkstemp)
};

// Writes size bytes to path whole: into a new file in the same directory, flushed to the disk
// (fsync), then renamed over the old file, the directory flushed after: a crash or a power loss
// leaves the old file or the new one, never neither nor half of one. The new file has no name
// until it is whole where the file system allows (so a save killed while it writes leaves
// nothing beside the file), else a temporary name from the start; `first` chooses the way tried
// first (tests try the named one alone). A path that is a symbolic link writes the file it points
// to. The new file keeps the old one's owner, group, permission bits, extended attributes and
// access list as far as the writer may give them (HostKeepFileMetadata: a file whose owner
// cannot be kept becomes the writer's); a file that replaces none gets what any new file gets
// (0666 less the umask, or the folder's default access list). A file that may not be written is
// refused (EACCES). Returns 0, or the errno of the first failure (the old file then stays as it
// was, nothing is left beside it); what cannot be kept of the old file fails nothing.
int32_t HostWriteFileWhole(const std::string &path, const char *bytes, int64_t size,
                           HostTemporaryFile first = HostTemporaryFile::Unnamed);
