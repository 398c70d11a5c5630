// The terminal host's engine block: start-up, growth to 3/2 up to the maximum with the values
// intact, the growth message, a large block cut for large data, the console hooks ("+write"
// with markup, "+iocontrol", "+iocbuffering"), `quit` and memory-size options.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/engine_host.h"
#include "host/local_files.h"
#include "runtime/search_path.h"
#include "runtime/context.h"
#include "runtime/heap.h"
#include "runtime/streams.h"

namespace {

std::string readAll(std::FILE *f) {
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

class HostTest : public ::testing::Test {
protected:
  EngineHost host;
  std::FILE *out = std::tmpfile();
  std::FILE *err = std::tmpfile();
  void TearDown() override {
    EngineHostStop(&host);
    std::fclose(out);
    std::fclose(err);
  }
  void start(int64_t size, int64_t maxSize) {
    host.out = out;
    host.err = err;
    ASSERT_EQ(EngineHostStart(&host, size, maxSize), 0);
  }
  // The console's hook of the given name, called as the engine calls it.
  template <typename Fn> Fn hook(const char *name, void **user) {
    const KRNXFnStruct *rec = KRN_GetExtensionFunction(host.ctx, name, nullptr, 0, nullptr);
    EXPECT_NE(rec, nullptr) << name;
    *user = rec->userData ? rec->userData : host.ctx->defaultClientData;
    return KRNHookAs<Fn>(rec->fn);
  }
  // Bytes that reached the file of f (what a C stream still holds back is not counted).
  static long written(std::FILE *f) {
    struct stat st {};
    fstat(fileno(f), &st);
    return static_cast<long>(st.st_size);
  }
};

TEST_F(HostTest, GrowsToThreeHalvesThenToTheMaximum) {
  start(8 << 20, 64 << 20);
  ASSERT_EQ(KRN_PushReal(host.ctx, 42), 0);
  void *const block = host.block;
  const int64_t expected[] = {12 << 20, 18 << 20, 27 << 20, (81 << 20) / 2, (243 << 20) / 4, 64 << 20};
  for (int64_t size : expected) {
    ASSERT_EQ(EngineHostGrow(&host, 3), 0);
    EXPECT_EQ(host.size, size);
    EXPECT_EQ(host.block, block); // in place: the reservation holds the maximum
  }
  // As large as it may be: refused with the reason.
  EXPECT_EQ(EngineHostGrow(&host, 3), 3);
  EXPECT_EQ(host.size, 64 << 20);
  double x = 0;
  ASSERT_EQ(KRN_GetReal(host.ctx, 0, &x), 0);
  EXPECT_EQ(x, 42);
  EXPECT_EQ(readAll(err), "ZR memory expanded to 12 MB\nZR memory expanded to 18 MB\n"
                          "ZR memory expanded to 27 MB\nZR memory expanded to 40.5 MB\n"
                          "ZR memory expanded to 60.75 MB\nZR memory expanded to 64 MB\n");
}

TEST_F(HostTest, GrowthIsCappedAtTheMaximum) {
  start(40 << 20, 55 << 20);
  ASSERT_EQ(EngineHostGrow(&host, 1), 0);
  EXPECT_EQ(host.size, 55 << 20);
  EXPECT_EQ(readAll(err), "ZR memory expanded to 55 MB\n");
}

TEST_F(HostTest, GrowthOfASmallBlockIsReportedInKilobytes) {
  start(100000, 1 << 20);
  ASSERT_EQ(EngineHostGrow(&host, 5), 0);
  EXPECT_EQ(host.size, 150000);
  EXPECT_EQ(readAll(err), "ZR memory expanded to 146.48 KB\n");
}

TEST_F(HostTest, GrowthOnDemandKeepsEveryValue) {
  start(64 << 10, 16 << 20);
  int pushed = 0;
  for (; pushed < 20000; ++pushed) {
    int32_t rc;
    while ((rc = KRN_PushReal(host.ctx, pushed)) != 0) ASSERT_EQ(EngineHostGrow(&host, rc), 0);
  }
  for (int i = 0; i < pushed; i += 997) {
    double x = -1;
    ASSERT_EQ(KRN_GetReal(host.ctx, pushed - 1 - i, &x), 0);
    EXPECT_EQ(x, i);
  }
}

TEST_F(HostTest, ConsoleWriteHookSendsStreamsOneAndTwo) {
  start(1 << 20, 1 << 20);
  const KRNXFnStruct *rec = KRN_GetExtensionFunction(host.ctx, "+write", nullptr, 0, nullptr);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->minNargin, 1); // LF line ends
  auto hook = KRNHookAs<KRNWriteHookFn>(rec->fn);
  void *user = rec->userData ? rec->userData : host.ctx->defaultClientData;
  EXPECT_EQ(hook(host.ctx, 1, reinterpret_cast<const uint8_t *>("out"), 3, user), 0);
  EXPECT_EQ(hook(host.ctx, 2, reinterpret_cast<const uint8_t *>("err!"), -1, user), 0);
  EXPECT_EQ(hook(host.ctx, 5, reinterpret_cast<const uint8_t *>("x"), 1, user), 301);
  EXPECT_EQ(readAll(out), "out");
  EXPECT_EQ(readAll(err), "err!");
}

TEST_F(HostTest, MarkupOnStreamFourIsShownAsPlainText) {
  start(1 << 20, 1 << 20);
  void *user = nullptr;
  auto write = hook<KRNWriteHookFn>("+write", &user);
  const char link[] = "##[[help:sin|sin]]## Sine of each element";
  EXPECT_EQ(write(host.ctx, 4, reinterpret_cast<const uint8_t *>(link), -1, user), 0);
  const char text[] = "=Title=\nSome **bold** text.\n* one\n";
  EXPECT_EQ(write(host.ctx, 4, reinterpret_cast<const uint8_t *>(text), -1, user), 0);
  EXPECT_EQ(write(host.ctx, 4, reinterpret_cast<const uint8_t *>(""), 0, user), 0);
  EXPECT_EQ(readAll(out), "sin Sine of each element\n   Title\n\nSome bold text.\n\n - one\n");
}

TEST_F(HostTest, ControlFlushesAndClearsOnlyATerminal) {
  start(1 << 20, 1 << 20);
  void *user = nullptr;
  auto control = hook<KRNIOControlHookFn>("+iocontrol", &user);
  auto write = hook<KRNWriteHookFn>("+write", &user);
  int32_t arg = 0;
  EXPECT_EQ(control(host.ctx, 1, KRNIOClear, &arg, user), 0); // a file is not cleared
  EXPECT_EQ(control(host.ctx, 2, KRNIOFlush, &arg, user), 0);
  EXPECT_EQ(control(host.ctx, 1, KRNIOTell, &arg, user), 301);
  EXPECT_EQ(control(host.ctx, 3, KRNIOFlush, &arg, user), 301);
  EXPECT_EQ(write(host.ctx, 1, reinterpret_cast<const uint8_t *>("kept"), 4, user), 0);
  EXPECT_EQ(readAll(out), "kept");
}

TEST_F(HostTest, BufferedOutputWaitsForTheEndOfTheOutermostBuffering) {
  start(1 << 20, 1 << 20);
  void *user = nullptr;
  auto buffering = hook<KRNBufferingHookFn>("+iocbuffering", &user);
  auto write = hook<KRNWriteHookFn>("+write", &user);
  EXPECT_EQ(buffering(host.ctx, 1, 1, user), 0);
  EXPECT_EQ(buffering(host.ctx, 2, 1, user), 0);
  EXPECT_EQ(write(host.ctx, 1, reinterpret_cast<const uint8_t *>("held"), 4, user), 0);
  EXPECT_EQ(written(out), 0);
  EXPECT_EQ(buffering(host.ctx, 2, 0, user), 0);
  EXPECT_EQ(written(out), 0);
  EXPECT_EQ(buffering(host.ctx, 1, 0, user), 0);
  EXPECT_EQ(written(out), 4);
  EXPECT_EQ(buffering(host.ctx, 1, 0, user), 0); // unbalanced: nothing happens
  EXPECT_EQ(host.bufferingDepth, 0);
  EXPECT_EQ(write(host.ctx, 1, reinterpret_cast<const uint8_t *>("!"), 1, user), 0);
  EXPECT_EQ(written(out), 5);
  EXPECT_EQ(buffering(host.ctx, 5, 1, user), 301);
}

TEST_F(HostTest, QuitStopsTheRunAndSilencesTheConsole) {
  start(1 << 20, 1 << 20);
  EXPECT_EQ(XF_Quit(host.ctx, 0, 0, &host), 501); // the cancel's code: no try catches it
  EXPECT_TRUE(host.quitRequested);
  void *user = nullptr;
  auto write = hook<KRNWriteHookFn>("+write", &user);
  EXPECT_EQ(write(host.ctx, 2, reinterpret_cast<const uint8_t *>("Execution halted"), -1, user), 0);
  EXPECT_EQ(readAll(err), "");
}

TEST_F(HostTest, ALargeBlockGivesItsRoomToTheHeapAndTheDataStack) {
  const int64_t size = int64_t{256} << 20;
  start(size, size);
  const KRNContext *ctx = host.ctx;
  const int64_t data = 8 * int64_t{ctx->dataCapacity}, heap = 8 * int64_t{ctx->heapSize};
  const int64_t desc = 4 * int64_t{ctx->descCapacity}, code = 2 * int64_t{ctx->codeSize};
  const ZRContext *zr = host.zr;
  const int64_t document = int64_t{zr->plotSize} + zr->elementsSize + zr->namesSize + zr->variablesSize;
  EXPECT_LE(data + heap + desc + code + static_cast<int64_t>(sizeof(KRNContext)), zr->engineSize);
  EXPECT_GT(zr->engineSize + document, size - (size >> 10)); // nothing is lost
  // The document areas start with small shares: plot memory for a million points, a few
  // megabytes of documents; the engine takes the rest.
  EXPECT_NEAR(zr->plotSize, size / 32, 4096);
  EXPECT_GE(zr->elementsSize, size / 256);
  EXPECT_GE(zr->namesSize, size / 512);
  EXPECT_GE(zr->variablesSize, size / 64);
  EXPECT_LT(document, size / 16);
  EXPECT_NEAR(static_cast<double>(desc), size / 16.0, size / 1000.0);
  EXPECT_GT(heap, data);
  EXPECT_GT(data, size / 3);
  EXPECT_GE(code, size / 32);
  // The engine works in it: a value kept in a variable-sized stack push and read back.
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(KRN_PushMatrix(host.ctx, 2000, 2000, &re, &im), 0); // 32 MB on the data stack
  re[3999999] = 7;
  double *back = nullptr;
  int32_t m = 0, n = 0;
  ASSERT_EQ(KRN_GetMatrix(host.ctx, 0, &m, &n, &back, &im), 0);
  EXPECT_EQ(back[3999999], 7);
}

// The advice for large pages gives back the pages of free space (pages written before the advice
// would keep large ones out): the data of free heap blocks and the data stack above its top go,
// while every allocated block, every header and the values on the stack stay as they were.
TEST_F(HostTest, GivingBackFreeSpaceKeepsEveryValue) {
  start(int64_t{256} << 20, int64_t{256} << 20);
  KRNContext *ctx = host.ctx;
  constexpr int32_t kUnits = 1 << 20; // 8 MB blocks
  int32_t kept = 0, freed = 0, after = 0;
  ASSERT_EQ(KRNAllocVarData(ctx, kUnits, &kept), 0);
  ASSERT_EQ(KRNAllocVarData(ctx, kUnits, &freed), 0);
  ASSERT_EQ(KRNAllocVarData(ctx, 1000, &after), 0);
  for (int32_t k : {kept, freed, after})
    for (int64_t u = 0; u < (k == after ? 1000 : kUnits); ++u) KRNHeapBlockData(ctx, k)[u] = static_cast<uint64_t>(u) * 3 + k;
  KRNFreeVarData(ctx, freed);
  double *re = nullptr;
  ASSERT_EQ(KRN_PushMatrix(ctx, 1000, 1000, &re, nullptr), 0);
  for (int32_t k = 0; k < 1000000; ++k) re[k] = k;
  double *above = re + 1000000;
  const int64_t aboveBytes = 8 * (int64_t{ctx->dataCapacity} - ctx->dataTop);
  for (int64_t k = 0; k < (int64_t{8} << 20) / 8 && 8 * k < aboveBytes; ++k) above[k] = 1; // free space written
  EngineHostAdviseLargePages(&host);
  for (int32_t k : {kept, after}) {
    bool same = true;
    for (int64_t u = 0; u < (k == after ? 1000 : kUnits); ++u)
      same = same && KRNHeapBlockData(ctx, k)[u] == static_cast<uint64_t>(u) * 3 + k;
    EXPECT_TRUE(same) << "block " << k;
  }
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
  double *back = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, nullptr, nullptr, &back, nullptr), 0);
  bool same = true;
  for (int32_t k = 0; k < 1000000; ++k) same = same && back[k] == k;
  EXPECT_TRUE(same);
#ifdef MADV_HUGEPAGE
  // Whole 2 MB pages inside the free block and above the stack's top are no longer resident.
  const auto resident = [](const void *at) {
    const uintptr_t page = reinterpret_cast<uintptr_t>(at) & ~uintptr_t{4095};
    unsigned char in = 0;
    EXPECT_EQ(::mincore(reinterpret_cast<void *>(page), 4096, &in), 0);
    return (in & 1) != 0;
  };
  EXPECT_FALSE(resident(KRNHeapBlockData(ctx, freed) + kUnits / 2));
  EXPECT_FALSE(resident(above + (int64_t{4} << 20) / 8));
  EXPECT_TRUE(resident(KRNHeapBlockData(ctx, kept) + kUnits / 2));
#endif
  // The freed block's room serves again.
  int32_t again = 0;
  ASSERT_EQ(KRNAllocVarData(ctx, kUnits, &again), 0);
  KRNHeapBlockData(ctx, again)[kUnits - 1] = 5;
  EXPECT_EQ(KRNHeapBlockData(ctx, again)[kUnits - 1], 5u);
}

// The default start is half of the most the block may grow to: the rest is room for every area.
TEST(HostOptions, TheDefaultStartLeavesHalfForGrowth) {
  EXPECT_EQ(HostDefaultStart(kHostLargestBlock), (kHostLargestBlock / 2) & ~int64_t{4095});
  EXPECT_EQ(HostDefaultStart(int64_t{512} << 20), int64_t{256} << 20);
  EXPECT_EQ(HostDefaultStart(int64_t{100} << 20), kHostWideBlock);
  EXPECT_EQ(HostDefaultStart(int64_t{32} << 20), int64_t{32} << 20);
}

TEST_F(HostTest, ASmallBlockKeepsTheEnginesProportions) {
  start(8 << 20, 8 << 20); // below the size that is cut for large data
  // Three heap units per data-stack unit, less what the tables' list took from the data stack.
  EXPECT_NEAR(host.ctx->heapSize, 3.0 * host.ctx->dataCapacity, 0.01 * host.ctx->heapSize);
}

TEST(HostOptions, MachineMemoryIsAWholeNumberOfPagesThatTheEngineTakes) {
  const int64_t bytes = HostMachineMemory();
  EXPECT_GE(bytes, kHostWideBlock);
  EXPECT_LE(bytes, KRNMaxBlockSize);
  EXPECT_EQ(bytes % 4096, 0);
}

TEST(HostOptions, MemorySizes) {
  struct Case {
    const char *text;
    bool ok;
    int64_t bytes;
  };
  const Case cases[] = {{"8M", true, 8 << 20},   {"512K", true, 512 << 10}, {"512k", true, 512 << 10},
                        {"1048576", true, 1 << 20}, {"16m", true, 16 << 20},  {"", false, 0},
                        {"M", false, 0},         {"8MB", false, 0},         {"-8M", false, 0},
                        {"99999999999M", false, 0}, {"8 M", false, 0}};
  for (const Case &c : cases) {
    int64_t bytes = 0;
    EXPECT_EQ(ParseMemorySize(c.text, &bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

TEST(HostLocalFiles, TheLengthIsTheFilesSizeSoThatACutTextShows) {
  char name[] = "/tmp/zrreadXXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string text(100, 'k');
  ASSERT_EQ(write(fd, text.data(), text.size()), 100);
  close(fd);
  struct Case {
    bool buffer;
    int32_t bufSize;
    int32_t expectedLength;
    int32_t bytesRead;
  } cases[] = {{false, 0, 100, 0}, {true, 200, 100, 100}, {true, 100, 100, 100}, {true, 40, 100, 40}, {true, 0, 100, 0}};
  for (const Case &c : cases) {
    uint8_t buffer[200] = {};
    int32_t len = -7;
    ASSERT_EQ(HostReadLocalFile(name, 0, c.buffer ? buffer : nullptr, c.bufSize, &len), 0) << c.bufSize;
    EXPECT_EQ(len, c.expectedLength) << c.bufSize;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer)).size(), static_cast<size_t>(c.bytesRead)) << c.bufSize;
  }
  int32_t len = 0;
  EXPECT_EQ(HostReadLocalFile(name, 1, nullptr, 0, &len), 300); // never fetched as a URL
  EXPECT_EQ(HostReadLocalFile("/nonexistent/zr/file.krl", 0, nullptr, 0, &len), 300);
  std::remove(name);
}

// Only plain files are read: a folder and a named pipe (never waited on: no writer ever comes) or a
// device are not read, and the answer says why; what is not there is not found.
TEST(HostLocalFiles, OnlyPlainFilesAreRead) {
  char dir[] = "/tmp/zrplainXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string pipe = std::string(dir) + "/pipe.krl";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string path;
    int32_t answer;
  } cases[] = {{dir, KRNReadIsDirectory},
               {pipe, KRNReadNotPlainFile},
               {"/dev/zero", KRNReadNotPlainFile},
               {std::string(dir) + "/gone.krl", 300},
               {std::string(dir) + "/gone/x.krl", 300}};
  for (const auto &c : cases) {
    uint8_t buffer[16];
    int32_t len = 0;
    EXPECT_EQ(HostReadLocalFile(c.path.c_str(), 0, nullptr, 0, &len), c.answer) << c.path;
    EXPECT_EQ(HostReadLocalFile(c.path.c_str(), 0, buffer, sizeof buffer, &len), c.answer) << c.path;
  }
  std::remove(pipe.c_str());
  ::rmdir(dir);
}

// A file that may not be read says so (root reads every file: the case is passed over there).
TEST(HostLocalFiles, AFileThatMayNotBeReadSaysSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may read a file without read permission";
  char name[] = "/tmp/zrlockedXXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(::chmod(name, 0200), 0);
  int32_t len = 0;
  EXPECT_EQ(HostReadLocalFile(name, 0, nullptr, 0, &len), KRNReadDenied);
  std::remove(name);
}

// What a data file holds is read for the sandbox however it is reached: by its name in any case,
// through a link named as a document, a chain of links, a link in its path; a link named as a
// data file to a document is one too. Only where the name leads counts: a document is a document.
TEST(HostLocalFiles, AFileThatLeadsToADataFileIsMarked) {
  char dir[] = "/tmp/zrleadsXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  for (const char *file : {"/ev.zrd", "/EV2.ZRD", "/doc.zr"}) {
    std::FILE *f = std::fopen((d + file).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("x = 1;\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(::mkdir((d + "/sub.zrd").c_str(), 0700), 0);
  const struct {
    const char *link; // made in the folder (null: the target itself)
    const char *target;
    bool data;
  } cases[] = {
      {nullptr, "ev.zrd", true},          {nullptr, "doc.zr", false},
      {"link.zr", "ev.zrd", true},        {"upper.zr", "EV2.ZRD", true},
      {"chain.zr", "link.zr", true},      {"doc.zrd", "doc.zr", true},
      {"plain.zr", "doc.zr", false},      {"sub.zrd/in.zr", "../doc.zr", false},
      {"through.zr", "sub.zrd/in.zr", false},
  };
  for (const auto &c : cases) {
    const std::string path = d + "/" + (c.link ? c.link : c.target);
    if (c.link) {
      ASSERT_EQ(::symlink(c.target, path.c_str()), 0) << path;
    }
    int32_t len = 0;
    EXPECT_EQ(HostLeadsToDataFile(path.c_str()), c.data) << path;
    EXPECT_EQ(HostReadLocalFile(path.c_str(), 0, nullptr, 0, &len), c.data ? KRNReadSandboxed : 0) << path;
  }
  EXPECT_FALSE(HostLeadsToDataFile((d + "/gone.zr").c_str()));
  EXPECT_TRUE(HostIsDataFileName("x.ZrD"));
  EXPECT_FALSE(HostIsDataFileName("zrd"));
  EXPECT_EQ(std::system(("rm -rf " + d).c_str()), 0);
}

// The names in a folder, those beginning with a dot left out.
std::vector<std::string> listFolder(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *listing = ::opendir(dir.c_str())) {
    while (const dirent *e = ::readdir(listing))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(listing);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string &path) {
  std::string text;
  if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// A file written whole replaces the old one (its permission bits kept), writes the file a link
// points to (the link stays), refuses a read-only one, and on failure answers the system's reason and leaves the old file
// and nothing beside it: through a nameless file, and through a named one (the way taken where
// the file system has no nameless files).
class HostWriteWhole : public ::testing::TestWithParam<HostTemporaryFile> {};

TEST_P(HostWriteWhole, AFileIsWrittenWholeOrNotAtAll) {
  char dir[] = "/tmp/zrwriteXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir, file = d + "/data.zrd", link = d + "/link.zrd";
  const auto read = readFile;
  const HostTemporaryFile way = GetParam();
  const auto writeWhole = [way](const std::string &path, const char *bytes, int64_t size) {
    return HostWriteFileWhole(path, bytes, size, way);
  };
  ASSERT_EQ(writeWhole(file, "old", 3), 0);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask); // a new file's bits follow the umask
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(writeWhole(file, "new text", 8), 0);
  EXPECT_EQ(read(file), "new text");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(writeWhole(link, "through the link", 16), 0);
  EXPECT_EQ(read(file), "through the link");
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(writeWhole(file + "/inside", "x", 1), ENOTDIR);
  EXPECT_EQ(writeWhole(d + "/none/x.zrd", "x", 1), ENOENT);
  EXPECT_EQ(read(file), "through the link");
  // A file made read-only keeps its bytes, whoever saves over it (its folder is writable).
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_EQ(writeWhole(file, "x", 1), EACCES);
  EXPECT_EQ(writeWhole(link, "x", 1), EACCES);
  EXPECT_EQ(read(file), "through the link");
  // The file and the link, nothing left beside them.
  EXPECT_EQ(listFolder(d), (std::vector<std::string>{"data.zrd", "link.zrd"}));
  std::remove(link.c_str());
  std::remove(file.c_str());
  ::rmdir(dir);
}

INSTANTIATE_TEST_SUITE_P(Ways, HostWriteWhole, ::testing::Values(HostTemporaryFile::Unnamed, HostTemporaryFile::Named),
                         [](const ::testing::TestParamInfo<HostTemporaryFile> &way) {
                           return way.param == HostTemporaryFile::Unnamed ? "Unnamed" : "Named";
                         });

// A save killed while it writes (SIGKILL, from the file-size limit's signal, so that it comes
// midway at a known byte) leaves the old file and nothing beside it.
TEST(HostLocalFiles, ASaveKilledMidwayLeavesNothingBesideTheFile) {
  char dir[] = "/tmp/zrkillXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir, file = d + "/big.zrd";
  const int probe = ::open(dir, O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) {
    ::rmdir(dir);
    GTEST_SKIP() << "the file system of /tmp has no nameless files";
  }
  ::close(probe);
  ASSERT_EQ(HostWriteFileWhole(file, "old", 3), 0);
  const std::string big(1 << 20, 'z');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit noCore{0, 0}, limit{256 << 10, 256 << 10};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
    ::setrlimit(RLIMIT_FSIZE, &limit); // the write past 256 KiB is where the save is killed
    HostWriteFileWhole(file, big.data(), static_cast<int64_t>(big.size()));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(listFolder(d), std::vector<std::string>{"big.zrd"});
  EXPECT_EQ(readFile(file), "old");
  std::remove(file.c_str());
  ::rmdir(dir);
}

// Bytes of the host's reservation that are resident.
int64_t residentBytes(const EngineHost &host) {
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> in(static_cast<size_t>((host.reserved + page - 1) / page));
  EXPECT_EQ(::mincore(host.block, static_cast<size_t>(host.reserved), in.data()), 0);
  int64_t pages = 0;
  for (unsigned char c : in) pages += c & 1;
  return pages * page;
}

// A start touches what the engines hold, not the room they are given: a block of a gigabyte,
// cut for large data by widening its areas one by one, has hardly more pages resident than one
// of 16 MB (the compiled documents' area was once moved whole at each widening, its unused
// room included).
TEST(HostStart, TheStartTouchesNoMoreMemoryInALargerBlock) {
  struct Case {
    int64_t size, maxSize;
  };
  const Case cases[] = {{int64_t{16} << 20, int64_t{16} << 20},
                        {int64_t{256} << 20, int64_t{512} << 20},
                        {int64_t{1} << 30, kHostLargestBlock}};
  int64_t smallest = 0;
  for (const Case &c : cases) {
    EngineHost host;
    ASSERT_EQ(EngineHostStart(&host, c.size, c.maxSize), 0);
    const int64_t resident = residentBytes(host);
    EngineHostStop(&host);
    if (smallest == 0) smallest = resident;
    EXPECT_LT(resident, smallest + (int64_t{1} << 20)) << "start " << (c.size >> 20) << " MB";
  }
}

TEST(HostStart, RefusesABlockTooSmallForTheEngine) {
  EngineHost host;
  EXPECT_EQ(EngineHostStart(&host, 1000, 1000), 600);
  EXPECT_EQ(host.block, nullptr);
}

} // namespace
