// Event sequences of the XML parser: each input with its exact events, read whole and read in
// small pieces (constructs split between reads must give the same events), line counting,
// limits, re-parsing, and robustness against hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/text/xml_recorder.h"
#include "text/xml.h"

using xmltest::Parse;
using namespace std::string_view_literals;

namespace {

struct EventCase {
  std::string_view input;
  const char *events;
};

const EventCase kEventCases[] = {
    {"<a x=\"1\" y='2'/>", "^<a x=1 y=2></a>$"},
    {"<p:a>", "^<a>$"},
    {"<a x = \"1\">", "^<a x=1>$"},
    {"<a>  hi &amp; bye </a>", "^<a>[hi & bye ]</a>$"},
    {"<a><![CDATA[x<y]]>z</a>", "^<a>[x<yz]</a>$"},
    {"<a>&#65;&#x4A;&#x4a;</a>", "^<a>[AJJ]</a>$"},
    {"<!DOCTYPE t SYSTEM \"a>b\"><t/>", "^<t></t>$"},
    {"<a>\xE9</a>", "^<a>[{E9}]</a>$"},
    // Whitespace after a tag is dropped; after a comment, declaration or PI it is text.
    {"<?xml version=\"1.0\"?>\n<a/>", "^[{A}]<a></a>$"},
    {"<!-- c --> <a/>", "^[ ]<a></a>$"},
    {"<a>\n  <b/>\n</a>\n", "^<a><b></b></a>$"},
    {"<a>x<!-- c -->y</a>", "^<a>[x][y]</a>$"},
    {"<!---->", "^$"},
    {"<!DOCTYPE x [ <!ELEMENT a (b)> ]><a/>", "^[ ]>]<a></a>$"},
    {"", "^$"},
    {"hello", "^[hello]$"},
    // Names: prefixes, blanks after "<", name characters.
    {"<a:b:c></a:b:c>", "^<c></c>$"},
    {"< a >< /a >", "^<a></a>$"},
    {"<a/ >", "^<a></a>$"},
    {"<_x-1.2/>", "^<_x-1.2></_x-1.2>$"},
    {"<\xE9t\xE9/>", "^<{E9}t{E9}></{E9}t{E9}>$"},
    // Attributes: prefixes kept, quotes, references, no blank needed between attributes.
    {"<a p:x=\"1\">", "^<a p:x=1>$"},
    {"<a x=\"a'b\" y='a\"b'>", "^<a x=a'b y=a\"b>$"},
    {"<a x=\"1\"y=\"2\"/>", "^<a x=1 y=2></a>$"},
    {"<a b=\"&lt;&gt;&amp;&quot;&apos;\"/>", "^<a b=<>&\"'></a>$"},
    {"<a v=\"x&#10;y\" w=\"\"/>", "^<a v=x{A}y w=></a>$"},
    {"<a v=\"<\"/>", "^<a v=<></a>$"},
    {"<a v=\"&#x1F600;\"/>", "^<a v={D83D}{DE00}></a>$"},  // a surrogate pair
    // References and CDATA in text.
    {"<a>&#;&#x;</a>", "^<a>[{0}{0}]</a>$"},
    {"<a>&#65601;&#x10041;</a>", "^<a>[{D800}{DC41}{D800}{DC41}]</a>$"},
    {"<a>&#x110000;&#xDC00;&#99999999999;</a>", "^<a>[{FFFD}{FFFD}{FFFD}]</a>$"},
    // A byte-order mark opening the document is no text; anywhere else it is.
    {"\xEF\xBB\xBF<a/>", "^<a></a>$"},
    {"\xEF\xBB\xBFhello", "^[hello]$"},
    {"\xEF\xBB\xBF", "^$"},
    {"\xEF\xBB<a/>", "^[{EF}{BB}]<a></a>$"},
    {"<a>\xEF\xBB\xBF</a>", "^<a>[{EF}{BB}{BF}]</a>$"},
    {"<a>1 &lt; 2 &gt; 0</a>", "^<a>[1 < 2 > 0]</a>$"},
    {"<a><![CDATA[]]></a>", "^<a></a>$"},
    {"<a><![CDATA[<b>&amp;]]]]></a>", "^<a>[<b>&amp;]]]</a>$"},
    {"<a>x<![CDATA[ y ]]>&amp;<![CDATA[z]]></a>", "^<a>[x y &z]</a>$"},
    {"<![CDATA[top]]>", "^[top]$"},
    {"<a>tail", "^<a>[tail]$"},
};

class EventTable : public ::testing::TestWithParam<int32_t> {};

// Read whole, then in pieces of every small size: the events never depend on read boundaries.
TEST_P(EventTable, SameEventsForEveryReadSize) {
  int32_t chunk = GetParam();
  for (const EventCase &c : kEventCases) {
    auto out = Parse(std::string(c.input), 1024, chunk);
    EXPECT_EQ(out.code, 0) << c.input << " chunk " << chunk;
    EXPECT_EQ(out.events, c.events) << c.input << " chunk " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, EventTable, ::testing::Values(1 << 30, 1, 2, 3, 5));

// The smallest buffers that hold the largest construct give the same events.
TEST(XmlParser, SmallBuffersThatFitGiveTheSameEvents) {
  const char *input = "<a x=\"1\">  hi &amp; bye <b/><![CDATA[q]]></a>";
  for (int32_t units = 40; units <= 64; ++units) {
    auto out = Parse(input, units, 3);
    EXPECT_EQ(out.code, 0) << units;
    EXPECT_EQ(out.events, "^<a x=1>[hi & bye ]<b></b>[q]</a>$") << units;
  }
}

TEST(XmlParser, CountsLineEndsOnceForCrLfEvenWhenSplit) {
  const std::string input = "<a>\n<b>x\ny</b>\r\n<!--\r\n-->\r</a>\n<c\r\nd='\r'/>";
  for (int32_t chunk : {1 << 30, 1, 2, 3}) {
    auto out = Parse(input, 256, chunk);
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.events, "^<a><b>[x{A}y]</b>[{D}]</a><c d={D}></c>$");
    EXPECT_EQ(out.line, 9) << chunk;
  }
}

TEST(XmlParser, LimitEndsTheInputEarly) {
  struct {
    int32_t limit;
    int32_t code;
    const char *events;
  } cases[] = {
      {100, 0, "^<a>[xyz]</a>$"}, {6, 0, "^<a>[xyz]$"}, {4, 0, "^<a>[x]$"},
      {2, 12, "^"},               {0, 0, "^$"},
  };
  for (auto &c : cases) {
    auto out = Parse("<a>xyz</a>", 64, 1 << 30, -1, c.limit);
    EXPECT_EQ(out.code, c.code) << c.limit;
    EXPECT_EQ(out.events, c.events) << c.limit;
  }
}

TEST(XmlParser, ReparsesTheSameInputAfterReset) {
  const std::string input = "<a>one</a>";
  XMLSAXReadClientData data{input.data(), static_cast<int32_t>(input.size()), 0};
  xmltest::Recorder rec;
  uint16_t buffer[64];
  XMLSAXParser p;
  XMLSAXInit(&p);
  XMLSAXSetReadCB(&p, &XMLSAXReadFromString);
  XMLSAXSetReadClient(&p, &data);
  XMLSAXSetStartElementCB(&p, &xmltest::Recorder::Start);
  XMLSAXSetEndElementCB(&p, &xmltest::Recorder::End);
  XMLSAXSetCharacatersCB(&p, &xmltest::Recorder::Chars);
  XMLSAXSetParserClient(&p, &rec);
  for (int pass = 0; pass < 2; ++pass) {
    data.offset = 0;
    XMLSAXResetParser(&p);
    XMLSAXSetBuffer(&p, buffer, 64);
    EXPECT_EQ(XMLSAXParse(&p, nullptr), 0);
    XMLSAXSetBuffer(&p, nullptr, 0);
  }
  EXPECT_EQ(rec.events, "<a>[one]</a><a>[one]</a>");
  EXPECT_EQ(p.errMsg, nullptr);
}

TEST(XmlParser, InitAndSetBufferSplitTheBuffer) {
  XMLSAXParser p;
  XMLSAXInit(&p);
  EXPECT_EQ(p.line, 1);
  EXPECT_EQ(p.read, nullptr);
  uint16_t buffer[11];
  XMLSAXSetBuffer(&p, buffer, 11);
  EXPECT_EQ(p.bufferSize, 5);
  EXPECT_EQ(p.attr, buffer + 5);
  EXPECT_EQ(p.attrSize, 6);
  EXPECT_EQ(p.bufferLen, 0);
  EXPECT_EQ(p.parsed, 0);
}

TEST(XmlStringReader, WidensBytesAndHonoursRoomAndLimit) {
  const char bytes[] = "a\xE9z";
  XMLSAXReadClientData data{bytes, 3, 0};
  uint16_t buf[8] = {};
  int32_t n = -1;
  int32_t limit = 2;
  EXPECT_EQ(XMLSAXReadFromString(buf, 8, &n, &limit, &data), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(buf[1], 0x00E9);
  EXPECT_EQ(limit, 0);
  EXPECT_EQ(XMLSAXReadFromString(buf, 1, &n, nullptr, &data), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(buf[0], 'z');
  EXPECT_EQ(data.offset, 3);
  EXPECT_EQ(XMLSAXReadFromString(buf, 8, &n, nullptr, &data), 23);
  EXPECT_EQ(n, 0);
}

// Deep nesting costs the parser nothing: it keeps no stack of open elements.
TEST(XmlParser, DeepNestingIsStreamed) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += "<a>";
  for (int i = 0; i < 20000; ++i) input += "</a>";
  auto out = Parse(input, 64, 7);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.events.size(), 20000u * 7 + 2);
}

// Every prefix of a document and every byte-flipped variant ends with a code: no crash, no
// reads or writes outside the buffer (the buffer is exact, so ASan sees any), no hang.
TEST(XmlParser, HostileInputAlwaysEndsWithACode) {
  const std::string doc =
      "<?xml version='1.0'?><!DOCTYPE t [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
      "<t a=\"&amp;&#x41;\" b='&#66;'><!-- c --><i><l>A&lt;</l><d type=\"k\">"
      "<![CDATA[x<y]]>&e;</d></i></t>";
  const int32_t valid[] = {0, 2, 3, 4, 5, 6, 9, 12, 13, 14, 15, 16, 18, 20, 21, 22};
  uint32_t seed = 12345;
  for (size_t len = 0; len <= doc.size(); ++len) {
    std::string cut = doc.substr(0, len);
    for (int32_t units : {8, 17, 40, 400}) {
      for (int32_t variant = 0; variant < 4; ++variant) {
        std::string s = cut;
        if (variant > 0 && !s.empty()) {
          seed = seed * 1103515245u + 12345u;
          s[(seed >> 8) % s.size()] = static_cast<char>("<>&;\"'!-[]?/ =x\xFF\0"[(seed >> 20) % 17]);
        }
        auto out = Parse(s, units, 1 + static_cast<int32_t>(len % 5));
        EXPECT_NE(std::find(std::begin(valid), std::end(valid), out.code), std::end(valid))
            << out.code << " for " << s;
      }
    }
  }
}

}  // namespace
