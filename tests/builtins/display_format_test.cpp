// The format command and the header of named results: every accepted word pair, refused
// combinations that leave the format unchanged, and compact and loose layouts.
#include <functional>

#include "display_fixture.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"

namespace {

// One row of the format table: the words pushed as string arguments, the code MS_format must
// return, and the digits, letter, layout flag and imaginary letter expected after the call.
struct FormatCase {
  std::vector<const char *> words;
  int32_t rc;
  int32_t digits;
  uint8_t letter;
  uint8_t loose;
  uint8_t imaginary;
};

// Each test that calls reset() starts from digits 7, letter 'k', imaginary letter 'j', compact
// layout and width 24, so a row that leaves a field alone expects 7 or 'k' there.
class FormatTest : public DisplayTest {
protected:
  // Starts from a format that no row of the table sets.
  void reset() { format() = KRNDisplayFormat{7, 'k', 'j', 0, 24, -1}; }
};

TEST_F(FormatTest, WordsSetTheDisplayFormat) {
  // Read off the rows: no words means short; "loose", "compact", "i" and "j" each change only
  // their own field and keep 7 and 'k'; "bank eng" yields 'e' while "+ eng" stays '+'; words are
  // case-sensitive, a second word must fit the first, and empty or extended words are refused.
  const FormatCase cases[] = {
      {{}, 0, 4, 'f', 0, 'j'},
      {{"short"}, 0, 4, 'f', 0, 'j'},
      {{"short", "e"}, 0, 4, 'e', 0, 'j'},
      {{"short", "g"}, 0, 4, 'g', 0, 'j'},
      {{"short", "eng"}, 0, 4, 'n', 0, 'j'},
      {{"long"}, 0, 15, 'f', 0, 'j'},
      {{"long", "e"}, 0, 15, 'e', 0, 'j'},
      {{"long", "eng"}, 0, 15, 'n', 0, 'j'},
      {{"int"}, 0, 0, 'd', 0, 'j'},
      {{"int", "u"}, 0, 0, 'u', 0, 'j'},
      {{"int", "o"}, 0, 0, 'o', 0, 'j'},
      {{"int", "x"}, 0, 0, 'x', 0, 'j'},
      {{"int", "b"}, 0, 0, 'b', 0, 'j'},
      {{"int", "d"}, 0, 0, 'd', 0, 'j'},
      {{"bank"}, 0, 2, 'F', 0, 'j'},
      {{"bank", "g"}, 0, 2, 'g', 0, 'j'},
      {{"bank", "eng"}, 0, 2, 'e', 0, 'j'},
      {{"+"}, 0, 4, '+', 0, 'j'},
      {{"+", "eng"}, 0, 4, '+', 0, 'j'},
      {{"loose"}, 0, 7, 'k', 1, 'j'},
      {{"compact"}, 0, 7, 'k', 0, 'j'},
      {{"i"}, 0, 7, 'k', 0, 'i'},
      {{"j"}, 0, 7, 'k', 0, 'j'},
      // Refused: the format stays as it was.
      {{"short", "x"}, KRNErrUnknownOption, 7, 'k', 0, 'j'},
      {{"SHORT"}, KRNErrUnknownOption, 7, 'k', 0, 'j'},
      {{"compact", "e"}, KRNErrUnknownOption, 7, 'k', 0, 'j'},
      {{"i", "j"}, KRNErrUnknownOption, 7, 'k', 0, 'j'},
      {{"int", "e"}, KRNErrUnknownOption, 7, 'k', 0, 'j'},
      {{"int", "xx"}, KRNErrUnknownOption, 7, 'k', 0, 'j'},
      {{"long", "E"}, KRNErrUnknownOption, 7, 'k', 0, 'j'},
      {{"long", ""}, KRNErrUnknownOption, 7, 'k', 0, 'j'},
      {{""}, KRNErrUnknownOption, 7, 'k', 0, 'j'},
      {{"shortx"}, KRNErrUnknownOption, 7, 'k', 0, 'j'},
  };
  for (const FormatCase &c : cases) {
    std::string trace;
    // Joins the words with '|' so a failing row names its arguments.
    for (const char *w : c.words) trace += std::string(w) + "|";
    SCOPED_TRACE(trace);
    reset();
    const int before = depth();
    for (const char *w : c.words) text(w);
    // The word count is the argument count, so the first row calls the command with no arguments
    // at all.
    EXPECT_EQ(MS_format(ctx, static_cast<int32_t>(c.words.size())), c.rc);
    EXPECT_EQ(format().digits, c.digits);
    EXPECT_EQ(format().letter, c.letter);
    EXPECT_EQ(format().loose, c.loose);
    EXPECT_EQ(format().imaginaryLetter, c.imaginary);
    EXPECT_EQ(format().width, 24);
    // On success the command consumes its strings; a refused call leaves every argument on the
    // stack, e.g. {"short", "x"} leaves two, which the next line removes so each row starts at the
    // same depth.
    EXPECT_EQ(depth(), c.rc == 0 ? before : before + static_cast<int>(c.words.size()));
    KRN_RemoveObjects(ctx, 0, depth() - before);
  }
}

// Switching to long sets digits and letter only: a loose layout and the letter 'i' set before it
// survive.
TEST_F(FormatTest, LongKeepsLayoutAndImaginaryLetter) {
  format().loose = 1;
  format().imaginaryLetter = 'i';
  text("long");
  ASSERT_EQ(MS_format(ctx, 1), 0);
  EXPECT_EQ(format().loose, 1);
  EXPECT_EQ(format().imaginaryLetter, 'i');
}

TEST_F(FormatTest, NonStringArgumentsAreRefused) {
  reset();
  real(1);
  EXPECT_EQ(MS_format(ctx, 1), KRNErrWrongType);
  text("short");
  real(2);
  EXPECT_EQ(MS_format(ctx, 2), KRNErrWrongType);
  EXPECT_EQ(format().letter, 'k');
  // Both refused calls left their arguments, 1 from the first plus 2 from the second, making 3;
  // the valid "short" ahead of the number did not take effect either.
  EXPECT_EQ(depth(), 3);
}

// A new engine starts with letter 'g', unlike the 'f' that a format call with no words sets.
TEST_F(FormatTest, DefaultsOfANewEngine) {
  EXPECT_EQ(format().digits, 4);
  EXPECT_EQ(format().letter, 'g');
  EXPECT_EQ(format().imaginaryLetter, 'j');
  EXPECT_EQ(format().loose, 0);
}

TEST_F(FormatTest, FormatChangesLaterDisplays) {
  struct Shown { const char *word1; const char *word2; const char *expected; };
  // The format is not reset between rows, so each row's words must set the letter by themselves;
  // [1.5 2] under "+" gives one plus per positive element.
  const Shown cases[] = {
      {"short", nullptr, "    1.5000    2.0000\n"},
      {"long", nullptr, "    1.500000000000000    2.000000000000000\n"},
      {"short", "e", "  1.5000e0  2.0000e0\n"},
      {"bank", nullptr, "    1.50    2.00\n"},
      {"int", "x", "   0x1   0x2\n"},
      {"+", nullptr, "++\n"},
  };
  for (const Shown &c : cases) {
    SCOPED_TRACE(c.word1);
    text(c.word1);
    if (c.word2) text(c.word2);
    ASSERT_EQ(MS_format(ctx, c.word2 ? 2 : 1), 0);
    matrix(1, 2, {1.5, 2});
    EXPECT_EQ(show(), c.expected);
  }
}

// ---- Named results ----

class NamedResultTest : public DisplayTest {
protected:
  // The last argument 1 pops the value as show() does; allowObject decides whether an object value
  // is displayed after its header.
  std::string showNamed(int32_t slot, int32_t expectRc = 0, int32_t allowObject = 0) {
    cap.text.clear();
    EXPECT_EQ(MS_displaywithvarname(ctx, slot, allowObject, 1), expectRc);
    return cap.text;
  }
};

TEST_F(NamedResultTest, CompactAndLooseLayouts) {
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0); // slot 0 is "ans"
  real(5);
  // Compact layout: the header line, then the value's own line; the loose layout below adds one
  // blank line before the header, one after it and one after the value.
  EXPECT_EQ(showNamed(0), "ans =\n         5\n");
  format().loose = 1;
  real(5);
  EXPECT_EQ(showNamed(0), "\nans =\n\n         5\n\n");
}

TEST_F(NamedResultTest, SlotsWithoutANameShowQuestionMarks) {
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  for (int32_t slot : {15, 16, -1}) { // an empty name, beyond the slots, no slot
    SCOPED_TRACE(slot);
    text("v");
    EXPECT_EQ(showNamed(slot), "??? =\nv\n");
  }
}

TEST_F(NamedResultTest, ObjectsAreLeftToTheirClassAfterTheHeader) {
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  // Builds a struct with field v = 1, then relabels it as an object of class Quat.
  emptyStruct();
  real(1);
  field("v");
  makeObject("Quat");
  const int before = depth();
  // Without allowObject only the header is written and the call fails with the object still on the
  // stack; with it, the class line and the fields follow and the value is popped.
  EXPECT_EQ(showNamed(0, KRNErrWrongArgTypes), "ans =\n");
  EXPECT_EQ(depth(), before);
  EXPECT_EQ(showNamed(0, 0, 1), "ans =\n Quat object\nv: 1\n");
  EXPECT_EQ(depth(), before - 1);
}

TEST_F(NamedResultTest, VoidValuesShowNothingButTheHeader) {
  ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  ASSERT_EQ(KRN_PushVoid(ctx), 0);
  const int before = depth();
  EXPECT_EQ(showNamed(0), "ans =\n");
  // The void value is popped even though nothing follows the header.
  EXPECT_EQ(depth(), before - 1);
  // disp of a void value writes nothing at all, not even the loose layout's blank lines.
  format().loose = 1;
  ASSERT_EQ(KRN_PushVoid(ctx), 0);
  EXPECT_EQ(show(), "");
}

TEST_F(NamedResultTest, DisplayWithoutPopKeepsTheValue) {
  real(3);
  cap.text.clear();
  // A third argument of 0 displays without popping; a plain display needs no workspace.
  EXPECT_EQ(MS_display(ctx, KRNFdStdout, 0), 0);
  EXPECT_EQ(cap.text, "         3\n");
  EXPECT_EQ(depth(), 1);
}

TEST_F(NamedResultTest, StringOutputStreamReceivesTheText) {
  uint8_t buf[64];
  int32_t length = 0;
  ASSERT_EQ(KRN_SetStringOutput(ctx, buf, sizeof buf, &length), 0);
  matrix(2, 1, {1, 2});
  // Text for KRNFdStringOutput lands in buf with its byte count in length; captureWrite passes
  // every fd but stream 1 on, so nothing reaches cap.
  EXPECT_EQ(MS_display(ctx, KRNFdStringOutput, 1), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(length)),
            "         1\n         2\n");
  // Sets the string output back to null before the local buffer and length go out of scope.
  KRN_SetStringOutput(ctx, nullptr, 0, nullptr);
}

// ---- Output buffering and line ends ----

struct BufferingLog {
  // Each buffering call appends its fd and "on|" or "off|", so the order of calls compares as one
  // string.
  std::string calls;
};

int32_t logBuffering(KRNContext *, int32_t fd, int32_t on, void *ud) {
  static_cast<BufferingLog *>(ud)->calls += std::to_string(fd) + (on ? "on|" : "off|");
  return 0;
}

class BufferingTest : public DisplayTest {
public:
  BufferingLog log;
  KRNXFnStruct hook[2] = {};
  // The base SetUp runs first because the hook is registered on the context it creates.
  void SetUp() override {
    DisplayTest::SetUp();
    hook[0].fn = KRNHookFunction(logBuffering);
    hook[0].userData = &log;
    std::strcpy(hook[0].name, "+iocbuffering");
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, hook, 1), 0);
  }
};

TEST_F(BufferingTest, EveryWayOutTurnsBufferingOff) {
  struct Way { const char *name; std::function<void(BufferingTest *)> push; int32_t stopAt; int32_t rc; };
  // Three endings: a 2x2 matrix shown in full, raw bytes the display refuses, and an abort at the
  // first poll; each must turn buffering on fd 1 on once and off once.
  const Way ways[] = {
      {"matrix", [](BufferingTest *t) { t->matrix(2, 2, {1, 2, 3, 4}); }, 0, 0},
      {"no text of its own", [](BufferingTest *t) {
         void *data = nullptr;
         ASSERT_EQ(KRN_PushBinaryData(t->ctx, KRNTagRawBytes, 8, &data), 0);
       }, 0, KRNErrWrongArgTypes},
      {"abort", [](BufferingTest *t) { t->matrix(2, 2, {1, 2, 3, 4}); }, 1, KRNErrHalted},
  };
  for (const Way &w : ways) {
    SCOPED_TRACE(w.name);
    w.push(this);
    log.calls.clear();
    // Resets the poll count so stopAt counts the polls of this call only.
    abort.polls = 0;
    abort.stopAt = w.stopAt;
    EXPECT_EQ(MS_display(ctx, KRNFdStdout, 1), w.rc);
    EXPECT_EQ(log.calls, "1on|1off|");
    // A failed display leaves its value, so it is removed to keep the stack from growing from row
    // to row.
    if (w.rc != 0) KRN_RemoveObjects(ctx, 0, 1);
  }
}

TEST_F(BufferingTest, NamedResultsBracketTheDisplay) {
  real(1);
  EXPECT_EQ(MS_displaywithvarname(ctx, -1, 0, 1), 0);
  // The named display brackets the header and the value's own display brackets the value, so two
  // ons precede two offs.
  EXPECT_EQ(log.calls, "1on|1on|1off|1off|");
  log.calls.clear();
  emptyStruct();
  makeObject("Quat");
  EXPECT_EQ(MS_displaywithvarname(ctx, -1, 0, 1), KRNErrWrongArgTypes);
  // The refused object never reaches the value display, so only the outer pair is logged.
  EXPECT_EQ(log.calls, "1on|1off|");
}

TEST_F(DisplayTest, OnlyALineFeedBreaksALine) {
  // Without an encoder the unit 0x010A adds its low byte to the text but ends no line: one
  // write for the row and one line end, against two of each for a real line feed.
  wtext({'a', 0x010A, 'b'});
  // Resets the count so only this display's writes are counted.
  cap.writes = 0;
  EXPECT_EQ(show(), "a\nb\n");
  EXPECT_EQ(cap.writes, 2);
  text("a\nb");
  cap.writes = 0;
  EXPECT_EQ(show(), "a\nb\n");
  EXPECT_EQ(cap.writes, 4);
}

} // namespace
