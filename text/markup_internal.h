// Internal records of the markup converter, shared by its tokenizer (markup_tokens.cpp), its
// inline constructs (markup_inline.cpp: styles, links, images, plugins, buffer swap) and its block
// state machine (markup_converter.cpp). Everything here lives on the stack of one RMKProcess call.
#pragma once

#include <cstdint>

#include "text/markup.h"

namespace rmk {

enum State { kBetween, kLineStart, kText, kHeading, kPreStart, kPreText };

enum TokenKind {
  tChar, tSpace, tTab, tLineEnd, tHeading, tHeadingClose, tLineBreak, tRule, tListRun,
  tDefinition, tCell, tHeaderCell, tLinkOpen, tLinkClose, tImageOpen, tImageClose,
  tPreDelimiter, tStyle, tPlugin, tRowEnd, tEnd,
};

struct Token {
  TokenKind kind;
  int32_t value;     // heading level, style identifier or number of list markers
  int32_t position;  // where the token starts (a char token: its byte)
  char markers[RMKMaxDepth];
  bool triple, block;  // plugins
};

enum StyleId { kBold, kItalic, kUnderline, kSuper, kSub, kMono, kVerbatim, kLink, kImage, kStyles };
// Markers handed to the style hook, by identifier (inline verbatim calls no hook).
inline constexpr const char *styleMarkers[kStyles] = {"**", "//", "__", "^^", ",,", "##", nullptr, "[[",
                                               "{{"};

struct StyleEntry {
  int32_t id;
  int32_t targetStart, targetLength;  // links and images
};

// Where the last scan for a link's or image's target stopped, so that nested opens that start
// inside an already scanned span do not scan it again.
struct TargetScan {
  int32_t start = -1, stop = -1, end = -1;  // end: stop less trailing blanks and line ends
};

struct Converter {
  RMKContext c;
  const RMKOutputFormat *f;
  int32_t options;
  State state;
  StyleEntry styles[kStyles];
  int32_t styleCount;
  int32_t headingLevel;
  int32_t headingCounter[2];
  uint32_t headingOpen;
  int32_t autoconvertEnd;
  int32_t swapMark;
  int32_t swaps;  // a plugin that writes back its own call would otherwise never end
  TargetScan scans[2];  // links, images
  bool ended;
};

// Returns a non-zero status at once: output full, or the code of an encoder, hook or plugin.
#define RMK_TRY(expr)                       \
  do {                                      \
    int32_t rmkStatus_ = (expr);            \
    if (rmkStatus_ != 0) return rmkStatus_; \
  } while (0)

inline bool isBlank(char b) { return b == ' ' || b == '\t'; }
inline bool isLineEnd(char b) { return b == '\n' || b == '\r'; }
inline bool isBlankOrLineEnd(char b) { return isBlank(b) || isLineEnd(b); }
inline bool isCell(int32_t kind) { return kind == RMKLevelCell || kind == RMKLevelHeaderCell; }
inline int32_t itemNumber(int32_t kind) { return kind >= 1 ? kind : 0; }
inline bool isDefinitionKind(int32_t kind) { return kind == RMKLevelTerm || kind == RMKLevelDefinition; }

inline bool preformattedState(State s) { return s == kPreStart || s == kPreText; }
inline bool blockStartState(State s) { return s == kBetween || s == kLineStart; }
inline bool verbatimOpen(const Converter &cv) {
  return cv.styleCount > 0 && cv.styles[cv.styleCount - 1].id == kVerbatim;
}

// markup_converter.cpp: writers shared by every part of the converter.
int32_t write(Converter &cv, const char *text);
int32_t wrap(Converter &cv);
int32_t styleHook(Converter &cv, int32_t begin, const char *marker);
void skipInputBlanks(Converter &cv);

// markup_inline.cpp
int32_t findStyle(const Converter &cv, int32_t id);
int32_t flushStyleTags(Converter &cv);
int32_t processStyleTag(Converter &cv, int32_t id);
int32_t beginLink(Converter &cv, bool image);
const RMKPlugin *pluginOfToken(const Converter &cv, const Token &t);
int32_t runPlugin(Converter &cv, const Token &t);
int32_t autoconvert(Converter &cv);

// markup_tokens.cpp: reads one token at the input position and consumes it (a char token is
// consumed by the encoder that writes it).
void readToken(Converter &cv, Token &t);

}  // namespace rmk
