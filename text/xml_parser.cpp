// The parse loop of the XML parser: refill, one markup construct or one stretch of a text run
// per pass, callbacks, and removal of what was consumed.
//
// Memory: the caller's buffer only. Invariants between passes: 0 <= parsed <= bufferLen <=
// bufferSize; units [0, parsed) are decoded text of a run still waiting for its end; a markup
// construct is parsed only when no run is pending and always starts at unit 0; attribute lists
// are built at buffer + bufferLen and take at most attrSize units. The loop is iterative: no input
// deepens the host stack, and every pass either consumes input, reads more, or ends the parse
// (a full buffer that a read cannot add to gives 9), so the parse cannot stall.
#include <cstdint>

#include "text/xml.h"
#include "text/xml_scan.h"

using namespace xmlsax;

namespace {

constexpr int32_t kConsumed = 0;   // a step consumed a construct or a stretch of text
constexpr int32_t kNeedMore = -1;  // a step needs more input to finish its construct

// State of one XMLSAXParse call; nothing of it survives the call.
struct ParseRun {
  XMLSAXParser *p;
  int32_t *limit;
  bool ended;       // no more input will come
  bool skipBlanks;  // blanks at the start of the held input follow a tag and are dropped
  bool prevCR;      // the last unit counted for lines was a CR
  bool inText;      // the step that needs more input is in text or CDATA (13), not markup (12)
  int32_t lastRead; // units brought by the last read
  bool atStart;     // nothing of the document consumed yet: a byte-order mark may come
};

// Attribute list under construction, bounded by the attribute area.
struct AttrList {
  uint16_t *base;
  int32_t len;
  int32_t cap;
  bool Put(uint16_t c) {
    if (len >= cap) return false;
    base[len++] = c;
    return true;
  }
};

int32_t Refill(ParseRun &run) {
  XMLSAXParser *p = run.p;
  run.lastRead = 0;
  if (run.ended) return 0;
  if (run.limit && *run.limit <= 0) {
    run.ended = true;
    return 0;
  }
  int32_t room = p->bufferSize - p->bufferLen;
  int32_t n = 0;
  int32_t rc = p->read(p->buffer + p->bufferLen, room, &n, run.limit, p->clientR);
  if (rc != 0 && rc != XMLSAX_END_OF_INPUT) return rc;
  if (rc == XMLSAX_END_OF_INPUT) run.ended = true;
  if (n < 0) n = 0;
  if (n > room) n = room;  // a reader cannot make the parser trust units beyond its room
  p->bufferLen += n;
  run.lastRead = n;
  return 0;
}

// The line counter stops at the largest int32 instead of overflowing on endless input.
void AddLines(XMLSAXParser *p, int32_t lines) {
  p->line = lines > INT32_MAX - p->line ? INT32_MAX : p->line + lines;
}

// Removes the first n held units, counting the line ends they pass.
void Consume(ParseRun &run, int32_t n) {
  XMLSAXParser *p = run.p;
  AddLines(p, CountLineEnds(p->buffer, n, &run.prevCR));
  MoveMem(p->buffer, p->buffer + n, static_cast<size_t>(p->bufferLen - n) * sizeof(uint16_t));
  p->bufferLen -= n;
}

void ConsumeTag(ParseRun &run, int32_t n) {
  Consume(run, n);
  run.skipBlanks = true;
}

void SkipBlanksAfterTag(ParseRun &run) {
  XMLSAXParser *p = run.p;
  int32_t held = p->bufferLen;
  int32_t k = CountBlanks(p->buffer, held, nullptr);
  Consume(run, k);
  if (k < held || run.ended) run.skipBlanks = false;
}

// A byte-order mark opening the document (UTF-8's three bytes as units, or the unit U+FEFF) is
// no text: it goes before the first construct. False while the held units may still begin one.
bool SkipByteOrderMark(ParseRun &run) {
  static constexpr uint16_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
  const uint16_t *u = run.p->buffer;
  const int32_t held = run.p->bufferLen;
  if (held > 0 && u[0] == 0xFEFF) {
    Consume(run, 1);
    return true;
  }
  int32_t k = 0;
  while (k < 3 && k < held && u[k] == kUtf8Mark[k]) ++k;
  if (k == 3) Consume(run, 3);
  return k == 3 || k < held || run.ended;
}

// Element name at *pos: starts with a letter or "_"; a "prefix:" part is not reported.
int32_t ElementName(const uint16_t *u, int32_t n, int32_t *pos, int32_t *start, int32_t *len) {
  if (*pos >= n) return kNeedMore;
  if (!IsNameStart(u[*pos])) return XMLSAX_BAD_ELEMENT_NAME;
  int32_t k = CountName(u + *pos, n - *pos, true);
  if (*pos + k >= n) return kNeedMore;
  int32_t end = *pos + k;
  int32_t s = *pos;
  for (int32_t i = *pos; i < end; ++i)
    if (u[i] == ':') s = i + 1;
  if (s == end) return XMLSAX_BAD_ELEMENT_NAME;
  *start = s;
  *len = end - s;
  *pos = end;
  return 0;
}

// Skips from `from` through the next `terminator` (a processing instruction).
int32_t SkipThrough(ParseRun &run, int32_t from, const char *terminator) {
  const uint16_t *u = run.p->buffer;
  int32_t n = run.p->bufferLen;
  for (int32_t i = from; i < n; ++i) {
    int32_t at = i;
    if (CheckString(u, n, &at, terminator)) {
      Consume(run, at);
      return kConsumed;
    }
  }
  return kNeedMore;
}

int32_t Comment(ParseRun &run, int32_t from) {
  const uint16_t *u = run.p->buffer;
  int32_t n = run.p->bufferLen;
  for (int32_t i = from; i + 1 < n; ++i) {
    if (u[i] != '-' || u[i + 1] != '-') continue;
    if (i + 2 >= n) return kNeedMore;
    if (u[i + 2] != '>') return XMLSAX_BAD_COMMENT;
    Consume(run, i + 3);
    return kConsumed;
  }
  return kNeedMore;
}

// A declaration such as a document type: skipped through the next ">" outside double quotes.
// Nothing it names is read or fetched.
int32_t Declaration(ParseRun &run, int32_t from) {
  const uint16_t *u = run.p->buffer;
  int32_t n = run.p->bufferLen;
  bool quoted = false;
  for (int32_t i = from; i < n; ++i) {
    if (u[i] == '"') {
      quoted = !quoted;
    } else if (u[i] == '>' && !quoted) {
      Consume(run, i + 1);
      return kConsumed;
    }
  }
  return kNeedMore;
}

int32_t EndTag(ParseRun &run, int32_t pos) {
  XMLSAXParser *p = run.p;
  const uint16_t *u = p->buffer;
  int32_t n = p->bufferLen;
  pos += CountBlanks(u + pos, n - pos, nullptr);
  int32_t start = 0, len = 0;
  int32_t rc = ElementName(u, n, &pos, &start, &len);
  if (rc != 0) return rc;
  pos += CountBlanks(u + pos, n - pos, nullptr);
  if (pos >= n) return kNeedMore;
  if (u[pos] != '>') return XMLSAX_BAD_ELEMENT_NAME;
  if (p->endElement && !p->endElement(u + start, len, p->clientP)) return XMLSAX_STOP_END_ELEMENT;
  ConsumeTag(run, pos + 1);
  return kConsumed;
}

// One attribute value from its opening quote at *pos, references decoded, into the list. The
// list holds NUL-terminated strings, so a value that would hold a NUL is refused: a raw one as
// bad syntax (16), "&#0;" as a bad character reference (21).
int32_t AttributeValue(const uint16_t *u, int32_t n, int32_t *pos, AttrList &list) {
  uint16_t quote = u[*pos];
  int32_t i = *pos + 1;
  for (;;) {
    if (i >= n) return kNeedMore;
    uint32_t c = u[i];
    if (c == quote) break;
    if (c == '&') {
      int32_t rc = DecodeEntity(u, n, &i, &c);
      if (rc == XMLSAX_END_OF_INPUT) return kNeedMore;
      if (rc != 0) return rc;
      if (c == 0) return XMLSAX_BAD_CHAR_REFERENCE;
    } else {
      if (c == 0) return XMLSAX_BAD_ATTRIBUTE_SYNTAX;
      ++i;
    }
    uint16_t units[2];
    for (int32_t k = 0, m = PutUtf16(c, units); k < m; ++k)
      if (!list.Put(units[k])) return XMLSAX_BUFFER_TOO_SMALL;
  }
  if (!list.Put(0)) return XMLSAX_BUFFER_TOO_SMALL;
  *pos = i + 1;
  return 0;
}

// One attribute at *pos: name, "=", quoted value; blanks allowed around "=".
int32_t Attribute(const uint16_t *u, int32_t n, int32_t *pos, AttrList &list) {
  if (!IsNameStart(u[*pos])) return XMLSAX_BAD_ATTRIBUTE_NAME;
  int32_t k = CountName(u + *pos, n - *pos, true);
  if (*pos + k >= n) return kNeedMore;
  for (int32_t i = 0; i < k; ++i)
    if (!list.Put(u[*pos + i])) return XMLSAX_BUFFER_TOO_SMALL;
  if (!list.Put(0)) return XMLSAX_BUFFER_TOO_SMALL;
  int32_t i = *pos + k;
  i += CountBlanks(u + i, n - i, nullptr);
  if (i >= n) return kNeedMore;
  if (u[i] != '=') return XMLSAX_BAD_ATTRIBUTE_SYNTAX;
  ++i;
  i += CountBlanks(u + i, n - i, nullptr);
  if (i >= n) return kNeedMore;
  if (u[i] != '"' && u[i] != '\'') return XMLSAX_BAD_ATTRIBUTE_SYNTAX;
  int32_t rc = AttributeValue(u, n, &i, list);
  if (rc != 0) return rc;
  *pos = i;
  return 0;
}

int32_t StartTag(ParseRun &run, int32_t pos) {
  XMLSAXParser *p = run.p;
  const uint16_t *u = p->buffer;
  int32_t n = p->bufferLen;
  int32_t start = 0, len = 0;
  int32_t rc = ElementName(u, n, &pos, &start, &len);
  if (rc != 0) return rc;
  AttrList list{p->buffer + n, 0, p->attrSize};
  bool selfClosing = false;
  for (;;) {
    pos += CountBlanks(u + pos, n - pos, nullptr);
    if (pos >= n) return kNeedMore;
    if (u[pos] == '>') break;
    if (u[pos] == '/') {
      ++pos;
      pos += CountBlanks(u + pos, n - pos, nullptr);
      if (pos >= n) return kNeedMore;
      if (u[pos] != '>') return XMLSAX_BAD_ELEMENT_NAME;
      selfClosing = true;
      break;
    }
    rc = Attribute(u, n, &pos, list);
    if (rc != 0) return rc;
  }
  if (!list.Put(0)) return XMLSAX_BUFFER_TOO_SMALL;
  if (p->startElement && !p->startElement(u + start, len, list.base, p->clientP))
    return XMLSAX_STOP_START_ELEMENT;
  if (selfClosing && p->endElement && !p->endElement(u + start, len, p->clientP))
    return XMLSAX_STOP_END_ELEMENT;
  ConsumeTag(run, pos + 1);
  return kConsumed;
}

// Hands the run units[0, len) to the client and removes it together with the raw input up to
// `rawEnd`.
int32_t DeliverRun(ParseRun &run, int32_t len, int32_t rawEnd) {
  XMLSAXParser *p = run.p;
  if (len > 0) {
    if (p->characters && !p->characters(p->buffer, len, p->clientP)) return XMLSAX_STOP_CHARACTERS;
    AddLines(p, CountLineEnds(p->buffer, len, &run.prevCR));
  }
  MoveMem(p->buffer, p->buffer + rawEnd, static_cast<size_t>(p->bufferLen - rawEnd) * sizeof(uint16_t));
  p->bufferLen -= rawEnd;
  p->parsed = 0;
  return kConsumed;
}

// Continues the text run from `parsed`: references and CDATA sections are decoded in place
// (decoded text is never longer than its source: a reference of four units or more gives at
// most a surrogate pair, so the write position never passes the read position). The run is delivered when it reaches a "<" that starts no CDATA section, or the
// input has ended; otherwise the decoded part stays pending and more input is read.
int32_t TextStep(ParseRun &run) {
  static constexpr char kCDataOpen[] = "<![CDATA[";
  static constexpr int32_t kCDataOpenLen = sizeof kCDataOpen - 1;
  XMLSAXParser *p = run.p;
  uint16_t *u = p->buffer;
  int32_t n = p->bufferLen;
  int32_t w = p->parsed;
  int32_t r = p->parsed;
  bool atTag = false;
  bool incomplete = false;
  run.inText = true;
  while (r < n && !atTag && !incomplete) {
    uint16_t c = u[r];
    if (c == '&') {
      uint32_t decoded = 0;
      int32_t rc = DecodeEntity(u, n, &r, &decoded);
      if (rc == XMLSAX_END_OF_INPUT) {
        incomplete = true;
        continue;
      }
      if (rc != 0) return rc;
      w += PutUtf16(decoded, u + w);
    } else if (c != '<') {
      u[w++] = c;
      ++r;
    } else {
      int32_t m = MatchLength(u, n, r, kCDataOpen);
      if (m == kCDataOpenLen) {
        int32_t content = r + m;
        int32_t close = content;
        while (close + 2 < n && !(u[close] == ']' && u[close + 1] == ']' && u[close + 2] == '>'))
          ++close;
        if (close + 2 >= n) {
          incomplete = true;
          continue;
        }
        MoveMem(u + w, u + content, static_cast<size_t>(close - content) * sizeof(uint16_t));
        w += close - content;
        r = close + 3;
      } else if (r + m == n && (!run.ended || m >= 3)) {
        incomplete = true;  // the held input ends inside what may be "<![CDATA["
      } else if (r == 0) {
        return XMLSAX_BAD_ELEMENT_NAME;  // a "<!" that begins no comment, declaration or CDATA
      } else {
        atTag = true;
      }
    }
  }
  if (atTag || (!incomplete && run.ended)) return DeliverRun(run, w, r);
  MoveMem(u + w, u + r, static_cast<size_t>(n - r) * sizeof(uint16_t));
  p->bufferLen = n - (r - w);
  p->parsed = w;
  return kNeedMore;
}

int32_t MarkupOrText(ParseRun &run) {
  const uint16_t *u = run.p->buffer;
  int32_t n = run.p->bufferLen;
  int32_t pos = 1 + CountBlanks(u + 1, n - 1, nullptr);
  run.inText = false;
  if (pos >= n) return kNeedMore;
  switch (u[pos]) {
    case '?':
      return SkipThrough(run, pos + 1, "?>");
    case '/':
      return EndTag(run, pos + 1);
    case '!':
      ++pos;
      if (pos >= n) return kNeedMore;
      if (u[pos] == '-') {
        if (pos + 1 >= n) return kNeedMore;
        if (u[pos + 1] == '-') return Comment(run, pos + 2);
      }
      if (IsNameChar(u[pos])) return Declaration(run, pos);
      return TextStep(run);
    default:
      return StartTag(run, pos);
  }
}

int32_t Step(ParseRun &run) {
  XMLSAXParser *p = run.p;
  if (p->parsed == 0 && p->buffer[0] == '<') return MarkupOrText(run);
  return TextStep(run);
}

}  // namespace

void XMLSAXInit(XMLSAXParser *parser) {
  *parser = XMLSAXParser{};
  parser->line = 1;
}

void XMLSAXSetReadCB(XMLSAXParser *parser, XMLSAXReadFn read) { parser->read = read; }
void XMLSAXSetReadClient(XMLSAXParser *parser, void *client) { parser->clientR = client; }
void XMLSAXSetStartDocumentCB(XMLSAXParser *parser, XMLSAXDocumentFn fn) { parser->startDocument = fn; }
void XMLSAXSetEndDocumentCB(XMLSAXParser *parser, XMLSAXDocumentFn fn) { parser->endDocument = fn; }
void XMLSAXSetStartElementCB(XMLSAXParser *parser, XMLSAXStartElementFn fn) { parser->startElement = fn; }
void XMLSAXSetEndElementCB(XMLSAXParser *parser, XMLSAXEndElementFn fn) { parser->endElement = fn; }
void XMLSAXSetCharacatersCB(XMLSAXParser *parser, XMLSAXCharactersFn fn) { parser->characters = fn; }
void XMLSAXSetParserClient(XMLSAXParser *parser, void *client) { parser->clientP = client; }

void XMLSAXSetBuffer(XMLSAXParser *parser, uint16_t *buffer, int32_t sizeInUnits) {
  if (!buffer || sizeInUnits < 0) sizeInUnits = 0;
  parser->buffer = buffer;
  parser->bufferSize = sizeInUnits / 2;
  parser->attr = buffer ? buffer + parser->bufferSize : nullptr;
  parser->attrSize = sizeInUnits - parser->bufferSize;
  parser->bufferLen = 0;
  parser->parsed = 0;
}

void XMLSAXResetParser(XMLSAXParser *parser) {
  parser->line = 1;
  parser->bufferLen = 0;
  parser->parsed = 0;
}

int32_t XMLSAXParse(XMLSAXParser *parser, int32_t *limit) {
  if (!parser->read) return XMLSAX_NO_READ_CALLBACK;
  if (!parser->buffer) return XMLSAX_NO_BUFFER;
  // Held input left by an earlier parse is kept only when it is consistent with the buffer.
  if (parser->bufferSize < 0) parser->bufferSize = 0;
  if (parser->attrSize < 0) parser->attrSize = 0;
  if (parser->bufferLen < 0 || parser->bufferLen > parser->bufferSize) parser->bufferLen = 0;
  if (parser->parsed < 0 || parser->parsed > parser->bufferLen) parser->parsed = 0;
  if (parser->startDocument && !parser->startDocument(parser->clientP))
    return XMLSAX_STOP_START_DOCUMENT;
  ParseRun run{parser, limit, false, false, false, false, 0, true};
  for (;;) {
    int32_t rc = Refill(run);
    if (rc != 0) return rc;
    if (run.atStart && SkipByteOrderMark(run)) run.atStart = false;
    if (run.skipBlanks) SkipBlanksAfterTag(run);
    if (parser->bufferLen == 0 || run.atStart) { // atStart: the held units may begin a mark
      if (run.ended) break;
      rc = kNeedMore;
    } else {
      rc = Step(run);
    }
    if (rc == kConsumed) continue;
    if (rc != kNeedMore) return rc;
    if (run.ended) return run.inText ? XMLSAX_END_IN_TEXT : XMLSAX_END_IN_TAG;
    if (parser->bufferLen >= parser->bufferSize && run.lastRead == 0) return XMLSAX_BUFFER_TOO_SMALL;
  }
  if (parser->endDocument && !parser->endDocument(parser->clientP)) return XMLSAX_STOP_END_DOCUMENT;
  return XMLSAX_OK;
}
