// Tokenizer of the markup converter: recognises one token at the input position according to the
// converter's state, its open nesting levels and styles and the options. Inside inline verbatim
// only its own close is markup. Every token consumes at least one byte; a char token leaves its
// byte for the encoder that writes it.
#include "text/markup_internal.h"

namespace rmk {

// ---- tokenizer ---------------------------------------------------------------------------------

struct Scanner {
  // cv is the converter whose input position the scanner moves; in and n are its input; p is the
  // token start, which consumeTo never changes; t is the token being filled.
  Converter &cv;
  const char *in;
  int32_t n, p;
  Token &t;

  void consumeTo(int32_t q) { cv.c.inputPosition = q; }
  // Consumes length bytes from the token start; read has already set t.position.
  void give(TokenKind kind, int32_t length, int32_t value = 0) {
    t.kind = kind;
    t.value = value;
    consumeTo(p + length);
  }
  // Leaves the input position on the byte at `at`, so the encoder writes and consumes it. For '~'
  // this skips the tilde itself.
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

// Walks consecutive marker bytes. For a level already open, the byte must match its kind: '*' for
// a bullet, ';' or ':' for a definition kind, '#' for any other kind. Past the open depth only
// '*', '#' or ';' open a level, never ':'. Example: with one bullet level open, "*#x" gives a list
// run of value 2. Bytes past RMKMaxDepth are consumed, but they are neither stored nor counted.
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
  // The whole run of colons is consumed, but at most RMKMaxDepth are recorded.
  int32_t k = q - p < RMKMaxDepth ? q - p : RMKMaxDepth;
  for (int32_t j = 0; j < k; j++) t.markers[j] = ':';
  consumeTo(q);
  t.kind = tListRun;
  t.value = k;
}

void Scanner::stars() {
  const RMKContext &c = cv.c;
  char ch = in[p];
  // '*' stands for bold and '#' for monospace. The matching option turns off only the style
  // reading, never the list reading.
  bool off = (cv.options & (ch == '*' ? RMKOptNoBold : RMKOptNoMonospace)) != 0;
  int32_t id = ch == '*' ? kBold : kMono;
  if (cv.state == kText || cv.state == kHeading) {
    if (doubled() && !off) return give(tStyle, 2, id);
    return giveChar(p);
  }
  // With no list open, a pair is a style before it can be a list run, so "**" opens bold unless
  // bold is turned off.
  if (c.depth == 0) {
    if (doubled() && !off) return give(tStyle, 2, id);
    return listRun();
  }
  int32_t outer = c.listKinds[0];
  bool matches = ch == '*' ? outer == RMKLevelBullet
                           : outer != RMKLevelBullet && !isDefinitionKind(outer);
  // When the byte cannot continue the outermost level, a pair is a style and a single byte is
  // text.
  if (!matches) return doubled() ? give(tStyle, 2, id) : giveChar(p);
  auto ownKind = [ch](int32_t kind) { return ch == '*' ? kind == RMKLevelBullet : kind >= 1; };
  // The pair is a style when it ends the input, or when an open second level is not this byte's
  // own kind. Otherwise it continues the list; for example, with two bullet levels open, "**" is a
  // list run.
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
  // Inside a term level, a ':' in running text starts the definition, and the blanks after it are
  // consumed.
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
    // A '|' that is the last input byte ends the input.
    if (p + 1 >= n) return give(tEnd, 1);
    if (isLineEnd(in[p + 1])) {
      int32_t q = p + 2;
      // "|\r\n" is consumed as a single row end.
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
    // In "}}}}" the first '}' is text, so the three that follow close.
    if (ch == '}' && p + 3 < n && in[p + 3] == '}') return giveChar(p);
    if (s == kText || s == kHeading) {
      // Three braces open verbatim only while none is open, and close only while one is.
      if ((ch == '{') != verbatim) return give(tStyle, 3, kVerbatim);
      return giveChar(p);
    }
    if (blockStartState(s)) {
      int32_t q = p + 3;
      skipBlanks(in, n, &q);
      // A triple brace followed by nothing but blanks up to the line end is a preformatted
      // delimiter; elsewhere at a block start it is inline verbatim.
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
  // "{{" opens an image only when none is open, and "}}" closes one only when one is open.
  bool imageOpen = findStyle(cv, kImage) >= 0;
  if (ch == '{' && !imageOpen) return give(tImageOpen, 2);
  if (ch == '}' && imageOpen) return give(tImageClose, 2);
  giveChar(p);
}

void Scanner::plugin() {
  // Needs a third byte to exist, so "<<" at the very end of the input is text.
  if (preformattedState(cv.state) || verbatimOpen(cv) || (cv.options & RMKOptNoPlugins) ||
      p + 2 >= n || in[p + 1] != '<')
    return giveChar(p);
  t.triple = in[p + 2] == '<';
  t.block = false;
  if (blockStartState(cv.state)) {
    int32_t q = p + (t.triple ? 3 : 2);
    skipBlanks(in, n, &q);
    // At a block start the plugin is a block when only blanks follow the opener up to the line
    // end. Those blanks are not consumed.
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
  // Inside a heading, the run of '=' and the blanks after it close the heading.
  if (cv.state == kHeading) {
    skipBlanks(in, n, &q);
    t.kind = tHeadingClose;
    return consumeTo(q);
  }
  int64_t level = q - p;
  if (level == 1 && (cv.options & RMKOptHeading1As2)) level = 2;
  // The level is capped by the format's highest heading, which counts as 1 when not positive. So
  // "====" with a highest heading of 3 gives 3, and with RMKOptHeading1As2 set and a highest of 1,
  // "=" still gives 1.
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
  // Each call resets the token, so no field left from the previous token is read as current except
  // markers, triple and block, which only their own kinds set.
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
      // The tilde escapes the next byte unless that byte is a blank or line end or there is none,
      // in which case the tilde is text.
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
      // Four or more dashes at a block start make a rule, and the whole run of dashes is consumed.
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
      // ';' starts a list run only at a block start, and only when no list is open or the
      // outermost level is a definition kind.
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
      // "]]" closes only while a link style is open; otherwise it is text.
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
  // A fresh Scanner is built for each token from the context's input and current position.
  Scanner scanner{cv, cv.c.input, cv.c.inputLength, cv.c.inputPosition, t};
  scanner.read();
}

}  // namespace rmk
