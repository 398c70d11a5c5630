// Commands written from text the user did not type as code: help links of markup output and
// the look-for field never run code (a topic is unquoted only when it is a plain name, else
// quoted with its quotes doubled; control characters refuse the command); a dialog's answer is
// cut to the buffer at a character boundary and always ends with its NUL.
#include <gtest/gtest.h>

#include <cstring>

#include "shell_test_support.h"

namespace {

TEST(HelpLinks, TopicsBecomeHelpCommandsThatRunNoCode) {
  struct Case {
    const char *link;
    const char *command; // nullptr: refused
  } cases[] = {
      {"help:sin", "help sin"},
      {"help:oror", "help '||'"},
      {"help:%2B", "help '+'"},
      {"help:Class__method", "help Class::method"},
      {"help:ode45", "help ode45"},
      {"help:x.y_z", "help x.y_z"},
      {"help:sin;disp(42)", "help 'sin;disp(42)'"},
      {"help:sin%3Bdisp(42)", "help 'sin;disp(42)'"},
      {"help:'+disp(1)+'", "help '''+disp(1)+'''"},
      {"help:don't", "help 'don''t'"},
      {"help:a b", "help 'a b'"},
      {"help:%C3%A9t%C3%A9", "help '\xC3\xA9t\xC3\xA9'"},
      {"help:sin%0Adisp(1)", nullptr},
      {"help:x%09y", nullptr},
      {"help:", nullptr},
  };
  for (const Case &c : cases) {
    bool isHelp = false;
    const QString command = HelpCommandForLink(QString::fromUtf8(c.link), &isHelp);
    EXPECT_TRUE(isHelp) << c.link;
    EXPECT_EQ(command, c.command ? QString::fromUtf8(c.command) : QString()) << c.link;
  }
  bool isHelp = true;
  EXPECT_EQ(HelpCommandForLink(QStringLiteral("http://example.org/"), &isHelp), QString());
  EXPECT_FALSE(isHelp);
}

TEST(Lookfor, PlainWordsGoUnquotedEverythingElseQuoted) {
  struct Case {
    const char *text;
    const char *command;
  } cases[] = {
      {"plot", "lookfor plot"},
      {"plot3d", "lookfor plot3d"},
      {"plot 3d", "lookfor('plot 3d')"},
      {"don't", "lookfor('don''t')"},
      {"a;disp(1)", "lookfor('a;disp(1)')"},
      {"", ""},
      {"a\nb", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(LookforCommand(QString::fromUtf8(c.text)), QString::fromUtf8(c.command)) << c.text;
}

TEST(SandboxedCommand, CodeBecomesOneStringArgument) {
  struct Case {
    const char *code;
    const char *command;
  } cases[] = {
      {"1+1", "sandbox('1+1')"},
      {"disp('it''s')", "sandbox('disp(''it''''s'')')"},
      {"a=1\nb=2", "sandbox(['a=1' char(10) 'b=2'])"},
      {"a=1\r\nb=2\r\n", "sandbox(['a=1' char(10) 'b=2' char(10) ''])"},
      {"x'), global g, sandbox('y", "sandbox('x''), global g, sandbox(''y')"},
      {"", "sandbox('')"},
  };
  for (const Case &c : cases) EXPECT_EQ(SandboxedCommand(QString::fromUtf8(c.code)), QString::fromUtf8(c.command)) << c.code;
}

TEST(DialogAnswer, CutToTheBufferAtACharacterBoundaryWithItsNul) {
  struct Case {
    const char *answer;
    int32_t size;
    const char *stored;
  } cases[] = {
      {"hello", 16, "hello"},
      {"hello", 6, "hello"},
      {"hello", 5, "hell"},         // size - 1 bytes, then the NUL
      {"h\xC3\xA9llo", 3, "h"},     // the cut would split é
      {"h\xC3\xA9llo", 4, "h\xC3\xA9"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 6, "\xE2\x82\xAC"},
      {"x", 1, ""},
  };
  for (const Case &c : cases) {
    char buffer[20];
    std::memset(buffer, '#', sizeof buffer);
    const int32_t n = CopyDialogAnswer(QByteArray(c.answer), buffer, c.size);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.stored))) << c.answer << " " << c.size;
    EXPECT_STREQ(buffer, c.stored) << c.answer << " " << c.size;
    EXPECT_EQ(buffer[c.size], '#') << "nothing written past the buffer";
  }
  char untouched = '#';
  EXPECT_EQ(CopyDialogAnswer(QByteArray("abc"), &untouched, 0), 0);
  EXPECT_EQ(untouched, '#');
}

} // namespace
