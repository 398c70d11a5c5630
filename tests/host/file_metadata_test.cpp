// A file written whole over another keeps what belonged to the old one: its owner and group, its
// mode with the set-id bits, its extended attributes and its access list; a saver who cannot
// give the file away gains nothing by the save; a file that replaces none gets what any new
// file in its folder gets. Each case makes a small folder with the old file (by the system's
// own tools), saves over it (as another user where the case says so) and reads the result back
// with those tools, through both ways of writing a file whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "host/local_files.h"

namespace {

// Ids of the old owner and of the saver, none of which need exist as named users or groups.
constexpr uid_t kOwner = 4241, kSaver = 4243;
constexpr gid_t kGroup = 4242, kSaverGroup = 4244;

enum Needs : unsigned { kNothing = 0, kRoot = 1, kAttributes = 2, kAccessLists = 4 };

enum class Saver {
  Self,                 // this process
  GroupMember,          // kSaver, in kGroup
  Stranger,             // kSaver, not in kGroup
  AttributesRefused,    // this process, where no extended attribute can be set
};

struct Case {
  const char *name;
  unsigned needs;
  const char *setup;    // shell commands run in the folder, whose d.zrd holds "old" (mode 644)
  Saver saver;
  const char *owner;    // "uid:gid" after the save; empty: this process's
  const char *expected; // the mode in octal, the access list where the file has one, its user attributes
};

const Case kCases[] = {
    {"OwnerGroupAndSetIdBits", kRoot, "chown 4241:4242 d.zrd && chmod 6754 d.zrd", Saver::Self, "4241:4242",
     "6754\n"},
    {"ExtendedAttributes", kAttributes, "setfattr -n user.tag -v hello d.zrd && setfattr -n user.empty d.zrd",
     Saver::Self, "", "644\nuser.empty=\nuser.tag=hello\n"},
    {"AccessList", kAccessLists, "chmod 640 d.zrd && setfacl -m u:65534:rw d.zrd", Saver::Self, "",
     "660\nuser::rw-\nuser:65534:rw-\ngroup::r--\nmask::rw-\nother::---\n"},
    // The group bits are the owning group's rights, not the mask (which was rw-).
    {"AccessListThatCannotBeCopied", kAccessLists, "chmod 640 d.zrd && setfacl -m u:65534:rw d.zrd",
     Saver::AttributesRefused, "", "640\n"},
    // The new file takes no list from its folder where the old one had none.
    {"NoAccessListInAFolderWithADefaultOne", kAccessLists, "chmod 644 d.zrd && setfacl -d -m u:65534:rw .",
     Saver::Self, "", "644\n"},
    {"NewFileInAFolderWithADefaultAccessList", kAccessLists, "rm d.zrd && chmod 750 . && setfacl -d -m u:65534:rw .",
     Saver::Self, "", "660\nuser::rw-\nuser:65534:rw-\ngroup::r-x\nmask::rw-\nother::---\n"},
    {"NewFile", kNothing, "rm d.zrd", Saver::Self, "", "644\n"},
    // A co-worker in the group: the file becomes the saver's, in the old group with its bits.
    {"GroupMemberSaves", kRoot | kAttributes,
     "chown 4241:4242 d.zrd && chmod 2664 d.zrd && setfattr -n user.tag -v hello d.zrd && chmod 777 .",
     Saver::GroupMember, "4243:4242", "2664\nuser.tag=hello\n"},
    // One who may write only as the others: the set-id bits go, the group has the others' rights.
    {"StrangerSaves", kRoot, "chown 4241:4242 d.zrd && chmod 6676 d.zrd && chmod 777 .", Saver::Stranger,
     "4243:4244", "666\n"},
    {"StrangerSavesAFileWithAnAccessList", kRoot | kAccessLists,
     "chown 4241:4242 d.zrd && chmod 676 d.zrd && setfacl -m u:65534:r d.zrd && chmod 777 .", Saver::Stranger,
     "4243:4244", "676\nuser::rw-\nuser:65534:r--\ngroup::rw-\nmask::rwx\nother::rw-\n"},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::string output(const std::string &command) {
  std::string text;
  if (std::FILE *p = ::popen(command.c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    ::pclose(p);
  }
  return text;
}

bool run(const std::string &dir, const std::string &commands) {
  return std::system(("cd '" + dir + "' && { " + commands + "; } >/dev/null 2>&1").c_str()) == 0;
}

// The mode, the access list (as getfacl shows it, where the file has one beyond its mode) and
// the attributes of the user's namespace with their values, sorted.
std::string describe(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "no file";
  char mode[16];
  std::snprintf(mode, sizeof mode, "%o\n", st.st_mode & 07777);
  std::string text = mode;
  if (::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0) {
    const std::string list = output("getfacl -cnEp '" + path + "'");
    text += list.substr(0, list.find("\n\n") + 1);
  }
  char names[4096];
  const ssize_t size = ::listxattr(path.c_str(), names, sizeof names);
  std::vector<std::string> attributes;
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::char_traits<char>::length(names + at)) + 1) {
    const std::string name = names + at;
    if (name.rfind("user.", 0) != 0) continue;
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), name.c_str(), value, sizeof value);
    attributes.push_back(name + "=" + std::string(value, n > 0 ? static_cast<size_t>(n) : 0) + "\n");
  }
  std::sort(attributes.begin(), attributes.end());
  for (const std::string &a : attributes) text += a;
  return text;
}

std::string ownerOf(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "no file";
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
}

// Why a case cannot run here, or empty: the superuser to give files away, the tools that set
// attributes and lists, and a file system that keeps them (tried on a file in dir).
std::string missing(unsigned needs, const std::string &dir) {
  if ((needs & kRoot) != 0 && ::geteuid() != 0) return "giving files to other users needs the superuser";
  const struct {
    unsigned need;
    const char *tools, *package, *probe, *what;
  } kTools[] = {
      {kAttributes, "setfattr", "attr", "setfattr -n user.probe -v 1 probe", "extended attributes"},
      {kAccessLists, "setfacl getfacl", "acl", "setfacl -m u:65534:r probe", "access lists"},
  };
  for (const auto &t : kTools) {
    if ((needs & t.need) == 0) continue;
    if (!run(dir, std::string("command -v ") + t.tools)) return std::string(t.tools) + " missing (package " + t.package + ")";
    if (!run(dir, std::string("touch probe && ") + t.probe + "; r=$?; rm -f probe; exit $r"))
      return std::string("the file system of ") + dir + " refuses " + t.what;
  }
  return std::string();
}

// Refuses every extended attribute this process sets (EOPNOTSUPP), as a file system without them
// does.
bool refuseSettingAttributes() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsetxattr, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

constexpr int kCouldNotBecomeTheSaver = 255;

// Saves "new" over path as the saver: the writer's answer, or kCouldNotBecomeTheSaver.
int save(Saver saver, const std::string &path, HostTemporaryFile way) {
  if (saver == Saver::Self) return HostWriteFileWhole(path, "new", 3, way);
  const pid_t child = ::fork();
  if (child < 0) return kCouldNotBecomeTheSaver;
  if (child == 0) {
    bool ready = true;
    if (saver == Saver::AttributesRefused) {
      ready = refuseSettingAttributes();
    } else {
      const gid_t groups[] = {kGroup};
      ready = ::setgroups(saver == Saver::GroupMember ? 1 : 0, groups) == 0 && ::setgid(kSaverGroup) == 0 &&
              ::setuid(kSaver) == 0;
    }
    ::_exit(ready ? HostWriteFileWhole(path, "new", 3, way) : kCouldNotBecomeTheSaver);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return kCouldNotBecomeTheSaver;
  return WEXITSTATUS(status);
}

class FileMetadata : public ::testing::TestWithParam<std::tuple<Case, HostTemporaryFile>> {
protected:
  char dir[32] = "/tmp/zrmetaXXXXXX";
  mode_t umask_ = ::umask(022);
  void SetUp() override { ASSERT_NE(::mkdtemp(dir), nullptr); }
  void TearDown() override {
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    ::umask(umask_);
  }
};

TEST_P(FileMetadata, ASaveKeepsWhatTheOldFileHad) {
  const auto &[c, way] = GetParam();
  const std::string d = dir, file = d + "/d.zrd";
  if (const std::string why = missing(c.needs, d); !why.empty()) GTEST_SKIP() << why;
  const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "old", 3), 3);
  ::close(fd);
  ASSERT_TRUE(run(d, c.setup)) << c.setup;
  const int rc = save(c.saver, file, way);
  if (rc == kCouldNotBecomeTheSaver) GTEST_SKIP() << "the save could not run as the case's saver";
  ASSERT_EQ(rc, 0);
  std::string owner = c.owner;
  if (owner.empty()) owner = std::to_string(::geteuid()) + ":" + std::to_string(::getegid());
  EXPECT_EQ(ownerOf(file), owner);
  EXPECT_EQ(describe(file), c.expected);
  EXPECT_EQ(output("cat '" + file + "'"), "new");
  EXPECT_EQ(output("ls -A '" + d + "'"), "d.zrd\n"); // nothing beside it
}

INSTANTIATE_TEST_SUITE_P(Cases, FileMetadata,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(HostTemporaryFile::Unnamed, HostTemporaryFile::Named)),
                         [](const ::testing::TestParamInfo<FileMetadata::ParamType> &param) {
                           return std::string(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) == HostTemporaryFile::Unnamed ? "Unnamed" : "Named");
                         });

} // namespace
