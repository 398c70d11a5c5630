// Markup converter: RMKProcess turns wiki markup into the language of an output format in one
// pass. The tokenizer (markup_tokens.cpp) reads one token at the input position; the state machine
// here (between blocks, line start, text, heading, preformatted line start, preformatted text)
// writes the format's templates through RMKAddString and the encoders, with a stack of up to 8
// nesting levels (lists, terms, definitions, indentation, tables) in the RMKContext; styles, links,
// images and plugins are in markup_inline.cpp.
//
// Memory: the caller's buffer only. Its first half holds the source, the second the output; when a
// plugin or autoconverter feeds text back for conversion the halves exchange roles. All other
// state is the Converter record on the stack of RMKProcess. Invariants: every token consumes at
// least one input byte; nothing is written at or past the capacity; styles never outlive the
// item, paragraph or heading they were opened in.
#include <cstring>

#include "text/markup_internal.h"

namespace rmk {

// ---- small writers ------------------------------------------------------------------------------

int32_t write(Converter &cv, const char *text) {
  // Maps RMKAddString's success flag to the status convention used throughout this file: 0 lets
  // conversion go on, and any nonzero value stops it. The template is interpreted with the
  // context's control character.
  return RMKAddString(text, -1, cv.c.control, &cv.c) ? 0 : 1;
}

int32_t wrap(Converter &cv) { return checkWordwrap(&cv.c, cv.f); }

// Hooks receive the input position shifted by sourceOffset, not the bare index into the current
// input.
int32_t hookPosition(const Converter &cv) { return cv.c.inputPosition + cv.c.sourceOffset; }

int32_t structureHook(Converter &cv, int32_t level, int32_t number, int32_t begin,
                      const char *marker) {
  // A format without this hook counts as success, so hooks are optional.
  if (!cv.f->structureHook) return 0;
  return cv.f->structureHook(level, number, begin, marker, hookPosition(cv), &cv.c, cv.f->hookData);
}

int32_t paragraphHook(Converter &cv, int32_t level, int32_t number, int32_t begin,
                      const char *marker) {
  if (!cv.f->paragraphHook) return 0;
  return cv.f->paragraphHook(level, number, begin, marker, hookPosition(cv), &cv.c, cv.f->hookData);
}

int32_t styleHook(Converter &cv, int32_t begin, const char *marker) {
  // Style events also need a marker, and they are reported with level -1 and number 0 to set them
  // apart from structure and paragraph events.
  if (!cv.f->styleHook || !marker) return 0;
  return cv.f->styleHook(-1, 0, begin, marker, hookPosition(cv), &cv.c, cv.f->hookData);
}

// Writes the character at the input position through the format's encoder (or copies it).
int32_t writeChar(Converter &cv, bool preformatted) {
  RMKContext &c = cv.c;
  // Preformatted states use the format's separate pre encoder and its data. Every other state uses
  // the character encoder.
  RMKEncodeCharFn encoder = preformatted ? cv.f->preEncoder : cv.f->charEncoder;
  const void *data = preformatted ? cv.f->preEncoderData : cv.f->charEncoderData;
  int32_t start = c.inputPosition;
  if (encoder) {
    RMK_TRY(encoder(c.input, c.inputLength, &c.inputPosition, &c, data));
    // If an encoder does not advance the position, or moves it past the end, the position is
    // forced one byte on. This keeps the main loop from stalling or reading outside the input.
    if (c.inputPosition <= start || c.inputPosition > c.inputLength) c.inputPosition = start + 1;
    return 0;
  }
  // With no encoder, the raw byte is copied. When the output is full, status 1 is returned and
  // nothing is written.
  if (c.outputLength >= c.capacity) return 1;
  char b = c.input[start];
  c.output[c.outputLength++] = b;
  c.column++;
  auto u = static_cast<unsigned char>(b);
  // outputChars counts ASCII bytes and lead bytes 0xC0–0xEF only, never continuation bytes. For
  // example, the two bytes C3 A9 add 1.
  if (u < 0x80 || (u >= 0xC0 && u <= 0xEF)) c.outputChars++;
  c.inputPosition = start + 1;
  return 0;
}

// Writes literal text through the encoder, as if it had been read from the input.
int32_t writeLiteral(Converter &cv, const char *text, int32_t length, bool preformatted) {
  RMKContext &c = cv.c;
  char *savedInput = c.input;
  int32_t savedLength = c.inputLength, savedPosition = c.inputPosition;
  // The input is redirected to a one-byte buffer at position 0 for each character. The encoder
  // therefore sees the text byte by byte, exactly as if it had been read, so "|=" takes two
  // writeChar calls.
  char local[4] = {};
  int32_t status = 0;
  for (int32_t k = 0; k < length && status == 0; k++) {
    local[0] = text[k];
    c.input = local;
    c.inputLength = 1;
    c.inputPosition = 0;
    status = writeChar(cv, preformatted);
  }
  // The real input is restored whatever the status, because the loop stops at the first failure.
  c.input = savedInput;
  c.inputLength = savedLength;
  c.inputPosition = savedPosition;
  return status;
}

void skipInputBlanks(Converter &cv) { skipBlanks(cv.c.input, cv.c.inputLength, &cv.c.inputPosition); }

// Skips one LF, CR or CR LF.
void skipOneLineEnd(Converter &cv) {
  RMKContext &c = cv.c;
  // Does nothing at the end of input or when the next byte is not a line end.
  if (c.inputPosition >= c.inputLength || !isLineEnd(c.input[c.inputPosition])) return;
  bool cr = c.input[c.inputPosition++] == '\r';
  // CR followed by LF is consumed as one line end. A lone CR or a lone LF consumes a single byte.
  if (cr && c.inputPosition < c.inputLength && c.input[c.inputPosition] == '\n') c.inputPosition++;
}

// Gives the kind of the innermost open level, or 0 when no level is open. The marker functions map
// 0 to "#".
int32_t deepest(const Converter &cv) { return cv.c.depth > 0 ? cv.c.listKinds[cv.c.depth - 1] : 0; }

void trimTrailingSpaces(Converter &cv) {
  RMKContext &c = cv.c;
  // Only spaces are removed, not tabs. The character count drops with each one, and the column
  // never goes below zero.
  while (c.outputLength > 0 && c.output[c.outputLength - 1] == ' ') {
    c.outputLength--;
    c.outputChars--;
    if (c.column > 0) c.column--;
  }
  if (c.wrapNever > 0 && c.wrapNever == c.wrapFloor) {
    // Still the line that can break nowhere: only blanks after its marker went.
    if (c.wrapFloor > c.outputLength) c.wrapFloor = c.wrapNever = c.outputLength;
  } else {
    // Otherwise the wrap floor is pulled back to at most RMKWrapLookahead bytes before the new
    // end. With outputLength 100 it becomes at most 100 - RMKWrapLookahead, and never below 0.
    int32_t floor = c.outputLength > RMKWrapLookahead ? c.outputLength - RMKWrapLookahead : 0;
    if (c.wrapFloor > floor) c.wrapFloor = floor;
  }
  // The no-break range must not point past bytes that were just removed.
  if (c.noBreakEnd > c.outputLength) c.noBreakEnd = c.outputLength;
}
// ---- nesting levels ----------------------------------------------------------------------------

const char *itemMarker(int32_t kind) {
  // Paragraph hooks receive this per-item marker. A definition gets ";:" so it is told apart from
  // its term, and numbered items (the default) get "#".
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

// Structure hooks receive the marker of the whole level. Here terms and definitions share ";", and
// both cell kinds share "|".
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
  // The destructor restores level and item on every return path, early ones included. An item
  // saved as negative comes back as 0.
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
  // With no level open, the running block is a plain paragraph. It gets paragraphEnd and a "p"
  // hook.
  if (c.depth == 0) {
    RMK_TRY(write(cv, f->paragraphEnd));
    return paragraphHook(cv, 0, 0, 0, "p");
  }
  SavedLevel saved(c);
  // kind is a reference into listKinds, so the increment below is kept. A numbered level thus
  // carries its counter there: openLevel stores 1, and each ended item adds one.
  int32_t &kind = c.listKinds[c.depth - 1];
  c.level = c.depth;
  // level and item are set before the switch. A numbered item's end hook therefore reports the
  // number it had, not the incremented one.
  c.item = itemNumber(kind);
  switch (kind) {
    case RMKLevelBullet:
      RMK_TRY(write(cv, f->bulletItemEnd));
      break;
    case RMKLevelTerm: RMK_TRY(write(cv, f->termEnd)); break;
    case RMKLevelDefinition: RMK_TRY(write(cv, f->definitionEnd)); break;
    case RMKLevelIndent: RMK_TRY(write(cv, f->indentParagraphEnd)); break;
    // A cell item ends both its cell and its row. It reports the cell marker and returns without
    // the item hook used below.
    case RMKLevelCell:
    case RMKLevelHeaderCell:
      RMK_TRY(write(cv, kind == RMKLevelHeaderCell ? f->headerCellEnd : f->cellEnd));
      RMK_TRY(paragraphHook(cv, 0, 0, 0, itemMarker(kind)));
      return write(cv, f->rowEnd);
    default:
      // Capped at INT32_MAX so the counter cannot overflow.
      if (kind < INT32_MAX) kind++;
      RMK_TRY(write(cv, f->numberedItemEnd));
  }
  return paragraphHook(cv, c.level, c.item, 0, itemMarker(kind));
}

int32_t closeLevel(Converter &cv, bool withNumber) {
  RMKContext &c = cv.c;
  const RMKOutputFormat *f = cv.f;
  SavedLevel saved(c);
  // The caller must ensure depth is above 0. The numbered list end is the default template.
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
  // Tables report level 0 and "|". Other levels report their depth, and report the item number
  // only when withNumber is set: lineStart passes true, closeAll passes false.
  int32_t status = isCell(kind) ? structureHook(cv, 0, 0, 0, "|")
                                : structureHook(cv, c.level, withNumber ? c.item : 0, 0,
                                                levelMarker(kind));
  // depth drops after the hook even when the hook fails, but not when the end template could not
  // be written.
  c.depth--;
  return status;
}

int32_t closeAll(Converter &cv) {
  // Ends the current item, or the paragraph at depth 0, before closing every level from the
  // innermost out.
  RMK_TRY(endItem(cv));
  while (cv.c.depth > 0) RMK_TRY(closeLevel(cv, false));
  return 0;
}

int32_t openLevel(Converter &cv, char marker) {
  RMKContext &c = cv.c;
  // At the maximum depth, extra markers open nothing and are not an error.
  if (c.depth >= RMKMaxDepth) return 0;
  const RMKOutputFormat *f = cv.f;
  // Kind 1 is a numbered list. It is used for "#" and for any marker not matched below.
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
  // The hook sees "#" for numbered levels and the marker itself otherwise. For example, '*' gives
  // "*".
  const char markerText[2] = {marker == '#' || kind == 1 ? '#' : marker, 0};
  // The hook and the begin template run with level set to the new depth (depth + 1). depth itself
  // is raised only after both succeed.
  RMK_TRY(structureHook(cv, c.level, 0, 1, markerText));
  RMK_TRY(write(cv, begin));
  c.depth++;
  return 0;
}

int32_t openTable(Converter &cv, int32_t kind) {
  RMKContext &c = cv.c;
  // No depth check is made here. Both callers first make sure a level is free or that a table is
  // already open.
  c.listKinds[c.depth] = kind;
  RMK_TRY(structureHook(cv, 0, 0, 1, "|"));
  RMK_TRY(write(cv, cv.f->tableBegin));
  c.depth++;
  return 0;
}

int32_t beginCell(Converter &cv, int32_t kind) {
  // The paragraph hook precedes the cell template, in the same order as beginItem.
  RMK_TRY(paragraphHook(cv, 0, 0, 1, itemMarker(kind)));
  return write(cv, kind == RMKLevelHeaderCell ? cv.f->headerCellBegin : cv.f->cellBegin);
}

int32_t beginItem(Converter &cv) {
  RMKContext &c = cv.c;
  const RMKOutputFormat *f = cv.f;
  // An item always begins in the innermost level, whose kind picks the template.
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
        // A header-cell level becomes a plain cell level for the new row.
        c.listKinds[c.depth - 1] = RMKLevelCell;
        status = write(cv, f->rowBegin);
        if (status == 0) status = write(cv, f->cellBegin);
        break;
      default: status = write(cv, f->numberedItemBegin);
    }
  }
  // level and item are cleared afterwards rather than restored, so templates outside items see 0.
  c.level = 0;
  c.item = 0;
  return status;
}

void termFromDefinition(Converter &cv) {
  // A new marker run that lands on a definition level turns it back into a term, so the next ":"
  // again starts a definition.
  if (cv.c.depth > 0 && cv.c.listKinds[cv.c.depth - 1] == RMKLevelDefinition)
    cv.c.listKinds[cv.c.depth - 1] = RMKLevelTerm;
}

int32_t beginDefinition(Converter &cv) {
  RMKContext &c = cv.c;
  // A definition marker with no open level writes nothing.
  if (c.depth == 0) return 0;
  c.listKinds[c.depth - 1] = RMKLevelDefinition;
  c.level = c.depth;
  c.item = 0;
  int32_t status = paragraphHook(cv, c.depth, 0, 1, ";:");
  if (status == 0) status = write(cv, cv.f->definitionBegin);
  // level is reset before the status is checked, so it is cleared on failure too.
  c.level = 0;
  RMK_TRY(status);
  return wrap(cv);
}
// ---- headings ----------------------------------------------------------------------------------

int32_t beginHeading(Converter &cv, int32_t level) {
  RMKContext &c = cv.c;
  // Ends the structure of every tracked heading deeper than the new one, deepest first. With
  // levels 1, 2 and 3 open, a new level-1 heading ends 3, then 2. Levels of 32 and above have no
  // bit and are never tracked.
  for (int32_t l = cv.headingLevel; l > level; l--) {
    if (l < 32 && (cv.headingOpen & (1u << l))) {
      cv.headingOpen &= ~(1u << l);
      RMK_TRY(structureHook(cv, l, 0, 0, "="));
    }
  }
  // Level 1 counts up and restarts level 2. Level 2 counts up. Deeper levels touch neither. So "=
  // A", "== B", "== C", "= D", "== E" number 1, 1, 2, 2, 1.
  if (level == 1) {
    cv.headingCounter[0]++;
    cv.headingCounter[1] = 0;
  } else if (level == 2) {
    cv.headingCounter[1]++;
  }
  cv.headingLevel = level;
  int32_t number = 0;
  // Numbers are reported only under their option; otherwise the hooks and template get 0.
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
  // Blanks after the opening "=" run are dropped, so the heading text starts at its first word.
  skipInputBlanks(cv);
  cv.state = kHeading;
  return 0;
}

int32_t endHeading(Converter &cv) {
  // Open styles are closed first, so none outlives the heading.
  RMK_TRY(flushStyleTags(cv));
  cv.c.level = cv.headingLevel;
  int32_t status = write(cv, cv.f->headingEnd);
  cv.c.level = 0;
  RMK_TRY(status);
  RMK_TRY(wrap(cv));
  // The closing hook reports number 0, not the number the opening hook gave.
  return paragraphHook(cv, cv.headingLevel, 0, 0, "=");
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
  // A blank run before a line end or the end of input is dropped. Otherwise it becomes one space:
  // "a  b" gives "a b", and "a  " followed by a line end gives "a".
  if (c.inputPosition >= c.inputLength || isLineEnd(c.input[c.inputPosition])) return 0;
  RMK_TRY(writeSpace(cv));
  return wrap(cv);
}

int32_t cellKind(const Token &t) { return t.kind == tHeaderCell ? RMKLevelHeaderCell : RMKLevelCell; }

// Handles the first token of a block, when nothing is open.
int32_t between(Converter &cv, const Token &t) {
  switch (t.kind) {
    case tChar:
      RMK_TRY(startParagraph(cv));
      RMK_TRY(writeChar(cv, false));
      cv.state = kText;
      return wrap(cv);
    // Blanks and empty lines between blocks write nothing.
    case tSpace:
    case tTab:
    case tLineEnd: return 0;
    case tHeading: return beginHeading(cv, t.value);
    case tLineBreak:
      RMK_TRY(startParagraph(cv));
      cv.state = kText;
      return write(cv, cv.f->lineBreak);
    case tListRun:
      // Opens one level per marker, in order: "#*" opens a numbered list, then a bullet list
      // inside it.
      for (int32_t k = 0; k < t.value; k++) RMK_TRY(openLevel(cv, t.markers[k]));
      skipInputBlanks(cv);
      termFromDefinition(cv);
      cv.state = kText;
      return beginItem(cv);
    case tCell:
    case tHeaderCell:
      // A table needs a free level. Without one, this returns 3, the status also used for
      // unexpected tokens.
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
      // The line end after the opening delimiter is skipped, so the block does not start with an
      // empty line.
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
      // Only a known plugin without the block flag opens a paragraph first. Otherwise the plugin
      // runs with no block open.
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
  // Writes the marker with the character encoder, so formats escape it like ordinary text.
  RMK_TRY(writeSpace(cv));
  RMK_TRY(wrap(cv));
  cv.state = kText;
  return writeLiteral(cv, t.kind == tHeaderCell ? "|=" : "|", t.kind == tHeaderCell ? 2 : 1, false);
}

int32_t lineStart(Converter &cv, const Token &t) {
  RMKContext &c = cv.c;
  switch (t.kind) {
    case tChar:
      // Without the line-per-paragraph option and outside a table, a new text line continues the
      // block after one space. Otherwise everything closes and paragraphBegin is written directly.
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
    // An empty line ends every open list, table and paragraph.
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
      // The lists and tables opened inside the term end before its definition begins, so that
      // each is closed by its own end string (the marker run always names a term or definition).
      while (c.depth > 0 && !isDefinitionKind(deepest(cv))) RMK_TRY(closeLevel(cv, true));
      // The separator is written only when the innermost level left is not a term, and only if the
      // format defines one.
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
      // The innermost level takes the kind of this marker, so the row's first cell can be a header
      // cell.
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
      // A closing style or link at a line start continues the text after a space.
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
      // Unknown or inline plugins continue the line after a space. Block plugins first close
      // everything and return to the between state.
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
  // Needs an open level, whose kind picks the end template of the current cell.
  int32_t current = c.listKinds[c.depth - 1];
  // Trailing spaces go before the cell is closed, so "| a  |" leaves "a" in the cell.
  trimTrailingSpaces(cv);
  RMK_TRY(flushStyleTags(cv));
  RMK_TRY(write(cv, current == RMKLevelHeaderCell ? cv.f->headerCellEnd : cv.f->cellEnd));
  RMK_TRY(wrap(cv));
  RMK_TRY(paragraphHook(cv, 0, 0, 0, itemMarker(current)));
  RMK_TRY(wrap(cv));
  RMK_TRY(beginCell(cv, cellKind(t)));
  RMK_TRY(wrap(cv));
  // Stored last, so the next cell or row end uses the template of this cell's kind.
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
    // Line and row ends only switch state. What they close is decided by the next line's first
    // token in lineStart.
    case tRowEnd: cv.state = kLineStart; return 0;
    case tDefinition:
      // A definition marker in mid-line ends the term item and begins the definition at the same
      // depth.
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
    // Stops the main loop; endOfInput still closes what is open.
    case tEnd: cv.ended = true; return 0;
    default: return inlineToken(cv, t);
  }
}

int32_t heading(Converter &cv, const Token &t) {
  switch (t.kind) {
    // Either a line end or a closing "=" run ends the heading.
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
      // Writes at least one space, then stops once the output column is a multiple of 4. From
      // column 5 this gives three spaces (to 8); from column 8 it gives four (to 12).
      for (int32_t k = 0; k < 4; k++) {
        RMK_TRY(preSpace(cv));
        if (cv.c.column % 4 == 0) break;
      }
      return 0;
    // The next line's begin template is written in preStart, once its first token is known.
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
  // True only when spaces and then all three "}}}" follow within the input.
  return q + 2 < n && in[q] == '}' && in[q + 1] == '}' && in[q + 2] == '}';
}

int32_t preStart(Converter &cv, const Token &t) {
  // The closing delimiter ends the block without writing a line-begin template.
  if (t.kind == tPreDelimiter) {
    cv.state = kBetween;
    RMK_TRY(write(cv, cv.f->preEnd));
    return paragraphHook(cv, 0, 0, 0, "{{{");
  }
  // Any other token starts a line, so an empty line still gets both templates.
  RMK_TRY(write(cv, cv.f->preLineBegin));
  cv.state = kPreText;
  // A leading space is not written when only spaces and "}}}" remain on the line.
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
  // Reached only for a state outside the enum.
  return 3;
}

int32_t endOfInput(Converter &cv) {
  // Closes whatever the input left open. A preformatted block gets its end, a heading ends, and
  // items flush their styles before all levels close.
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
  // Moves only past at least one blank that is followed by "=". In "== Title  ==" this keeps the
  // blanks before the closing run out of the output.
  if (q > c.inputPosition && q < c.inputLength && c.input[q] == '=') c.inputPosition = q;
}

int32_t convert(Converter &cv) {
  RMKContext &c = cv.c;
  while (c.inputPosition < c.inputLength && !cv.ended) {
    // Stops with status 1 unless more than two bytes remain. The sum is widened so it cannot
    // overflow.
    if (int64_t(c.outputLength) + 2 >= c.capacity) return 1;
    // Autoconversion runs outside preformatted states, unless plugins are off, and only once the
    // position is past the end of the previous autoconversion.
    if (!preformattedState(cv.state) && !(cv.options & RMKOptNoPlugins) && cv.f->autoconverts &&
        c.inputPosition >= cv.autoconvertEnd) {
      int32_t length = c.inputLength;
      char *input = c.input;
      RMK_TRY(autoconvert(cv));
      // If autoconversion replaced the input, the loop restarts so that its checks apply to the
      // new text.
      if (c.input != input || c.inputLength != length) continue;
    }
    if (cv.state == kHeading) skipBlanksBeforeEquals(cv);
    // Each iteration reads a fresh token, zero-initialised.
    Token t{};
    readToken(cv, t);
    RMK_TRY(dispatch(cv, t));
  }
  return endOfInput(cv);
}

}  // namespace rmk

int32_t RMKProcess(const char *source, int32_t sourceLength, char *buffer, int32_t bufferSize,
                   int32_t options, const char *endOfLine, const RMKOutputFormat *format,
                   int32_t fontSize, char **output, int32_t *outputLength, int32_t *outputChars) {
  // A null buffer or a negative size is rejected, as is a source that is null yet non-empty.
  if (!buffer || bufferSize < 0 || sourceLength < 0 || (!source && sourceLength > 0)) return 1;
  // Each half gets bufferSize / 2 bytes. With 1001 the source half is 500 bytes, the output starts
  // at buffer + 500, and the last byte is unused.
  int32_t capacity = bufferSize / 2;
  if (sourceLength > capacity) return 1;
  // memmove is used because the source may lie inside the buffer itself.
  if (sourceLength > 0) memmove(buffer, source, size_t(sourceLength));
  const RMKOutputFormat *f = format ? format : &RMKOutputFormatText;

  rmk::Converter cv{};
  RMKContext &c = cv.c;
  c.output = buffer + capacity;
  c.input = buffer;
  c.inputLength = sourceLength;
  c.capacity = capacity;
  c.format = f;
  c.endOfLine = endOfLine ? endOfLine : "\n";
  c.control = f->control[0];
  c.options = options;
  // A font size below 1 falls back to the format's default.
  c.fontSize = fontSize < 1 ? f->defaultFontSize : fontSize;
  c.anchor = (options & RMKOptHeadingAnchors) ? 1 : 0;
  cv.f = f;
  cv.options = options;
  cv.state = rmk::kBetween;

  // The document templates are left out under RMKOptNoDocument, for output embedded in other text.
  if (!(options & RMKOptNoDocument)) RMK_TRY(rmk::write(cv, f->documentBegin));
  RMK_TRY(rmk::convert(cv));
  if (!(options & RMKOptNoDocument)) RMK_TRY(rmk::write(cv, f->documentEnd));
  // The terminating zero must fit strictly inside the capacity, so outputLength + 1 must stay
  // below it.
  if (int64_t(c.outputLength) + 1 >= c.capacity) return 1;
  c.output[c.outputLength] = 0;
  // The result stays in the caller's buffer. Each out-parameter is optional.
  if (output) *output = c.output;
  if (outputLength) *outputLength = c.outputLength;
  if (outputChars) *outputChars = c.outputChars;
  return 0;
}
