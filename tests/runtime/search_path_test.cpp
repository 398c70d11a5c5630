// Search path: the path store, candidate expansion and search order, the "+readlib" hook over a
// small in-memory file system, `path`, `fopen` and the pass-on stream hooks.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "builtins/extension_functions.h"
#include "runtime/search_path.h"
#include "runtime/streams.h"

namespace {

// A fake file system of local files. Like the hosts of this system it reads no remote location:
// a candidate with a URL scheme other than "file" is not found, whatever its name.
struct FakeFiles {
  std::map<std::string, std::string> files;
  std::map<std::string, int32_t> answers; // what the reader answers for a path other than 0 or 300
  std::vector<std::string> asked;
  std::vector<int32_t> urlFlags;
};
FakeFiles fs;

int32_t fakeRead(const char *path, int32_t isURL, uint8_t *buffer, int32_t bufSize, int32_t *len) {
  fs.asked.emplace_back(path);
  fs.urlFlags.push_back(isURL);
  if (KRNIsRemotePath(path)) return KRNErrFileNotFound;
  const auto answer = fs.answers.find(path);
  if (answer != fs.answers.end() && answer->second != KRNReadSandboxed) return answer->second;
  auto it = fs.files.find(path);
  if (it == fs.files.end()) return KRNErrFileNotFound;
  const int32_t n = static_cast<int32_t>(it->second.size());
  *len = n < bufSize || buffer == nullptr ? n : bufSize;
  if (buffer) std::memcpy(buffer, it->second.data(), static_cast<size_t>(*len));
  return answer != fs.answers.end() ? answer->second : 0;
}

// Output captured from a "+write" hook, by stream.
std::map<int32_t, std::string> output;
int32_t captureWrite(KRNContext *, int32_t fd, const uint8_t *data, int32_t len, void *) {
  output[fd].append(reinterpret_cast<const char *>(data), static_cast<size_t>(len));
  return 0;
}

class SearchPathTest : public EngineTest {
protected:
  KRNXFnStruct table[KRNPathRecordCount + 2]{};

  void SetUp() override {
    fs = FakeFiles{};
    output.clear();
    KRNSetPath("", 0);
    // A console "+write" first, then this subsystem's records, then the end of the table.
    table[0].fn = KRNHookFunction(captureWrite);
    std::strcpy(table[0].name, "+write");
    table[0].minNargin = 1;
    ASSERT_EQ(KRNPathExtensionRecords(table + 1, KRNPathRecordCount, fakeRead, nullptr), KRNPathRecordCount);
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, table, 0), 0);
  }

  std::vector<std::string> search(const char *name, const char *suffix, const char *caller = nullptr) {
    fs.asked.clear();
    int32_t len = 0;
    ReadFile(name, suffix, caller, nullptr, fakeRead, nullptr, 0, &len, nullptr);
    return fs.asked;
  }

  std::string pathText() {
    char buf[KRNPathCapacity];
    return std::string(buf, static_cast<size_t>(KRNGetPath(buf, sizeof buf)));
  }

  // Calls `path` with string arguments, as the virtual machine would.
  int32_t callPath(std::vector<const char *> args, int32_t nargout) {
    for (const char *a : args) pushText(ctx, a);
    return XF_Path(ctx, static_cast<int32_t>(args.size()), nargout, nullptr);
  }
};

using Strings = std::vector<std::string>;

TEST_F(SearchPathTest, CandidatesInPathOrder) {
  KRNSetPath("lib;%b.txt;", -1);
  EXPECT_EQ(search("x", "krl"), (Strings{"lib/x.krl", "x.txt"}));
  KRNSetPath("/a/;;b", -1); // a trailing "/" is kept, an inner empty entry is the bare name
  EXPECT_EQ(search("x", "krl"), (Strings{"/a/x.krl", "x.krl", "b/x.krl"}));
  KRNSetPath("", 0);
  EXPECT_EQ(search("x", "krl"), Strings{});
}

TEST_F(SearchPathTest, TemplateCodes) {
  struct Case { const char *entry; const char *suffix; const char *candidate; };
  const Case cases[] = {
      {"d/%f", "krl", "d/x.krl"},
      {"d/%b", "krl", "d/x"},
      {"d/%b%s.bak", "krl", "d/x.krl.bak"},
      {"d/%f", nullptr, "d/x"},
      {"d/%b%s", "", "d/x"},
      {"100%%/%f", "krl", "100%/x.krl"},
      {"a%q/%b", "krl", "a%q/x"},
      {"%%f", "krl", "%f/x.krl"},  // an escaped code: a directory
      {"dir%", "krl", "dir%/x.krl"},
      {"dir", nullptr, "dir/x"},
  };
  for (const Case &c : cases) {
    KRNSetPath(c.entry, -1);
    EXPECT_EQ(search("x", c.suffix), Strings{c.candidate}) << c.entry;
  }
}

TEST_F(SearchPathTest, TheCallersDirectoryComesFirst) {
  KRNSetPath("lib;", -1);
  EXPECT_EQ(search("d", "krl", "/a/b/c.krl"), (Strings{"/a/b/d.krl", "lib/d.krl"}));
  EXPECT_EQ(search("d", "krl", "c.krl"), (Strings{"d.krl", "lib/d.krl"}));
  // The caller's directory is a plain directory, not a template.
  EXPECT_EQ(search("d", "krl", "/p%f/c.krl"), (Strings{"/p%f/d.krl", "lib/d.krl"}));
}

TEST_F(SearchPathTest, ReadsTheFirstCandidateFound) {
  fs.files["two/lib.krl"] = "function f\nend\n";
  fs.files["three/lib.krl"] = "shadowed";
  KRNSetPath("one;two;three", -1);
  char candidate[KRNCandidateSize];
  uint8_t buffer[64];
  int32_t len = 0;
  uint8_t isURL = 9;
  ASSERT_EQ(ReadFile("lib", "krl", nullptr, candidate, fakeRead, buffer, sizeof buffer, &len, &isURL), 0);
  EXPECT_STREQ(candidate, "two/lib.krl");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), static_cast<size_t>(len)), "function f\nend\n");
  EXPECT_EQ(isURL, 0);
  EXPECT_EQ(fs.asked, (Strings{"one/lib.krl", "two/lib.krl"}));
  EXPECT_EQ(ReadFile("nothere", "krl", nullptr, candidate, fakeRead, buffer, sizeof buffer, &len, nullptr),
            KRNErrFileNotFound);
  EXPECT_EQ(ReadFile("lib", "krl", nullptr, candidate, nullptr, buffer, sizeof buffer, &len, nullptr),
            KRNErrFileNotFound);
  EXPECT_STREQ(KRNPathWhich(ctx, "lib", "krl", fakeRead), "two/lib.krl");
  EXPECT_EQ(KRNPathWhich(ctx, "nothere", "krl", fakeRead), nullptr);
}

// A candidate that is there but cannot be read is passed over; when none is read the answer is
// why the first one there could not be (beside the caller first), else that none is there. A text
// its reader marks as needing the sandbox is read, marked.
TEST_F(SearchPathTest, ACandidateThatCannotBeReadIsPassedOverAndTheFirstReasonKept) {
  KRNSetPath("one;two;three", -1);
  const struct {
    const char *what;
    std::map<std::string, int32_t> answers;
    std::map<std::string, std::string> files;
    int32_t answer;
    const char *reason;
    uint8_t remote;
  } cases[] = {
      {"nothing anywhere", {}, {}, KRNErrFileNotFound, "No such file or directory", 9},
      {"the first one there", {{"two/d.zr", KRNReadDenied}, {"three/d.zr", KRNReadIsDirectory}}, {},
       KRNReadDenied, "Permission denied", 9},
      {"beside the caller first", {{"two/d.zr", KRNReadDenied}, {"here/d.zr", KRNReadNotPlainFile}}, {},
       KRNReadNotPlainFile, "is not a plain file", 9},
      {"passed over for one that reads", {{"here/d.zr", KRNReadIsDirectory}}, {{"three/d.zr", "text"}}, KRNOk,
       nullptr, 0},
      {"a text marked for the sandbox", {{"two/d.zr", KRNReadSandboxed}}, {{"two/d.zr", "text"}}, KRNOk, nullptr, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs.answers = c.answers;
    fs.files = c.files;
    fs.asked.clear();
    uint8_t buffer[16];
    int32_t len = 0;
    uint8_t remote = 9;
    const int32_t answer = ReadFile("d", "zr", "here/caller.zrd", nullptr, fakeRead, buffer, sizeof buffer, &len, &remote);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(remote, c.remote);
    if (c.reason != nullptr) {
      EXPECT_EQ(KRNIsReadRefusal(answer), answer != KRNErrFileNotFound);
      EXPECT_STREQ(KRNReadRefusalText(answer), c.reason);
      EXPECT_EQ(fs.asked, (Strings{"here/d.zr", "one/d.zr", "two/d.zr", "three/d.zr"})); // the search is whole
    }
  }
  EXPECT_FALSE(KRNIsReadRefusal(KRNOk));
  EXPECT_FALSE(KRNIsReadRefusal(KRNReadSandboxed));
}

TEST_F(SearchPathTest, URLCandidatesAreFlaggedAndRemoteOnesAreNeverRead) {
  fs.files["http://example.org/lib/x.krl"] = "remote text";
  fs.files["file:/local/x.krl"] = "local text";
  KRNSetPath("http://example.org/lib;c:/x;file:/local", -1);
  uint8_t buffer[32];
  int32_t len = 0;
  uint8_t isURL = 0;
  ASSERT_EQ(ReadFile("x", "krl", nullptr, nullptr, fakeRead, buffer, sizeof buffer, &len, &isURL), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), static_cast<size_t>(len)), "local text");
  EXPECT_EQ(isURL, 1);
  EXPECT_EQ(fs.asked, (Strings{"http://example.org/lib/x.krl", "c:/x/x.krl", "file:/local/x.krl"}));
  EXPECT_EQ(fs.urlFlags, (std::vector<int32_t>{1, 0, 1}));
  struct Case { const char *path; int32_t url; int32_t remote; };
  const Case cases[] = {{"ftp:x", 1, 1}, {"FILE:/x", 1, 0}, {"c:/x", 0, 0}, {"ab1:x", 0, 0},
                        {"https://h/x", 1, 1}, {"/abs/x", 0, 0}, {"files:/x", 1, 1}};
  for (const Case &c : cases) {
    EXPECT_EQ(KRNIsURLPath(c.path), c.url) << c.path;
    EXPECT_EQ(KRNIsRemotePath(c.path), c.remote) << c.path;
  }
}

TEST_F(SearchPathTest, ACandidateTooLongIsSkippedNotCut) {
  const std::string dir(250, 'd');
  // The cut form of the long candidate exists: it must never be asked for.
  fs.files[(dir + "/x.k").substr(0, KRNCandidateMaxLength)] = "wrong file";
  fs.files["short/x.krl"] = "right file";
  KRNSetPath((dir + ";short").c_str(), -1);
  uint8_t buffer[32];
  int32_t len = 0;
  ASSERT_EQ(ReadFile("x", "krl", nullptr, nullptr, fakeRead, buffer, sizeof buffer, &len, nullptr), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), static_cast<size_t>(len)), "right file");
  EXPECT_EQ(fs.asked, Strings{"short/x.krl"});
  // The longest candidate that fits is tried whole.
  const std::string fits(KRNCandidateMaxLength - 6, 'e');
  KRNSetPath(fits.c_str(), -1);
  EXPECT_EQ(search("x", "krl"), Strings{fits + "/x.krl"});
  KRNSetPath((fits + "e").c_str(), -1);
  EXPECT_EQ(search("x", "krl"), Strings{});
}

TEST_F(SearchPathTest, ThePathStore) {
  const std::string longText(1500, 'p');
  KRNSetPath(longText.c_str(), -1);
  EXPECT_EQ(pathText(), longText.substr(0, KRNPathCapacity));
  KRNSetPath("abcdef", 3);
  EXPECT_EQ(pathText(), "abc");
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(KRNGetPath(small, 3), 3);
  EXPECT_EQ(small[2], 'c');
  EXPECT_EQ(small[3], 'x'); // no NUL
  EXPECT_EQ(KRNGetPath(small, 0), 0);
  KRNSetPath(nullptr, 5);
  EXPECT_EQ(KRNGetPath(small, 4), 0);
}

TEST_F(SearchPathTest, TheReadlibHookAnswersThroughTheHookChain) {
  fs.files["libs/tools.krl"] = "use x";
  KRNSetPath("libs;", -1);
  // The library reader walks every "+readlib" record until one does not answer 300.
  const KRNXFnStruct *rec = nullptr;
  uint8_t buffer[32];
  int32_t len = -1, firstLine = 0, rc = KRNErrFileNotFound;
  uint8_t remote = 7;
  while (rc == KRNErrFileNotFound &&
         (rec = KRN_GetExtensionFunction(ctx, "+readlib", rec, 0, nullptr)) != nullptr) {
    rc = KRNHookAs<KRNReadLibHookFn>(rec->fn)(ctx, "tools", "krl", nullptr, buffer, sizeof buffer,
                                               &len, &firstLine, &remote, rec->userData);
  }
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), static_cast<size_t>(len)), "use x");
  EXPECT_EQ(firstLine, 1);
  EXPECT_EQ(remote, 0);
  // Existence only, and a file that is nowhere: the length is reset, the answer passes on.
  rec = KRN_GetExtensionFunction(ctx, "+readlib", nullptr, 0, nullptr);
  len = 99;
  EXPECT_EQ(KRNShSuppReadLibraryCallback(ctx, "tools", "krl", nullptr, nullptr, 0, &len, nullptr,
                                         nullptr, rec->userData), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(KRNShSuppReadLibraryCallback(ctx, "gone", "krl", nullptr, buffer, sizeof buffer, &len,
                                         &firstLine, &remote, rec->userData), KRNErrFileNotFound);
  EXPECT_EQ(len, 0);
}

TEST_F(SearchPathTest, PathReplacesAndJoins) {
  struct Case { std::vector<const char *> args; const char *stored; };
  const Case cases[] = {
      {{"a"}, "a;"},
      {{"a;"}, "a;"},
      {{"a;", "b"}, "a;b;"},
      {{"a", "b;"}, "a;b;"},
      {{"", "b"}, ";b;"},
      {{"a", ""}, "a;"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(callPath(c.args, 0), 0);
    EXPECT_EQ(pathText(), c.stored);
    EXPECT_EQ(stackDepth(ctx), 0);
  }
  ASSERT_EQ(callPath({"x;y"}, 1), 0); // one output: the new path
  EXPECT_EQ(stackDepth(ctx), 1);
  char buf[16];
  ASSERT_EQ(KRN_PopString(ctx, reinterpret_cast<uint8_t *>(buf), sizeof buf, nullptr), 0);
  EXPECT_STREQ(buf, "x;y;");
  ASSERT_EQ(callPath({}, 1), 0);
  ASSERT_EQ(KRN_PopString(ctx, reinterpret_cast<uint8_t *>(buf), sizeof buf, nullptr), 0);
  EXPECT_STREQ(buf, "x;y;");
  ASSERT_EQ(callPath({}, 0), 0); // no output: one entry per line on stream 1
  EXPECT_EQ(output[1], "x\ny\n");
  EXPECT_EQ(stackDepth(ctx), 0);
  // A statement call (nargout -1) leaves one void value for the machine, in both forms.
  ASSERT_EQ(callPath({}, -1), 0);
  ASSERT_EQ(callPath({"z"}, -1), 0);
  ASSERT_EQ(stackDepth(ctx), 2);
  EXPECT_EQ(descriptor(ctx, 0)[0] & KRNFlagVoid, KRNFlagVoid);
  EXPECT_EQ(descriptor(ctx, 1)[0] & KRNFlagVoid, KRNFlagVoid);
}

TEST_F(SearchPathTest, PathCutsTheSecondArgumentToFit) {
  const std::string first(1000, 'a'), second(500, 'b');
  ASSERT_EQ(callPath({first.c_str(), second.c_str()}, 0), 0);
  const std::string stored = pathText();
  EXPECT_EQ(stored.size(), static_cast<size_t>(KRNPathCapacity));
  EXPECT_EQ(stored, first + ";" + second.substr(0, KRNPathCapacity - 1002) + ";");
  const std::string full(KRNPathCapacity - 1, 'c');
  ASSERT_EQ(callPath({full.c_str(), "d"}, 0), 0); // no room left for the second entry
  EXPECT_EQ(pathText(), full + ";");
}

TEST_F(SearchPathTest, PathRefusesArgumentsThatAreNoStringsOrTooLong) {
  KRNSetPath("keep;", -1);
  ASSERT_EQ(KRN_PushReal(ctx, 1), 0);
  EXPECT_EQ(XF_Path(ctx, 1, 0, nullptr), KRNErrWrongType);
  ctx->descTop = ctx->dataTop = 0;
  const std::string tooLong(KRNPathCapacity, 'z');
  EXPECT_EQ(callPath({tooLong.c_str()}, 0), KRNErrObjectTooLarge);
  EXPECT_EQ(pathText(), "keep;");
  EXPECT_EQ(stackDepth(ctx), 1);
}

TEST_F(SearchPathTest, FopenAndTheStreamHooksOfTheTable) {
  pushText(ctx, "data.txt");
  pushText(ctx, "r");
  auto fopen = KRN_GetExtensionFunction(ctx, "fopen", nullptr, 0, nullptr);
  ASSERT_NE(fopen, nullptr);
  EXPECT_EQ(fopen->minNargin, 1);
  EXPECT_EQ(fopen->maxNargin, 2);
  ASSERT_EQ(fopen->fn(ctx, 2, 1, fopen->userData), 0);
  EXPECT_EQ(output[2], "Low-level file I/O not supported\n");
  double x = 0;
  ASSERT_EQ(KRN_PopReal(ctx, &x), 0);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(stackDepth(ctx), 0);
  // The table's own stream hooks pass every call on.
  int32_t n = 0, arg = 0;
  uint8_t b[4];
  EXPECT_EQ(KRNIOReadCB(ctx, 1024, b, 4, &n, nullptr), KRNHookPassOn);
  EXPECT_EQ(KRNIOWriteCB(ctx, 1, b, 4, nullptr), KRNHookPassOn);
  EXPECT_EQ(KRNIOFCloseCB(ctx, -1, nullptr), KRNHookPassOn);
  EXPECT_EQ(KRNIOIOControlCB(ctx, 1024, 4, &arg, nullptr), KRNHookPassOn);
  auto path = KRN_GetExtensionFunction(ctx, "path", nullptr, 0, nullptr);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->maxNargin, 2);
  EXPECT_EQ(path->maxNargout, 1);
  KRNXFnStruct few[KRNPathRecordCount - 1];
  EXPECT_EQ(KRNPathExtensionRecords(few, KRNPathRecordCount - 1, fakeRead, nullptr), 0);
}

} // namespace
