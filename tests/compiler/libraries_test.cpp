// Tests of libraries and source reading: reading files through the "+readlib" and "+readfn"
// hooks with includes, finding function headers, use lists, lazy library resolution, and the
// source of one function, and the texts kept for functions that no file serves. A fake library
// store answers the hooks.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builtins/extension_functions.h"
#include "compiler/compiler.h"
#include "compiler/function_table.h"
#include "runtime/charset.h"
#include "runtime/frames.h"
#include "runtime/heap.h"
#include "runtime/search_path.h"
#include "tests/runtime/hook_fixture.h"

namespace {

// Files by "name.suffix"; every request is logged, every read with a buffer too.
struct FakeLibraries {
  // Stored file texts keyed as the hook builds its key, name plus "." plus suffix, e.g. "a.krl"
  // for library "a" under suffix "krl".
  std::map<std::string, std::string> files;
  // Keys whose lookups set the caller's remote flag to 1; keys not listed leave the flag as the
  // caller set it.
  std::set<std::string> remote;
  // First line numbers reported for listed keys; for any other key the caller's value is left as
  // it was.
  std::map<std::string, int32_t> firstLines;
  // Every key looked up, in order, including misses, existence-only queries and requests answered
  // by a forced answer; tests use it to see which hooks and suffixes were tried.
  std::vector<std::string> asked;
  // Only keys whose text was copied into a buffer; a query with a null buffer only asks for
  // existence and does not add to this list.
  std::vector<std::string> reads;
  int32_t answer = 0; // nonzero: returned for every request
};

// Serves "+readlib" and "+readfn" requests from a FakeLibraries passed as user data. It logs the
// key, then returns the forced answer, KRNErrFileNotFound for an unknown key, or
// KRNErrDataOverflow when the text is larger than bufSize; otherwise it copies the text (if a
// buffer was given), sets len and the optional flags, and returns KRNOk.
int32_t readHook(KRNContext *, const char *name, const char *suffix, const char *, uint8_t *buf,
                 int32_t bufSize, int32_t *len, int32_t *firstLine, uint8_t *remote, void *ud) {
  FakeLibraries *fs = static_cast<FakeLibraries *>(ud);
  // A null suffix gives the bare name. A suffix that already begins with a dot gives two dots:
  // name "f" with suffix ".m" becomes "f..m", the key the "+readfn" test stores.
  const std::string key = std::string(name) + (suffix ? std::string(".") + suffix : std::string());
  fs->asked.push_back(key);
  // The forced answer is checked before the map, so even a stored file is refused, and len and the
  // flags stay untouched.
  if (fs->answer != 0) return fs->answer;
  const auto it = fs->files.find(key);
  if (it == fs->files.end()) return KRNErrFileNotFound;
  const int32_t size = static_cast<int32_t>(it->second.size());
  if (buf != nullptr) {
    // The size is checked before anything is copied, so on overflow neither the buffer nor len is
    // written.
    if (size > bufSize) return KRNErrDataOverflow;
    std::memcpy(buf, it->second.data(), it->second.size());
    fs->reads.push_back(key);
  }
  *len = size;
  // The flags are written only for listed keys and only after a successful lookup.
  if (fs->firstLines.count(key)) *firstLine = fs->firstLines[key];
  if (fs->remote.count(key)) *remote = 1;
  return KRNOk;
}

// Converts ASCII lowercase to uppercase in place without changing the length, then returns the
// status that ud points to (0 when ud is null). A test sets that status to 307 to make the whole
// read fail with it.
int32_t upperCaseHook(KRNContext *, uint8_t *buf, int32_t, int32_t *len, void *ud) {
  for (int32_t i = 0; i < *len; ++i)
    if (buf[i] >= 'a' && buf[i] <= 'z') buf[i] = static_cast<uint8_t>(buf[i] - 32);
  return ud ? *static_cast<int32_t *>(ud) : 0;
}

// Each test starts with the error table and one "+readlib" hook served by fs. Hooks added later by
// a test are asked after this one, as the suffix-order test shows.
class LibraryTest : public HookTest {
protected:
  // Answers the fixture's first "+readlib" hook; tests fill its maps and then check its logs.
  FakeLibraries fs;

  // The error table is loaded so that failing calls can store the texts that message() checks.
  void SetUp() override {
    addErrorTable();
    addTable({hookRecord("+readlib", KRNHookFunction(readHook), &fs)});
  }

  // Reads a library by name using the context's library suffixes. depth -1 turns off include
  // processing and the added final newline. With code given, the result code is stored there;
  // without it, success is expected. The text is returned only when the call succeeds, and is
  // empty otherwise.
  std::string read(const char *name, int32_t depth = 4, int32_t *code = nullptr,
                   int32_t bufSize = 4096, uint8_t *remote = nullptr) {
    std::vector<char> buf(static_cast<size_t>(bufSize));
    int32_t len = -1;
    const int32_t rc = KRN_ReadFile(ctx, name, -1, ctx->librarySuffixes, 1, nullptr, depth, 0,
                                    buf.data(), bufSize, &len, nullptr, remote);
    if (code) *code = rc;
    else EXPECT_EQ(rc, 0) << name;
    return rc == 0 ? std::string(buf.data(), static_cast<size_t>(len)) : std::string();
  }

  // Makes the pending error message active and returns its text, or an empty string when there is
  // none. The expected messages quote the name that failed.
  std::string message() {
    KRNActivateErrorMessage(ctx);
    int32_t len = 0;
    const char *text = KRNActiveErrorText(ctx, &len);
    return text ? std::string(text, static_cast<size_t>(len)) : std::string();
  }

  // Adds a library record, or finds an existing one, by name and returns its index. read 1 creates
  // it marked read (code 0) and read 0 creates it unread (code -1).
  int32_t library(const char *name, uint8_t read = 0) {
    int32_t index = -1;
    EXPECT_EQ(KRN_AddLibrary(ctx, name, -1, read, &index), 0);
    return index;
  }

  // The libraries of lib's use list, in slot order, by name.
  std::string uses(int32_t lib) {
    // KRNUseList gives the list and its capacity in slots. Entries start at list[1], and the walk
    // stops at the capacity or at the first free slot. Each entry is a library record index whose
    // info is passed to KRNNameAt to get the name.
    int32_t cap = 0;
    const uint16_t *list = KRNUseList(ctx, lib, &cap);
    std::string out;
    for (int32_t k = 0; k < cap && list[1 + k] != KRNUseSlotFree; ++k) {
      int32_t len = 0;
      const char *n = KRNNameAt(ctx, static_cast<int32_t>(KRNRecordAt(ctx, list[1 + k])->info), &len);
      out += std::string(n, static_cast<size_t>(len)) + " ";
    }
    return out;
  }

  // Looks up the function name within library lib and returns its record index, or -1 when it is
  // not found, as the tests compare.
  int32_t find(const char *name, int32_t lib) {
    return KRNGetFunctionIndex(ctx, name, 99, nullptr, 0, lib, 0, nullptr);
  }

  // Resolves the use statements in text for library lib, with the first line counted as 1. strict
  // and reload are off unless given.
  int32_t resolve(int32_t lib, const std::string &text, uint8_t strict = 0, uint8_t reload = 0) {
    return KRN_ResolveLibraries(ctx, lib, text.data(), static_cast<int32_t>(text.size()), 1, reload,
                                strict);
  }
};

// ---- Reading files ------------------------------------------------------------------------------

TEST_F(LibraryTest, AReadTextEndsWithANewline) {
  // The 10-byte text has no line end, so reading it yields 11 bytes with a newline added.
  fs.files["a.krl"] = "function f"; // 10 bytes
  EXPECT_EQ(read("a"), "function f\n");
  fs.files["b.krl"] = "x\r";
  // A final carriage return counts as a line end, so nothing is appended.
  EXPECT_EQ(read("b"), "x\r") << "a text ending with a line end is kept";
  EXPECT_EQ(read("a", -1), "function f") << "no final newline without include processing";
  int32_t code = 0;
  // The 11-byte result "function f\n" fails with code 3 in an 11-byte buffer and succeeds in a
  // 12-byte one, so the buffer needs one byte more than the text it returns.
  read("a", 4, &code, 11);
  EXPECT_EQ(code, 3) << "one byte too small for the newline";
  EXPECT_EQ(read("a", 4, nullptr, 12), "function f\n");
}

TEST_F(LibraryTest, AFileNoHookFindsIsReportedByName) {
  int32_t code = 0;
  // A library name that no hook finds gives 215, and the message quotes the name.
  read("nolib", 4, &code);
  EXPECT_EQ(code, 215);
  EXPECT_EQ(message(), "Library not found 'nolib'");
  char buf[16];
  // The same kind of miss, with the fifth argument 0 and the suffix list ".m", gives 214 and a
  // source-code message instead of a library one.
  EXPECT_EQ(KRN_ReadFile(ctx, "nofn", -1, ".m\0", 0, nullptr, -1, 0, buf, 16, nullptr, nullptr,
                         nullptr),
            214);
  EXPECT_EQ(message(), "Source code not found 'nofn'");
  // An empty file also fails with 215. Afterwards no message is pending and message() gives empty
  // text.
  fs.files["empty.krl"] = "";
  read("empty", 4, &code);
  EXPECT_EQ(code, 215);
  EXPECT_EQ(ctx->pendingMessage, -1) << "the message of an empty file is made active";
  EXPECT_EQ(message(), "");
}

// For each hook in turn, every suffix is tried before the next hook is asked.
TEST_F(LibraryTest, EachSuffixIsTriedInOrderThenTheNextHook) {
  FakeLibraries second;
  second.files["a.y"] = "second";
  addTable({hookRecord("+readlib", KRNHookFunction(readHook), &second)});
  fs.files["b.y"] = "first";
  char buf[32];
  int32_t len = 0;
  // The name length is given as 1 instead of -1, and the suffix list is a run of NUL-terminated
  // strings ending with an empty one. fs misses both "a.x" and "a.y", then second misses "a.x" and
  // finds "a.y".
  ASSERT_EQ(KRN_ReadFile(ctx, "a", 1, "x\0y\0", 1, nullptr, -1, 0, buf, 32, &len, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "second");
  EXPECT_EQ(fs.asked, (std::vector<std::string>{"a.x", "a.y"}));
  EXPECT_EQ(second.asked, (std::vector<std::string>{"a.x", "a.y"}));
  // A result other than not found is returned at once: 302 comes back without the other hook or
  // suffix being tried.
  fs.answer = 302; // an error stops the search
  EXPECT_EQ(KRN_ReadFile(ctx, "a", 1, "x\0", 1, nullptr, -1, 0, buf, 32, &len, nullptr, nullptr), 302);
  fs.answer = 0;
  // A null buffer of size 0 only checks existence: "b.y" is found, so the call succeeds and
  // nothing is copied.
  EXPECT_EQ(KRN_ReadFile(ctx, "b", 1, "x\0y\0", 1, nullptr, -1, 0, nullptr, 0, nullptr, nullptr,
                         nullptr),
            0)
      << "with no buffer only the existence is asked";
}

// A file that a hook finds but cannot read (its refusal) is passed over as one not found: the next
// hook is asked. When none reads it the caller learns the first refusal; the message stays the
// one of a missing file.
TEST_F(LibraryTest, AFileAHookCannotReadIsPassedOverWithItsReasonKept) {
  // Both hooks refuse, each with one suffix, so exactly two requests are made in all.
  FakeLibraries second;
  addTable({hookRecord("+readlib", KRNHookFunction(readHook), &second)});
  fs.answer = second.answer = KRNReadDenied;
  char buf[32];
  int32_t len = 0, refusal = -1;
  EXPECT_EQ(KRN_ReadFileWithRefusal(ctx, "a", 1, "x\0", 1, nullptr, -1, 0, buf, 32, &len, nullptr, nullptr, &refusal),
            KRNErrLibraryNotFound);
  EXPECT_EQ(refusal, KRNReadDenied);
  EXPECT_EQ(message(), "Library not found 'a'");
  EXPECT_EQ(fs.asked.size() + second.asked.size(), 2u) << "every hook was asked";
  second.answer = 0;
  second.files["a.x"] = "readable";
  // The first hook refuses but the second reads the file, so the call succeeds and the reported
  // refusal is reset to 0.
  fs.answer = KRNReadIsDirectory;
  ASSERT_EQ(KRN_ReadFileWithRefusal(ctx, "a", 1, "x\0", 1, nullptr, -1, 0, buf, 32, &len, nullptr, nullptr, &refusal),
            0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "readable");
  EXPECT_EQ(refusal, 0);
  // With the second hook's file gone, the second hook reports not found, but the refusal kept is
  // the first hook's, KRNReadIsDirectory.
  second.files.clear();
  EXPECT_EQ(KRN_ReadFileWithRefusal(ctx, "a", 1, "x\0", 1, nullptr, -1, 0, buf, 32, &len, nullptr, nullptr, &refusal),
            KRNErrLibraryNotFound);
  EXPECT_EQ(refusal, KRNReadIsDirectory);
  // When no hook refuses, the refusal reported is KRNErrFileNotFound itself.
  fs.answer = 0;
  EXPECT_EQ(KRN_ReadFileWithRefusal(ctx, "a", 1, "x\0", 1, nullptr, -1, 0, buf, 32, &len, nullptr, nullptr, &refusal),
            KRNErrLibraryNotFound);
  EXPECT_EQ(refusal, KRNErrFileNotFound);
}

// The UTF-8 byte order mark is removed by the decoder, and the charset hook then uppercases the
// rest, so "x = 1\n" comes back as "X = 1\n". The first line and the remote flag come from the
// fake store.
TEST_F(LibraryTest, ByteOrderMarkCharsetHookFirstLineAndRemoteFlag) {
  ctx->bomDecoder = decodeBOMUtf8;
  fs.files["a.krl"] = "\xEF\xBB\xBFx = 1\n";
  fs.firstLines["a.krl"] = 7;
  fs.remote.insert("a.krl");
  int32_t status = 0;
  addTable({hookRecord("+convertcharset", KRNHookFunction(upperCaseHook), &status)});
  char buf[64];
  int32_t len = 0, first = 0;
  uint8_t remote = 0;
  ASSERT_EQ(KRN_ReadFile(ctx, "a", -1, ctx->librarySuffixes, 1, nullptr, 4, 1, buf, 64, &len, &first,
                         &remote),
            0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "X = 1\n");
  EXPECT_EQ(first, 7);
  EXPECT_EQ(remote, 1);
  // A nonzero status from the charset hook becomes the result of the read.
  status = 307;
  EXPECT_EQ(KRN_ReadFile(ctx, "a", -1, ctx->librarySuffixes, 1, nullptr, 4, 1, buf, 64, &len, &first,
                         &remote),
            307);
}

// Each include statement is replaced by the file's text with its own added newline, and the
// statement's line end is kept. For example, "x=1\ninclude part\ny=2" becomes "x=1\n" + "p=1\n" +
// "\n" + "y=2\n". An include after ";" still counts, and trailing blanks are dropped. A commented
// include and a name that only begins with "include" are left as they are. The same file can be
// included twice. A missing optional file, or one whose own required include is missing, leaves
// only an empty line.
TEST_F(LibraryTest, IncludeStatementsAreReplacedByTheFile) {
  struct Case {
    const char *main;
    const char *expected;
  } cases[] = {
      {"x=1\ninclude part\ny=2", "x=1\np=1\n\ny=2\n"},
      {"include part", "p=1\n\n"},
      {"x=1; include part  \ny", "x=1; p=1\n\ny\n"},
      {"  includeifexists part\n", "  p=1\n\n"},
      {"a\nincludeifexists nothere\nb", "a\n\nb\n"},
      {"% include part\nincluded = 1\n", "% include part\nincluded = 1\n"},
      {"include part\ninclude part\n", "p=1\n\np=1\n\n"},
      {"a\nincludeifexists broken\nb", "a\n\nb\n"}, // a file missing below an optional one
  };
  fs.files["part.krl"] = "p=1";
  fs.files["broken.krl"] = "include nothere\n";
  for (const Case &c : cases) {
    fs.files["main.krl"] = c.main;
    EXPECT_EQ(read("main"), c.expected) << c.main;
  }
  // No message is left behind even by the "broken" case, whose required include fails below an
  // optional one.
  EXPECT_EQ(ctx->pendingMessage, -1) << "a missing optional file leaves no message";
  // A required include of a missing file fails the whole read with the library-not-found code.
  fs.files["main.krl"] = "include nothere\n";
  int32_t code = 0;
  read("main", 4, &code);
  EXPECT_EQ(code, 215);
}

// d0 to d3 each include the next file and d4 holds "last\n". That is four include levels, each
// adding one newline: "last\n" followed by four more "\n".
TEST_F(LibraryTest, IncludesNestFourLevelsBelowALibrary) {
  for (int i = 0; i < 5; ++i)
    fs.files["d" + std::to_string(i) + ".krl"] = "include d" + std::to_string(i + 1) + "\n";
  fs.files["d4.krl"] = "last\n";
  EXPECT_EQ(read("d0"), "last\n\n\n\n\n");
  // Making d4 include d5 gives a fifth level, which fails with 217. The message names d4, the file
  // that holds the include that is one too deep.
  fs.files["d4.krl"] = "include d5\n";
  fs.files["d5.krl"] = "deeper\n";
  int32_t code = 0;
  read("d0", 4, &code);
  EXPECT_EQ(code, 217);
  EXPECT_EQ(message(), "Too many nested \"include\" statements in 'd4'");
}

// A bare include, an extra word, a quoted or bracketed name, and more text after ";" on the same
// line are each rejected with 216, and the message names the file being read.
TEST_F(LibraryTest, IncludeSyntaxErrorsNameTheFileRead) {
  fs.files["part.krl"] = "p\n";
  for (const char *text : {"include\n", "include part x\n", "include 'part'\n", "include(part)\n",
                           "include part; x\n"}) {
    fs.files["main.krl"] = text;
    int32_t code = 0;
    read("main", 4, &code);
    EXPECT_EQ(code, 216) << text;
    EXPECT_EQ(message(), "\"include\" not followed by a file name in 'main'") << text;
  }
}

// The expanded text is 40 "p"s, two newlines and "abcdefghij\n", 53 bytes in all. It still fails
// with 3 in a 70-byte buffer and succeeds in a 90-byte one, so expanding the include needs more
// room than the final text.
TEST_F(LibraryTest, AnIncludeThatDoesNotFitGives3) {
  fs.files["part.krl"] = std::string(40, 'p') + "\n";
  fs.files["main.krl"] = "include part\nabcdefghij\n";
  int32_t code = 0;
  read("main", 4, &code, 70);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(read("main", 4, nullptr, 90), std::string(40, 'p') + "\n\nabcdefghij\n");
}

// The remote flag of one included file is reported for the whole text read.
TEST_F(LibraryTest, OneRemoteIncludeMarksTheWholeText) {
  fs.files["main.krl"] = "include part\n";
  fs.files["part.krl"] = "p\n";
  fs.remote.insert("part.krl");
  uint8_t remote = 0;
  read("main", 4, nullptr, 4096, &remote);
  EXPECT_EQ(remote, 1);
}

// ---- Function headers ---------------------------------------------------------------------------

struct HeaderCase {
  // The text to scan, beginning at its start.
  const char *text;
  // 1 asks for the strict scan, which rejects statements that are not headers. 0 skips over them.
  uint8_t strict;
  // The expected result: 0 when a header is found, or the error code.
  int32_t code;
  const char *name;
  const char *cls;
  // On success, the header's line; on failure, the line expected in ctx->errorLine.
  int32_t line;
};

TEST_F(LibraryTest, FunctionHeaders) {
  // "define" also counts as a header, and use statements before a header are accepted. A strict
  // scan rejects other code with 211, which the lenient scan skips, together with a bare
  // "function" line. Malformed headers give 152, a bad define name 153, an include before any
  // header 158, and a text with no header 305.
  const HeaderCase cases[] = {
      {"function f", 1, 0, "f", "", 1},
      {"function f(a, b)\n  y = a", 1, 0, "f", "", 1},
      {"function y = f(x)", 1, 0, "f", "", 1},
      {"function y=f", 1, 0, "f", "", 1},
      {"function [a, b] = f(x)", 1, 0, "f", "", 1},
      {"function (a, b) = g", 1, 0, "g", "", 1},
      {"function C::m(x)", 1, 0, "m", "C", 1},
      {"function y = C::m(x)", 1, 0, "m", "C", 1},
      {"\n% comment\n  function _f9", 1, 0, "_f9", "", 3},
      {"define k = 3", 1, 0, "k", "", 1},
      {"use a, b\nuse c; x\nfunction f", 1, 0, "f", "", 3},
      {"x = 1\nfunction f", 0, 0, "f", "", 2},
      {"function\nfunction f", 0, 0, "f", "", 2},
      {"function [a, b f", 1, 152, "", "", 1},
      {"function [a] f", 1, 152, "", "", 1},
      {"function 3x", 1, 152, "", "", 1},
      {"function y = ", 1, 152, "", "", 1},
      {"function C::", 1, 152, "", "", 1},
      {"define 3 = 1", 1, 153, "", "", 1},
      {"x = 1\nfunction f", 1, 211, "", "", 1},
      {"endfunction\n\nx = 1\nfunction b", 1, 211, "", "", 3},
      {"\ninclude x\nfunction f", 1, 158, "", "", 2},
      {"", 1, 305, "", "", 1},
  };
  // pos -1 starts the scan at the beginning of the text, and line counts from 1.
  for (const HeaderCase &c : cases) {
    const int32_t len = static_cast<int32_t>(std::strlen(c.text));
    int32_t pos = -1, line = 1, nameLen = -1, clsLen = -1;
    const char *name = nullptr, *cls = nullptr;
    uint8_t priv = 0;
    // errorLine is cleared first, so a failure's line is known to come from this call.
    ctx->errorLine = 0;
    const int32_t rc = KRN_FindNextFunctionHeader(ctx, c.text, len, &pos, &line, &name, &nameLen,
                                                  &cls, &clsLen, &priv, c.strict, 0);
    EXPECT_EQ(rc, c.code) << c.text;
    if (rc == 0) {
      EXPECT_EQ(std::string(name, static_cast<size_t>(nameLen)), c.name) << c.text;
      EXPECT_EQ(cls ? std::string(cls, static_cast<size_t>(clsLen)) : std::string(), c.cls) << c.text;
      EXPECT_EQ(line, c.line) << c.text;
      // On success pos points at the header keyword itself, "function" or "define".
      EXPECT_TRUE(std::strncmp(c.text + pos, "function", 8) == 0 ||
                  std::strncmp(c.text + pos, "define", 6) == 0)
          << c.text;
    } else if (rc != 305) {
      // 305 only means no header was left and sets no error line, so its line is not checked.
      EXPECT_EQ(ctx->errorLine, c.line) << c.text;
    }
  }
}

// The out-pointers for the name, class and privacy may be null when only the result code matters.
TEST_F(LibraryTest, HeaderErrorsStoreTheirMessageUnlessQuiet) {
  int32_t pos = -1, line = 1;
  EXPECT_EQ(KRN_FindNextFunctionHeader(ctx, "x\n", 2, &pos, &line, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, 1, 0),
            211);
  EXPECT_EQ(message(), "Function header expected");
  // pos goes back to -1 before each new text so the scan starts over; line is carried over because
  // its value is not checked here.
  pos = -1;
  EXPECT_EQ(KRN_FindNextFunctionHeader(ctx, "function [a", 11, &pos, &line, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, 1, 0),
            152);
  // A bad output list fails with 152 and stores no message, unlike a missing header.
  EXPECT_EQ(ctx->pendingMessage, -1) << "a bad output list stores no message";
  pos = -1;
  // The last argument 1 keeps even the 211 message from being stored.
  EXPECT_EQ(KRN_FindNextFunctionHeader(ctx, "x\n", 2, &pos, &line, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, 1, 1),
            211);
  EXPECT_EQ(ctx->pendingMessage, -1);
}

// "private" and "public" lines set the privacy reported for the headers after them. An endfunction
// line between headers is accepted, and "C::c" is reported by its own name c.
TEST_F(LibraryTest, TheScanWalksFromHeaderToHeader) {
  const std::string text = "private\nfunction a(x)\n  y = x\n  z = 2\nendfunction\npublic\n"
                           "define k = 1\nfunction b\n  q = 1\nfunction C::c\n";
  struct Step {
    const char *name;
    int32_t line;
    uint8_t priv;
  } steps[] = {{"a", 2, 1}, {"k", 7, 0}, {"b", 8, 0}, {"c", 10, 0}};
  int32_t pos = -1, line = 1;
  uint8_t priv = 0;
  // pos, line and priv carry over between calls, so each call resumes right after the header the
  // previous call found.
  for (const Step &s : steps) {
    const char *name = nullptr;
    int32_t nameLen = 0;
    ASSERT_EQ(KRN_FindNextFunctionHeader(ctx, text.data(), static_cast<int32_t>(text.size()), &pos,
                                         &line, &name, &nameLen, nullptr, nullptr, &priv, 1, 0),
              0)
        << s.name;
    EXPECT_EQ(std::string(name, static_cast<size_t>(nameLen)), s.name);
    EXPECT_EQ(line, s.line) << s.name;
    EXPECT_EQ(priv, s.priv) << s.name;
  }
  // Once the last header has been passed, the next call reports 305.
  EXPECT_EQ(KRN_FindNextFunctionHeader(ctx, text.data(), static_cast<int32_t>(text.size()), &pos,
                                       &line, nullptr, nullptr, nullptr, nullptr, &priv, 1, 0),
            305);
}

// ---- Library records and use lists --------------------------------------------------------------

TEST_F(LibraryTest, LibraryRecords) {
  // The first library added gets index 1.
  const int32_t a = library("a");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(KRNRecordAt(ctx, a)->code, -1) << "unread";
  EXPECT_EQ(library("b", 1), 2);
  EXPECT_EQ(KRNRecordAt(ctx, 2)->code, 0) << "read";
  int32_t index = 0;
  // A name followed by "(" is looked up by the part before it, so the existing record a is
  // returned. The read flag given here does not mark that record read.
  EXPECT_EQ(KRN_AddLibrary(ctx, "a(x)", 99, 1, &index), 0);
  EXPECT_EQ(index, a) << "found by its identifier";
  EXPECT_EQ(KRNRecordAt(ctx, a)->code, -1);
  // An empty name gives 204. The 34-character name gives 205, the code whose message is "Name too
  // long".
  EXPECT_EQ(KRN_AddLibrary(ctx, "", 0, 0, &index), 204);
  EXPECT_EQ(KRN_AddLibrary(ctx, "l234567890123456789012345678901234", -1, 0, &index), 205);
}

TEST_F(LibraryTest, UseListsKeepTheMostRecentlyUsedLast) {
  const int32_t lib = library("lib");
  // The second "use a" moves a behind b, so the most recently used library is last. "use % none"
  // adds nothing, and "useifexists c" is skipped while c has no file.
  const std::string text = "use a, b % both\nx = 1\nuse a// again\nuse % none\nuseifexists c\n";
  ASSERT_EQ(ResolveUse(ctx, lib, text.data(), static_cast<int32_t>(text.size()), 1, 0, 0), 0);
  EXPECT_EQ(uses(lib), "b a ");
  EXPECT_EQ(KRNRecordAt(ctx, library("a"))->code, -1) << "used libraries are created unread";
  fs.files["c.krl"] = "function fc\n";
  // Once c.krl exists, the same text appends c. useifexists only asks whether the file exists, so
  // no read is logged.
  ASSERT_EQ(ResolveUse(ctx, lib, text.data(), static_cast<int32_t>(text.size()), 1, 0, 0), 0);
  EXPECT_EQ(uses(lib), "b a c ");
  EXPECT_TRUE(fs.reads.empty()) << "useifexists only asks whether the file exists";
  EXPECT_EQ(ctx->pendingMessage, -1);
}

TEST_F(LibraryTest, AFullUseListGrowsInPlaceOrMoves) {
  const int32_t lib = library("lib");
  // Sixteen names, l0 to l15, fill the list's first capacity of 16 exactly.
  std::string text = "use";
  for (int i = 0; i < 16; ++i) text += (i ? ", l" : " l") + std::to_string(i);
  ASSERT_EQ(ResolveUse(ctx, lib, text.data(), static_cast<int32_t>(text.size()), 1, 0, 0), 0);
  int32_t cap = 0;
  const int32_t at = KRNRecordAt(ctx, lib)->code;
  KRNUseList(ctx, lib, &cap);
  EXPECT_EQ(cap, 16);
  // A seventeenth name doubles the capacity to 32. The list sits at the code top, so it grows
  // where it is.
  ASSERT_EQ(ResolveUse(ctx, lib, "use l16", 7, 1, 0, 0), 0);
  KRNUseList(ctx, lib, &cap);
  EXPECT_EQ(cap, 32);
  EXPECT_EQ(KRNRecordAt(ctx, lib)->code, at) << "the list ended at the code top: grown in place";
  // The code top is one word for the list's first entry plus 32 slots past the start: at + 33.
  EXPECT_EQ(ctx->codeTop, static_cast<uint32_t>(at + 33));

  // A second library's list now follows lib's list, so lib's list cannot grow in place any more.
  const int32_t other = library("other", 1);
  ASSERT_EQ(ResolveUse(ctx, other, "use x", 5, 1, 0, 0), 0); // now something follows lib's list
  text = "use";
  for (int i = 17; i < 33; ++i) text += (i > 17 ? ", l" : " l") + std::to_string(i);
  // Sixteen more names make 33 entries, which is more than 32. The capacity doubles to 64 and the
  // list moves to the code top, keeping its order.
  ASSERT_EQ(ResolveUse(ctx, lib, text.data(), static_cast<int32_t>(text.size()), 1, 0, 0), 0);
  KRNUseList(ctx, lib, &cap);
  EXPECT_EQ(cap, 64);
  EXPECT_GT(KRNRecordAt(ctx, lib)->code, at) << "moved to the code top";
  std::string expected;
  for (int i = 0; i < 33; ++i) expected += "l" + std::to_string(i) + " ";
  EXPECT_EQ(uses(lib), expected);
  EXPECT_EQ(uses(other), "x ");
}

TEST_F(LibraryTest, BadUseListsGive157WithTheirLine) {
  const int32_t lib = library("lib");
  for (const char *text : {"x\nuse 1a", "x\nuse a,", "x\nuse a, ;", "x\nuse a b, 'c'\nuse ,"}) {
    EXPECT_EQ(ResolveUse(ctx, lib, text, static_cast<int32_t>(std::strlen(text)), 1, 0, 0), 157)
        << text;
    EXPECT_EQ(ctx->errorLine, std::strchr(text + 2, '\n') ? 3 : 2) << text;
    EXPECT_EQ(message(), "Bad library name in \"use\" statement");
  }
}

TEST_F(LibraryTest, ReloadDropsTheCodeOfUsedLibraries) {
  const int32_t lib = library("lib", 1);
  const int32_t a = library("a", 1), cli = library("_cli", 1);
  int32_t f = 0, g = 0;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "f", 1, nullptr, 0, a, 0, 0, 0, &f), 0);
  ASSERT_EQ(AddUserFunctionHeader(ctx, "g", 1, nullptr, 0, cli, 0, 0, 0, &g), 0);
  // The two records are given code positions at the current code top, and the top is raised past
  // them, so there is compiled code to drop.
  KRNRecordAt(ctx, f)->code = static_cast<int32_t>(ctx->codeTop);
  KRNRecordAt(ctx, g)->code = static_cast<int32_t>(ctx->codeTop + 4);
  ctx->codeTop += 8;
  // With reload set, the code of library a and of its function f is dropped to 0, while _cli keeps
  // g's code.
  ASSERT_EQ(ResolveUse(ctx, lib, "use a, _cli", 11, 1, 1, 0), 0);
  EXPECT_EQ(KRNRecordAt(ctx, f)->code, 0);
  EXPECT_GT(KRNRecordAt(ctx, g)->code, 0) << "the command-line library keeps its code";
  EXPECT_EQ(KRNRecordAt(ctx, a)->code, 0);
  // With the last argument also set, a is marked unread again (code -1), so it will be read once
  // more.
  ASSERT_EQ(ResolveUse(ctx, lib, "use a", 5, 1, 1, 1), 0);
  EXPECT_EQ(KRNRecordAt(ctx, a)->code, -1) << "marked for reading again";
}

// ---- Resolution -----------------------------------------------------------------------------------

TEST_F(LibraryTest, LibrariesAreReadLazilyOnceAndTheirHeadersRegistered) {
  // a uses b, so resolving the prompt's "use a" reads a and then b. Each header found is
  // registered with code 0: known but not yet compiled.
  fs.files["a.krl"] = "use b\nfunction fa\n  x = 1\nprivate\nfunction pa\n";
  fs.files["b.krl"] = "function fb\n";
  const int32_t cli = library("_cli", 1);
  ASSERT_EQ(resolve(cli, "use a\nfunction here\n"), 0);
  EXPECT_EQ(fs.reads, (std::vector<std::string>{"a.krl", "b.krl"}));
  // These calls only find the records that resolution created; they add nothing.
  const int32_t a = library("a"), b = library("b");
  const int32_t fa = find("fa", a), pa = find("pa", a), fb = find("fb", b), here = find("here", cli);
  ASSERT_GT(fa, 0);
  ASSERT_GT(pa, 0);
  ASSERT_GT(fb, 0);
  ASSERT_GT(here, 0);
  for (int32_t i : {fa, pa, fb, here}) EXPECT_EQ(KRNRecordAt(ctx, i)->code, 0) << "known";
  EXPECT_TRUE(KRNRecordAt(ctx, pa)->info & KRNRecordPrivateBit);
  EXPECT_FALSE(KRNRecordAt(ctx, fa)->info & KRNRecordPrivateBit);
  EXPECT_EQ(uses(cli), "a ");
  EXPECT_EQ(uses(a), "b ");
  // A library that is already read is not read again.
  ASSERT_EQ(resolve(cli, "use a\n"), 0);
  EXPECT_EQ(fs.reads.size(), 2u) << "read once";
}

TEST_F(LibraryTest, AMissingLibraryIsReportedOnceAndTheOthersRead) {
  fs.files["b.krl"] = "function fb\n";
  const int32_t cli = library("_cli", 1);
  // A missing library gives 215, but the other libraries in the same statement are still read.
  EXPECT_EQ(resolve(cli, "use missing, b\n"), 215);
  // The missing library is marked read, so using it again reports nothing.
  EXPECT_EQ(KRNRecordAt(ctx, library("missing"))->code, 0) << "marked read";
  EXPECT_GT(find("fb", library("b")), 0);
  EXPECT_EQ(resolve(cli, "use missing\n"), 0);
}

TEST_F(LibraryTest, AUsedLibraryTakesOverTheFunctionItDefines) {
  fs.files["a.krl"] = "function f\n";
  const int32_t cli = library("_cli", 1);
  // The prompt's text only calls f. The record for f is then added by hand under the prompt's
  // library.
  ASSERT_EQ(resolve(cli, "x = f(1)\n"), 0);
  int32_t f = 0;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "f", 1, nullptr, 0, cli, 0, 0, 0, &f), 0);
  // Reading a, which defines f, moves the existing record to a: its info becomes a's index and the
  // lookup in _cli fails.
  ASSERT_EQ(resolve(cli, "use a\n"), 0);
  EXPECT_EQ(KRNRecordAt(ctx, f)->info, static_cast<uint32_t>(library("a")))
      << "the record now belongs to the library that defines it";
  EXPECT_EQ(find("f", cli), -1);
}

TEST_F(LibraryTest, RemoteLibrariesRegisterSandboxedFunctions) {
  fs.files["r.krl"] = "function fr\n";
  fs.remote.insert("r.krl");
  // Library 0 uses a file that the hook marks remote, so every function registered from that file
  // carries the sandboxed bit.
  ASSERT_EQ(resolve(0, "use r\n"), 0);
  const int32_t fr = find("fr", library("r"));
  ASSERT_GT(fr, 0);
  EXPECT_TRUE(KRNRecordAt(ctx, fr)->info & KRNRecordSandboxedBit);
}

TEST_F(LibraryTest, LibraryTextsAreReadStrictly) {
  fs.files["s.krl"] = "function f\nendfunction\nstray = 1\n";
  EXPECT_EQ(resolve(0, "x = 1\nuse s\n"), 211) << "the given text is lenient, the library strict";
  EXPECT_EQ(ctx->errorLine, 3);
  // With strict set, the given text itself is rejected with 211.
  EXPECT_EQ(resolve(0, "x = 1\n", 1), 211);
}

TEST_F(LibraryTest, ABadUseKeepsTheUseListOfALibraryAlreadyRead) {
  const int32_t cli = library("_cli", 1);
  // The first resolve fails with 215 because no file serves a, yet a stays in the use list.
  ASSERT_EQ(resolve(cli, "use a\n"), 215);
  // A use statement that fails with 157 leaves the list from the earlier text in place.
  EXPECT_EQ(resolve(cli, "use 9\n"), 157);
  EXPECT_EQ(uses(cli), "a ");
}

TEST_F(LibraryTest, AddingTheFunctionsOfATextCompilesThem) {
  const int32_t cli = library("_cli", 1);
  const std::string text = "function f(x)\n  y = x\nfunction g\n";
  // The seventh argument 1 allows a function to be replaced. The last argument has every function
  // of the text compiled, so f gets a code position and no error function is recorded.
  EXPECT_EQ(KRN_AddUserFunctions(ctx, cli, text.data(), static_cast<int32_t>(text.size()), 1, 0, 1, 1),
            KRNOk)
      << "every function of the text is compiled";
  const int32_t f = find("f", cli);
  ASSERT_GT(f, 0);
  EXPECT_GT(KRNRecordAt(ctx, f)->code, 0);
  EXPECT_EQ(ctx->errorFunction, -1);

  const std::string none = "x = 1\n";
  // A text without headers changes nothing: g keeps its code.
  EXPECT_EQ(KRN_AddUserFunctions(ctx, cli, none.data(), static_cast<int32_t>(none.size()), 1, 0, 1, 1),
            KRNOk)
      << "g stays compiled";
  EXPECT_GT(KRNRecordAt(ctx, find("g", cli))->code, 0);
  // A 35-character name fails with 205, and the message quotes it in full.
  const std::string longName = "function f2345678901234567890123456789012345\n";
  EXPECT_EQ(KRN_AddUserFunctions(ctx, cli, longName.data(), static_cast<int32_t>(longName.size()), 1,
                                 0, 1, 1),
            205);
  EXPECT_EQ(message(), "Name too long 'f2345678901234567890123456789012345'");
}

TEST_F(LibraryTest, ReplacingDropsCompiledCodeFirst) {
  const int32_t cli = library("_cli", 1);
  int32_t f = 0;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "f", 1, nullptr, 0, cli, 0, 0, 0, &f), 0);
  KRNRecordAt(ctx, f)->code = static_cast<int32_t>(ctx->codeTop);
  ctx->codeTop += 8;
  const std::string text = "function f\n";
  // f already has code and the seventh argument is 0, so the redefinition is refused with 199.
  // With 1, the old code is dropped and f is compiled again.
  EXPECT_EQ(KRN_AddUserFunctions(ctx, cli, text.data(), 11, 1, 0, 0, 1), 199);
  EXPECT_EQ(KRN_AddUserFunctions(ctx, cli, text.data(), 11, 1, 0, 1, 1), KRNOk)
      << "compiled again after the old code was dropped";
  EXPECT_GT(KRNRecordAt(ctx, f)->code, 0);
}

TEST_F(LibraryTest, UndefinedFunctionsAreLookedForAndReported) {
  int32_t g = 0;
  // g is declared in library 0, and no file defines it.
  ASSERT_EQ(AddUserFunctionHeader(ctx, "g", 1, nullptr, 0, 0, 0, 0, 0, &g), 0);
  // The missing definition is reported with 200, and g is marked known (code 0).
  EXPECT_EQ(KRN_ResolveUndefinedFunctions(ctx, 0), 200);
  EXPECT_EQ(message(), "Can't find function definition 'g'");
  EXPECT_EQ(KRNRecordAt(ctx, g)->code, 0);
  // A second pass skips functions already known unless its argument asks for them again.
  EXPECT_EQ(KRN_ResolveUndefinedFunctions(ctx, 0), 0) << "known functions are not looked for again";
  EXPECT_EQ(KRN_ResolveUndefinedFunctions(ctx, 1), 200) << "unless asked";

  fs.files["a.krl"] = "function fa\n";
  const int32_t a = library("a", 1);
  int32_t fa = 0;
  // fa is declared in a, which is marked read, and a.krl defines it, so the pass compiles it.
  ASSERT_EQ(AddUserFunctionHeader(ctx, "fa", 2, nullptr, 0, a, 0, 0, 0, &fa), 0);
  const uint32_t desc = ctx->descTop;
  EXPECT_EQ(KRN_ResolveUndefinedFunctions(ctx, 0), KRNOk) << "found: compiled";
  EXPECT_GT(KRNRecordAt(ctx, fa)->code, 0);
  // The descriptor stack top is back where it was, so the room used for the source is given back.
  EXPECT_EQ(ctx->descTop, desc);
}

TEST_F(LibraryTest, ASourceTooLargeForTheDescriptorStackGoesToTheDataStack) {
  // The source is 2012 bytes: "function f\n", 2000 "%" characters and a newline.
  fs.files["big.krl"] = "function f\n" + std::string(2000, '%') + "\n";
  const int32_t big = library("big", 1);
  int32_t f = 0;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "f", 1, nullptr, 0, big, 0, 0, 0, &f), 0);
  // 64 free units are 256 bytes, too small for the 2012-byte source, yet the compile succeeds and
  // both tops end where they started.
  ctx->descTop = ctx->descCapacity - 64; // 256 bytes free
  const uint32_t desc = ctx->descTop, data = ctx->dataTop;
  EXPECT_EQ(KRNAddUserFunctionById(ctx, f, nullptr, 0, 0, 1, 0), KRNOk);
  EXPECT_EQ(ctx->descTop, desc);
  EXPECT_EQ(ctx->dataTop, data);
  KRNRemoveUserFnDefinition(ctx, f);
  // With only 100 data units left, compiling again fails with 3.
  leaveFreeUnits(ctx, 100);
  EXPECT_EQ(KRNAddUserFunctionById(ctx, f, nullptr, 0, 0, 1, 0), 3)
      << "the host grows the data stack for this code";
}

// ---- The source of one function -------------------------------------------------------------------

TEST_F(LibraryTest, TheSourceOfAFunctionStartsAtItsHeader) {
  fs.files["a.krl"] = "function f\n  x = 1\nfunction C::g\nfunction g\n  y = 2\n";
  fs.firstLines["a.krl"] = 10;
  const int32_t a = library("a", 1);
  int32_t g = 0, cg = 0, h = 0;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "g", 1, nullptr, 0, a, 0, 0, 0, &g), 0);
  ASSERT_EQ(AddUserFunctionHeader(ctx, "g", 1, "C", 1, a, 0, 0, 0, &cg), 0);
  ASSERT_EQ(AddUserFunctionHeader(ctx, "h", 1, nullptr, 0, a, 0, 0, 0, &h), 0);
  char buf[256];
  int32_t len = 0, line = 0;
  ASSERT_EQ(KRNGetFunctionSourceCode(ctx, g, buf, sizeof buf, &len, &line), 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "function g\n  y = 2\n");
  EXPECT_EQ(line, 13);
  ASSERT_EQ(KRNGetFunctionSourceCode(ctx, cg, buf, sizeof buf, &len, &line), 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "function C::g\nfunction g\n  y = 2\n");
  EXPECT_EQ(line, 12);
  // h has no header in the file, so 214 is returned with a message naming h. Index 99 is not a
  // function record at all and gives 122.
  EXPECT_EQ(KRNGetFunctionSourceCode(ctx, h, buf, sizeof buf, &len, &line), 214);
  EXPECT_EQ(message(), "Source code not found 'h'");
  EXPECT_EQ(KRNGetFunctionSourceCode(ctx, 99, buf, sizeof buf, &len, &line), 122);
}

TEST_F(LibraryTest, AFunctionOfNoLibraryIsReadFromItsOwnFile) {
  FakeLibraries single;
  single.files["f..m"] = "function f\n";
  single.firstLines["f..m"] = 5;
  addTable({hookRecord("+readfn", KRNHookFunction(readHook), &single)});
  int32_t f = 0;
  ASSERT_EQ(AddUserFunctionHeader(ctx, "f", 1, nullptr, 0, 0, 0, 0, 0, &f), 0);
  char buf[64];
  int32_t len = 0, line = 0;
  ASSERT_EQ(KRNGetFunctionSourceCode(ctx, f, buf, sizeof buf, &len, &line), 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "function f\n") << "no newline added";
  EXPECT_EQ(line, 5);
  // For a function of library 0, only "+readfn" is asked and never the "+readlib" hook.
  EXPECT_TRUE(fs.asked.empty()) << "library hooks are not asked";
}

// ---- Kept texts of functions no file serves ---------------------------------------------------------

// Data units of the heap's allocated blocks, headers included, apart from the error messages.
uint64_t heapUnitsInUse(KRNContext *ctx) {
  // Both error messages are freed and cleared first, so they are not counted. A caller that checks
  // a message must therefore do so before calling this.
  for (int32_t *message : {&ctx->pendingMessage, &ctx->activeMessage}) {
    KRNFreeVarData(ctx, *message);
    *message = -1;
  }
  uint64_t used = 0;
  const uint32_t *words = reinterpret_cast<const uint32_t *>(ctx->heapBase);
  // i counts units of two 32-bit words. Each block's header word holds the number of units after
  // the header, so a block with size field 3 covers 4 units. Allocated blocks add their full
  // extent and every block advances i.
  for (uint64_t i = 0; i < ctx->heapSize;) {
    const uint32_t h = words[2 * i];
    if (h & KRNHeapAllocatedBit) used += uint64_t{h & KRNHeapSizeMask} + 1;
    i += uint64_t{h & KRNHeapSizeMask} + 1;
  }
  return used;
}

class KeptTextTest : public LibraryTest {
protected:
  // Adds and compiles the functions of text in lib, numbering its lines from firstLine, with the
  // same flags as the compile test above.
  int32_t define(int32_t lib, const std::string &text, int32_t firstLine = 1) {
    return KRN_AddUserFunctions(ctx, lib, text.data(), static_cast<int32_t>(text.size()), firstLine,
                                0, 1, 1);
  }
  // The source of the function named name in lib as "line:text", or "code N".
  std::string source(const char *name, int32_t lib) {
    // A name with no record in lib gives "no record" instead of a source.
    const int32_t f = find(name, lib);
    if (f < 0) return "no record";
    char buf[512];
    int32_t len = 0, line = 0;
    const int32_t rc = KRNGetFunctionSourceCode(ctx, f, buf, sizeof buf, &len, &line);
    if (rc != 0) return "code " + std::to_string(rc);
    return std::to_string(line) + ":" + std::string(buf, static_cast<size_t>(len));
  }
};

TEST_F(KeptTextTest, FunctionsOfThePromptAndTheBaseLibraryServeTheTextTheyWereCompiledFrom) {
  const int32_t cli = library("_cli", 1);
  const std::string text = "x = 1;\n"
                           "function y = f(x)\n"
                           "  y = x + 1;\n"
                           "endfunction, x = 2;\n"
                           "disp(x)\n"
                           "function y = g(x)\n"
                           "  y = 2 * x;\n"
                           "function h\n"
                           "  z = 3;";
  ASSERT_EQ(define(cli, text, 5), KRNOk);
  // f's text runs through the line of its endfunction, which includes the ", x = 2;" after it.
  EXPECT_EQ(source("f", cli), "6:function y = f(x)\n  y = x + 1;\nendfunction, x = 2;\n")
      << "through the line of its endfunction, with the lines of the text it came from";
  EXPECT_EQ(source("g", cli), "10:function y = g(x)\n  y = 2 * x;\n") << "up to the next header";
  // h runs to the end of the given text, which has no final newline, and none is added.
  EXPECT_EQ(source("h", cli), "12:function h\n  z = 3;") << "to the end of the text";
  // Library 0 keeps its texts the same way, and a define counts as a function here.
  ASSERT_EQ(define(0, "define limit = 7\nfunction k\n  k = limit;\n"), KRNOk);
  EXPECT_EQ(source("limit", 0), "1:define limit = 7\n");
  EXPECT_EQ(source("k", 0), "2:function k\n  k = limit;\n");
  EXPECT_TRUE(fs.asked.empty()) << "no file is looked for: " << fs.asked.size();

  // A library with a file reads it, as before: nothing of its given text is kept.
  fs.files["doc.krl"] = "function d\n  d = 1;\n";
  const int32_t doc = library("doc", 1);
  // The kept text is not used here: the source comes from doc.krl, with "d = 1" and not the "d =
  // 2" that was given.
  ASSERT_EQ(define(doc, "function d\n  d = 2;\n"), KRNOk);
  EXPECT_EQ(source("d", doc), "1:function d\n  d = 1;\n");
}

TEST_F(KeptTextTest, ATextLivesAsLongAsTheCodeCompiledFromIt) {
  const int32_t cli = library("_cli", 1);
  const uint64_t before = heapUnitsInUse(ctx);
  // The second definition replaces the first, and only its text is kept.
  ASSERT_EQ(define(cli, "function f\n  a = 1;\nendfunction\n"), KRNOk);
  ASSERT_EQ(define(cli, "function f\n  a = 2;\nendfunction\n"), KRNOk);
  EXPECT_EQ(source("f", cli), "1:function f\n  a = 2;\nendfunction\n") << "the newest definition";
  // "(;" does not compile, so the definition fails, f is left without code or text, and its source
  // is reported missing.
  EXPECT_NE(define(cli, "function f\n  a = (;\nendfunction\n"), KRNOk);
  EXPECT_EQ(source("f", cli), "code 214") << "a definition that failed leaves no text";
  EXPECT_EQ(message(), "Source code not found 'f'") << "the prompt's library is not named";
  // No text is kept, and the heap is back to its size before the first definition.
  EXPECT_EQ(ctx->functionTexts, -1);
  EXPECT_EQ(heapUnitsInUse(ctx), before);
  EXPECT_TRUE(fs.asked.empty()) << "no file is looked for";

  ASSERT_EQ(define(cli, "function f\n  a = 3;\nendfunction\nfunction g\n"), KRNOk);
  KRNRemoveUserFnDefinition(ctx, find("f", cli));
  EXPECT_EQ(source("f", cli), "code 214") << "the text goes with the code";
  EXPECT_EQ(source("g", cli), "4:function g\n");
  // Clearing every user function empties the kept texts and gives their heap units back.
  KRN_ClearUserFunctions(ctx);
  EXPECT_EQ(ctx->functionTexts, -1);
  EXPECT_EQ(ctx->functionTextCount, 0);
  EXPECT_EQ(heapUnitsInUse(ctx), before);
}

TEST_F(KeptTextTest, RedefiningAFunctionTenThousandTimesKeepsOneText) {
  const int32_t cli = library("_cli", 1);
  ASSERT_EQ(define(cli, "function f\n  a = 0;\nendfunction\nfunction g\n"), KRNOk);
  const uint64_t heap = heapUnitsInUse(ctx);
  const uint32_t code = ctx->codeTop;
  const int32_t records = ctx->functionCount;
  for (int k = 1; k <= 10000; ++k) {
    // The last text has k = 10000 and 10000 % 10 = 0, so it matches the first definition.
    const std::string text = "function f\n  a = " + std::to_string(k % 10) + ";\nendfunction\n";
    ASSERT_EQ(define(cli, text), KRNOk) << k;
  }
  // Heap, code top and record count all end where they began: each redefinition gives back what
  // the one before it used. One text is kept for each of f and g.
  EXPECT_EQ(heapUnitsInUse(ctx), heap);
  EXPECT_EQ(ctx->codeTop, code);
  EXPECT_EQ(ctx->functionCount, records);
  EXPECT_EQ(ctx->functionTextCount, 2);
  EXPECT_EQ(source("f", cli), "1:function f\n  a = 0;\nendfunction\n");
  EXPECT_EQ(source("g", cli), "4:function g\n");
}

TEST_F(KeptTextTest, TextsSurviveGrowthAndClearingTheStacks) {
  const int32_t cli = library("_cli", 1);
  ASSERT_EQ(define(cli, "function f\n  a = 1;\nendfunction\n", 3), KRNOk);
  // The fixture's block is doubled twice, reporting variable overflow and then code overflow, and
  // the stacks are cleared. The kept text survives each step, and the heap passes its consistency
  // check.
  block.grow(block.size * 2, KRNErrVariableOverflow);
  EXPECT_EQ(source("f", cli), "3:function f\n  a = 1;\nendfunction\n");
  block.grow(block.size * 2, KRNErrCodeOverflow);
  EXPECT_EQ(source("f", cli), "3:function f\n  a = 1;\nendfunction\n");
  KRN_ClearStack(ctx);
  EXPECT_EQ(source("f", cli), "3:function f\n  a = 1;\nendfunction\n");
  EXPECT_TRUE(KRNHeapIsConsistent(ctx));
}

TEST_F(KeptTextTest, AFullHeapLeavesTheFunctionUndefinedAndTheHeapAsItWas) {
  const int32_t cli = library("_cli", 1);
  ASSERT_EQ(define(cli, "function g\nendfunction\n"), KRNOk);
  const uint64_t heap = heapUnitsInUse(ctx);
  std::vector<int32_t> filler;
  // Blocks are taken while any fit, halving the size from 65536 units down to 1, so at the end not
  // even one free unit is left.
  for (int32_t units = 1 << 16; units > 0; units /= 2) {
    int32_t b = 0;
    while (KRNAllocVarData(ctx, units, &b) == KRNOk) filler.push_back(b);
  }
  // f's text cannot be stored, so the definition fails with variable overflow; f's record exists
  // but has no code.
  EXPECT_EQ(define(cli, "function f\n  a = 1;\nendfunction\n"), KRNErrVariableOverflow);
  EXPECT_EQ(KRNRecordAt(ctx, find("f", cli))->code, 0) << "not compiled without its text";
  // Freeing the filler brings the heap back to its level after g. The same definition then
  // succeeds and its text is kept.
  for (int32_t b : filler) KRNFreeVarData(ctx, b);
  EXPECT_EQ(heapUnitsInUse(ctx), heap);
  ASSERT_EQ(define(cli, "function f\n  a = 1;\nendfunction\n"), KRNOk) << "entered again";
  EXPECT_EQ(source("f", cli), "1:function f\n  a = 1;\nendfunction\n");
}

// The host's reader behind the search path's "+readlib" hook: one directory of files.
std::map<std::string, std::string> *hostFiles = nullptr;

// Serves the search path's reads through hostFiles, which a test must set first because this
// reader gets no user data. Keys are whole paths such as "dir/a.krl". A null buffer only asks for
// existence. Unlike readHook, it sets len before the size check.
int32_t hostRead(const char *path, int32_t, uint8_t *buffer, int32_t bufSize, int32_t *len) {
  const auto it = hostFiles->find(path);
  if (it == hostFiles->end()) return KRNErrFileNotFound;
  *len = static_cast<int32_t>(it->second.size());
  if (buffer != nullptr) {
    if (*len > bufSize) return KRNErrDataOverflow;
    std::memcpy(buffer, it->second.data(), it->second.size());
  }
  return KRNOk;
}

TEST_F(LibraryTest, LibrariesAreFoundOnTheSearchPath) {
  std::map<std::string, std::string> files{{"dir/a.krl", "use b\nfunction fa\n"},
                                           {"other/b.krl", "function fb\n"}};
  hostFiles = &files;
  // The search path provides KRNPathRecordCount hook records built around hostRead, and the call
  // fills all of them.
  std::vector<KRNXFnStruct> records(KRNPathRecordCount);
  ASSERT_EQ(KRNPathExtensionRecords(records.data(), KRNPathRecordCount, hostRead, nullptr),
            KRNPathRecordCount);
  addTable(records, true);
  // With the path "dir;other;", a is found under dir and b, which a uses, under other.
  KRNSetPath("dir;other;", -1);
  EXPECT_EQ(resolve(0, "use a\n"), 0);
  // The path is cleared after resolving; the lookups below only find records that resolution
  // already registered.
  KRNSetPath("", -1);
  EXPECT_GT(find("fa", library("a")), 0);
  EXPECT_GT(find("fb", library("b")), 0);
  EXPECT_TRUE(fs.asked.empty()) << "the search path's hook answered first";
}

} // namespace
