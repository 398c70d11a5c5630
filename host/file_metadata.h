// What a file written anew keeps of the file it replaces: its owner and group, its permission
// bits, its extended attributes and its access list.
#pragma once

#include <sys/stat.h>

// Gives the open new file fd, before it takes the old file's name, what belonged to the file at
// oldPath (whose status is old), in this order: owner and group, permission bits, extended
// attributes, access list. No one gains rights by it: where the owner cannot be kept (the saver is
// not the superuser) the file is the saver's and loses its set-user-id bit; where the group
// cannot be kept (the saver is not in it) it loses its set-group-id bit and the group's rights
// become no wider than the others'; where the access list cannot be copied the group bits are the
// owning group's rights, not the list's mask. An access list the new file took from its folder's
// default list is removed when the old file had none. What cannot be copied is left: it never
// fails the write.
void HostKeepFileMetadata(int fd, const char *oldPath, const struct stat &old);
