// The command history store and its file: the browsing rules of the arrows, dropping old entries
// when the store is full, the stored form, and what survives from one session to the next.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/command_history.h"
#include "host/history_file.h"

namespace {

class HistoryTest : public ::testing::Test {
protected:
  std::vector<uint32_t> block = std::vector<uint32_t>(kHistDefaultWords);
  uint32_t *h = block.data();

  void SetUp() override { HistInit(h, kHistDefaultWords); }
  void put(const std::string &s) { HistPut(h, s.c_str(), static_cast<int32_t>(s.size()) + 1); }
  static std::string text(const char *t) { return t ? std::string(t) : std::string("(none)"); }
  std::string up(const std::string &typed = "") {
    const char *t = typed.empty() ? nullptr : typed.c_str();
    int32_t n = typed.empty() ? 0 : static_cast<int32_t>(typed.size()) + 1;
    HistUp(h, &t, &n);
    return text(t);
  }
  std::string down() {
    const char *t = nullptr;
    int32_t n = 0;
    HistDown(h, &t, &n);
    return text(t);
  }
  std::string get(int32_t i) {
    const char *t = nullptr;
    int32_t n = 0;
    HistGet(h, i, &t, &n);
    return text(t);
  }
};

TEST_F(HistoryTest, UpAndDownStopAtTheEnds) {
  put("a");
  put("b");
  put("c");
  const char *expected[] = {"c", "b", "a", "a"};
  for (const char *e : expected) EXPECT_EQ(up(), e);
  EXPECT_EQ(down(), "b");
  EXPECT_EQ(down(), "c");
  EXPECT_EQ(down(), "c");
}

TEST_F(HistoryTest, TheCommandBeingTypedIsKeptWhenBrowsingStarts) {
  put("a");
  put("b");
  EXPECT_EQ(up("x=1"), "b");
  EXPECT_EQ(down(), "x=1");
  EXPECT_EQ(down(), "x=1");
  EXPECT_EQ(HistCount(h), 3);
}

TEST_F(HistoryTest, EmptyStoreAndRepeatsAndEmptyTexts) {
  EXPECT_EQ(up(), "(none)");
  EXPECT_EQ(down(), "(none)");
  put("a");
  put("a"); // typing a, Return, a, Return stores one entry
  put("");
  HistPut(h, nullptr, 0);
  EXPECT_EQ(HistCount(h), 1);
  EXPECT_EQ(get(1), "(none)");
  EXPECT_EQ(get(-1), "(none)");
  HistPut(h, "no nul", 6); // a text without its NUL gets one
  EXPECT_EQ(get(1), "no nul");
  HistReset(h);
  EXPECT_EQ(HistCount(h), 0);
}

TEST_F(HistoryTest, AFullStoreDropsItsOldestEntries) {
  for (int i = 0; i < 257; ++i) put("c" + std::to_string(i));
  EXPECT_EQ(HistCount(h), 256);
  EXPECT_EQ(get(0), "c1");
  EXPECT_EQ(get(255), "c256");

  put(std::string(30000, 'x')); // fits the data area after dropping old entries
  EXPECT_EQ(get(HistCount(h) - 1), std::string(30000, 'x'));
  EXPECT_EQ(get(HistCount(h) - 2), "c256");
  const int32_t count = HistCount(h);
  put(std::string(31000, 'y')); // longer than the data area: not stored, nothing dropped
  EXPECT_EQ(HistCount(h), count);
  EXPECT_EQ(get(count - 1), std::string(30000, 'x'));
}

int32_t appendTo(const char *bytes, int32_t length, void *data) {
  static_cast<std::string *>(data)->append(bytes, static_cast<size_t>(length));
  return 0;
}

struct Reader {
  std::string data;
  size_t pos = 0;
};

int32_t readFrom(char *buffer, int32_t maximum, int32_t *count, void *data) {
  Reader *r = static_cast<Reader *>(data);
  size_t n = r->data.size() - r->pos;
  if (n > static_cast<size_t>(maximum)) n = static_cast<size_t>(maximum);
  r->data.copy(buffer, n, r->pos);
  r->pos += n;
  *count = static_cast<int32_t>(n);
  return 0;
}

TEST_F(HistoryTest, StoredFormKeepsTheNewestEntriesInOrder) {
  for (int i = 0; i < 150; ++i) put("c" + std::to_string(i));
  put("t = ['a'\n!!\n'b']"); // a command holding a separator line comes back whole
  std::string stored;
  ASSERT_EQ(HistDump(h, kHistSavedEntries, appendTo, &stored), 0);
  EXPECT_EQ(stored.compare(0, 8, std::string("c51\0\n!!\n", 8)), 0);

  Reader reader{stored};
  HistRestore(h, readFrom, &reader);
  ASSERT_EQ(HistCount(h), 100);
  EXPECT_EQ(get(0), "c51");
  EXPECT_EQ(get(98), "c149");
  EXPECT_EQ(get(99), "t = ['a'\n!!\n'b']");
}

TEST_F(HistoryTest, RestoreKeepsLongAndMultiLineEntriesAndIgnoresATail) {
  const std::string longEntry(200, 'z');
  const std::string multiLine = "for i = 1:3\n  disp(i)\nend";
  const std::string bangLine = "s = [\n!!\n]"; // a line "!!" inside a command: no separator
  Reader reader;
  reader.data = std::string("a") + '\0' + "\n!!\n" + longEntry + '\0' + "\n!!\n" + multiLine + '\0' +
                "\n!!\n" + bangLine + '\0' + "\n!!\n" + "b\n!!\n" + "tail without separator";
  HistRestore(h, readFrom, &reader);
  ASSERT_EQ(HistCount(h), 4);
  EXPECT_EQ(get(0), "a");
  EXPECT_EQ(get(1), longEntry); // an entry over 124 bytes comes back too
  EXPECT_EQ(get(2), multiLine);
  EXPECT_EQ(get(3), bangLine); // whole; "b" without its NUL belongs to the ignored tail
}

TEST_F(HistoryTest, ASmallStoreDropsEveryOldEntryWithoutReadingPastItsStart) {
  // 64 words: two entries at most in 224 bytes of text; the last entry drops both others.
  std::vector<uint32_t> small(64);
  HistInit(small.data(), 64);
  for (const std::string &s : {std::string(99, 'a'), std::string(99, 'b'), std::string(199, 'c')}) {
    HistPut(small.data(), s.c_str(), static_cast<int32_t>(s.size()) + 1);
    const char *t = nullptr;
    int32_t n = 0;
    HistGet(small.data(), HistCount(small.data()) - 1, &t, &n);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t), s);
  }
  EXPECT_EQ(HistCount(small.data()), 1);
}

TEST_F(HistoryTest, RestoreSkipsAnEntryLongerThanTheStore) {
  Reader reader;
  reader.data = std::string(40000, 'q') + '\0' + "\n!!\n" + "after" + '\0' + "\n!!\n";
  HistRestore(h, readFrom, &reader);
  ASSERT_EQ(HistCount(h), 1);
  EXPECT_EQ(get(0), "after");
}

TEST_F(HistoryTest, TheFileIsWrittenForTheUserAloneAndReadBack) {
  char dir[] = "/tmp/zrhistXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/state/zr/history";
  put("x = 1");
  put("for i = 1:2\n  disp(i)\nend");
  ASSERT_EQ(HistorySave(h, path), 0);

  std::vector<uint32_t> other(kHistDefaultWords);
  HistInit(other.data(), kHistDefaultWords);
  HistoryLoad(other.data(), path);
  ASSERT_EQ(HistCount(other.data()), 2);
  const char *t = nullptr;
  int32_t n = 0;
  HistGet(other.data(), 1, &t, &n);
  EXPECT_STREQ(t, "for i = 1:2\n  disp(i)\nend");
  EXPECT_EQ(access(path.c_str(), R_OK), 0);
  EXPECT_EQ(std::system(("test \"$(stat -c %a " + path + ")\" = 600").c_str()), 0);

  HistoryLoad(other.data(), std::string(dir) + "/none"); // an absent file changes nothing
  EXPECT_EQ(HistCount(other.data()), 2);
  EXPECT_EQ(std::system(("rm -rf " + std::string(dir)).c_str()), 0);
}

// The file is plain text, and lines that read like its separator or its escape come back as
// they were typed; a file of the older form (a NUL after each command) is still read.
TEST_F(HistoryTest, TheFileIsPlainTextWhateverTheCommandsHold) {
  char dir[] = "/tmp/zrhistXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/history";
  const std::vector<std::string> entries = {"s = 'h\xC3\xA9llo'", "a = [1\n!!\n2]", "!ls", "\\x",
                                            "b = 1\n\n\\!!\nc = 2"};
  for (const std::string &e : entries) put(e);
  ASSERT_EQ(HistorySave(h, path), 0);
  std::FILE *f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string saved;
  for (int c; (c = std::fgetc(f)) != EOF;) saved += static_cast<char>(c);
  std::fclose(f);
  EXPECT_EQ(saved.find('\0'), std::string::npos) << saved;
  EXPECT_EQ(saved.substr(0, 23), "s = 'h\xC3\xA9llo'\n!!\na = [1\n");

  std::vector<uint32_t> other(kHistDefaultWords);
  HistInit(other.data(), kHistDefaultWords);
  HistoryLoad(other.data(), path);
  ASSERT_EQ(HistCount(other.data()), static_cast<int32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const char *t = nullptr;
    int32_t n = 0;
    HistGet(other.data(), static_cast<int32_t>(i), &t, &n);
    EXPECT_STREQ(t, entries[i].c_str());
  }

  f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const char older[] = "x = 1\0\n!!\ny = 2\0\n!!\n";
  std::fwrite(older, 1, sizeof older - 1, f);
  std::fclose(f);
  HistoryLoad(other.data(), path);
  ASSERT_EQ(HistCount(other.data()), 2);
  const char *t = nullptr;
  int32_t n = 0;
  HistGet(other.data(), 1, &t, &n);
  EXPECT_STREQ(t, "y = 2");
  EXPECT_EQ(std::system(("rm -rf " + std::string(dir)).c_str()), 0);
}

} // namespace
