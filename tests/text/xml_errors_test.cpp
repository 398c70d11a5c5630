// Every result code of the XML parser, each with a small fixture and the events made before it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/text/xml_recorder.h"
#include "text/xml.h"

using xmltest::Parse;
using namespace std::string_view_literals;

namespace {

struct ErrorCase {
  int32_t code;
  std::string_view input;
  const char *events;  // made before the parse ended
};

const ErrorCase kSyntaxErrors[] = {
    // 12: the input ends inside a tag or markup, or inside a reference in an attribute value.
    {12, "<a x=\"1\"", "^"},
    {12, "<a", "^"},
    {12, "<", "^"},
    {12, "<a>x</a", "^<a>[x]"},
    {12, "<a x=\"&amp", "^"},
    {12, "<a x=\"&#6", "^"},
    {12, "<a>x<!", "^<a>[x]"},
    {12, "<!-- never closed", "^"},
    {12, "<!-- a --", "^"},
    {12, "<?xml version='1.0'", "^"},
    {12, "<!DOCTYPE t \">\"", "^"},
    // 13: the input ends inside a CDATA section or inside a reference in text.
    {13, "<a><![CDATA[abc", "^<a>"},
    {13, "<a><![CDATA[abc]]", "^<a>"},
    {13, "<a>x<![CD", "^<a>"},
    {13, "<a>x &amp", "^<a>"},
    {13, "<a>x &#x4", "^<a>"},
    // 14: bad element name, or an end tag or a "/" in a start tag not followed by ">".
    {14, "<1a>", "^"},
    {14, "</a x>", "^"},
    {14, "</1>", "^"},
    {14, "</>", "^"},
    {14, "<p:>", "^"},
    {14, "<-a/>", "^"},
    {14, "<a/x>", "^"},
    {14, "<a x='1' / y>", "^"},
    {14, "<![FOO[x]]>", "^"},
    {14, "<! x>", "^"},
    {14, "<a>t</a><![x", "^<a>[t]</a>"},
    // 15: an attribute name that does not start with a letter or "_".
    {15, "<a 1=\"x\">", "^"},
    {15, "<a x='1' -y='2'>", "^"},
    // 16: no "=" after an attribute name, or a value not in quotes.
    {16, "<a b>", "^"},
    {16, "<a b=1>", "^"},
    {16, "<a b c=\"1\">", "^"},
    {16, "<a y='c\0d'/>"sv, "^"},
    // 18: "--" inside a comment not followed by ">".
    {18, "<!-- a -- b -->", "^"},
    {18, "<a/><!----->", "^<a></a>"},
    // 20: a named entity that is not in the table (documents cannot declare their own).
    {20, "<a>&nbsp;</a>", "^<a>"},
    {20, "<a x=\"&foo;\"/>", "^"},
    {20, "<a>&;</a>", "^<a>"},
    {20, "<a>&LT;</a>", "^<a>"},
    {20, "<!DOCTYPE t [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><t>&e;</t>", "^[]>]<t>"},
    {20, "<!DOCTYPE t [<!ENTITY e \"x\">]><t a='&e;'/>", "^[]>]"},
    // 21: a character reference holding a character that is not a digit of its base.
    {21, "<a>&#xG1;</a>", "^<a>"},
    {21, "<a>&#1a;</a>", "^<a>"},
    {21, "<a>&#X41;</a>", "^<a>"},
    {21, "<a x='&#-1;'/>", "^"},
    // An attribute value cannot hold a NUL: the list of NUL-terminated strings would lose it.
    {21, "<a x=\"a&#0;b\" z=\"2\"/>", "^"},
    {21, "<a x='&#;'/>", "^"},
    {21, "<a x='&#x0;'/>", "^"},
    // 22: a named entity holding a character that is not a name character.
    {22, "<a>&a b;</a>", "^<a>"},
    {22, "<a x=\"&a<b;\"/>", "^"},
};

TEST(XmlErrors, SyntaxErrorsEndTheParseWithTheirCode) {
  for (const ErrorCase &c : kSyntaxErrors) {
    for (int32_t chunk : {1 << 30, 1, 3}) {
      auto out = Parse(std::string(c.input), 256, chunk);
      EXPECT_EQ(out.code, c.code) << c.input << " chunk " << chunk;
      EXPECT_EQ(out.events, c.events) << c.input << " chunk " << chunk;
    }
  }
}

TEST(XmlErrors, BufferTooSmallIsNine) {
  const struct {
    const char *input;
    int32_t bufferUnits;
    int32_t attrSize;  // -1: half the buffer
    const char *events;
  } cases[] = {
      {"<a x=\"1\" y=\"2\">", 64, 4, "^"},       // attribute list longer than the area
      {"<a x=\"1\" y=\"2\">", 64, 9, "^<a x=1 y=2>$"},  // exactly fits
      {"<a>0123456789</a>", 16, -1, "^<a>"},      // text run longer than the input half
      {"<a>012345</a>", 16, -1, "^<a>[012345]</a>$"},  // the run and the "</" after it fit
      {"<abcdefghijkl/>", 16, -1, "^"},           // tag
      {"<!-- 0123456789 -->", 16, -1, "^"},       // comment
      {"<a><![CDATA[0123456789]]></a>", 24, -1, "^<a>"},  // CDATA section
      {"<?pi 0123456789?>", 16, -1, "^"},         // processing instruction
      {"<a/>", 1, -1, "^"},                       // no room for input at all
  };
  for (auto &c : cases) {
    for (int32_t chunk : {1 << 30, 1}) {
      auto out = Parse(c.input, c.bufferUnits, chunk, -1, -1, c.attrSize);
      bool fits = std::string(c.events).back() == '$';
      EXPECT_EQ(out.code, fits ? 0 : 9) << c.input;
      EXPECT_EQ(out.events, c.events) << c.input;
    }
  }
}

TEST(XmlErrors, CallbackStopsEndTheParseWithTheCallbacksCode) {
  const struct {
    const char *input;
    int32_t stopAt;  // callbacks that go on before one returns 0
    int32_t code;
    const char *events;
  } cases[] = {
      {"<a>x</a>", 0, 2, "^"},
      {"<a>x</a>", 1, 4, "^<a>"},
      {"<a>x</a>", 2, 6, "^<a>[x]"},
      {"<a>x</a>", 3, 5, "^<a>[x]</a>"},
      {"<a>x</a>", 4, 3, "^<a>[x]</a>$"},
      {"<a/>", 2, 5, "^<a></a>"},
  };
  for (auto &c : cases) {
    auto out = Parse(c.input, 64, 1 << 30, c.stopAt);
    EXPECT_EQ(out.code, c.code) << c.input << " " << c.stopAt;
    EXPECT_EQ(out.events, c.events) << c.input << " " << c.stopAt;
  }
}

int32_t FailingRead(uint16_t *, int32_t, int32_t *n, int32_t *, void *) {
  *n = 0;
  return 42;
}

TEST(XmlErrors, MissingReadOrBufferAndReaderCodes) {
  uint16_t buffer[16];
  XMLSAXParser p;
  XMLSAXInit(&p);
  XMLSAXSetBuffer(&p, buffer, 16);
  EXPECT_EQ(XMLSAXParse(&p, nullptr), 7);
  XMLSAXSetReadCB(&p, &FailingRead);
  XMLSAXSetBuffer(&p, nullptr, 0);
  EXPECT_EQ(XMLSAXParse(&p, nullptr), 8);
  XMLSAXSetBuffer(&p, buffer, 16);
  EXPECT_EQ(XMLSAXParse(&p, nullptr), 42);  // a reader's own code is passed on
}

}  // namespace
