// The six output formats of the markup engine: LaTeX, RTF, HTML, normalised markup, compact plain
// text and plain text. Each is a read-only RMKOutputFormat: template strings (written by
// RMKAddString with "%" as control character), encoders, line width and word-wrap check.
//
// Every format starts from commonFormat() (all templates "", the values shared by all six) and
// sets what differs; a null template writes nothing. The records are constant-initialised.
#include "text/markup.h"

namespace {

// Builds the defaults every format starts from. `f{}` value-initialises the record, so any field
// not set here or by a format stays null or zero. That covers the encoders, their data,
// `linkSeparator`, `imageSeparator`, `linkTargetAfterText` and `wordwrapCheck`. `reserved` is
// taken as given by each caller (LaTeX 2, RTF 0, HTML 2, normalised markup 0, plain text 3).
constexpr RMKOutputFormat commonFormat(int32_t reserved) {
  RMKOutputFormat f{};
  f.space = " ";
  f.reserved = reserved;
  f.defaultFontSize = 10;
  f.control[0] = '%';
  f.highestHeading = 4;
  // Pointers to the template fields let one loop blank them all; a template field left out of this
  // list keeps the null it got from `f{}`.
  const char **templates[] = {
      &f.documentBegin, &f.documentEnd, &f.headingBegin, &f.headingEnd, &f.paragraphBegin,
      &f.paragraphEnd, &f.lineBreak, &f.preBegin, &f.preEnd, &f.preLineBegin, &f.preLineEnd,
      &f.bulletListBegin, &f.bulletListEnd, &f.bulletItemBegin, &f.bulletItemEnd,
      &f.numberedListBegin, &f.numberedListEnd, &f.numberedItemBegin, &f.numberedItemEnd,
      &f.definitionListBegin, &f.definitionListEnd, &f.termBegin, &f.termEnd, &f.definitionBegin,
      &f.definitionEnd, &f.indentBegin, &f.indentEnd, &f.indentParagraphBegin,
      &f.indentParagraphEnd, &f.tableBegin, &f.tableEnd, &f.rowBegin, &f.rowEnd,
      &f.headerCellBegin, &f.headerCellEnd, &f.cellBegin, &f.cellEnd, &f.rule, &f.linkBegin,
      &f.linkEnd, &f.imageBegin, &f.imageEnd};
  for (const char **t : templates) *t = "";
  // Style strings are begin/end pairs indexed by style identifier. The converter writes
  // `styles[2*id]` to open and `styles[2*id+1]` to close, so monospace (identifier 5) uses entries
  // 10 and 11.
  for (const char *&s : f.styles) s = "";
  // Shared default; RTF replaces it with "\\par\n".
  f.preLineEnd = "\n";
  f.lineWidth = 70;
  return f;
}

constexpr RMKOutputFormat makeLaTeX() {
  RMKOutputFormat f = commonFormat(2);
  f.documentBegin = "\\documentclass[%{s}pt]{article}\n\\usepackage{hyperref}\n\\begin{document}\n";
  f.documentEnd = "\n\\end{document}\n";
  f.headingBegin = "\n\\%%{l>3&2|l-1}sub%%section%%{l>3|i<1}*%%{";
  f.headingEnd = "}\n";
  f.paragraphBegin = "\n";
  f.paragraphEnd = "\n";
  f.lineBreak = "\\\\";
  f.preBegin = "\n\\begin{verbatim}\n";
  f.preEnd = "\\end{verbatim}\n";
  // Chained assignment: bullet, numbered, definition and indent blocks all open and close the same
  // itemize environment; numbered items get their label from `numberedItemBegin` instead.
  f.bulletListBegin = f.numberedListBegin = f.definitionListBegin = f.indentBegin =
      "\\begin{itemize}\n";
  f.bulletListEnd = f.numberedListEnd = f.definitionListEnd = f.indentEnd = "\\end{itemize}\n";
  f.bulletItemBegin = "\\item ";
  f.bulletItemEnd = f.numberedItemEnd = "\n";
  f.numberedItemBegin = "\\item[%{i}] ";
  f.termBegin = "\\item[] {\\bf ";
  f.termEnd = "} \\hspace{1em} ";
  f.definitionBegin = "\n";
  f.definitionEnd = "\n";
  f.indentParagraphBegin = "\\item[] ";
  f.indentParagraphEnd = "\n";
  // Every cell, the last one too, is followed by " & ".
  f.tableBegin = "\\begin{tabular}{llllllllllllllll}\n";
  f.tableEnd = "\\end{tabular}\n";
  f.rowEnd = "\\\\\n";
  f.headerCellBegin = "{\\bf ";
  f.headerCellEnd = "} & ";
  f.cellEnd = " & ";
  // Twelve entries for the six identifiers bold through monospace. Inline verbatim reuses the
  // monospace pair when `RMKOptVerbatimMonospace` is set.
  const char *styles[12] = {"{\\bfseries ", "}", "{\\itshape ", "}", "\\underline{", "}",
                            "\\textsuperscript{", "}", "\\ensuremath{_{\\mbox{", "}}}",
                            "{\\ttfamily ", "}"};
  for (int k = 0; k < 12; k++) f.styles[k] = styles[k];
  f.linkBegin = "\\href{";
  f.linkEnd = "}";
  // With a link separator set and `linkTargetAfterText` left false, the converter writes
  // `linkBegin`, the encoded target, then this separator before the link text, and `linkEnd` at
  // the close. For example, `[[x|y]]` becomes `\href{x}{y}`. `imageSeparator` stays null, so
  // images write only their text.
  f.linkSeparator = "}{";
  f.urlEncoder = encodeURLFunLaTeX;
  // The dictionary encoder gets its table through `charEncoderData`; verbatim text goes through
  // the separate `preEncoder`.
  f.charEncoder = RMKEncodeCharFunDict;
  f.charEncoderData = latexCharDict;
  f.preEncoder = encodeCharLaTeXVerbatimFun;
  return f;
}

constexpr RMKOutputFormat makeRTF() {
  RMKOutputFormat f = commonFormat(0);
  f.documentBegin =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times;}{\\f1\\fswiss Helvetica;}"
      "{\\f2\\fmodern Courier;}}\n";
  f.documentEnd = "\n}\n";
  f.headingBegin =
      "{\\pard\\sb%{500-100*l}\\li60\\sa40%%{l=1}\\qc%%\\f1\\fs%{l=1&3*s|l=2&5*s/2|l=3&2*s|3*s/2}"
      "%%{l!2}\\b%% %%{i>0}%{i}. %%";
  f.headingEnd = "\\par}\n";
  f.paragraphBegin = "{\\pard\\sb80\\li60\\qj\\fi160\\f0\\fs%{2*s} ";
  f.paragraphEnd = "\\par}\n";
  f.lineBreak = "\\line ";
  f.preBegin = "{\\pard\\sb80\\li160\\f2\\fs%{2*s} ";
  f.preEnd = "}\n";
  // Ends each verbatim line with an RTF paragraph mark instead of the shared "\n".
  f.preLineEnd = "\\par\n";
  f.bulletItemBegin = "{\\pard\\sb80\\li%{60+100*l}\\qj\\fi160\\f0\\fs%{2*s} * ";
  f.bulletItemEnd = f.numberedItemEnd = "\\par}\n";
  // The item's text follows its number after ". ", as in the plain-text formats.
  f.numberedItemBegin = "{\\pard\\sb80\\li%{60+100*l}\\qj\\fi160\\f0\\fs%{2*s} %{i}. ";
  f.termBegin = "{\\pard\\sb80\\li%{60+100*l}\\qj\\f0\\fs%{2*s}\\i ";
  f.termEnd = "\\par}\n";
  f.definitionBegin = "{\\pard\\sb80\\qj\\fi160\\f0\\fs%{2*s}\\li320 ";
  f.definitionEnd = "\\par}\n";
  f.indentParagraphBegin = "{\\pard\\sb80\\li%{60+100*l}\\qj\\fi160\\f0\\fs%{2*s} ";
  f.indentParagraphEnd = "\\par}\n";
  f.tableBegin = "{\\par\\li60 ";
  f.tableEnd = "\\pard}\n";
  f.rowBegin = "\\trowd\\trautofit1 ";
  f.rowEnd = "\\row\n";
  f.headerCellBegin = "\\pard\\intbl\\sb80\\qc\\fi160\\f0\\fs%{2*s} {\\b ";
  f.headerCellEnd = "}\\cell\n";
  f.cellBegin = "\\pard\\intbl\\sb80\\qj\\fi160\\f0\\fs%{2*s} ";
  f.cellEnd = "\\cell\n";
  f.rule = "\\hrule\n";
  // Same order as the other formats: bold, italic, underline, superscript, subscript, monospace.
  const char *styles[12] = {"{\\b ", "}", "{\\i ", "}", "{\\ul ", "}",
                            "{\\super ", "}", "{\\sub ", "}", "{\\f2 ", "}"};
  for (int k = 0; k < 12; k++) f.styles[k] = styles[k];
  // The target goes inside the quoted field instruction. The separator closes the instruction and
  // opens the field result that holds the link text, and `linkEnd` closes both groups.
  f.linkBegin = "{\\field{\\*\\fldinst{HYPERLINK \"";
  f.linkEnd = "}}";
  f.linkSeparator = "\"}}{\\fldrslt ";
  f.urlEncoder = encodeURLFunRTF;
  // RTF has no encoder data, and one function handles both normal and verbatim characters.
  f.charEncoder = encodeCharRTFFun;
  f.preEncoder = encodeCharRTFFun;
  // Only RTF and normalised markup set a word-wrap check; the other formats leave it null.
  f.wordwrapCheck = wordwrapCheckRTFFun;
  return f;
}

// Stamped with the converter's build date and time.
#define RMK_HTML_STAMP "<!-- Generated by Obrelian Markup Engine, " __DATE__ " " __TIME__ " -->\n"

constexpr RMKOutputFormat makeHTML() {
  RMKOutputFormat f = commonFormat(2);
  // Zero, unlike the 10 every other format keeps from `commonFormat`.
  f.defaultFontSize = 0;
  f.documentBegin = RMK_HTML_STAMP "<html><body>\n";
  f.documentEnd = "</body></html>\n";
  f.headingBegin =
      "<h%{l}%%{s>0} style=\"font-size:%{l=1&3*s|l=2&2*s|l=3&3*s/2|5*s/4}pt\"%%>"
      "%%{x}<a name=\"h%{o}\">%%%%{i>0}%{i}. %%";
  f.headingEnd = "%%{x}</a>%%</h%{l}>\n";
  f.paragraphBegin = "<p%%{s>0} style=\"font-size:%{s}pt\"%%>";
  f.paragraphEnd = "</p>\n";
  f.lineBreak = "<br />";
  f.preBegin = "<pre%%{s>0} style=\"font-size:%{s}pt\"%%>\n";
  f.preEnd = "</pre>\n";
  f.bulletListBegin = "<ul>\n";
  f.bulletListEnd = "</ul>\n";
  f.bulletItemBegin = f.numberedItemBegin = "<li%%{s>0} style=\"font-size:%{s}pt\"%%>";
  f.bulletItemEnd = f.numberedItemEnd = "</li>\n";
  f.numberedListBegin = "<ol>\n";
  f.numberedListEnd = "</ol>\n";
  f.definitionListBegin = "<dl>\n";
  f.definitionListEnd = "</dl>\n";
  f.termBegin = "<dt%%{s>0} style=\"font-size:%{s}pt\"%%>";
  f.termEnd = "</dt>\n";
  f.definitionBegin = "<dd%%{s>0} style=\"font-size:%{s}pt\"%%>";
  f.definitionEnd = "</dd>\n";
  f.indentBegin = "<div style=\"margin-left:2em%%{s>0}; font-size:%{s}pt%%\">\n";
  f.indentEnd = "</div>\n";
  f.indentParagraphBegin = "<p%%{s>0} style=\"font-size:%{s}pt\"%%>";
  f.indentParagraphEnd = "</p>\n";
  f.tableBegin = "<table>\n";
  f.tableEnd = "</table>\n";
  f.rowBegin = "<tr>";
  f.rowEnd = "</tr>\n";
  f.headerCellBegin = "<th%%{s>0} style=\"font-size:%{s}pt\"%%>";
  f.headerCellEnd = "</th>\n";
  f.cellBegin = "<td%%{s>0} style=\"font-size:%{s}pt\"%%>";
  f.cellEnd = "</td>\n";
  f.rule = "<hr />\n";
  const char *styles[12] = {"<b>", "</b>", "<i>", "</i>", "<u>", "</u>",
                            "<sup>", "</sup>", "<sub>", "</sub>", "<tt>", "</tt>"};
  for (int k = 0; k < 12; k++) f.styles[k] = styles[k];
  // Together with the separator and end these give `<a href="target">text</a>`, because the target
  // is written before the text.
  f.linkBegin = "<a href=\"";
  f.linkEnd = "</a>";
  f.linkSeparator = "\">";
  // Gives `<img src="target" alt="text" />`. `noStylesInImages` makes the converter ignore style
  // opens while an image is open, so no tags are written inside the `alt` attribute.
  f.imageBegin = "<img src=\"";
  f.imageEnd = "\" />";
  f.imageSeparator = "\" alt=\"";
  f.noStylesInImages = 1;
  f.urlEncoder = encodeURLFunHTML;
  // Text and verbatim content share one dictionary encoder and table.
  f.charEncoder = f.preEncoder = RMKEncodeCharFunDict;
  f.charEncoderData = f.preEncoderData = htmlCharDict;
  return f;
}

// Document begin and end stay "", so this format wraps nothing around the output.
constexpr RMKOutputFormat makeRMK() {
  RMKOutputFormat f = commonFormat(0);
  f.highestHeading = 6;
  f.headingBegin = "%%{l}=%%";
  f.headingEnd = "%%{l}=%%\n";
  f.paragraphEnd = "\n\n";
  f.lineBreak = "\\\\";
  f.preBegin = "{{{\n";
  f.preEnd = "}}}\n\n";
  f.bulletListEnd = f.numberedListEnd = f.definitionListEnd = f.indentEnd = "%%{l=1}\n%%";
  f.bulletItemBegin = f.numberedItemBegin = f.termBegin = f.definitionBegin = "%L ";
  f.bulletItemEnd = f.numberedItemEnd = f.termEnd = f.definitionEnd = "\n";
  f.indentParagraphBegin = "%%{l}:%% ";
  f.indentParagraphEnd = "\n";
  f.tableEnd = "\n";
  f.rowEnd = "\n";
  // Cells are only prefixed; `cellEnd` and `headerCellEnd` stay "" and `rowEnd` ends the row.
  f.headerCellBegin = "|=";
  f.cellBegin = "|";
  f.rule = "----\n\n";
  // The same doubled markers as `styleMarkers` for the first six identifiers, so each style is
  // written back as it is read.
  const char *styles[12] = {"**", "**", "//", "//", "__", "__", "^^", "^^", ",,", ",,", "##", "##"};
  for (int k = 0; k < 12; k++) f.styles[k] = styles[k];
  // Target first, then "|" and the text, giving `[[target|text]]`. No `urlEncoder` is set, so the
  // target bytes are copied unchanged after a capacity check.
  f.linkBegin = "[[";
  f.linkEnd = "]]";
  f.linkSeparator = "|";
  f.imageBegin = "{{";
  f.imageEnd = "}}";
  f.imageSeparator = "|";
  f.charEncoder = encodeCharFunRMK;
  f.wordwrapCheck = wordwrapCheckRMKFun;
  return f;
}

// The two plain-text formats differ only in the blank lines around blocks.
constexpr RMKOutputFormat makePlainText(bool compact) {
  // Link and image separators stay null. The converter then writes no link or image begin and no
  // target, only the text between the markers.
  RMKOutputFormat f = commonFormat(3);
  f.headingBegin = compact ? "%%{p>0}\n%%%%{4-l} %%%%{i>0}%{i}. %%" : "%%{4-l} %%%%{i>0}%{i}. %%";
  f.headingEnd = compact ? "\n" : "\n\n";
  f.paragraphEnd = compact ? "\n" : "\n\n";
  f.lineBreak = "\n";
  f.preEnd = compact ? "" : "\n";
  f.bulletListEnd = f.numberedListEnd = f.definitionListEnd = f.indentEnd =
      compact ? "%%{l=1}%%" : "%%{l=1}\n%%";
  f.bulletItemBegin = "%%{3*l-2} %%- ";
  f.numberedItemBegin = "%%{3*l-3} %%%{i}. ";
  f.bulletItemEnd = f.numberedItemEnd = f.termEnd = f.definitionEnd = "\n";
  f.termBegin = "%%{3*l-3} %%";
  f.definitionBegin = "%%{3*l-1} %%";
  f.indentParagraphBegin = "%%{3*l} %%";
  f.indentParagraphEnd = "\n";
  f.tableEnd = compact ? "" : "\n";
  f.rowEnd = "\n";
  // Cells are tab-separated, and each row ends with a newline.
  f.headerCellEnd = f.cellEnd = "\t";
  f.rule = compact ? "%%{10}-%%\n" : "%%{10}-%%\n\n";
  return f;
}

}  // namespace

// `constinit` requires each record to be built at compile time, so every `make` function must stay
// `constexpr`. The records are then ready before any dynamic initialisation runs.
constinit const RMKOutputFormat RMKOutputFormatLaTeX = makeLaTeX();
constinit const RMKOutputFormat RMKOutputFormatRTF = makeRTF();
constinit const RMKOutputFormat RMKOutputFormatHTML = makeHTML();
constinit const RMKOutputFormat RMKOutputFormatRMK = makeRMK();
// Compact plain text drops the blank lines after headings, paragraphs, verbatim blocks, lists,
// tables and rules.
constinit const RMKOutputFormat RMKOutputFormatTextCompact = makePlainText(true);
constinit const RMKOutputFormat RMKOutputFormatText = makePlainText(false);
