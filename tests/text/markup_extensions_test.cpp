// Formats with plugins, autoconverters and hooks: what the converter hands them and how their
// output is converted again.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "text/markup.h"

namespace {

// Maps RMKAddString's result to the return convention the plugins and the autoconverter use here:
// 0 when it reports success (nonzero), 1 otherwise.
int32_t writeText(const std::string &text, RMKContext *ctx) {
  return RMKAddString(text.data(), int32_t(text.size()), 0, ctx) ? 0 : 1;
}

// Plugin that writes its body in upper case and ignores the name, the matched count and the entry.
int32_t upper(const char *name, int32_t nameLength, const char *body, int32_t bodyLength,
              RMKContext *ctx, const void *data, int32_t matched, const RMKPlugin *entry) {
  std::string s(body, size_t(bodyLength));
  // Casts to unsigned char first, because toupper on a negative char value is undefined.
  for (char &ch : s) ch = char(toupper(static_cast<unsigned char>(ch)));
  return writeText(s, ctx);
}

// Writes what it was called with: name, matched count and body.
int32_t describe(const char *name, int32_t nameLength, const char *body, int32_t bodyLength,
                 RMKContext *ctx, const void *data, int32_t matched, const RMKPlugin *entry) {
  return writeText("(" + std::string(name, size_t(nameLength)) + "/" + std::to_string(matched) +
                       "/" + std::string(body, size_t(bodyLength)) + ")",
                   ctx);
}

// Wraps the body in "**" markup; with the RMKPluginMarkup flag this output is converted again, so
// "y" ends up as "<b>y</b>" in HTML.
int32_t emphasise(const char *name, int32_t nameLength, const char *body, int32_t bodyLength,
                  RMKContext *ctx, const void *data, int32_t matched, const RMKPlugin *entry) {
  return writeText("**" + std::string(body, size_t(bodyLength)) + "**", ctx);
}

// Returns a code no other part of this file uses, so the test can see that exactly this value
// comes back from RMKProcess.
int32_t failing(const char *, int32_t, const char *, int32_t, RMKContext *, const void *, int32_t,
                const RMKPlugin *) {
  return 42;
}

// Plugin table, ended by an all-null entry. The flags decide matching and handling: "pre" also
// serves longer names such as "prefixed", "say" serves only its exact name, "em" output is
// reconverted, "blk" is used as a block, and "tri" answers only the "<<<" form.
const RMKPlugin plugins[] = {
    {"up", 0, upper, nullptr},
    {"pre", RMKPluginPrefix, describe, nullptr},
    {"say", 0, describe, nullptr},
    {"em", RMKPluginMarkup, emphasise, nullptr},
    {"blk", RMKPluginBlock, upper, nullptr},
    {"tri", RMKPluginTriple, upper, nullptr},
    {"fail", 0, failing, nullptr},
    {nullptr, 0, nullptr, nullptr},
};

// Recognises the word "ZR" and writes it in bold markup.
int32_t boldName(const char *input, int32_t length, int32_t *position, RMKContext *ctx,
                 const void *data) {
  // On a miss it returns 0 and leaves *position as it was, so the converter goes on with the byte
  // at p.
  int32_t p = *position;
  // The length check comes before the reads, so input[p + 1] is never read past the end.
  if (p + 2 > length || input[p] != 'Z' || input[p + 1] != 'R') return 0;
  // A failed write also reports no match and does not advance the position.
  if (writeText("**ZR**", ctx)) return 0;
  *position = p + 2;
  return 1;
}

// Autoconverter list, ended by a null entry.
const RMKAutoconvert autoconverts[] = {{boldName, nullptr}, {nullptr, nullptr}};

// Copies the stock HTML format, so adding the tables leaves RMKOutputFormatHTML itself unchanged.
RMKOutputFormat htmlWithExtensions() {
  RMKOutputFormat f = RMKOutputFormatHTML;
  f.plugins = plugins;
  f.autoconverts = autoconverts;
  return f;
}

// Runs RMKProcess in a buffer of twice the source plus 2048 bytes. Any nonzero status gives an
// empty string, so an expected "" matches both empty output and a failed run; pass status to tell
// the two apart.
std::string convert(const std::string &source, const RMKOutputFormat &format,
                    int32_t options = RMKOptNoDocument, int32_t *status = nullptr) {
  std::vector<char> buffer(2 * source.size() + 2048);
  char *out = nullptr;
  int32_t length = 0;
  int32_t rc = RMKProcess(source.data(), int32_t(source.size()), buffer.data(),
                          int32_t(buffer.size()), options, "\n", &format, 0, &out, &length, nullptr);
  if (status) *status = rc;
  return rc == 0 ? std::string(out, size_t(length)) : std::string();
}

TEST(MarkupPlugins, RunWithTheirNameAndBody) {
  const RMKOutputFormat f = htmlWithExtensions();
  struct Case {
    const char *source, *expected;
  };
  const Case cases[] = {
      {"a <<up hello>> b", "<p>a HELLO b</p>\n"},
      {"<<up x>>", "<p>X</p>\n"},
      {"<< say  body text >>", "<p>(say/3/body text )</p>\n"},
      {"<<prefixed b>>", "<p>(prefixed/3/b)</p>\n"},
      {"<<pr b>>", ""},                                     // neither equal nor a prefix
      {"<<sayer b>>", ""},                                  // no prefix flag
      {"<<say\nline\n>>", "<p>(say/3/line)</p>\n"},         // one line end after the name
      {"x <<em y>> z", "<p>x <b>y</b> z</p>\n"},            // converted again
      {"para\n<<blk body>>\nnext", "<p>para</p>\nBODY<p>next</p>\n"},
      {"<<<tri x>>>", "<p>X</p>\n"},
      {"<<tri x>>", ""},                                    // the entry serves only "<<<"
      {"<<up never closed", "<p>NEVER CLOSED</p>\n"},
      {"<<\n<<up x>>\n>>\nafter", "<p>after</p>\n"},        // block form: no name, skipped
      {"{{{\n<<up x>>\n}}}", "<pre>\n&lt;&lt;up x&gt;&gt;\n</pre>\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(convert(c.source, f), c.expected) << c.source;
  // With RMKOptNoPlugins the call stays as text and its angle brackets are escaped like any other
  // text.
  EXPECT_EQ(convert("a <<up x>> b", f, RMKOptNoDocument | RMKOptNoPlugins), "<p>a &lt;&lt;up x&gt;&gt; b</p>\n");
}

TEST(MarkupPlugins, AFailingPluginStopsTheConversion) {
  const RMKOutputFormat f = htmlWithExtensions();
  int32_t status = 0;
  // The plugin's 42 is handed back as RMKProcess's status.
  convert("a <<fail x>> b", f, RMKOptNoDocument, &status);
  EXPECT_EQ(status, 42);
}

TEST(MarkupPlugins, AutoconvertedTextIsConvertedOnceMore) {
  const RMKOutputFormat f = htmlWithExtensions();
  EXPECT_EQ(convert("x ZR y", f), "<p>x <b>ZR</b> y</p>\n");
  EXPECT_EQ(convert("ZR ZR", f), "<p><b>ZR</b> <b>ZR</b></p>\n");
  EXPECT_EQ(convert("{{{\nZR\n}}}", f), "<pre>\nZR\n</pre>\n");
  EXPECT_EQ(convert("x ZR <<em y>> ZR", f), "<p>x <b>ZR</b> <b>y</b> <b>ZR</b></p>\n");
  EXPECT_EQ(convert("ZR", f, RMKOptNoDocument | RMKOptNoPlugins), "<p>ZR</p>\n");
}

TEST(MarkupPlugins, ReconvertedOutputMustFitTheBuffer) {
  const RMKOutputFormat f = htmlWithExtensions();
  std::string source = "<<em x>>" + std::string(60, 'y');
  // Tries every capacity from 0 to 399, so the output must either fit or fail with 1 at each one.
  for (size_t size = 0; size < 400; size++) {
    // One extra byte holds a '#' sentinel past the capacity handed to RMKProcess; it must survive,
    // showing that reconverted output is never written beyond that capacity.
    std::vector<char> buffer(size + 1, '#');
    char *out = nullptr;
    int32_t length = 0;
    int32_t rc = RMKProcess(source.data(), int32_t(source.size()), buffer.data(), int32_t(size),
                            RMKOptNoDocument, "\n", &f, 0, &out, &length, nullptr);
    EXPECT_TRUE(rc == 0 || rc == 1);
    EXPECT_EQ(buffer[size], '#');
    if (rc == 0) {
      EXPECT_EQ(std::string(out, size_t(length)), "<p><b>x</b>" + std::string(60, 'y') + "</p>\n");
    }
  }
}

// Degenerate extensions: a plugin that writes back its own call, an autoconverter that claims
// to recognise something but neither reads nor writes.
int32_t selfCall(const char *, int32_t, const char *, int32_t, RMKContext *ctx, const void *,
                 int32_t, const RMKPlugin *) {
  // Writes back its own call as markup; reconverting it would produce the same call again, and the
  // test expects the run to end with status 1.
  return writeText("<<self>>", ctx);
}

// Claims a match but never moves *position; the test expects normal output, so the converter must
// not loop on this claim.
int32_t claimNothing(const char *, int32_t, int32_t *, RMKContext *, const void *) { return 1; }

TEST(MarkupPlugins, DegenerateExtensionsDoNotHang) {
  const RMKPlugin loop[] = {{"self", RMKPluginMarkup, selfCall, nullptr}, {}};
  RMKOutputFormat f = RMKOutputFormatText;
  f.plugins = loop;
  int32_t status = 0;
  convert("a <<self>> b", f, RMKOptNoDocument, &status);
  EXPECT_EQ(status, 1);

  const RMKAutoconvert idle[] = {{claimNothing, nullptr}, {}};
  RMKOutputFormat g = RMKOutputFormatHTML;
  g.autoconverts = idle;
  EXPECT_EQ(convert("a **b**", g), "<p>a <b>b</b></p>\n");
}

// Builds 300 random sources of 40 pieces each from a fixed seed, so a failure reproduces on every
// run.
TEST(MarkupPlugins, RandomMarkupWithExtensionsStaysInBounds) {
  static const char *const pieces[] = {
      "<<", ">>", "<<<", ">>>", "up", "em", "blk", "tri", "say", "pre", "ZR", " ", "\n", "\r\n",
      "**", "|", "[[", "]]", "{{", "}}", "{{{", "}}}", "x", "=", "*", "#", ":", ";", "~",
  };
  const RMKOutputFormat f = htmlWithExtensions();
  uint32_t seed = 777;
  for (int round = 0; round < 300; round++) {
    std::string source;
    for (int k = 0; k < 40; k++) {
      // Linear congruential step with the common 1103515245/12345 constants; the shift by 8 skips
      // the low bits, which repeat after only a few steps.
      seed = seed * 1103515245u + 12345u;
      source += pieces[(seed >> 8) % std::size(pieces)];
    }
    // One roomy capacity and one small one of up to 299 bytes, which often forces the failing
    // status 1.
    for (size_t size : {source.size() * 8 + 1024, size_t(seed % 300)}) {
      std::vector<char> buffer(size);
      char *out = nullptr;
      int32_t length = 0;
      int32_t rc = RMKProcess(source.data(), int32_t(source.size()), buffer.data(), int32_t(size),
                              0, "\n", &f, 0, &out, &length, nullptr);
      EXPECT_TRUE(rc == 0 || rc == 1) << source;
      if (rc == 0) {
        // A successful run must leave a terminating zero right after the reported length.
        EXPECT_EQ(out[length], 0);
      }
    }
  }
}

// calls records each hook call as text; failOn is the 1-based call that returns 7, and -1 never
// matches.
struct HookLog {
  std::vector<std::string> calls;
  int32_t failOn = -1;
};

// Formats a call as kind, level, comma, number, + for begin or - for end, then the marker; for
// example a numbered heading 1 gives "S1,1+=".
int32_t logHook(char kind, int32_t level, int32_t number, int32_t begin, const char *marker,
                const void *data) {
  // hookData arrives as const void*, so the const is cast away to append to the log.
  auto *log = static_cast<HookLog *>(const_cast<void *>(data));
  log->calls.push_back(std::string(1, kind) + std::to_string(level) + "," + std::to_string(number) +
                       (begin ? "+" : "-") + marker);
  // The size is compared after the push, so failOn = 2 makes the second call fail.
  return int32_t(log->calls.size()) == log->failOn ? 7 : 0;
}

int32_t structureLog(int32_t level, int32_t number, int32_t begin, const char *marker, int32_t,
                     RMKContext *, const void *data) {
  return logHook('S', level, number, begin, marker, data);
}
int32_t paragraphLog(int32_t level, int32_t number, int32_t begin, const char *marker, int32_t,
                     RMKContext *, const void *data) {
  return logHook('P', level, number, begin, marker, data);
}
int32_t styleLog(int32_t level, int32_t number, int32_t begin, const char *marker, int32_t,
                 RMKContext *, const void *data) {
  return logHook('Y', level, number, begin, marker, data);
}

TEST(MarkupHooks, SeeBlocksItemsAndStyles) {
  HookLog log;
  RMKOutputFormat f = RMKOutputFormatText;
  f.structureHook = structureLog;
  f.paragraphHook = paragraphLog;
  f.styleHook = styleLog;
  f.hookData = &log;
  // RMKOptNumberHeading1 is what gives the heading number 1 in "S1,1+=" and "P1,1+=".
  convert("= H\n* a\n*# b\n\n**p** [[t|u]]\n|c|", f, RMKOptNoDocument | RMKOptNumberHeading1);
  const std::vector<std::string> expected = {
      "S1,1+=", "P1,1+=", "P1,0-=",                               // heading 1, numbered
      "S1,0+*", "P1,0+*", "P1,0-*",                               // bullet item a
      "S2,0+#", "P2,1+#", "P2,1-#", "S2,0-#", "S1,0-*",           // numbered item b
      "P0,0+p", "Y-1,0+**", "Y-1,0-**", "Y-1,0+[[", "Y-1,0-[[",   // paragraph with styles
      "P0,0-p", "S0,0+|", "P0,0+|", "P0,0-|", "S0,0-|",           // a table row ends it
  };
  EXPECT_EQ(log.calls, expected);
}

TEST(MarkupHooks, AFailingHookStopsTheConversion) {
  HookLog log;
  log.failOn = 2;
  RMKOutputFormat f = RMKOutputFormatText;
  f.paragraphHook = paragraphLog;
  f.hookData = &log;
  int32_t status = 0;
  // The second paragraph hook call returns 7; the log then holds exactly two entries, showing that
  // no hook runs after the failure.
  convert("a\n\nb", f, RMKOptNoDocument, &status);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(log.calls.size(), 2u);
}

}  // namespace
