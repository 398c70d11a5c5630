// Console output: each stream decoded as UTF-8 on its own (split characters joined, bytes that
// are not UTF-8 shown as Latin-1), buffered output held and flushed in pieces of at most 8192
// characters, and held text written in its own stream's colour.
#include <gtest/gtest.h>

#include <string>

#include "shell_test_support.h"

namespace {

// The decoder and the output take raw bytes, so each test string is viewed as unsigned bytes; the
// pointer is valid only while that string lives, which for a temporary is the end of the full
// call.
const uint8_t *bytesOf(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

TEST(Utf8StreamDecoder, JoinsSplitCharactersAndShowsOtherBytesAsLatin1) {
  struct Case {
    std::vector<std::string> chunks;
    QString expected;
  } cases[] = {
      {{"h\xC3\xA9llo"}, QStringLiteral("h\u00E9llo")},
      {{"h\xC3", "\xA9llo"}, QStringLiteral("h\u00E9llo")},            // a character over two writes
      {{"\xE2\x82", "\xAC"}, QStringLiteral("\u20AC")},                 // three bytes, cut after two
      {{"\xF0\x9F", "\x98", "\x80!"}, QString::fromUtf8("\xF0\x9F\x98\x80!")}, // four, over three
      {{"caf\xE9 ok"}, QStringLiteral("caf\u00E9 ok")},                 // Latin-1 text
      {{"\xC3(x"}, QStringLiteral("\u00C3(x")},                         // a lead without its end
      {{"\xC0\xAF"}, QStringLiteral("\u00C0\u00AF")},                   // overlong form
      {{"\xED\xA0\x80"}, QStringLiteral("\u00ED\u00A0\u0080")},         // a surrogate
      {{"\xF4\x90\x80\x80"}, QStringLiteral("\u00F4\u0090\u0080\u0080")}, // above U+10FFFF
      {{"\x80z"}, QStringLiteral("\u0080z")},                           // a stray continuation
  };
  // Each case gets a fresh decoder, so no held bytes carry over from the case before it.
  for (const Case &c : cases) {
    Utf8StreamDecoder d;
    QString out;
    // Chunks go to one decoder in order, so the bytes of a character cut between chunks are held
    // and joined with the rest on the next call.
    for (const std::string &chunk : c.chunks) out += d.decode(bytesOf(chunk), static_cast<int32_t>(chunk.size()));
    // Flushing at the end releases any bytes still held, which shows a character that never ended.
    out += d.flush();
    // Printing the first chunk on failure tells the cases apart.
    EXPECT_EQ(out, c.expected) << c.chunks[0];
  }
}

TEST(Utf8StreamDecoder, AnUnfinishedCharacterIsShownWhenNothingMoreComes) {
  Utf8StreamDecoder d;
  // "a" comes back at once, while the two bytes that can still begin a three-byte character are
  // held.
  EXPECT_EQ(d.decode(bytesOf("a\xE2\x82"), 3), QStringLiteral("a"));
  EXPECT_EQ(d.flush(), QStringLiteral("\u00E2\u0082"));
  // A second flush returns nothing, because the first one emptied what was held.
  EXPECT_EQ(d.flush(), QString());
}

class ConsoleOutputTest : public ::testing::Test {
protected:
  RecordingSink sink;
  ConsoleOutput out;
  // The sink is attached before any test writes; both live in the fixture, so the pointer stays
  // valid for the whole test.
  void SetUp() override { out.setSink(&sink); }
  void write(int fd, const std::string &s) {
    // Handled streams return 0; the helper checks this on every write.
    EXPECT_EQ(out.write(fd, bytesOf(s), static_cast<int32_t>(s.size())), 0);
  }
};

TEST_F(ConsoleOutputTest, StreamsHaveTheirColoursAndOthersPassOn) {
  write(1, "one ");
  write(2, "two ");
  write(3, "> ");
  // Streams 0 and 5 are not handled: they return 301 and add no piece, which is why only three
  // pieces are recorded.
  EXPECT_EQ(out.write(0, bytesOf("x"), 1), 301);
  EXPECT_EQ(out.write(5, bytesOf("x"), 1), 301);
  ASSERT_EQ(sink.pieces.size(), 3u);
  EXPECT_EQ(sink.pieces[0].colour, ConsoleColour::Default);
  EXPECT_EQ(sink.pieces[1].colour, ConsoleColour::Error);
  EXPECT_EQ(sink.pieces[2].colour, ConsoleColour::Default);
}

TEST_F(ConsoleOutputTest, EachStreamKeepsItsOwnUnfinishedCharacter) {
  // Stream 1 holds C3 and stream 2 holds E2 82 at the same time; each is completed only by later
  // bytes on its own stream.
  write(1, "\xC3");
  write(2, "err\xE2\x82");
  write(1, "\xA9");
  write(2, "\xAC");
  EXPECT_EQ(sink.textOf(ConsoleColour::Default), QStringLiteral("\u00E9"));
  EXPECT_EQ(sink.textOf(ConsoleColour::Error), QStringLiteral("err\u20AC"));
  write(1, "\xC3");
  out.endOfCall(); // no more bytes will come: shown as Latin-1
  EXPECT_EQ(sink.textOf(ConsoleColour::Default), QStringLiteral("\u00E9\u00C3"));
}

TEST_F(ConsoleOutputTest, BufferedWritesAreHeldThenWrittenInPieces) {
  out.bufferingOn();
  write(1, std::string(5000, 'a'));
  EXPECT_TRUE(sink.pieces.empty());
  // 5000 + 5000 exceeds the 8192-character piece, so the held 'a' text is written and the 'b' text
  // is held alone.
  write(1, std::string(5000, 'b')); // the first is written, the second held in its place
  ASSERT_EQ(sink.pieces.size(), 1u);
  EXPECT_EQ(sink.pieces[0].text, QString(5000, u'a'));
  out.bufferingOff();
  ASSERT_EQ(sink.pieces.size(), 2u);
  EXPECT_EQ(sink.pieces[1].text, QString(5000, u'b'));
}

TEST_F(ConsoleOutputTest, ALongWriteBypassesTheBufferAfterTheHeldText) {
  out.bufferingOn();
  write(1, "held ");
  // At 8192 characters this write is not held: the held "held " goes first, then the long text as
  // its own piece.
  write(1, std::string(8192, 'x'));
  ASSERT_EQ(sink.pieces.size(), 2u);
  EXPECT_EQ(sink.pieces[0].text, QStringLiteral("held "));
  EXPECT_EQ(sink.pieces[1].text.size(), 8192);
  EXPECT_TRUE(out.heldText().isEmpty());
}

TEST_F(ConsoleOutputTest, NestedBufferingEndsWithTheOutermostAndAnUnbalancedEndDoesNothing) {
  out.bufferingOff(); // without a start
  EXPECT_EQ(out.bufferingDepth(), 0);
  out.bufferingOn();
  out.bufferingOn();
  write(1, "a");
  // The inner end only lowers the depth to 1, so nothing is written yet.
  out.bufferingOff();
  EXPECT_TRUE(sink.pieces.empty());
  out.bufferingOff();
  EXPECT_EQ(sink.text(), QStringLiteral("a"));
  // With the depth already 0, this end changes nothing.
  out.bufferingOff();
  EXPECT_EQ(out.bufferingDepth(), 0);
}

TEST_F(ConsoleOutputTest, HeldTextIsWrittenInItsOwnColourWhenTheStreamChanges) {
  out.bufferingOn();
  write(1, "result ");
  // A change of stream writes the held text in stdout's colour before holding "error".
  write(2, "error");
  write(1, "more");
  out.bufferingOff();
  ASSERT_EQ(sink.pieces.size(), 3u);
  EXPECT_EQ(sink.pieces[0].text, QStringLiteral("result "));
  EXPECT_EQ(sink.pieces[0].colour, ConsoleColour::Default);
  EXPECT_EQ(sink.pieces[1].text, QStringLiteral("error"));
  EXPECT_EQ(sink.pieces[1].colour, ConsoleColour::Error);
  // "more" stays held until bufferingOff writes it.
  EXPECT_EQ(sink.pieces[2].colour, ConsoleColour::Default);
}

TEST_F(ConsoleOutputTest, RichOutputAndTheShellsOwnTextComeAfterHeldText) {
  out.bufferingOn();
  write(1, "first ");
  // HTML and shell text flush the held text before they are written, which keeps the order.
  out.writeHtml(QStringLiteral("<b>x</b>"));
  out.writeText(QStringLiteral("echo"), ConsoleColour::Echo);
  ASSERT_EQ(sink.pieces.size(), 3u);
  EXPECT_EQ(sink.pieces[0].text, QStringLiteral("first "));
  EXPECT_TRUE(sink.pieces[1].html);
  EXPECT_EQ(sink.pieces[2].colour, ConsoleColour::Echo);
}

TEST_F(ConsoleOutputTest, ClearDropsHeldTextAndEmptiesTheWindow) {
  out.bufferingOn();
  write(1, "gone");
  // Clearing while buffering drops "gone", so the later bufferingOff has nothing to write.
  out.clear();
  out.bufferingOff();
  EXPECT_EQ(sink.clears, 1);
  EXPECT_TRUE(sink.pieces.empty());
}

} // namespace
