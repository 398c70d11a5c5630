// Wiki markup converted into each output format: input and exact output.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "text/markup.h"

namespace {

// Outcome of one conversion: RMKProcess's status, the output copied out of the scratch buffer, and
// the character count it reports. On failure the text is empty and chars is 0.
struct Result {
  int32_t status;
  std::string text;
  // Counts characters, not bytes, of the output. For "café €" the output "café €\n\n" is 12 bytes
  // but 8 characters, because each multibyte UTF-8 sequence counts once and both line ends count.
  int32_t chars;
};

// Runs one conversion and checks where the output landed. The default options leave out the
// document head and tail, so expected strings hold only the body. A bufferSize of 0 sizes the
// buffer from the source.
Result convert(const std::string &source, const RMKOutputFormat *format,
               int32_t options = RMKOptNoDocument, int32_t fontSize = 0,
               const char *eol = "\n", size_t bufferSize = 0) {
  // Leaves room for formats that expand the source. A 30-byte source gets 2 * 30 + 4096 = 4156
  // bytes. Tests that probe small buffers call RMKProcess directly.
  std::vector<char> buffer(bufferSize ? bufferSize : 2 * source.size() + 4096);
  char *out = nullptr;
  // Starts at -1 so that a successful call that never wrote them fails the range checks below,
  // instead of passing by chance.
  int32_t length = -1, chars = -1;
  // The output is not written at a given place. RMKProcess returns through out a pointer into the
  // buffer, plus the byte length and character count behind it.
  int32_t status = RMKProcess(source.data(), int32_t(source.size()), buffer.data(),
                              int32_t(buffer.size()), options, eol, format, fontSize, &out,
                              &length, &chars);
  // Returns before looking at out, because on a nonzero status it need not point into the buffer.
  // SmallBuffersAskForMore expects it to stay null for status 1.
  if (status != 0) return {status, "", 0};
  // Together with the next check, this requires the whole result and the byte after it to lie
  // inside the caller's buffer.
  EXPECT_GE(out, buffer.data());
  EXPECT_LT(out + length, buffer.data() + buffer.size());
  // Requires a terminating NUL right after length bytes, which is why the end must fall strictly
  // before the buffer's end.
  EXPECT_EQ(out[length], 0);
  // Copies exactly length bytes, so the terminator itself is not part of the text.
  return {status, std::string(out, size_t(length)), chars};
}

// One conversion with the shared options: an output format, a source in the wiki markup, and the
// exact output expected.
struct FormatCase {
  const RMKOutputFormat *format;
  const char *source;
  const char *expected;
};

// Short names for the six built-in format descriptors. Tables pass their addresses and convert
// dereferences them through RMKProcess.
const RMKOutputFormat *const text = &RMKOutputFormatText;
const RMKOutputFormat *const compact = &RMKOutputFormatTextCompact;
const RMKOutputFormat *const rmk = &RMKOutputFormatRMK;
const RMKOutputFormat *const html = &RMKOutputFormatHTML;
const RMKOutputFormat *const rtf = &RMKOutputFormatRTF;
const RMKOutputFormat *const latex = &RMKOutputFormatLaTeX;

// Cases carry no names, so each failure message streams the source to show which entry failed. The
// status is checked separately from the text, because a failed call returns empty text.
void expectCases(const FormatCase *cases, size_t count, int32_t options = RMKOptNoDocument) {
  for (size_t k = 0; k < count; k++) {
    const FormatCase &c = cases[k];
    Result r = convert(c.source, c.format, options);
    EXPECT_EQ(r.status, 0) << c.source;
    EXPECT_EQ(r.text, c.expected) << "source: " << c.source;
  }
}

// Each construct in every format: text, compact text, markup, HTML, RTF, LaTeX.
struct AllFormatsCase {
  const char *source;
  // Indexed as text, compact text, normalised markup, HTML, RTF, LaTeX. This order must match the
  // order arrays in the tests that walk these tables.
  const char *expected[6];
};

// Shows how the formats differ. Compact text drops the blank line between blocks and at the end.
// The markup format rewrites to one spelling ("= Title" becomes "=Title=", and a row's last bar is
// dropped). In these cases LaTeX declares sixteen left-aligned columns whatever the cell count,
// and writes no rule for "----".
const AllFormatsCase allFormatsCases[] = {
    {"= Title\n"
       "Some **bold** text.",
     {"   Title\n"
       "\n"
       "Some bold text.\n"
       "\n",
      "   Title\n"
       "Some bold text.\n",
      "=Title=\n"
       "Some **bold** text.\n"
       "\n",
      "<h1>Title</h1>\n"
       "<p>Some <b>bold</b> text.</p>\n",
      "{\\pard\\sb400\\li60\\sa40\\qc\\f1\\fs30\\b Title\\par}\n"
       "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 Some {\\b bold} text.\\par}\n",
      "\n"
       "\\section*{Title}\n"
       "\n"
       "Some {\\bfseries bold} text.\n"}},
    {"* a\n"
       "** b\n"
       "* c",
     {" - a\n"
       "    - b\n"
       " - c\n"
       "\n",
      " - a\n"
       "    - b\n"
       " - c\n",
      "* a\n"
       "** b\n"
       "* c\n"
       "\n",
      "<ul>\n"
       "<li>a</li>\n"
       "<ul>\n"
       "<li>b</li>\n"
       "</ul>\n"
       "<li>c</li>\n"
       "</ul>\n",
      "{\\pard\\sb80\\li160\\qj\\fi160\\f0\\fs20 * a\\par}\n"
       "{\\pard\\sb80\\li260\\qj\\fi160\\f0\\fs20 * b\\par}\n"
       "{\\pard\\sb80\\li160\\qj\\fi160\\f0\\fs20 * c\\par}\n",
      "\\begin{itemize}\n"
       "\\item a\n"
       "\\begin{itemize}\n"
       "\\item b\n"
       "\\end{itemize}\n"
       "\\item c\n"
       "\\end{itemize}\n"}},
    {"# a\n"
       "# b",
     {"1. a\n"
       "2. b\n"
       "\n",
      "1. a\n"
       "2. b\n",
      "# a\n"
       "# b\n"
       "\n",
      "<ol>\n"
       "<li>a</li>\n"
       "<li>b</li>\n"
       "</ol>\n",
      "{\\pard\\sb80\\li160\\qj\\fi160\\f0\\fs20 1. a\\par}\n"
       "{\\pard\\sb80\\li160\\qj\\fi160\\f0\\fs20 2. b\\par}\n",
      "\\begin{itemize}\n"
       "\\item[1] a\n"
       "\\item[2] b\n"
       "\\end{itemize}\n"}},
    {"; term : def",
     {"term \n"
       "  def\n"
       "\n",
      "term \n"
       "  def\n",
      "; term \n"
       ": def\n"
       "\n",
      "<dl>\n"
       "<dt>term </dt>\n"
       "<dd>def</dd>\n"
       "</dl>\n",
      "{\\pard\\sb80\\li160\\qj\\f0\\fs20\\i term \\par}\n"
       "{\\pard\\sb80\\qj\\fi160\\f0\\fs20\\li320 def\\par}\n",
      "\\begin{itemize}\n"
       "\\item[] {\\bf term } \\hspace{1em} \n"
       "def\n"
       "\\end{itemize}\n"}},
    {":indented",
     {"   indented\n"
       "\n",
      "   indented\n",
      ": indented\n"
       "\n",
      "<div style=\"margin-left:2em\">\n"
       "<p>indented</p>\n"
       "</div>\n",
      "{\\pard\\sb80\\li160\\qj\\fi160\\f0\\fs20 indented\\par}\n",
      "\\begin{itemize}\n"
       "\\item[] indented\n"
       "\\end{itemize}\n"}},
    {"|=A|=B|\n"
       "|1|2|",
     {"A\tB\t\n"
       "1\t2\t\n"
       "\n",
      "A\tB\t\n"
       "1\t2\t\n",
      "|=A|=B\n"
       "|1|2\n"
       "\n",
      "<table>\n"
       "<tr><th>A</th>\n"
       "<th>B</th>\n"
       "</tr>\n"
       "<tr><td>1</td>\n"
       "<td>2</td>\n"
       "</tr>\n"
       "</table>\n",
      "{\\par\\li60 \\trowd\\trautofit1 \\pard\\intbl\\sb80\\qc\\fi160\\f0\\fs20 {\\b A}\\cell\n"
       "\\pard\\intbl\\sb80\\qc\\fi160\\f0\\fs20 {\\b B}\\cell\n"
       "\\row\n"
       "\\trowd\\trautofit1 \\pard\\intbl\\sb80\\qj\\fi160\\f0\\fs20 1\\cell\n"
       "\\pard\\intbl\\sb80\\qj\\fi160\\f0\\fs20 2\\cell\n"
       "\\row\n"
       "\\pard}\n",
      "\\begin{tabular}{llllllllllllllll}\n"
       "{\\bf A} & {\\bf B} & \\\\\n"
       "1 & 2 & \\\\\n"
       "\\end{tabular}\n"}},
    {"{{{\n"
       "if a<b\n"
       "}}}",
     {"if a<b\n"
       "\n",
      "if a<b\n",
      "{{{\n"
       "if a<b\n"
       "}}}\n"
       "\n",
      "<pre>\n"
       "if a&lt;b\n"
       "</pre>\n",
      "{\\pard\\sb80\\li160\\f2\\fs20 if a<b\\par\n"
       "}\n",
      "\n"
       "\\begin{verbatim}\n"
       "if a<b\n"
       "\\end{verbatim}\n"}},
    {"[[page.html|site]] {{img.png|alt}}",
     {"site alt\n"
       "\n",
      "site alt\n",
      "[[page.html|site]] {{img.png|alt}}\n"
       "\n",
      "<p><a href=\"page.html\">site</a> <img src=\"img.png\" alt=\"alt\" /></p>\n",
      "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 {\\field{\\*\\fldinst{HYPERLINK \"page.html\"}}{\\fldrslt \n"
       "site}} alt\\par}\n",
      "\n"
       "\\href{page.html}{site} alt\n"}},
    {"a\\\\b\n"
       "----",
     {"a\n"
       "b\n"
       "\n"
       "----------\n"
       "\n",
      "a\n"
       "b\n"
       "----------\n",
      "a\\\\b\n"
       "\n"
       "----\n"
       "\n",
      "<p>a<br />b</p>\n"
       "<hr />\n",
      "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 a\\line b\\par}\n"
       "\\hrule\n",
      "\n"
       "a\\\\b\n"}},
    {"//i// __u__ ^^s^^ ,,b,, ##m##",
     {"i u s b m\n"
       "\n",
      "i u s b m\n",
      "//i// __u__ ^^s^^ ,,b,, ##m##\n"
       "\n",
      "<p><i>i</i> <u>u</u> <sup>s</sup> <sub>b</sub> <tt>m</tt></p>\n",
      "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 {\\i i} {\\ul u} {\\super s} {\\sub b} {\\f2 \n"
       "m}\\par}\n",
      "\n"
       "{\\itshape i} \\underline{u} \\textsuperscript{s}\n"
       "\\ensuremath{_{\\mbox{b}}} {\\ttfamily m}\n"}},
};

// Runs every source of the table through all six formats with the default options, so the document
// strings stay out.
TEST(MarkupConverter, EveryConstructInEveryFormat) {
  // Position k gives the format for expected[k]; reordering this array without the table pairs
  // outputs with the wrong format.
  const RMKOutputFormat *const order[6] = {text, compact, rmk, html, rtf, latex};
  for (const AllFormatsCase &c : allFormatsCases)
    for (int k = 0; k < 6; k++)
      EXPECT_EQ(convert(c.source, order[k]).text, c.expected[k]) << "format " << k << ": " << c.source;
}

// A list item ends at the next item marker of its own kind or at a blank line. The tenth case
// shows another kind's marker does not start an item at that point.
TEST(MarkupConverter, Lists) {
  // In the deep case with no list open, ten asterisks read as five "**" style markers. They leave
  // bold open, so the normalised markup closes it with a trailing "**".
  const FormatCase cases[] = {
      {text, "* a\n* b\n\nx", " - a\n - b\n\nx\n\n"},
      {text, "# a\n# b", "1. a\n2. b\n\n"},
      {compact, "* a\n* b\n\nx", " - a\n - b\nx\n"},
      {text, "* a\n** b\n*** c", " - a\n    - b\n       - c\n\n"},
      {text, "# a\n## b\n## c\n# d", "1. a\n   1. b\n   2. c\n2. d\n\n"},
      {html, "* a\n** b\n* c", "<ul>\n<li>a</li>\n<ul>\n<li>b</li>\n</ul>\n<li>c</li>\n</ul>\n"},
      {html, "# a\n#* b", "<ol>\n<li>a</li>\n<ul>\n<li>b</li>\n</ul>\n</ol>\n"},
      {rmk, "* a\n*# b\n* c", "* a\n*# b\n* c\n\n"},
      {rtf, "* a\n\n# b",
       "{\\pard\\sb80\\li160\\qj\\fi160\\f0\\fs20 * a\\par}\n"
       "{\\pard\\sb80\\li160\\qj\\fi160\\f0\\fs20 1. b\\par}\n"},
      // a marker of another list kind continues the item's text
      {text, "* a\n# b", " - a # b\n\n"},
      {latex, "# a\n# b", "\\begin{itemize}\n\\item[1] a\n\\item[2] b\n\\end{itemize}\n"},
      // a list item's text continues on the next source line
      {text, "* a\nb\n* c", " - a b\n - c\n\n"},
      // at most eight levels
      {rmk, "* a\n********** deep", "* a\n******** deep\n\n"},
      // with no list open a doubled marker is a style
      {rmk, "********** deep", "********** deep**\n\n"},
  };
  expectCases(cases, std::size(cases));
}

// The definition splits at the colon, so the term keeps the blank before it ("term "). A line that
// does not start with ";" keeps its colon as text.
TEST(MarkupConverter, DefinitionsAndIndentation) {
  // The indentation cases show depth following the count of leading colons: one colon indents
  // three blanks in text, and two colons indent six.
  const FormatCase cases[] = {
      {text, "; term : def", "term \n  def\n\n"},
      {rmk, "; term : def", "; term \n: def\n\n"},
      {html, "; term\n: def\n; t2 : d2",
       "<dl>\n<dt>term</dt>\n<dd>def</dd>\n<dt>t2 </dt>\n<dd>d2</dd>\n</dl>\n"},
      {latex, "; t : d", "\\begin{itemize}\n\\item[] {\\bf t } \\hspace{1em} \nd\n\\end{itemize}\n"},
      {rtf, "; t : d",
       "{\\pard\\sb80\\li160\\qj\\f0\\fs20\\i t \\par}\n"
       "{\\pard\\sb80\\qj\\fi160\\f0\\fs20\\li320 d\\par}\n"},
      {text, ":a\n::b\n:c", "   a\n      b\n   c\n\n"},
      {rmk, ":a\n::b", ": a\n:: b\n\n"},
      {html, ":a", "<div style=\"margin-left:2em\">\n<p>a</p>\n</div>\n"},
      {text, "a : b", "a : b\n\n"},
  };
  expectCases(cases, std::size(cases));
}

// A definition ends the lists and tables opened inside its term before it begins, so that each
// is closed by its own end string; a definition list nested in the term stays open and takes it.
TEST(MarkupConverter, DefinitionClosesTheListsInsideItsTerm) {
  // In the nested case the markup output writes the definition as ";: d". The definition attaches
  // to the inner definition list, which HTML closes before the outer one.
  const AllFormatsCase cases[] = {
      {";# a\n: b",
       {"   1. a\n  b\n\n", "   1. a\n  b\n", ";# a\n: b\n\n",
        "<dl>\n<ol>\n<li>a</li>\n</ol>\n<dd>b</dd>\n</dl>\n",
        "{\\pard\\sb80\\li260\\qj\\fi160\\f0\\fs20 1. a\\par}\n"
        "{\\pard\\sb80\\qj\\fi160\\f0\\fs20\\li320 b\\par}\n",
        "\\begin{itemize}\n\\begin{itemize}\n\\item[1] a\n\\end{itemize}\n\nb\n\\end{itemize}\n"}},
      {";* a\n: b",
       {"    - a\n  b\n\n", "    - a\n  b\n", ";* a\n: b\n\n",
        "<dl>\n<ul>\n<li>a</li>\n</ul>\n<dd>b</dd>\n</dl>\n",
        "{\\pard\\sb80\\li260\\qj\\fi160\\f0\\fs20 * a\\par}\n"
        "{\\pard\\sb80\\qj\\fi160\\f0\\fs20\\li320 b\\par}\n",
        "\\begin{itemize}\n\\begin{itemize}\n\\item a\n\\end{itemize}\n\nb\n\\end{itemize}\n"}},
      {"; a\n;* b\n: c",
       {"a\n    - b\n  c\n\n", "a\n    - b\n  c\n", "; a\n;* b\n: c\n\n",
        "<dl>\n<dt>a</dt>\n<ul>\n<li>b</li>\n</ul>\n<dd>c</dd>\n</dl>\n",
        "{\\pard\\sb80\\li160\\qj\\f0\\fs20\\i a\\par}\n"
        "{\\pard\\sb80\\li260\\qj\\fi160\\f0\\fs20 * b\\par}\n"
        "{\\pard\\sb80\\qj\\fi160\\f0\\fs20\\li320 c\\par}\n",
        "\\begin{itemize}\n\\item[] {\\bf a} \\hspace{1em} \\begin{itemize}\n\\item b\n"
        "\\end{itemize}\n\nc\n\\end{itemize}\n"}},
      {"; a\n|x|\n: b",
       {"a\nx\t\n\n  b\n\n", "a\nx\t\n  b\n", "; a\n|x\n\n: b\n\n",
        "<dl>\n<dt>a</dt>\n<table>\n<tr><td>x</td>\n</tr>\n</table>\n<dd>b</dd>\n</dl>\n",
        "{\\pard\\sb80\\li160\\qj\\f0\\fs20\\i a\\par}\n"
        "{\\par\\li60 \\trowd\\trautofit1 \\pard\\intbl\\sb80\\qj\\fi160\\f0\\fs20 x\\cell\n"
        "\\row\n\\pard}\n{\\pard\\sb80\\qj\\fi160\\f0\\fs20\\li320 b\\par}\n",
        "\\begin{itemize}\n\\item[] {\\bf a} \\hspace{1em} \\begin{tabular}{llllllllllllllll}\n"
        "x & \\\\\n\\end{tabular}\n\nb\n\\end{itemize}\n"}},
      {"; a\n;; b\n;;* c\n: d",
       {"a\n   b\n       - c\n     d\n\n", "a\n   b\n       - c\n     d\n",
        "; a\n;; b\n;;* c\n;: d\n\n",
        "<dl>\n<dt>a</dt>\n<dl>\n<dt>b</dt>\n<ul>\n<li>c</li>\n</ul>\n<dd>d</dd>\n</dl>\n</dl>\n",
        "{\\pard\\sb80\\li160\\qj\\f0\\fs20\\i a\\par}\n"
        "{\\pard\\sb80\\li260\\qj\\f0\\fs20\\i b\\par}\n"
        "{\\pard\\sb80\\li360\\qj\\fi160\\f0\\fs20 * c\\par}\n"
        "{\\pard\\sb80\\qj\\fi160\\f0\\fs20\\li320 d\\par}\n",
        "\\begin{itemize}\n\\item[] {\\bf a} \\hspace{1em} \\begin{itemize}\n\\item[] {\\bf b} "
        "\\hspace{1em} \\begin{itemize}\n\\item c\n\\end{itemize}\n\nd\n\\end{itemize}\n"
        "\\end{itemize}\n"}},
  };
  // Same format order as the table at the top; expected[k] must follow it.
  const RMKOutputFormat *const order[6] = {text, compact, rmk, html, rtf, latex};
  for (const AllFormatsCase &c : cases)
    for (int k = 0; k < 6; k++)
      EXPECT_EQ(convert(c.source, order[k]).text, c.expected[k]) << k << ": " << c.source;
}

// Header cells start with "|=". A row's closing bar is optional, and the markup output never
// writes it. In text, each cell is followed by a tab.
TEST(MarkupConverter, Tables) {
  // In the HTML cases, blanks before the next cell's bar are dropped. Blanks before a row's
  // closing bar are cut to one ("B  |" gives "B ").
  const FormatCase cases[] = {
      {text, "|=A|=B|\n|1|2|", "A\tB\t\n1\t2\t\n\n"},
      {compact, "|=A|=B|\n|1|2|", "A\tB\t\n1\t2\t\n"},
      {rmk, "|=A|=B|\n|1|2|", "|=A|=B\n|1|2\n\n"},
      {html, "|=A|B  |\n|1",
       "<table>\n<tr><th>A</th>\n<td>B </td>\n</tr>\n<tr><td>1</td>\n</tr>\n</table>\n"},
      {html, "|a  |b", "<table>\n<tr><td>a</td>\n<td>b</td>\n</tr>\n</table>\n"},
      {latex, "|=A|=B|\n|1|2|",
       "\\begin{tabular}{llllllllllllllll}\n{\\bf A} & {\\bf B} & \\\\\n1 & 2 & \\\\\n"
       "\\end{tabular}\n"},
      {rtf, "|a|",
       "{\\par\\li60 \\trowd\\trautofit1 \\pard\\intbl\\sb80\\qj\\fi160\\f0\\fs20 a\\cell\n"
       "\\row\n\\pard}\n"},
      // styles end with their cell
      {html, "|**a|b", "<table>\n<tr><td><b>a</b></td>\n<td>b</td>\n</tr>\n</table>\n"},
      // a line that does not start with a bar ends the table
      {text, "|a|\nnext", "a\t\n\nnext\n\n"},
      // with eight levels open a bar cannot open a table and stays text
      {rmk, "* x\n******** a\n|b|", "* x\n******** a ~|b~|\n\n"},
      {text, "|a\n\n|b", "a\t\n\nb\t\n\n"},
  };
  expectCases(cases, std::size(cases));
}

// An "=" inside a heading ends it there. The rest of the line becomes a paragraph, as "== a=b =="
// shows, giving heading "a" and text "b ==".
TEST(MarkupConverter, Headings) {
  // Eight equals signs are written as six in the markup output. In LaTeX, levels three and four
  // share \subsubsection*, while RTF gives each of the four levels its own spacing and size.
  const FormatCase cases[] = {
      {rmk, "== Title ==", "==Title==\n"},
      {rmk, "== a=b ==", "==a==\nb ==\n\n"},
      {html, "== a=b ==", "<h2>a</h2>\n<p>b ==</p>\n"},
      {rmk, "======== six", "======six======\n"},
      {html, "====== four", "<h4>four</h4>\n"},
      {text, "= A\n== B\ntext", "   A\n\n  B\n\ntext\n\n"},
      {compact, "= A\n== B\ntext", "   A\n\n  B\ntext\n"},
      {html, "= **bold heading", "<h1><b>bold heading</b></h1>\n"},
      {latex, "= A\n== B\n=== C\n==== D",
       "\n\\section*{A}\n\n\\subsection*{B}\n\n\\subsubsection*{C}\n\n\\subsubsection*{D}\n"},
      {rtf, "= A\n== B\n=== C\n==== D",
       "{\\pard\\sb400\\li60\\sa40\\qc\\f1\\fs30\\b A\\par}\n"
       "{\\pard\\sb300\\li60\\sa40\\f1\\fs25 B\\par}\n"
       "{\\pard\\sb200\\li60\\sa40\\f1\\fs20\\b C\\par}\n"
       "{\\pard\\sb100\\li60\\sa40\\f1\\fs15\\b D\\par}\n"},
      {text, "para\n= H", "para\n\n   H\n\n"},
  };
  expectCases(cases, std::size(cases));
}

// A block opens with "{{{" alone on a line and runs to a line that starts with "}}}". Without one
// it runs to the end of input, keeping or omitting the final line end as the source did.
TEST(MarkupConverter, Preformatted) {
  // A closing marker after a blank is content, with the blank removed (" }}}" stays as "}}}"). In
  // text, tabs move to the next multiple of four columns: "a\tb" puts b at column 4, so three
  // blanks follow a.
  const FormatCase cases[] = {
      {html, "{{{\nif a<b\n}}}", "<pre>\nif a&lt;b\n</pre>\n"},
      {html, "{{{\n }}}\n}}}", "<pre>\n}}}\n</pre>\n"},
      {html, "{{{\nabc", "<pre>\nabc</pre>\n"},
      {html, "{{{\nabc\n", "<pre>\nabc\n</pre>\n"},
      {text, "{{{\n**x** [[y]]\n}}}\nz", "**x** [[y]]\n\nz\n\n"},
      {text, "{{{\na\tb\n\tc\n}}}", "a   b\n    c\n\n"},
      {rmk, "{{{\nx\n}}}", "{{{\nx\n}}}\n\n"},
      {rtf, "{{{\n{x}\n}}}", "{\\pard\\sb80\\li160\\f2\\fs20 \\{x\\}\\par\n}\n"},
      {latex, "{{{\n#x\n}}}", "\n\\begin{verbatim}\n#x\n\\end{verbatim}\n"},
      {text, "a\n{{{\nb\n}}}", "a\n\nb\n\n"},
  };
  expectCases(cases, std::size(cases));
}

TEST(MarkupConverter, Styles) {
  // A tilde makes the next character literal. Before a blank, or at the end of input, it is kept
  // as a plain tilde. In a list, "**" at a line start is a second-level item marker, and the
  // trailing "**" then opens an empty bold.
  const FormatCase cases[] = {
      {html, "**a//b**c//", "<p><b>a<i>b</i></b><i>c</i></p>\n"},
      {html, "__u__ ^^sup^^ ,,sub,, ##mono##",
       "<p><u>u</u> <sup>sup</sup> <sub>sub</sub> <tt>mono</tt></p>\n"},
      {rtf, "**b** //i//", "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 {\\b b} {\\i i}\\par}\n"},
      {latex, ",,x,, ^^y^^",
       "\n\\ensuremath{_{\\mbox{x}}} \\textsuperscript{y}\n"},
      {rmk, "**a //b**", "**a //b//**////\n\n"},
      {text, "**a** //b//", "a b\n\n"},
      {html, "abc://def a//b//c", "<p>abc://def a<i>b</i>c</p>\n"},
      {html, "**open\n\nnext", "<p><b>open</b></p>\n<p>next</p>\n"},
      {html, "**x**", "<p><b>x</b></p>\n"},
      {html, "a\n**x**", "<p>a <b>x</b></p>\n"},
      {html, "* a\n**x**", "<ul>\n<li>a</li>\n<ul>\n<li>x<b></b></li>\n</ul>\n</ul>\n"},
      {html, "{{{**no** //markup//}}} x", "<p>**no** //markup// x</p>\n"},
      {html, "{{{a}}}}", "<p>a}</p>\n"},
      {html, "~**not bold~**", "<p>**not bold**</p>\n"},
      {text, "~**", "**\n\n"},
      {text, "a ~ b~", "a ~ b~\n\n"},
      {html, "a\\\\b", "<p>a<br />b</p>\n"},
      {text, "a\\\\   b", "a\nb\n\n"},
      {html, "----\nx", "<hr />\n<p>x</p>\n"},
      {text, "a\n------", "a\n\n----------\n\n"},
  };
  expectCases(cases, std::size(cases));
}

// The link text runs to the first "]]". In "[[a|[[b|c]] d]]" that leaves " d]]" as plain text
// after the link. Blanks around the target and the text are trimmed, and an unclosed link runs to
// the end of input.
TEST(MarkupConverter, LinksAndImages) {
  // The last cases show targets escaped for their format: quotes become &quot; in HTML, a
  // javascript: target is replaced by "#", and LaTeX percent-encodes braces and backslashes.
  const FormatCase cases[] = {
      {html, "[[page.html|site]]", "<p><a href=\"page.html\">site</a></p>\n"},
      {html, "[[page.html]]", "<p><a href=\"page.html\">page.html</a></p>\n"},
      {text, "[[page.html|site]]", "site\n\n"},
      {compact, "see [[page.html|the site]].", "see the site.\n"},
      {rmk, "[[a|b]] {{i.png|c}}", "[[a|b]] {{i.png|c}}\n\n"},
      {latex, "[[http://x.org/a_b|the site]]", "\n\\href{http://x.org/a\\_b}{the site}\n"},
      // past 70 columns RTF breaks its line after a space
      {rtf, "[[u]]",
       "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 {\\field{\\*\\fldinst{HYPERLINK \"u\"}}"
       "{\\fldrslt \nu}}\\par}\n"},
      {html, "{{img.png|alt text}}", "<p><img src=\"img.png\" alt=\"alt text\" /></p>\n"},
      {html, "{{img.png|**bold**}}", "<p><img src=\"img.png\" alt=\"bold\" /></p>\n"},
      {text, "{{img.png|picture}}", "picture\n\n"},
      {html, "[[a.html|{{i.png|x}}]]",
       "<p><a href=\"a.html\"><img src=\"i.png\" alt=\"x\" /></a></p>\n"},
      {html, "[[a|[[b|c]] d]]", "<p><a href=\"a\">b|c</a> d]]</p>\n"},
      {html, "[[  spaced  |  text]]", "<p><a href=\"spaced\">text</a></p>\n"},
      {html, "[[unclosed", "<p><a href=\"unclosed\">unclosed</a></p>\n"},
      {html, "[[]]", "<p>]]</p>\n"},
      {html, "a ]] b", "<p>a ]] b</p>\n"},
      // targets cannot inject markup
      {html, "[[\" onmouseover=\"alert(1)|x]]",
       "<p><a href=\"&quot; onmouseover=&quot;alert(1)\">x</a></p>\n"},
      {html, "[[javascript:alert(1)|x]]", "<p><a href=\"#\">x</a></p>\n"},
      {html, "{{x\"><script>|y}}", "<p><img src=\"x&quot;&gt;&lt;script&gt;\" alt=\"y\" /></p>\n"},
      {latex, "[[}\\input{x}|y]]", "\n\\href{%7D%5Cinput%7Bx%7D}{y}\n"},
  };
  expectCases(cases, std::size(cases));
}

// Plugin calls in double or triple angle brackets produce nothing in these cases, also across
// lines. The blanks on both sides stay ("a  b"), and an unclosed call swallows the rest of the
// input.
TEST(MarkupConverter, PluginsVanishWithoutATable) {
  const FormatCase cases[] = {
      {text, "a <<x y>> b", "a  b\n\n"},
      {text, "a <<<x y>>> b", "a  b\n\n"},
      {text, "<<\nbody\n>>\nafter", "after\n\n"},
      {text, "a <<x never closed", "a \n\n"},
  };
  expectCases(cases, std::size(cases));
}

// Options 0 asks for the full document, so each format adds its head and tail around the body.
TEST(MarkupConverter, DocumentStrings) {
  Result r = convert("= Title\nSome **bold** text.", html, 0);
  ASSERT_EQ(r.status, 0);
  // Splits the output at its first line end: the head line is checked by pattern, and the rest
  // exactly.
  size_t firstLine = r.text.find('\n');
  ASSERT_NE(firstLine, std::string::npos);
  // The first line carries the build date and time.
  EXPECT_TRUE(std::regex_match(r.text.substr(0, firstLine),
                               std::regex("<!-- Generated by Obrelian Markup Engine, "
                                          "[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} "
                                          "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] -->")))
      << r.text.substr(0, firstLine);
  // Everything after the head line is fixed: the body wrapped in html and body tags.
  EXPECT_EQ(r.text.substr(firstLine + 1),
            "<html><body>\n<h1>Title</h1>\n<p>Some <b>bold</b> text.</p>\n</body></html>\n");

  // LaTeX and RTF add their preambles and closing strings. Text adds nothing, so "x" gives the
  // same "x\n\n" as without the document.
  const FormatCase cases[] = {
      {latex, "x",
       "\\documentclass[10pt]{article}\n\\usepackage{hyperref}\n\\begin{document}\n\nx\n\n"
       "\\end{document}\n"},
      {rtf, "x",
       "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times;}{\\f1\\fswiss Helvetica;}"
       "{\\f2\\fmodern Courier;}}\n{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 x\\par}\n\n}\n"},
      {text, "x", "x\n\n"},
  };
  expectCases(cases, std::size(cases), 0);
}

// A nonzero font size adds sizes. HTML gives paragraphs 12pt and h1 three times that, 36pt. RTF
// writes \fs24, since RTF font sizes are in half points. Size 0 keeps \fs20.
TEST(MarkupConverter, FontSizeAndLineEnds) {
  EXPECT_EQ(convert("= T\np", html, RMKOptNoDocument, 12).text,
            "<h1 style=\"font-size:36pt\">T</h1>\n<p style=\"font-size:12pt\">p</p>\n");
  EXPECT_EQ(convert("x", rtf, RMKOptNoDocument, 12).text,
            "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs24 x\\par}\n");
  // The eol argument replaces every line end written, including the blank line that ends a block.
  EXPECT_EQ(convert("* a\n* b", text, RMKOptNoDocument, 0, "\r\n").text, " - a\r\n - b\r\n\r\n");
  // Input "\r\n" and a lone "\r" both count as line ends. "a\r\nb" joins into one paragraph "a b",
  // and "\r\r" is a blank line, so "c" starts a new one.
  EXPECT_EQ(convert("a\r\nb\r\rc", text, RMKOptNoDocument, 0, "\r").text, "a b\r\rc\r\r");
}

// Each option is combined with RMKOptNoDocument, so only the body is compared.
TEST(MarkupConverter, Options) {
  struct OptionCase {
    int32_t options;
    const RMKOutputFormat *format;
    const char *source;
    const char *expected;
  };
  // With both numbering options, each heading level keeps its own counter: A and D are 1 and 2 at
  // level one, B and C are 1 and 2 at level two. The NoImages case shows inline verbatim still
  // read ("{{{v}}}" gives "v").
  const OptionCase cases[] = {
      {RMKOptHeading1As2, html, "= a", "<h2>a</h2>\n"},
      {RMKOptNumberHeading1 | RMKOptNumberHeading2, text, "= A\n== B\n== C\n= D",
       "   1. A\n\n  1. B\n\n  2. C\n\n   2. D\n\n"},
      {RMKOptNumberHeading2, latex, "== B", "\n\\subsection{B}\n"},
      {RMKOptNoDefinitions, text, "; a", "; a\n\n"},
      {RMKOptNoIndentation, text, ":a", ":a\n\n"},
      {RMKOptLinePerParagraph, html, "a\nb", "<p>a</p>\n<p>b</p>\n"},
      {RMKOptNoEscape, text, "~**x**", "~x\n\n"},
      {RMKOptNoRules, text, "----", "----\n\n"},
      {RMKOptNoLinks, html, "[[a|b]]", "<p>[[a|b]]</p>\n"},
      {RMKOptNoImages, html, "{{a|b}} {{{v}}}", "<p>{{a|b}} v</p>\n"},
      {RMKOptNoTables, text, "|a|b", "|a|b\n\n"},
      {RMKOptNoUnderline | RMKOptNoSuperSub | RMKOptNoItalic, html, "__a__ ^^b^^ ,,c,, //d//",
       "<p>__a__ ^^b^^ ,,c,, //d//</p>\n"},
      {RMKOptNoBold | RMKOptNoMonospace, html, "x **a** ##b##", "<p>x **a** ##b##</p>\n"},
      {RMKOptVerbatimMonospace, html, "{{{v}}}", "<p><tt>v</tt></p>\n"},
      {RMKOptHeadingAnchors, html, "= T", "<h1><a name=\"h1\">T</a></h1>\n"},
  };
  for (const OptionCase &c : cases) {
    Result r = convert(c.source, c.format, c.options | RMKOptNoDocument);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, c.expected) << c.source << " options " << c.options;
  }
}

TEST(MarkupConverter, UnicodeAndCharacterCount) {
  Result r = convert("caf\xC3\xA9 \xE2\x82\xAC", text);
  EXPECT_EQ(r.text, "caf\xC3\xA9 \xE2\x82\xAC\n\n");
  EXPECT_EQ(r.chars, 8);
  EXPECT_EQ(convert("caf\xC3\xA9 \xE2\x82\xAC", rtf).text,
            "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 caf\\u233? \\u8364?\\par}\n");
  // The tilde before a multibyte character is consumed like any escape, and the whole character is
  // kept.
  EXPECT_EQ(convert("~\xC3\xA9", rtf).text, "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs20 \\u233?\\par}\n");
}

// Lines wrap at 70 columns. Fourteen four-letter words with 13 blanks take 69 columns, and a
// fifteenth would reach 74. So thirty words make lines of 14, 14 and 2.
TEST(MarkupConverter, WordWrapAtSeventyColumns) {
  std::string words;
  for (int k = 0; k < 30; k++) words += "word ";
  std::string line14;
  for (int k = 0; k < 14; k++) line14 += k ? " word" : "word";
  EXPECT_EQ(convert(words, text).text, line14 + "\n" + line14 + "\nword word\n\n");

  // A word longer than the width is never split. It gets a line of its own, with breaks before and
  // after it.
  std::string longWord(100, 'x');
  EXPECT_EQ(convert("a " + longWord + " b", text).text, "a\n" + longWord + "\nb\n\n");
}

// Word wrap never breaks inside a link or image target, wherever the line width falls in it:
// the target is an address, and a line end in it would name another one.
TEST(MarkupConverter, WordWrapKeepsTargetsWhole) {
  // Each source is tried after 40 to 79 columns of "w " padding, so the 70-column limit falls at
  // every position inside the target in turn. Finding the whole attribute proves no line end was
  // put in it.
  const struct {
    const RMKOutputFormat *format;
    const char *source;
    const char *whole;
  } cases[] = {
      {html, "[[Some Page Name|the page]]", "href=\"Some Page Name\""},
      {html, "{{a b c d.png|alt}}", "src=\"a b c d.png\""},
      {html, "[[A B C|x]][[D E F|y]]", "href=\"A B C\""},
      {html, "[[A B C|x]][[D E F|y]]", "href=\"D E F\""},
      {latex, "[[Some Page Name|the page]]", "\\href{Some Page Name}"},
      {rtf, "[[Some Page Name|the page]]", "\"Some Page Name\""},
  };
  for (const auto &c : cases) {
    for (int32_t lead = 40; lead < 80; lead++) {
      std::string source;
      while (int32_t(source.size()) < lead) source += "w ";
      source += c.source;
      source += " tail words";
      Result r = convert(source, c.format);
      EXPECT_EQ(r.status, 0) << source;
      EXPECT_NE(r.text.find(c.whole), std::string::npos) << "lead " << lead << ": " << r.text;
    }
  }
}

// HTML without word wrap and without white space: the tags and characters of a conversion, which
// two conversions that mean the same share (blanks around line ends may differ).
std::string meaning(const std::string &source) {
  // A copy of the HTML format with a line width of 0, which the comment above takes as no wrap. It
  // is static, so it is built on the first call and shared by later ones.
  static const RMKOutputFormat unwrapped = [] {
    RMKOutputFormat f = RMKOutputFormatHTML;
    f.lineWidth = 0;
    return f;
  }();
  // Removes all whitespace, so conversions that break lines at different places still compare
  // equal.
  return std::regex_replace(convert(source, &unwrapped).text, std::regex("\\s+"), "");
}

// The normalised markup reads back as its source, wherever the line width falls: a line never
// starts with a marker ("----", ":", ";", "*", "#", "=", "|", also after line breaks), and a blank
// before fewer than four dashes is a break as before once the next byte shows them to be text.
TEST(MarkupConverter, NormalisedMarkupWrapStartsNoLineWithAMarker) {
  // Thirty-two "w " pairs take 64 columns; w32 is the same text without its last blank, 63
  // columns. The expected output moves "v" down with "----", so the dashes do not start a line and
  // become a rule.
  std::string issue;
  for (int k = 0; k < 32; k++) issue += "w ";
  const std::string w32 = issue.substr(0, 63);
  EXPECT_EQ(convert(issue + "v ---- tail words here and more", rmk).text,
            w32 + "\nv ---- tail words here and more\n\n");
  std::string w33 = w32 + " w";
  // w33 is 65 columns, and " [1" brings the line to 68. Adding " -1" would reach 71, so "-1"
  // starts the next line. A break there is allowed because fewer than four dashes read back as
  // text.
  EXPECT_EQ(convert(w33 + " [1 -1 0.5] tail", rmk).text, w33 + " [1\n-1 0.5] tail\n\n");
  EXPECT_EQ(convert(w33 + " [1 --x", rmk).text, w33 + " [1\n--x\n\n");

  // The later entries put markers right after a line break or after a plugin call, where they
  // would also start a line once the output is read again.
  const char *const markers[] = {"----", "-----", "---- x", ":", ";", "*", "#", "=", "|", ":x",
                                 ";x", "\\\\:x", "\\\\ \\\\----", "<<p>> :", "-", "--", "---"};
  for (const char *marker : markers) {
    // Padding from 50 to 79 columns slides the marker across the wrap point, so both a break just
    // before it and one just after are tried.
    for (int32_t lead = 50; lead < 80; lead++) {
      std::string source;
      while (int32_t(source.size()) < lead) source += "w ";
      source += std::string(marker) + " tail words here and more";
      Result r = convert(source, rmk);
      ASSERT_EQ(r.status, 0);
      // At the final line end, r.text[p + 1] is the string's terminating NUL. That byte is not in
      // the marker set, so the last line end passes.
      for (size_t p = r.text.find('\n'); p != std::string::npos; p = r.text.find('\n', p + 1))
        EXPECT_EQ(std::string(";:*#=|").find(r.text[p + 1]), std::string::npos) << r.text;
      // Four dashes at a line start would read back as a rule, so none may follow a line end.
      EXPECT_EQ(r.text.find("\n----"), std::string::npos) << r.text;
      // Reading the markup back must give the same tags and text as the source.
      EXPECT_EQ(meaning(r.text), meaning(source)) << source << "\nmarkup:\n" << r.text;
    }
  }
}

// A heading or a table row ends at its line end when the normalised markup is read again, so the
// wrap never breaks one: a line longer than the width is written whole, wherever the width falls.
TEST(MarkupConverter, NormalisedMarkupKeepsHeadingsAndRowsWhole) {
  std::string words, cells;
  for (int k = 0; k < 40; k++) words += k ? " word" : "word";
  for (int k = 0; k < 10; k++) cells += "|cell text here";
  // Forty words make 199 columns, more than the width, yet the heading is written on one line
  // between single equals signs.
  EXPECT_EQ(convert("= " + words, rmk).text, "=" + words + "=\n");
  EXPECT_EQ(convert("=== " + words + " ===\nnext", rmk).text, "===" + words + "===\nnext\n\n");
  // A row wider than the width is also kept on one line, and its closing bar is dropped as in
  // every row.
  EXPECT_EQ(convert(cells + "|\n|a|", rmk).text, cells + "\n|a\n\n");
  const char *const constructs[] = {"= ",  "==== ", "|",       "|=",      "|a|b ",
                                     "* a\n|", "; a\n|", ": a\n|", "# a\n|=x|"};
  const char *const after[] = {"", "\nnext words", "|\n|row two|", "\n\n* item"};
  for (const char *construct : constructs) {
    for (const char *tail : after) {
      // For every construct and every following text, the wrap point is moved across the long
      // sentence, as in the marker test.
      for (int32_t lead = 60; lead < 80; lead++) {
        std::string source = construct;
        while (int32_t(source.size()) < lead) source += "w ";
        source += "the width falls here or there, and more words follow it";
        source += tail;
        Result r = convert(source, rmk);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(meaning(r.text), meaning(source)) << source << "\nmarkup:\n" << r.text;
        // The phrase must appear unbroken. A line end inside it would mean the heading or row was
        // wrapped there.
        EXPECT_NE(r.text.find("there, and more"), std::string::npos) << r.text;
      }
    }
  }
  // Paragraph lines break before style markers as before, however many lines start with one.
  std::string italics;
  // Three thousand italic words each start with a style marker, so every line the wrap makes
  // starts with one too.
  for (int k = 0; k < 3000; k++) italics += "//i// ";
  Result lines = convert(italics, rmk);
  size_t count = 0;
  for (size_t p = 0, e; (e = lines.text.find('\n', p)) != std::string::npos; p = e + 1, count++) {
    // The empty line that ends the paragraph stops the count.
    if (e == p) break;
    // Eleven "//i//" words with ten blanks take 65 columns, and a twelfth would reach 71. So every
    // line holds eleven and stays within 70.
    EXPECT_LE(e - p, 70u);
    EXPECT_EQ(lines.text.compare(p, 5, "//i//"), 0);
  }
  // Rounding up 3000 / 11 gives 273 lines; adding 10 before the integer division rounds up.
  EXPECT_EQ(count, (3000u + 10) / 11);  // eleven to a line, as before
  // A heading of 20,000 words is one line, read once.
  std::string huge = "== ";
  for (int k = 0; k < 20000; k++) huge += "word ";
  Result r = convert(huge, rmk);
  // The expected heading is the source without its leading "== " and its last blank, between "=="
  // pairs on one line.
  EXPECT_EQ(r.text, "==" + huge.substr(3, huge.size() - 4) + "==\n");
}

// Characters that the place they are written in makes markup are escaped there, so that the
// normalised markup reads back as its source; where the place makes them text they are written as
// before.
TEST(MarkupConverter, NormalisedMarkupEscapesWhatItsPlaceMakesMarkup) {
  // Each case gives the exact markup output and also requires it to read back with the same
  // meaning as its source.
  const struct {
    const char *source;
    const char *markup;
  } cases[] = {
      // "=" in a heading would close it
      {"= a~=b", "=a~=b=\n"},
      {"= ~=x =", "=~=x=\n"},
      {"= x~=", "=x~==\n"},
      // "=" after a cell marker would make a header cell; not after a link separator or a bar
      {"|~=x|", "|~=x\n\n"},
      {"|~~|~=x|", "|~~|~=x\n\n"},
      {"|[[a|=b]]|", "|[[a|=b]]\n\n"},
      {"~|=x", "~|=x\n\n"},
      // ":" in a term is a definition marker
      {"; t~:x : d", "; t~:x \n: d\n\n"},
      {"; {{{a:b}}}", "; a~:b\n\n"},
      // a line-start marker after blanks at a line start
      {"{{{ *x", " ~*x\n\n"},
      {"{{{ ----", " ~----\n\n"},
      {"{{{ -x", " -x\n\n"},
      {"{{{ :x", " ~:x\n\n"},
      // a backslash before a line break, also one at the start of the next line
      {"a~\\\\\\b", "a~\\\\\\b\n\n"},
      {"a\\\n\\\\b", "a~\\\\\\ b\n\n"},
      // inside inline verbatim backslashes are text
      {"{{{a\\\\\\\\}}}", "a\\~\\~\\~\\\n\n"},
      {"{{{~\\\\\\}}}", "~~\\~\\~\\\n\n"},
  };
  for (const auto &c : cases) {
    Result r = convert(c.source, rmk);
    EXPECT_EQ(r.text, c.markup) << c.source;
    EXPECT_EQ(meaning(r.text), meaning(c.source)) << c.source;
  }
}

// Generated paragraphs, list items, terms, definitions, indented text, headings and table rows
// (alone and inside lists and terms), full of words that are markers at a line start and often
// longer than a line: their normalised markup converted again gives what they gave. (Left out:
// what the markup cannot write back, such as an empty heading or an empty last cell, and a list
// that goes on after a table inside it.)
TEST(MarkupConverter, NormalisedMarkupReadsBackAsItsSource) {
  // Words chosen because they are markers at a line start, style or link syntax, line breaks,
  // escapes or part-escapes. The wrap may put any of them at the start of a line.
  static const char *const words[] = {
      "w", "word", "longerword", "-", "--", "---", "----", "-----", ":", ";", "*", "#", "=",
      "|", ":x", ";x", "-x", "*x", "#x", "=x", "**b**", "//i//", "[[t|l]]", "a:b", "\\\\",
      "\\\\:", "<<p>>", "~", "x\\\\-", "[1", "-1]", "|=", "~=", "~:", "{{i|a}}", "__u__"};
  // A block's opening text. heading and row mark openings whose text must not be wrapped and need
  // the special rules below.
  struct Start {
    const char *text;
    bool heading, row;
  };
  static const Start starts[] = {
      {"", false, false},        {"* ", false, false},     {"# ", false, false},
      {"; t : ", false, false},  {"; ", false, false},     {": ", false, false},
      {";# a\n: ", false, false}, {"* a\n** ", false, false}, {"= ", true, false},
      {"=== ", true, false},     {"|", false, true},       {"|=", false, true},
      {"* a\n|", false, true},   {"; a\n|", false, true},   {": a\n|", false, true}};
  // A fixed seed makes every run generate the same 900 sources, so a failure can be reproduced.
  uint32_t seed = 75;
  auto next = [&seed](uint32_t n) {
    // A linear congruential step modulo 2^32. The return drops the low 8 bits, whose cycles are
    // short in such a generator.
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 900; round++) {
    std::string source;
    // Makes one to four blocks, each ended by a blank line so the next opening starts afresh.
    for (int block = int(next(3)); block >= 0; block--) {
      const Start &start = starts[next(std::size(starts))];
      source += start.text;
      source += "w ";  // a word that starts no heading, table or rule
      // Each block gets 5 to 104 words. Two draws in three are plain "w" or "word", keeping lines
      // long; the rest come from the marker list.
      for (int k = int(next(100)) + 5; k > 0; k--) {
        const char *word = next(3) ? (next(2) ? "w" : "word") : words[next(std::size(words))];
        if (start.heading && strcmp(word, "=") == 0) word = "~=";  // no empty heading
        source += word;
        // In a table row, one separator in six is a bar, which starts a new cell.
        source += start.row && next(6) == 0 ? '|' : ' ';
      }
      source += start.row ? (next(2) ? "w|\n\n" : "w\n\n") : "\n\n";  // no empty last cell
    }
    Result r = convert(source, rmk);
    ASSERT_EQ(r.status, 0);
    // Only the meaning is compared, since the markup's spelling and line breaks may differ from
    // the source.
    EXPECT_EQ(meaning(r.text), meaning(source)) << "source: " << source << "\nmarkup:\n" << r.text;
  }
}

// A status of 1 means the buffer was too small, and the caller is expected to retry with a larger
// one.
TEST(MarkupConverter, SmallBuffersAskForMore) {
  std::string source = "= Heading\n* item **bold**\n|a|b|\n";
  char *out = nullptr;
  int32_t length = 0;
  // A buffer of twice the source less one byte is too small for this source with the document
  // strings. The call returns 1 and leaves out null, and a null chars pointer is accepted.
  std::vector<char> small(source.size() * 2 - 1);
  EXPECT_EQ(RMKProcess(source.data(), int32_t(source.size()), small.data(), int32_t(small.size()),
                       0, "\n", html, 0, &out, &length, nullptr),
            1);
  EXPECT_EQ(out, nullptr);
  // The shell's loop: double the buffer while the answer is "too small".
  size_t size = 2 * source.size() + 16;
  int32_t status = 1;
  while (status == 1 && size < 10 * source.size() + 65536) {
    std::vector<char> buffer(size);
    status = RMKProcess(source.data(), int32_t(source.size()), buffer.data(), int32_t(size), 0,
                        "\n", html, 0, &out, &length, nullptr);
    if (status == 1) size *= 2;
    else EXPECT_EQ(std::string(out, size_t(length)).substr(length - 15), "</body></html>\n");
  }
  EXPECT_EQ(status, 0);
  // Every buffer size either fits or says so, never writing past its end.
  for (size_t n = 0; n < 700; n += 7) {
    // Each buffer is one byte larger than the size RMKProcess is given, and that extra byte holds
    // a '#' that must survive the call.
    std::vector<char> buffer(n + 1, '#');
    int32_t rc = RMKProcess(source.data(), int32_t(source.size()), buffer.data(), int32_t(n), 0,
                            "\n", rtf, 0, &out, &length, nullptr);
    // Sizes from 0 to 693 in steps of 7 may only succeed or ask for more. Any other status, or a
    // changed sentinel, fails.
    EXPECT_TRUE(rc == 0 || rc == 1);
    EXPECT_EQ(buffer[n], '#');
  }
}

}  // namespace
