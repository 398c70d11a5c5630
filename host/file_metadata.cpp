// What a file written anew keeps of the file it replaces. A save writes a new file and renames it
// over the old one, so nothing of the old inode stays by itself: its owner and group, its mode,
// its extended attributes and its access list are given to the new file by hand, before it is
// named. The order matters: a change of owner clears the set-id bits, so the mode comes after
// it; the access list comes last, since setting it sets the group bits to its mask.
//
// The access list travels as the extended attribute "system.posix_acl_access", in the system's
// layout: a little-endian 32-bit version (2), then entries of {16-bit tag, 16-bit permissions,
// 32-bit id}. Its owning-group entry holds the group's own rights; the mode's group bits show
// the list's mask, which also bounds the named users and groups.
#include "host/file_metadata.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <sys/xattr.h>
#include <unistd.h>

namespace {

const char kAccessList[] = "system.posix_acl_access";
const char kDefaultList[] = "system.posix_acl_default"; // a folder's, never a file's

constexpr uint32_t kListVersion = 2;
constexpr size_t kListHeader = 4, kListEntry = 8;
constexpr uint16_t kOwningGroupEntry = 0x04, kMaskEntry = 0x10, kOthersEntry = 0x20;

// Reads a value whose size is asked first (read(nullptr, 0)) into value; it may grow between
// the two calls, so a value that no longer fits is asked again. False when it cannot be read.
template <class Read> bool readSized(std::string *value, Read read) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<size_t>(size));
    const ssize_t got = read(value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

bool readAttribute(const char *path, const char *name, std::string *value) {
  return readSized(value, [&](char *buffer, size_t size) { return ::getxattr(path, name, buffer, size); });
}

unsigned byteAt(const std::string &bytes, size_t at) { return static_cast<unsigned char>(bytes[at]); }

// The offset of the permissions of the access list's entry with this tag; 0 when the list has no
// such entry or is not laid out as this code reads it.
size_t permissionsAt(const std::string &list, uint16_t tag) {
  if (list.size() < kListHeader || (list.size() - kListHeader) % kListEntry != 0) return 0;
  uint32_t version = 0;
  for (size_t i = 0; i < 4; ++i) version |= static_cast<uint32_t>(byteAt(list, i)) << (8 * i);
  if (version != kListVersion) return 0;
  for (size_t at = kListHeader; at < list.size(); at += kListEntry)
    if ((byteAt(list, at) | byteAt(list, at + 1) << 8) == tag) return at + 2;
  return 0;
}

// The rwx bits of an entry (the low byte of its permissions); none when there is no such entry.
mode_t entryBits(const std::string &list, uint16_t tag) {
  const size_t at = permissionsAt(list, tag);
  return at == 0 ? 0 : static_cast<mode_t>(byteAt(list, at) & 07);
}

// The bits the new file is given before its access list: the old file's, with the group bits the
// owning group's own rights where it had a list (they show the mask otherwise, which may be
// wider), less what a lost owner or group would hand to someone else.
mode_t keptMode(const struct stat &old, const std::string *list, bool ownerKept, bool groupKept) {
  mode_t mode = old.st_mode & 07777;
  if (list != nullptr) {
    mode_t group = entryBits(*list, kOwningGroupEntry);
    if (permissionsAt(*list, kMaskEntry) != 0) group &= entryBits(*list, kMaskEntry);
    mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | group << 3;
  }
  if (!ownerKept) mode &= ~static_cast<mode_t>(S_ISUID);
  if (!groupKept) mode &= ~(static_cast<mode_t>(S_ISGID) | (~mode & S_IRWXO) << 3);
  return mode;
}

// Copies every extended attribute but the access lists (the list is set last; a default list
// belongs to folders). One that cannot be read or set is left.
void copyAttributes(int fd, const char *oldPath) {
  std::string names;
  if (!readSized(&names, [&](char *buffer, size_t size) { return ::listxattr(oldPath, buffer, size); })) return;
  for (size_t at = 0, end; at < names.size() && (end = names.find('\0', at)) != std::string::npos; at = end + 1) {
    const char *name = names.c_str() + at;
    std::string value;
    if (std::strcmp(name, kAccessList) != 0 && std::strcmp(name, kDefaultList) != 0 &&
        readAttribute(oldPath, name, &value))
      ::fsetxattr(fd, name, value.data(), value.size(), 0);
  }
}

} // namespace

void HostKeepFileMetadata(int fd, const char *oldPath, const struct stat &old) {
  // The owner and the group; a saver who may not give the file away keeps it, in the old group
  // where the saver belongs to it.
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  struct stat now {};
  const bool known = ::fstat(fd, &now) == 0;
  const bool ownerKept = known && now.st_uid == old.st_uid, groupKept = known && now.st_gid == old.st_gid;
  std::string list;
  const bool hasList = readAttribute(oldPath, kAccessList, &list);
  ::fchmod(fd, keptMode(old, hasList ? &list : nullptr, ownerKept, groupKept));
  copyAttributes(fd, oldPath);
  if (!hasList) {
    ::fremovexattr(fd, kAccessList); // one the folder's default list gave the new file
    return;
  }
  // A group that is not kept is another group: it has no more rights than the others.
  if (const size_t at = permissionsAt(list, kOwningGroupEntry); at != 0 && !groupKept)
    list[at] = static_cast<char>((byteAt(list, at) & ~07u) | (byteAt(list, at) & entryBits(list, kOthersEntry)));
  ::fsetxattr(fd, kAccessList, list.data(), list.size(), 0);
}
