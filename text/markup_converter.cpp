// Markup converter: RMKProcess turns wiki markup into the language of an output format in one
// pass. A tokenizer reads one token at the input position; a state machine (between blocks, line
// start, text, heading, preformatted line start, preformatted text) writes the format's templates
// through RMKAddString and the encoders, with a stack of up to 8 nesting levels (lists, terms,
// definitions, indentation, tables) in the RMKContext and a style stack of up to 9 entries.
//
// Memory: the caller's buffer only. Its first half holds the source, the second the output; when a
// plugin or autoconverter feeds text back for conversion the halves exchange roles. All other
// state is the Converter record on the stack of RMKProcess. Invariants: every token consumes at
// least one input byte; nothing is written at or past the capacity; styles never outlive the
// item, paragraph or heading they were opened in.
#include <cstring>

#include "text/markup.h"

namespace {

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
constexpr const char *styleMarkers[kStyles] = {"**", "//", "__", "^^", ",,", "##", nullptr, "[[",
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

bool isBlank(char b) { return b == ' ' || b == '\t'; }
bool isLineEnd(char b) { return b == '\n' || b == '\r'; }
bool isBlankOrLineEnd(char b) { return isBlank(b) || isLineEnd(b); }
bool isCell(int32_t kind) { return kind == RMKLevelCell || kind == RMKLevelHeaderCell; }
int32_t itemNumber(int32_t kind) { return kind >= 1 ? kind : 0; }
bool isDefinitionKind(int32_t kind) { return kind == RMKLevelTerm || kind == RMKLevelDefinition; }

// ---- small writers ------------------------------------------------------------------------------

int32_t write(Converter &cv, const char *text) {
  return RMKAddString(text, -1, cv.c.control, &cv.c) ? 0 : 1;
}

int32_t wrap(Converter &cv) { return checkWordwrap(&cv.c, cv.f); }

int32_t hookPosition(const Converter &cv) { return cv.c.inputPosition + cv.c.sourceOffset; }

int32_t structureHook(Converter &cv, int32_t level, int32_t number, int32_t begin,
                      const char *marker) {
  if (!cv.f->structureHook) return 0;
  return cv.f->structureHook(level, number, begin, marker, hookPosition(cv), &cv.c, cv.f->hookData);
}

int32_t paragraphHook(Converter &cv, int32_t level, int32_t number, int32_t begin,
                      const char *marker) {
  if (!cv.f->paragraphHook) return 0;
  return cv.f->paragraphHook(level, number, begin, marker, hookPosition(cv), &cv.c, cv.f->hookData);
}

int32_t styleHook(Converter &cv, int32_t begin, const char *marker) {
  if (!cv.f->styleHook || !marker) return 0;
  return cv.f->styleHook(-1, 0, begin, marker, hookPosition(cv), &cv.c, cv.f->hookData);
}

// Writes the character at the input position through the format's encoder (or copies it).
int32_t writeChar(Converter &cv, bool preformatted) {
  RMKContext &c = cv.c;
  RMKEncodeCharFn encoder = preformatted ? cv.f->preEncoder : cv.f->charEncoder;
  const void *data = preformatted ? cv.f->preEncoderData : cv.f->charEncoderData;
  int32_t start = c.inputPosition;
  if (encoder) {
    RMK_TRY(encoder(c.input, c.inputLength, &c.inputPosition, &c, data));
    if (c.inputPosition <= start || c.inputPosition > c.inputLength) c.inputPosition = start + 1;
    return 0;
  }
  if (c.outputLength >= c.capacity) return 1;
  char b = c.input[start];
  c.output[c.outputLength++] = b;
  c.column++;
  auto u = static_cast<unsigned char>(b);
  if (u < 0x80 || (u >= 0xC0 && u <= 0xEF)) c.outputChars++;
  c.inputPosition = start + 1;
  return 0;
}

// Writes literal text through the encoder, as if it had been read from the input.
int32_t writeLiteral(Converter &cv, const char *text, int32_t length, bool preformatted) {
  RMKContext &c = cv.c;
  char *savedInput = c.input;
  int32_t savedLength = c.inputLength, savedPosition = c.inputPosition;
  char local[4] = {};
  int32_t status = 0;
  for (int32_t k = 0; k < length && status == 0; k++) {
    local[0] = text[k];
    c.input = local;
    c.inputLength = 1;
    c.inputPosition = 0;
    status = writeChar(cv, preformatted);
  }
  c.input = savedInput;
  c.inputLength = savedLength;
  c.inputPosition = savedPosition;
  return status;
}

void skipInputBlanks(Converter &cv) { skipBlanks(cv.c.input, cv.c.inputLength, &cv.c.inputPosition); }

// Skips one LF, CR or CR LF.
void skipOneLineEnd(Converter &cv) {
  RMKContext &c = cv.c;
  if (c.inputPosition >= c.inputLength || !isLineEnd(c.input[c.inputPosition])) return;
  bool cr = c.input[c.inputPosition++] == '\r';
  if (cr && c.inputPosition < c.inputLength && c.input[c.inputPosition] == '\n') c.inputPosition++;
}

int32_t deepest(const Converter &cv) { return cv.c.depth > 0 ? cv.c.listKinds[cv.c.depth - 1] : 0; }

void trimTrailingSpaces(Converter &cv) {
  RMKContext &c = cv.c;
  while (c.outputLength > 0 && c.output[c.outputLength - 1] == ' ') {
    c.outputLength--;
    c.outputChars--;
    if (c.column > 0) c.column--;
  }
  int32_t floor = c.outputLength > 0 ? c.outputLength - 1 : 0;
  if (c.wrapFloor > floor) c.wrapFloor = floor;
}

// ---- styles, links and images ------------------------------------------------------------------

int32_t findStyle(const Converter &cv, int32_t id) {
  for (int32_t k = 0; k < cv.styleCount; k++)
    if (cv.styles[k].id == id) return k;
  return -1;
}

int32_t writeTarget(Converter &cv, int32_t start, int32_t length) {
  RMKContext &c = cv.c;
  if (start < 0 || start > c.inputLength) start = c.inputLength;
  if (length > c.inputLength - start) length = c.inputLength - start;
  if (length < 0) length = 0;
  c.linkTargetStart = start;
  c.linkTargetLength = length;
  const char *target = c.input + start;
  for (const RMKLinkPrefix *p = cv.f->linkPrefixes; p && p->prefix; p++) {
    auto n = int32_t(strlen(p->prefix));
    if (n <= length && memcmp(target, p->prefix, size_t(n)) == 0) {
      RMK_TRY(write(cv, p->replacement));
      target += n;
      length -= n;
      break;
    }
  }
  if (cv.f->urlEncoder) return cv.f->urlEncoder(target, length, &c, cv.f->urlEncoderData);
  if (int64_t(c.outputLength) + length > c.capacity) return 1;
  memcpy(c.output + c.outputLength, target, size_t(length));
  c.outputLength += length;
  c.outputChars += length;
  return 0;
}

int32_t closeStyleEntry(Converter &cv, const StyleEntry &e) {
  const RMKOutputFormat *f = cv.f;
  switch (e.id) {
    case kVerbatim:
      if ((cv.options & RMKOptVerbatimMonospace) && findStyle(cv, kMono) < 0)
        RMK_TRY(write(cv, f->styles[2 * kMono + 1]));
      break;
    case kLink:
    case kImage: {
      bool link = e.id == kLink;
      const char *separator = link ? f->linkSeparator : f->imageSeparator;
      if (separator && (link ? f->linkTargetAfterText : f->imageTargetAfterText)) {
        RMK_TRY(write(cv, separator));
        RMK_TRY(writeTarget(cv, e.targetStart, e.targetLength));
      }
      RMK_TRY(write(cv, link ? f->linkEnd : f->imageEnd));
      break;
    }
    default: RMK_TRY(write(cv, f->styles[2 * e.id + 1]));
  }
  RMK_TRY(wrap(cv));
  return styleHook(cv, 0, styleMarkers[e.id]);
}

int32_t flushStyleTags(Converter &cv) {
  while (cv.styleCount > 0) {
    StyleEntry e = cv.styles[cv.styleCount - 1];
    RMK_TRY(closeStyleEntry(cv, e));
    cv.styleCount--;
  }
  return 0;
}

int32_t processStyleTag(Converter &cv, int32_t id) {
  int32_t at = findStyle(cv, id);
  if (at < 0) {
    if (id == kLink || id == kImage) return 0;
    if (cv.f->noStylesInImages && findStyle(cv, kImage) >= 0) return 0;
    cv.styles[cv.styleCount++] = StyleEntry{id, 0, 0};
    if (id == kVerbatim) {
      if (!(cv.options & RMKOptVerbatimMonospace) || findStyle(cv, kMono) >= 0) return 0;
      RMK_TRY(write(cv, cv.f->styles[2 * kMono]));
      return wrap(cv);
    }
    RMK_TRY(styleHook(cv, 1, styleMarkers[id]));
    RMK_TRY(write(cv, cv.f->styles[2 * id]));
    return wrap(cv);
  }
  StyleEntry above[kStyles];
  int32_t count = 0;
  for (int32_t k = at + 1; k < cv.styleCount; k++) above[count++] = cv.styles[k];
  while (cv.styleCount > at) {
    StyleEntry e = cv.styles[cv.styleCount - 1];
    RMK_TRY(closeStyleEntry(cv, e));
    cv.styleCount--;
  }
  for (int32_t k = 0; k < count; k++) {
    if (above[k].id == kLink || above[k].id == kImage) continue;
    cv.styles[cv.styleCount++] = above[k];
    if (above[k].id == kVerbatim) continue;
    RMK_TRY(styleHook(cv, 1, styleMarkers[above[k].id]));
    RMK_TRY(write(cv, cv.f->styles[2 * above[k].id]));
  }
  return 0;
}

TargetScan scanTarget(Converter &cv, bool image, int32_t start) {
  const char *in = cv.c.input;
  int32_t n = cv.c.inputLength;
  char close = image ? '}' : ']';
  int32_t q = start;
  for (; q < n; q++) {
    char b = in[q];
    if ((b == close && q + 1 < n && in[q + 1] == close) || b == '|') break;
    if (isLineEnd(b)) {
      int32_t next = q + (b == '\r' && q + 1 < n && in[q + 1] == '\n' ? 2 : 1);
      if (next < n && isLineEnd(in[next])) break;
    }
  }
  int32_t end = q;
  while (end > start && isBlankOrLineEnd(in[end - 1])) end--;
  return TargetScan{start, q, end};
}

// Finds where a link's or image's target that begins at start stops (its close, a "|", a blank
// line or the end of the input) and where it ends without its trailing blanks and line ends.
void targetSpan(Converter &cv, bool image, int32_t start, int32_t *stop, int32_t *end) {
  TargetScan &scan = cv.scans[image ? 1 : 0];
  if (scan.start < 0 || start < scan.start || start > scan.stop) scan = scanTarget(cv, image, start);
  *stop = scan.stop;
  *end = scan.end > start ? scan.end : start;
}

int32_t beginLink(Converter &cv, bool image) {
  if (findStyle(cv, kImage) >= 0 || (!image && findStyle(cv, kLink) >= 0)) return 0;
  RMKContext &c = cv.c;
  skipInputBlanks(cv);
  int32_t start = c.inputPosition, stop = 0, end = 0;
  targetSpan(cv, image, start, &stop, &end);
  if (end == start) {
    c.inputPosition = stop;
    return 0;
  }
  c.linkTargetStart = start;
  c.linkTargetLength = end - start;
  RMK_TRY(styleHook(cv, 1, image ? "{{" : "[["));
  const RMKOutputFormat *f = cv.f;
  const char *separator = image ? f->imageSeparator : f->linkSeparator;
  if (separator) {
    RMK_TRY(write(cv, image ? f->imageBegin : f->linkBegin));
    RMK_TRY(wrap(cv));
    if (!(image ? f->imageTargetAfterText : f->linkTargetAfterText)) {
      RMK_TRY(writeTarget(cv, start, end - start));
      RMK_TRY(write(cv, separator));
    }
  }
  if (stop < c.inputLength && c.input[stop] == '|') {
    c.inputPosition = stop + 1;
    skipInputBlanks(cv);
  } else {
    c.inputPosition = start;
  }
  cv.styles[cv.styleCount++] = StyleEntry{image ? kImage : kLink, start, end - start};
  return 0;
}

// ---- nesting levels ----------------------------------------------------------------------------

const char *itemMarker(int32_t kind) {
  switch (kind) {
    case RMKLevelBullet: return "*";
    case RMKLevelTerm: return ";";
    case RMKLevelDefinition: return ";:";
    case RMKLevelIndent: return ":";
    case RMKLevelCell: return "|";
    case RMKLevelHeaderCell: return "|=";
    default: return "#";
  }
}

const char *levelMarker(int32_t kind) {
  switch (kind) {
    case RMKLevelBullet: return "*";
    case RMKLevelTerm:
    case RMKLevelDefinition: return ";";
    case RMKLevelIndent: return ":";
    case RMKLevelCell:
    case RMKLevelHeaderCell: return "|";
    default: return "#";
  }
}

// Keeps the template variables l and i across a nested write.
struct SavedLevel {
  RMKContext &c;
  int32_t level, item;
  explicit SavedLevel(RMKContext &ctx) : c(ctx), level(ctx.level), item(ctx.item) {}
  ~SavedLevel() {
    c.level = level;
    c.item = item < 0 ? 0 : item;
  }
};

int32_t endItem(Converter &cv) {
  RMK_TRY(flushStyleTags(cv));
  RMKContext &c = cv.c;
  const RMKOutputFormat *f = cv.f;
  if (c.depth == 0) {
    RMK_TRY(write(cv, f->paragraphEnd));
    return paragraphHook(cv, 0, 0, 0, "p");
  }
  SavedLevel saved(c);
  int32_t &kind = c.listKinds[c.depth - 1];
  c.level = c.depth;
  c.item = itemNumber(kind);
  switch (kind) {
    case RMKLevelBullet:
      RMK_TRY(write(cv, f->bulletItemEnd));
      break;
    case RMKLevelTerm: RMK_TRY(write(cv, f->termEnd)); break;
    case RMKLevelDefinition: RMK_TRY(write(cv, f->definitionEnd)); break;
    case RMKLevelIndent: RMK_TRY(write(cv, f->indentParagraphEnd)); break;
    case RMKLevelCell:
    case RMKLevelHeaderCell:
      RMK_TRY(write(cv, kind == RMKLevelHeaderCell ? f->headerCellEnd : f->cellEnd));
      RMK_TRY(paragraphHook(cv, 0, 0, 0, itemMarker(kind)));
      return write(cv, f->rowEnd);
    default:
      if (kind < INT32_MAX) kind++;
      RMK_TRY(write(cv, f->numberedItemEnd));
  }
  return paragraphHook(cv, c.level, c.item, 0, itemMarker(kind));
}

int32_t closeLevel(Converter &cv, bool withNumber) {
  RMKContext &c = cv.c;
  const RMKOutputFormat *f = cv.f;
  SavedLevel saved(c);
  int32_t kind = c.listKinds[c.depth - 1];
  c.level = c.depth;
  c.item = itemNumber(kind);
  const char *end = f->numberedListEnd;
  switch (kind) {
    case RMKLevelBullet: end = f->bulletListEnd; break;
    case RMKLevelTerm:
    case RMKLevelDefinition: end = f->definitionListEnd; break;
    case RMKLevelIndent: end = f->indentEnd; break;
    case RMKLevelCell:
    case RMKLevelHeaderCell: end = f->tableEnd; break;
    default: break;
  }
  RMK_TRY(write(cv, end));
  int32_t status = isCell(kind) ? structureHook(cv, 0, 0, 0, "|")
                                : structureHook(cv, c.level, withNumber ? c.item : 0, 0,
                                                levelMarker(kind));
  c.depth--;
  return status;
}

int32_t closeAll(Converter &cv) {
  RMK_TRY(endItem(cv));
  while (cv.c.depth > 0) RMK_TRY(closeLevel(cv, false));
  return 0;
}

int32_t openLevel(Converter &cv, char marker) {
  RMKContext &c = cv.c;
  if (c.depth >= RMKMaxDepth) return 0;
  const RMKOutputFormat *f = cv.f;
  int32_t kind = 1;
  const char *begin = f->numberedListBegin;
  switch (marker) {
    case '*': kind = RMKLevelBullet; begin = f->bulletListBegin; break;
    case ';': kind = RMKLevelTerm; begin = f->definitionListBegin; break;
    case ':': kind = RMKLevelIndent; begin = f->indentBegin; break;
    default: break;
  }
  SavedLevel saved(c);
  c.listKinds[c.depth] = kind;
  c.level = c.depth + 1;
  const char markerText[2] = {marker == '#' || kind == 1 ? '#' : marker, 0};
  RMK_TRY(structureHook(cv, c.level, 0, 1, markerText));
  RMK_TRY(write(cv, begin));
  c.depth++;
  return 0;
}

int32_t openTable(Converter &cv, int32_t kind) {
  RMKContext &c = cv.c;
  c.listKinds[c.depth] = kind;
  RMK_TRY(structureHook(cv, 0, 0, 1, "|"));
  RMK_TRY(write(cv, cv.f->tableBegin));
  c.depth++;
  return 0;
}

int32_t beginCell(Converter &cv, int32_t kind) {
  RMK_TRY(paragraphHook(cv, 0, 0, 1, itemMarker(kind)));
  return write(cv, kind == RMKLevelHeaderCell ? cv.f->headerCellBegin : cv.f->cellBegin);
}

int32_t beginItem(Converter &cv) {
  RMKContext &c = cv.c;
  const RMKOutputFormat *f = cv.f;
  int32_t kind = deepest(cv);
  c.level = c.depth;
  c.item = itemNumber(kind);
  int32_t status = paragraphHook(cv, c.level, c.item, 1, itemMarker(kind));
  if (status == 0) {
    switch (kind) {
      case RMKLevelBullet: status = write(cv, f->bulletItemBegin); break;
      case RMKLevelTerm: status = write(cv, f->termBegin); break;
      case RMKLevelDefinition: status = write(cv, f->definitionBegin); break;
      case RMKLevelIndent: status = write(cv, f->indentParagraphBegin); break;
      case RMKLevelCell:
      case RMKLevelHeaderCell:  // a list marker that continues a table starts a new row
        c.listKinds[c.depth - 1] = RMKLevelCell;
        status = write(cv, f->rowBegin);
        if (status == 0) status = write(cv, f->cellBegin);
        break;
      default: status = write(cv, f->numberedItemBegin);
    }
  }
  c.level = 0;
  c.item = 0;
  return status;
}

void termFromDefinition(Converter &cv) {
  if (cv.c.depth > 0 && cv.c.listKinds[cv.c.depth - 1] == RMKLevelDefinition)
    cv.c.listKinds[cv.c.depth - 1] = RMKLevelTerm;
}

int32_t beginDefinition(Converter &cv) {
  RMKContext &c = cv.c;
  if (c.depth == 0) return 0;
  c.listKinds[c.depth - 1] = RMKLevelDefinition;
  c.level = c.depth;
  c.item = 0;
  int32_t status = paragraphHook(cv, c.depth, 0, 1, ";:");
  if (status == 0) status = write(cv, cv.f->definitionBegin);
  c.level = 0;
  RMK_TRY(status);
  return wrap(cv);
}

// ---- headings ----------------------------------------------------------------------------------

int32_t beginHeading(Converter &cv, int32_t level) {
  RMKContext &c = cv.c;
  for (int32_t l = cv.headingLevel; l > level; l--) {
    if (l < 32 && (cv.headingOpen & (1u << l))) {
      cv.headingOpen &= ~(1u << l);
      RMK_TRY(structureHook(cv, l, 0, 0, "="));
    }
  }
  if (level == 1) {
    cv.headingCounter[0]++;
    cv.headingCounter[1] = 0;
  } else if (level == 2) {
    cv.headingCounter[1]++;
  }
  cv.headingLevel = level;
  int32_t number = 0;
  if (level == 1 && (cv.options & RMKOptNumberHeading1)) number = cv.headingCounter[0];
  if (level == 2 && (cv.options & RMKOptNumberHeading2)) number = cv.headingCounter[1];
  if (level < 32) cv.headingOpen |= 1u << level;
  RMK_TRY(structureHook(cv, level, number, 1, "="));
  RMK_TRY(paragraphHook(cv, level, number, 1, "="));
  c.level = level;
  c.item = number;
  int32_t status = write(cv, cv.f->headingBegin);
  c.level = 0;
  c.item = 0;
  RMK_TRY(status);
  skipInputBlanks(cv);
  cv.state = kHeading;
  return 0;
}

int32_t endHeading(Converter &cv) {
  RMK_TRY(flushStyleTags(cv));
  cv.c.level = cv.headingLevel;
  int32_t status = write(cv, cv.f->headingEnd);
  cv.c.level = 0;
  RMK_TRY(status);
  RMK_TRY(wrap(cv));
  return paragraphHook(cv, cv.headingLevel, 0, 0, "=");
}

// ---- buffer swap and plugins -------------------------------------------------------------------

// Makes the output from mark on the text that is read next; chars is the character count at mark.
int32_t swapBuffers(Converter &cv, int32_t mark, int32_t chars) {
  RMKContext &c = cv.c;
  int32_t unread = c.inputLength - c.inputPosition;
  if (int64_t(c.outputLength) + unread > c.capacity || mark > c.capacity || mark < 0) return 1;
  if (++cv.swaps > c.capacity) return 1;
  memcpy(c.output + c.outputLength, c.input + c.inputPosition, size_t(unread));
  if (mark > cv.swapMark)
    memcpy(c.input + cv.swapMark, c.output + cv.swapMark, size_t(mark - cv.swapMark));
  cv.swapMark = mark;
  c.sourceOffset += c.inputPosition - c.outputLength;
  char *newInput = c.output;
  c.output = c.input;
  c.input = newInput;
  c.inputLength = c.outputLength + unread;
  c.inputPosition = mark;
  c.outputLength = mark;
  c.outputChars = chars;
  int32_t lineStart = mark;
  while (lineStart > 0 && !isLineEnd(c.output[lineStart - 1])) lineStart--;
  c.column = mark - lineStart;
  c.wrapFloor = 0;
  cv.scans[0] = cv.scans[1] = TargetScan{};
  return 0;
}

struct PluginCall {
  int32_t nameStart, nameLength, bodyStart, bodyLength, next;
};

int32_t pluginNameEnd(const char *in, int32_t n, int32_t q) {
  while (q < n && !isBlankOrLineEnd(in[q]) && in[q] != '>') q++;
  return q;
}

const RMKPlugin *findPlugin(const Converter &cv, const char *name, int32_t length, bool triple) {
  if (length == 0) return nullptr;
  for (const RMKPlugin *e = cv.f->plugins; e && e->name; e++) {
    if (((e->flags & RMKPluginTriple) != 0) != triple) continue;
    auto n = int32_t(strlen(e->name));
    if (n > length || memcmp(e->name, name, size_t(n)) != 0) continue;
    if (n == length || (e->flags & RMKPluginPrefix)) return e;
  }
  return nullptr;
}

const RMKPlugin *pluginOfToken(const Converter &cv, const Token &t) {
  const char *in = cv.c.input;
  int32_t n = cv.c.inputLength;
  int32_t q = t.position + (t.triple ? 3 : 2);
  skipBlanks(in, n, &q);
  int32_t end = pluginNameEnd(in, n, q);
  return findPlugin(cv, in + q, end - q, t.triple);
}

// Finds the end of a block plugin's body: a line that begins with the closing marker followed only
// by blanks. Returns the line's start (or n) and sets *next past the marker.
int32_t blockBodyEnd(const char *in, int32_t n, int32_t q, int32_t markerLength, int32_t *next) {
  while (q < n) {
    int32_t k = 0;
    while (k < markerLength && q + k < n && in[q + k] == '>') k++;
    if (k == markerLength) {
      int32_t r = q + k;
      skipBlanks(in, n, &r);
      if (r >= n || isLineEnd(in[r])) {
        *next = r;
        return q;
      }
    }
    while (q < n && !isLineEnd(in[q])) q++;
    if (q < n && in[q] == '\r' && q + 1 < n && in[q + 1] == '\n') q++;
    if (q < n) q++;
  }
  *next = n;
  return n;
}

PluginCall parsePlugin(const Converter &cv, const Token &t) {
  const char *in = cv.c.input;
  int32_t n = cv.c.inputLength;
  int32_t markerLength = t.triple ? 3 : 2;
  PluginCall call{};
  int32_t q = t.position + markerLength;
  skipBlanks(in, n, &q);
  call.nameStart = q;
  q = pluginNameEnd(in, n, q);
  call.nameLength = q - call.nameStart;
  skipBlanks(in, n, &q);
  if (q < n && in[q] == '\r') {
    q++;
    if (q < n && in[q] == '\n') q++;
  } else if (q < n && in[q] == '\n') {
    q++;
  }
  call.bodyStart = q;
  int32_t end = n;
  call.next = n;
  if (t.block) {
    end = blockBodyEnd(in, n, q, markerLength, &call.next);
  } else {
    for (int32_t k = q; k + markerLength <= n; k++) {
      if (memcmp(in + k, t.triple ? ">>>" : ">>", size_t(markerLength)) == 0) {
        end = k;
        call.next = k + markerLength;
        break;
      }
    }
  }
  if (end > q && in[end - 1] == '\n') end--;
  if (end > q && in[end - 1] == '\r') end--;
  call.bodyLength = end - q;
  return call;
}

int32_t runPlugin(Converter &cv, const Token &t) {
  RMKContext &c = cv.c;
  PluginCall call = parsePlugin(cv, t);
  c.inputPosition = call.next;
  const RMKPlugin *entry =
      findPlugin(cv, c.input + call.nameStart, call.nameLength, t.triple);
  if (!entry || !entry->function) return 0;
  int32_t mark = c.outputLength, chars = c.outputChars;
  RMK_TRY(entry->function(c.input + call.nameStart, call.nameLength, c.input + call.bodyStart,
                          call.bodyLength, &c, entry->data, int32_t(strlen(entry->name)), entry));
  if (c.outputLength < mark || c.outputLength > c.capacity) return 1;
  if (entry->flags & RMKPluginMarkup) return swapBuffers(cv, mark, chars);
  return 0;
}

int32_t autoconvert(Converter &cv) {
  RMKContext &c = cv.c;
  for (const RMKAutoconvert *e = cv.f->autoconverts; e && e->function; e++) {
    int32_t mark = c.outputLength, chars = c.outputChars, position = c.inputPosition;
    if (e->function(c.input, c.inputLength, &c.inputPosition, &c, e->data) == 0) continue;
    if (c.inputPosition < position || c.inputPosition > c.inputLength) c.inputPosition = position;
    if (c.outputLength < mark || c.outputLength > c.capacity) return 1;
    int32_t written = c.outputLength - mark;
    bool advanced = c.inputPosition > position;
    RMK_TRY(swapBuffers(cv, mark, chars));
    // An autoconverter that neither consumed nor wrote anything is not asked again right here.
    cv.autoconvertEnd = mark + (written > 0 || advanced ? written : 1);
    return 0;
  }
  return 0;
}

// ---- tokenizer ---------------------------------------------------------------------------------

bool preformattedState(State s) { return s == kPreStart || s == kPreText; }
bool blockStartState(State s) { return s == kBetween || s == kLineStart; }

bool verbatimOpen(const Converter &cv) {
  return cv.styleCount > 0 && cv.styles[cv.styleCount - 1].id == kVerbatim;
}

struct Scanner {
  Converter &cv;
  const char *in;
  int32_t n, p;
  Token &t;

  void consumeTo(int32_t q) { cv.c.inputPosition = q; }
  void give(TokenKind kind, int32_t length, int32_t value = 0) {
    t.kind = kind;
    t.value = value;
    consumeTo(p + length);
  }
  void giveChar(int32_t at) {
    t.kind = tChar;
    t.position = at;
    consumeTo(at);  // the encoder consumes the character
  }
  bool doubled() const { return p + 1 < n && in[p + 1] == in[p]; }

  void listRun();
  void indentationRun();
  void stars();
  void colon();
  void bar();
  void braces();
  void plugin();
  void equals();
  void doubledStyle(int32_t id, int32_t option);
  void read();
};

void Scanner::listRun() {
  const RMKContext &c = cv.c;
  int32_t k = 0, q = p;
  char last = 0;
  for (; q < n; q++, k++) {
    char ch = in[q];
    bool fits;
    if (k < c.depth) {
      int32_t kind = c.listKinds[k];
      fits = (ch == '*' && kind == RMKLevelBullet) ||
             ((ch == ';' || ch == ':') && isDefinitionKind(kind)) ||
             (ch == '#' && kind != RMKLevelBullet && !isDefinitionKind(kind));
    } else {
      fits = ch == '*' || ch == '#' || ch == ';';
    }
    if (!fits) break;
    if (k < RMKMaxDepth) t.markers[k] = ch;
    last = ch;
  }
  if (k == 0) return giveChar(p);
  consumeTo(q);
  t.kind = last == ':' ? tDefinition : tListRun;
  t.value = k < RMKMaxDepth ? k : RMKMaxDepth;
}

void Scanner::indentationRun() {
  if (cv.options & RMKOptNoIndentation) return giveChar(p);
  int32_t q = p;
  while (q < n && in[q] == ':') q++;
  int32_t k = q - p < RMKMaxDepth ? q - p : RMKMaxDepth;
  for (int32_t j = 0; j < k; j++) t.markers[j] = ':';
  consumeTo(q);
  t.kind = tListRun;
  t.value = k;
}

void Scanner::stars() {
  const RMKContext &c = cv.c;
  char ch = in[p];
  bool off = (cv.options & (ch == '*' ? RMKOptNoBold : RMKOptNoMonospace)) != 0;
  int32_t id = ch == '*' ? kBold : kMono;
  if (cv.state == kText || cv.state == kHeading) {
    if (doubled() && !off) return give(tStyle, 2, id);
    return giveChar(p);
  }
  if (c.depth == 0) {
    if (doubled() && !off) return give(tStyle, 2, id);
    return listRun();
  }
  int32_t outer = c.listKinds[0];
  bool matches = ch == '*' ? outer == RMKLevelBullet
                           : outer != RMKLevelBullet && !isDefinitionKind(outer);
  if (!matches) return doubled() ? give(tStyle, 2, id) : giveChar(p);
  auto ownKind = [ch](int32_t kind) { return ch == '*' ? kind == RMKLevelBullet : kind >= 1; };
  if (doubled() && !off && (p + 2 >= n || (c.depth >= 2 && !ownKind(c.listKinds[1]))))
    return give(tStyle, 2, id);
  listRun();
}

void Scanner::colon() {
  const RMKContext &c = cv.c;
  if (cv.state == kLineStart) {
    if (c.depth > 0 && isDefinitionKind(c.listKinds[0])) return listRun();
    if (c.depth == 0 || c.listKinds[0] == RMKLevelIndent) return indentationRun();
    return giveChar(p);
  }
  if (cv.state == kBetween) return indentationRun();
  if (cv.state == kText && c.depth > 0 && c.listKinds[c.depth - 1] == RMKLevelTerm) {
    int32_t q = p + 1;
    skipBlanks(in, n, &q);
    t.kind = tDefinition;
    return consumeTo(q);
  }
  giveChar(p);
}

void Scanner::bar() {
  const RMKContext &c = cv.c;
  bool inCell = cv.state == kText && c.depth > 0 && isCell(c.listKinds[c.depth - 1]);
  if ((cv.options & RMKOptNoTables) || !(blockStartState(cv.state) || inCell)) return giveChar(p);
  if (inCell) {
    if (p + 1 >= n) return give(tEnd, 1);
    if (isLineEnd(in[p + 1])) {
      int32_t q = p + 2;
      if (in[p + 1] == '\r' && q < n && in[q] == '\n') q++;
      t.kind = tRowEnd;
      return consumeTo(q);
    }
  }
  bool header = p + 1 < n && in[p + 1] == '=';
  int32_t q = p + (header ? 2 : 1);
  skipBlanks(in, n, &q);
  t.kind = header ? tHeaderCell : tCell;
  consumeTo(q);
}

void Scanner::braces() {
  char ch = in[p];
  bool verbatim = verbatimOpen(cv);
  State s = cv.state;
  if (p + 2 < n && in[p + 1] == ch && in[p + 2] == ch) {
    if (ch == '}' && p + 3 < n && in[p + 3] == '}') return giveChar(p);
    if (s == kText || s == kHeading) {
      if ((ch == '{') != verbatim) return give(tStyle, 3, kVerbatim);
      return giveChar(p);
    }
    if (blockStartState(s)) {
      int32_t q = p + 3;
      skipBlanks(in, n, &q);
      if (q >= n || isLineEnd(in[q])) {
        t.kind = tPreDelimiter;
        return consumeTo(q);
      }
      return give(tStyle, 3, kVerbatim);
    }
    if (s == kPreStart && ch == '}') return give(tPreDelimiter, 3);
    return giveChar(p);
  }
  if (preformattedState(s) || verbatim || !doubled() || (cv.options & RMKOptNoImages))
    return giveChar(p);
  bool imageOpen = findStyle(cv, kImage) >= 0;
  if (ch == '{' && !imageOpen) return give(tImageOpen, 2);
  if (ch == '}' && imageOpen) return give(tImageClose, 2);
  giveChar(p);
}

void Scanner::plugin() {
  if (preformattedState(cv.state) || verbatimOpen(cv) || (cv.options & RMKOptNoPlugins) ||
      p + 2 >= n || in[p + 1] != '<')
    return giveChar(p);
  t.triple = in[p + 2] == '<';
  t.block = false;
  if (blockStartState(cv.state)) {
    int32_t q = p + (t.triple ? 3 : 2);
    skipBlanks(in, n, &q);
    t.block = q >= n || isLineEnd(in[q]);
  }
  t.kind = tPlugin;
  consumeTo(p + (t.triple ? 3 : 2));
}

void Scanner::equals() {
  bool verbatim = verbatimOpen(cv);
  if (verbatim || !(blockStartState(cv.state) || cv.state == kHeading)) return giveChar(p);
  int32_t q = p;
  while (q < n && in[q] == '=') q++;
  if (cv.state == kHeading) {
    skipBlanks(in, n, &q);
    t.kind = tHeadingClose;
    return consumeTo(q);
  }
  int64_t level = q - p;
  if (level == 1 && (cv.options & RMKOptHeading1As2)) level = 2;
  int32_t highest = cv.f->highestHeading > 0 ? cv.f->highestHeading : 1;
  if (level > highest) level = highest;
  t.kind = tHeading;
  t.value = int32_t(level);
  consumeTo(q);
}

void Scanner::doubledStyle(int32_t id, int32_t option) {
  if (preformattedState(cv.state) || verbatimOpen(cv) || !doubled() || (cv.options & option))
    return giveChar(p);
  if (in[p] == '/' && p >= 2 && in[p - 1] == ':' && p + 2 < n && !isBlankOrLineEnd(in[p + 2])) {
    char s = in[p - 2];
    if ((s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z') || (s >= '0' && s <= '9') || s == '+' ||
        s == '-' || s == '.')
      return giveChar(p);
  }
  give(tStyle, 2, id);
}

void Scanner::read() {
  t.position = p;
  t.kind = tChar;
  t.value = 0;
  State s = cv.state;
  bool pre = preformattedState(s);
  bool verbatim = verbatimOpen(cv);
  int32_t options = cv.options;
  switch (in[p]) {
    case ' ': return give(tSpace, 1);
    case '\t': return give(tTab, 1);
    case '\n': return give(tLineEnd, 1);
    case '\r': return give(tLineEnd, p + 1 < n && in[p + 1] == '\n' ? 2 : 1);
    case '~':
      if (!pre && !verbatim && !(options & RMKOptNoEscape) && p + 1 < n &&
          !isBlankOrLineEnd(in[p + 1]))
        return giveChar(p + 1);
      return giveChar(p);
    case '=': return equals();
    case '\\':
      if (!pre && !verbatim && doubled()) {
        give(tLineBreak, 2);
        return skipInputBlanks(cv);
      }
      return giveChar(p);
    case '-':
      if (blockStartState(s) && !verbatim && !(options & RMKOptNoRules) && p + 3 < n &&
          in[p + 1] == '-' && in[p + 2] == '-' && in[p + 3] == '-') {
        int32_t q = p;
        while (q < n && in[q] == '-') q++;
        t.kind = tRule;
        return consumeTo(q);
      }
      return giveChar(p);
    case '*':
    case '#':
      if (pre || verbatim) return giveChar(p);
      return stars();
    case ';':
      if (blockStartState(s) && !verbatim && !(options & RMKOptNoDefinitions) &&
          (cv.c.depth == 0 || isDefinitionKind(cv.c.listKinds[0])))
        return listRun();
      return giveChar(p);
    case ':':
      if (pre || verbatim) return giveChar(p);
      return colon();
    case '|':
      if (pre || verbatim) return giveChar(p);
      return bar();
    case '[':
      if (!pre && !verbatim && !(options & RMKOptNoLinks) && doubled()) return give(tLinkOpen, 2);
      return giveChar(p);
    case ']':
      if (!pre && !verbatim && !(options & RMKOptNoLinks) && doubled() && findStyle(cv, kLink) >= 0)
        return give(tLinkClose, 2);
      return giveChar(p);
    case '{':
    case '}': return braces();
    case '<': return plugin();
    case ',': return doubledStyle(kSub, RMKOptNoSuperSub);
    case '^': return doubledStyle(kSuper, RMKOptNoSuperSub);
    case '_': return doubledStyle(kUnderline, RMKOptNoUnderline);
    case '/': return doubledStyle(kItalic, RMKOptNoItalic);
    default: return giveChar(p);
  }
}

void readToken(Converter &cv, Token &t) {
  Scanner scanner{cv, cv.c.input, cv.c.inputLength, cv.c.inputPosition, t};
  scanner.read();
}

// ---- states ------------------------------------------------------------------------------------

int32_t startParagraph(Converter &cv) {
  RMK_TRY(paragraphHook(cv, 0, 0, 1, "p"));
  return write(cv, cv.f->paragraphBegin);
}

int32_t writeSpace(Converter &cv) { return write(cv, cv.f->space); }

// A blank run in text: written as one space unless the line ends after it.
int32_t textBlanks(Converter &cv) {
  skipInputBlanks(cv);
  const RMKContext &c = cv.c;
  if (c.inputPosition >= c.inputLength || isLineEnd(c.input[c.inputPosition])) return 0;
  RMK_TRY(writeSpace(cv));
  return wrap(cv);
}

int32_t cellKind(const Token &t) { return t.kind == tHeaderCell ? RMKLevelHeaderCell : RMKLevelCell; }

int32_t between(Converter &cv, const Token &t) {
  switch (t.kind) {
    case tChar:
      RMK_TRY(startParagraph(cv));
      RMK_TRY(writeChar(cv, false));
      cv.state = kText;
      return wrap(cv);
    case tSpace:
    case tTab:
    case tLineEnd: return 0;
    case tHeading: return beginHeading(cv, t.value);
    case tLineBreak:
      RMK_TRY(startParagraph(cv));
      cv.state = kText;
      return write(cv, cv.f->lineBreak);
    case tListRun:
      for (int32_t k = 0; k < t.value; k++) RMK_TRY(openLevel(cv, t.markers[k]));
      skipInputBlanks(cv);
      termFromDefinition(cv);
      cv.state = kText;
      return beginItem(cv);
    case tCell:
    case tHeaderCell:
      if (cv.c.depth >= RMKMaxDepth) return 3;
      RMK_TRY(openTable(cv, cellKind(t)));
      RMK_TRY(write(cv, cv.f->rowBegin));
      cv.state = kText;
      return beginCell(cv, cellKind(t));
    case tRule:
      RMK_TRY(paragraphHook(cv, 0, 0, 1, "----"));
      RMK_TRY(write(cv, cv.f->rule));
      return paragraphHook(cv, 0, 0, 0, "----");
    case tPreDelimiter:
      RMK_TRY(paragraphHook(cv, 0, 0, 1, "{{{"));
      RMK_TRY(write(cv, cv.f->preBegin));
      RMK_TRY(write(cv, cv.f->preLineBegin));
      skipOneLineEnd(cv);
      cv.state = kPreStart;
      return 0;
    case tStyle:
      RMK_TRY(startParagraph(cv));
      cv.state = kText;
      return processStyleTag(cv, t.value);
    case tLinkOpen:
    case tImageOpen:
      RMK_TRY(startParagraph(cv));
      cv.state = kText;
      return beginLink(cv, t.kind == tImageOpen);
    case tPlugin: {
      const RMKPlugin *entry = pluginOfToken(cv, t);
      if (entry && !(entry->flags & RMKPluginBlock)) {
        RMK_TRY(startParagraph(cv));
        cv.state = kText;
      }
      return runPlugin(cv, t);
    }
    default: return 3;
  }
}

// A cell marker with all eight levels open: it cannot open a table, so it stays text.
int32_t cellAsText(Converter &cv, const Token &t) {
  RMK_TRY(writeSpace(cv));
  RMK_TRY(wrap(cv));
  cv.state = kText;
  return writeLiteral(cv, t.kind == tHeaderCell ? "|=" : "|", t.kind == tHeaderCell ? 2 : 1, false);
}

int32_t lineStart(Converter &cv, const Token &t) {
  RMKContext &c = cv.c;
  switch (t.kind) {
    case tChar:
      if (!(cv.options & RMKOptLinePerParagraph) && !isCell(deepest(cv))) {
        RMK_TRY(writeSpace(cv));
      } else {
        RMK_TRY(closeAll(cv));
        RMK_TRY(write(cv, cv.f->paragraphBegin));
      }
      RMK_TRY(wrap(cv));
      cv.state = kText;
      return writeChar(cv, false);
    case tSpace:
    case tTab: return 0;
    case tLineEnd:
      cv.state = kBetween;
      return closeAll(cv);
    case tHeading:
      RMK_TRY(closeAll(cv));
      return beginHeading(cv, t.value);
    case tLineBreak:
      RMK_TRY(write(cv, cv.f->lineBreak));
      return wrap(cv);
    case tListRun:
      RMK_TRY(endItem(cv));
      while (c.depth > t.value) RMK_TRY(closeLevel(cv, true));
      for (int32_t k = c.depth; k < t.value; k++) RMK_TRY(openLevel(cv, t.markers[k]));
      skipInputBlanks(cv);
      termFromDefinition(cv);
      cv.state = kText;
      return beginItem(cv);
    case tDefinition:
      RMK_TRY(endItem(cv));
      if (deepest(cv) != RMKLevelTerm && cv.f->definitionSeparator) {
        RMK_TRY(write(cv, cv.f->definitionSeparator));
        RMK_TRY(wrap(cv));
      }
      skipInputBlanks(cv);
      cv.state = kText;
      return beginDefinition(cv);
    case tCell:
    case tHeaderCell:
      if (!isCell(deepest(cv)) && c.depth >= RMKMaxDepth) return cellAsText(cv, t);
      RMK_TRY(endItem(cv));
      if (!isCell(deepest(cv))) RMK_TRY(openTable(cv, cellKind(t)));
      c.listKinds[c.depth - 1] = cellKind(t);
      RMK_TRY(write(cv, cv.f->rowBegin));
      RMK_TRY(beginCell(cv, cellKind(t)));
      cv.state = kText;
      return wrap(cv);
    case tRule:
      RMK_TRY(closeAll(cv));
      RMK_TRY(paragraphHook(cv, 0, 0, 1, "----"));
      RMK_TRY(write(cv, cv.f->rule));
      RMK_TRY(wrap(cv));
      cv.state = kBetween;
      return paragraphHook(cv, 0, 0, 0, "----");
    case tPreDelimiter:
      RMK_TRY(closeAll(cv));
      RMK_TRY(paragraphHook(cv, 0, 0, 1, "{{{"));
      RMK_TRY(write(cv, cv.f->preBegin));
      RMK_TRY(write(cv, cv.f->preLineBegin));
      RMK_TRY(wrap(cv));
      skipOneLineEnd(cv);
      cv.state = kPreStart;
      return 0;
    case tStyle:
    case tLinkClose:
    case tImageClose:
      RMK_TRY(writeSpace(cv));
      RMK_TRY(wrap(cv));
      cv.state = kText;
      return processStyleTag(cv, t.kind == tStyle ? t.value : t.kind == tLinkClose ? kLink : kImage);
    case tLinkOpen:
    case tImageOpen:
      RMK_TRY(writeSpace(cv));
      cv.state = kText;
      return beginLink(cv, t.kind == tImageOpen);
    case tPlugin: {
      const RMKPlugin *entry = pluginOfToken(cv, t);
      if (!entry || !(entry->flags & RMKPluginBlock)) {
        RMK_TRY(writeSpace(cv));
        cv.state = kText;
      } else {
        RMK_TRY(closeAll(cv));
        cv.state = kBetween;
      }
      return runPlugin(cv, t);
    }
    default: return 3;
  }
}

int32_t nextCell(Converter &cv, const Token &t) {
  RMKContext &c = cv.c;
  int32_t current = c.listKinds[c.depth - 1];
  trimTrailingSpaces(cv);
  RMK_TRY(flushStyleTags(cv));
  RMK_TRY(write(cv, current == RMKLevelHeaderCell ? cv.f->headerCellEnd : cv.f->cellEnd));
  RMK_TRY(wrap(cv));
  RMK_TRY(paragraphHook(cv, 0, 0, 0, itemMarker(current)));
  RMK_TRY(wrap(cv));
  RMK_TRY(beginCell(cv, cellKind(t)));
  RMK_TRY(wrap(cv));
  c.listKinds[c.depth - 1] = cellKind(t);
  return 0;
}

// Tokens that text and headings handle alike.
int32_t inlineToken(Converter &cv, const Token &t) {
  switch (t.kind) {
    case tChar:
      RMK_TRY(writeChar(cv, false));
      return wrap(cv);
    case tSpace:
    case tTab: return textBlanks(cv);
    case tLineBreak:
      RMK_TRY(write(cv, cv.f->lineBreak));
      return wrap(cv);
    case tStyle: return processStyleTag(cv, t.value);
    case tLinkClose: return processStyleTag(cv, kLink);
    case tImageClose: return processStyleTag(cv, kImage);
    case tLinkOpen:
    case tImageOpen: return beginLink(cv, t.kind == tImageOpen);
    default: return 3;
  }
}

int32_t text(Converter &cv, const Token &t) {
  switch (t.kind) {
    case tLineEnd:
    case tRowEnd: cv.state = kLineStart; return 0;
    case tDefinition:
      RMK_TRY(endItem(cv));
      return beginDefinition(cv);
    case tCell:
    case tHeaderCell: return nextCell(cv, t);
    case tPlugin: {
      const RMKPlugin *entry = pluginOfToken(cv, t);
      if (entry && (entry->flags & RMKPluginBlock)) {
        RMK_TRY(closeAll(cv));
        cv.state = kBetween;
      }
      return runPlugin(cv, t);
    }
    case tEnd: cv.ended = true; return 0;
    default: return inlineToken(cv, t);
  }
}

int32_t heading(Converter &cv, const Token &t) {
  switch (t.kind) {
    case tLineEnd:
    case tHeadingClose:
      cv.state = kBetween;
      return endHeading(cv);
    case tPlugin: return runPlugin(cv, t);
    default: return inlineToken(cv, t);
  }
}

int32_t preSpace(Converter &cv) { return writeLiteral(cv, " ", 1, true); }

int32_t preText(Converter &cv, const Token &t) {
  switch (t.kind) {
    case tChar: return writeChar(cv, true);
    case tSpace: return preSpace(cv);
    case tTab:
      for (int32_t k = 0; k < 4; k++) {
        RMK_TRY(preSpace(cv));
        if (cv.c.column % 4 == 0) break;
      }
      return 0;
    case tLineEnd:
      cv.state = kPreStart;
      return write(cv, cv.f->preLineEnd);
    default: return 3;
  }
}

bool lineContinuesWithClose(const Converter &cv) {
  int32_t q = cv.c.inputPosition;
  const char *in = cv.c.input;
  int32_t n = cv.c.inputLength;
  while (q < n && in[q] == ' ') q++;
  return q + 2 < n && in[q] == '}' && in[q + 1] == '}' && in[q + 2] == '}';
}

int32_t preStart(Converter &cv, const Token &t) {
  if (t.kind == tPreDelimiter) {
    cv.state = kBetween;
    RMK_TRY(write(cv, cv.f->preEnd));
    return paragraphHook(cv, 0, 0, 0, "{{{");
  }
  RMK_TRY(write(cv, cv.f->preLineBegin));
  cv.state = kPreText;
  if (t.kind == tSpace && lineContinuesWithClose(cv)) return 0;
  return preText(cv, t);
}

int32_t dispatch(Converter &cv, const Token &t) {
  switch (cv.state) {
    case kBetween: return between(cv, t);
    case kLineStart: return lineStart(cv, t);
    case kText: return text(cv, t);
    case kHeading: return heading(cv, t);
    case kPreStart: return preStart(cv, t);
    case kPreText: return preText(cv, t);
  }
  return 3;
}

int32_t endOfInput(Converter &cv) {
  switch (cv.state) {
    case kPreStart:
    case kPreText:
      RMK_TRY(write(cv, cv.f->preEnd));
      return paragraphHook(cv, 0, 0, 0, "{{{");
    case kHeading: return endHeading(cv);
    case kText:
    case kLineStart:
      RMK_TRY(flushStyleTags(cv));
      return closeAll(cv);
    case kBetween: return 0;
  }
  return 0;
}

// In a heading, blanks before a closing "=" run belong to no word.
void skipBlanksBeforeEquals(Converter &cv) {
  RMKContext &c = cv.c;
  int32_t q = c.inputPosition;
  skipBlanks(c.input, c.inputLength, &q);
  if (q > c.inputPosition && q < c.inputLength && c.input[q] == '=') c.inputPosition = q;
}

int32_t convert(Converter &cv) {
  RMKContext &c = cv.c;
  while (c.inputPosition < c.inputLength && !cv.ended) {
    if (int64_t(c.outputLength) + 2 >= c.capacity) return 1;
    if (!preformattedState(cv.state) && !(cv.options & RMKOptNoPlugins) && cv.f->autoconverts &&
        c.inputPosition >= cv.autoconvertEnd) {
      int32_t length = c.inputLength;
      char *input = c.input;
      RMK_TRY(autoconvert(cv));
      if (c.input != input || c.inputLength != length) continue;
    }
    if (cv.state == kHeading) skipBlanksBeforeEquals(cv);
    Token t{};
    readToken(cv, t);
    RMK_TRY(dispatch(cv, t));
  }
  return endOfInput(cv);
}

}  // namespace

int32_t RMKProcess(const char *source, int32_t sourceLength, char *buffer, int32_t bufferSize,
                   int32_t options, const char *endOfLine, const RMKOutputFormat *format,
                   int32_t fontSize, char **output, int32_t *outputLength, int32_t *outputChars) {
  if (!buffer || bufferSize < 0 || sourceLength < 0 || (!source && sourceLength > 0)) return 1;
  int32_t capacity = bufferSize / 2;
  if (sourceLength > capacity) return 1;
  if (sourceLength > 0) memmove(buffer, source, size_t(sourceLength));
  const RMKOutputFormat *f = format ? format : &RMKOutputFormatText;

  Converter cv{};
  RMKContext &c = cv.c;
  c.output = buffer + capacity;
  c.input = buffer;
  c.inputLength = sourceLength;
  c.capacity = capacity;
  c.format = f;
  c.endOfLine = endOfLine ? endOfLine : "\n";
  c.control = f->control[0];
  c.options = options;
  c.fontSize = fontSize < 1 ? f->defaultFontSize : fontSize;
  c.anchor = (options & RMKOptHeadingAnchors) ? 1 : 0;
  cv.f = f;
  cv.options = options;
  cv.state = kBetween;

  if (!(options & RMKOptNoDocument)) RMK_TRY(write(cv, f->documentBegin));
  RMK_TRY(convert(cv));
  if (!(options & RMKOptNoDocument)) RMK_TRY(write(cv, f->documentEnd));
  if (int64_t(c.outputLength) + 1 >= c.capacity) return 1;
  c.output[c.outputLength] = 0;
  if (output) *output = c.output;
  if (outputLength) *outputLength = c.outputLength;
  if (outputChars) *outputChars = c.outputChars;
  return 0;
}
