// The statements of a document file: each opened by a keyword and turned into one compiled
// element (or into code of the document's library), with the rules that tie statements
// together: figure contexts and their handlers, handlers declared once per document or per
// figure, menus and submenus, the order of menu, import and export entries, languages.
//
// The keyword table drives the parse: one row per keyword, in the order keywords are tried,
// with the function that reads the statement and the element type it writes. Every statement
// but the figure handlers and `define` ends the current figure context; every statement but a
// `function` without a block starts the document (creates its instance) if it has not begun.
#include <cstring>

#include "document/reader/document_lexer.h"
#include "document/reader/document_reader.h"

namespace {

// Bits of onceSeen for handlers allowed once per document; kOnceDefaultKey is set by keydown, not
// by onceFlag.
enum OnceFlags : uint8_t { kOnceInput = 1, kOnceOutput = 2, kOnceIdle = 4, kOnceDefaultKey = 8 };
// For this type ZRParseStatements does not start the document, so functions can decide whether the
// text is a library file.
constexpr int32_t kFunctions = -1; // `function` and `functions`: element type of no element

const char *const kArrowNames[] = {"up", "down", "left", "right"}; // keys 0xF700 to 0xF703

// An option ORs its set bits into the flags, then removes its clear bits, so a later option
// overrides an earlier one on the bits they share.
struct UIOption {
  const char *name;
  uint32_t set, clear;
};
constexpr UIOption kUIOptions[] = {
    {"noplotchoice", 7, 0}, {"plotchoice", 0, 7},  {"noselectall", 8, 0}, {"selectall", 0, 8},
    {"nofigoptions", 16, 0}, {"figoptions", 0, 16}, {"noappmenus", 34, 0}, {"appmenus", 0, 32},
};

ZRInstance *instance(ZRDocReader *r) { return ZRGetInstance(r->ctx, r->id); }
int32_t *words(ZRDocReader *r) { return ZRGetElements(r->ctx); }

// Looks past blanks without moving; true when the statement ends there.
bool endsHere(ZRDocReader *r, int32_t *p) {
  *p = r->pos;
  // The line count is copied so that peeking leaves r->line and r->pos unchanged; *p gets the
  // position after the blanks either way.
  int32_t line = r->line;
  return SkipBlanks(r->text, r->len, p, &line) != 0;
}

bool atString(ZRDocReader *r) {
  int32_t p = 0;
  // True only when the statement goes on and what follows opens with a double quote.
  return !endsHere(r, &p) && r->text[p] == '"';
}

// ---- Strings and texts ---------------------------------------------------------------------

// The alias of a language text: the part after its first ';', or the whole text.
void languageAlias(const char *text, int32_t length, const char **alias, int32_t *aliasLength) {
  // Example: "English;en" gives skip 8 and the alias "en"; "en", with no ';', gives skip 0 and the
  // whole text.
  const void *semicolon = std::memchr(text, ';', static_cast<size_t>(length));
  const int32_t skip = semicolon ? static_cast<int32_t>(static_cast<const char *>(semicolon) - text) + 1 : 0;
  *alias = text + skip;
  *aliasLength = length - skip;
}

// A `beginlanguage` element repeating an earlier language becomes a reference to it; the first
// language of the document becomes the instance's current language.
void settleLanguage(ZRDocReader *r, int32_t at) {
  int32_t *w = words(r);
  int32_t n = 0;
  // The string starts at the element's third word, so its word length less the two header words
  // bounds the payload.
  const char *text = ZRElementString(w + at + 2, w[at + 1] - 2, &n);
  const char *alias = nullptr;
  int32_t aliasLength = 0;
  languageAlias(text, n, &alias, &aliasLength);
  // Only elements from the header up to this one are walked, so a repeat is matched against
  // earlier languages alone.
  for (int32_t e = r->doc; e < at; e = ZRNextElement(w, at, e)) {
    if (e < 0) break;
    if (w[e] != ZRElBeginLanguage) continue;
    int32_t m = 0;
    const char *earlier = ZRElementString(w + e + 2, w[e + 1] - 2, &m);
    const char *earlierAlias = nullptr;
    int32_t earlierLength = 0;
    languageAlias(earlier, m, &earlierAlias, &earlierLength);
    if (earlierLength != aliasLength || std::memcmp(earlierAlias, alias, static_cast<size_t>(aliasLength)) != 0) continue;
    // The element is rewritten in place as a three-word alias holding the earlier element's offset
    // from the header, and the used count is cut back so its string is dropped.
    w[at] = ZRElLanguageAlias;
    w[at + 1] = 3;
    w[at + 2] = e - r->doc;
    r->ctx->elementsUsed = at + 3;
    return;
  }
  // A language of -2 means none is chosen yet, so only the first distinct language becomes
  // current, held as its offset from the header.
  if (instance(r)->language == -2) instance(r)->language = at - r->doc;
}

int32_t stringElement(ZRDocReader *r, int32_t type) {
  // These checks run before anything is written: a nested beginmenu, a beginmenu after free menu
  // entries, a nested beginsubmenu, or an extension after a functions block is refused.
  if (type == ZRElBeginMenu && r->menuOpen) return ZRErrNestedMenu;
  if (type == ZRElBeginMenu && r->freeMenus) return ZRErrMenuOutsideBeginmenu;
  if (type == ZRElBeginSubmenu && r->submenuOpen) return ZRErrNestedSubmenu;
  if (type == ZRElExtension && r->functionsSeen) return ZRErrExtAfterFunctions;
  int32_t at = 0, s = 0, n = 0;
  int32_t rc = ZRBeginElement(r, type, 3, &at);
  if (rc == 0) rc = DecodeString(r, &s, &n);
  if (rc != 0) return rc;
  // The empty-string check comes after decoding, so the element is left unfinished when it fails.
  if (n == 0) return ZRErrEmptyString;
  ZREndElement(r, at);
  switch (type) {
  case ZRElBeginMenu:
    // menuBlocks stays set, so menuEntry refuses any later menu entry outside a beginmenu block.
    r->menuOpen = r->menuBlocks = 1;
    break;
  case ZRElBeginSubmenu:
    r->submenuOpen = 1;
    break;
  case ZRElFigure:
    r->inFigure = 1;
    // A new figure forgets the handler kinds that the previous figure declared without an element
    // id.
    r->figureHandlers = 0;
    break;
  case ZRElBeginLanguage:
    settleLanguage(r, at);
    break;
  case ZRElExtension:
    // The name's place in the text, not the payload, goes to the caller's function, and its answer
    // becomes the statement's.
    if (r->extensionFn) return r->extensionFn(r->ctx, r->text + s, n, r->extensionData);
    break;
  default:
    break;
  }
  return 0;
}

int32_t textElement(ZRDocReader *r, int32_t type) {
  int32_t at = 0;
  int32_t rc = ZRBeginElement(r, type, 3, &at);
  if (rc == 0) rc = DecodeBlockOfText(r);
  if (rc != 0) return rc;
  ZREndElement(r, at);
  // The block has still been consumed, so parsing goes on after it; only the element is dropped,
  // by cutting the used count back to its start.
  if (type == ZRElData && r->dropDataElement) r->ctx->elementsUsed = at; // the caller's data wins
  return 0;
}

int32_t contents(ZRDocReader *r, int32_t) {
  int32_t s = 0, n = 0;
  // Steps over the string and writes no element; the type argument is unused.
  return SkipString(r->text, r->len, &r->pos, &r->line, &s, &n);
}

int32_t embeddedFile(ZRDocReader *r, int32_t type) {
  int32_t at = 0;
  int32_t rc = ZRBeginElement(r, type, 3, &at);
  if (rc == 0) rc = DecodeString(r, nullptr, nullptr);
  if (rc == 0) rc = DecodeBlockOfText(r);
  if (rc == 0) ZREndElement(r, at);
  return rc;
}

int32_t marker(ZRDocReader *r, int32_t type) {
  // An end marker needs an open block; clearing its flag here means a second endmenu in a row
  // fails.
  if (type == ZRElEndMenu) {
    if (!r->menuOpen) return ZRErrMenuendMismatch;
    r->menuOpen = 0;
  }
  if (type == ZRElEndSubmenu) {
    if (!r->submenuOpen) return ZRErrSubmenuendMismatch;
    r->submenuOpen = 0;
  }
  int32_t at = 0;
  const int32_t rc = ZRBeginElement(r, type, 2, &at);
  if (rc == 0) ZREndElement(r, at);
  return rc;
}

// ---- Declarations ----------------------------------------------------------------------------

int32_t variables(ZRDocReader *r, int32_t) {
  int32_t p = 0;
  // `_implicit` may stand alone, optionally followed by ';', which ends the statement; otherwise
  // the names that follow are declared as usual.
  if (!endsHere(r, &p) && CmpKeyword(r->text, r->len, &p, "_implicit")) {
    r->implicit = 1;
    // Skipping blanks moves r->line over the line ends that endsHere only peeked at; the position
    // is then set past the keyword.
    SkipBlanks(r->text, r->len, &r->pos, &r->line);
    r->pos = p;
    if (endsHere(r, &p) || r->text[p] == ';') {
      SkipBlanks(r->text, r->len, &r->pos, &r->line);
      if (r->pos < r->len && r->text[r->pos] == ';') ++r->pos;
      return 0;
    }
  }
  uint8_t nonDumpable = 0;
  // `_nondumpable` is looked for only after `_implicit`, so the two must come in that order.
  if (!endsHere(r, &p) && CmpKeyword(r->text, r->len, &p, "_nondumpable")) {
    SkipBlanks(r->text, r->len, &r->pos, &r->line);
    r->pos = p;
    nonDumpable = 1;
  }
  return DecodeVarDecl(r, nonDumpable);
}

int32_t functions(ZRDocReader *r, int32_t) {
  int32_t p = 0;
  // Only the position after the blanks is wanted here; the "{@" test decides the rest.
  endsHere(r, &p);
  if (!(p + 1 < r->len && r->text[p] == '{' && r->text[p + 1] == '@')) {
    // A bare function keyword before any document statement means the whole text is a library of
    // functions; once the document has begun, a missing block is an error shown here.
    if (r->id < 0) return ZRReaderLibraryFile;
    KRN_DisplayErrorMessage(ZR_GetKRNPtr(r->ctx), ZRErrBlockExpected, 1);
    return ZRErrBlockExpected;
  }
  // The parse loop does not start the document for this statement, so it is started here, once a
  // block is known to follow.
  int32_t rc = ZRReaderStartDocument(r);
  if (rc != 0) return rc;
  int32_t start = 0, length = 0, firstLine = 0;
  rc = SkipBlockOfText(r->text, r->len, &r->pos, &r->line, &start, &length, &firstLine);
  if (rc != 0) return rc;
  // Only the first functions block's place and first line are kept; later blocks are compiled but
  // do not change them.
  if (!r->functionsSeen) {
    r->firstBlockStart = start;
    r->firstBlockLength = length;
    r->firstBlockLine = firstLine;
  }
  r->functionsSeen = 1;
  rc = ZRCompileIntoDocument(r, r->text + start, length, firstLine);
  // Memory errors are returned without a message, since the reader grows the block and parses
  // again from the start.
  if (rc != 0 && !ZRIsMemoryError(rc)) KRN_DisplayErrorMessage(ZR_GetKRNPtr(r->ctx), rc, 1);
  return rc;
}

int32_t userInterface(ZRDocReader *r, int32_t type) {
  uint32_t flags = 0;
  while (!SkipBlanks(r->text, r->len, &r->pos, &r->line)) {
    const char c = r->text[r->pos];
    if (c == ';') {
      ++r->pos;
      break;
    }
    if (c == ',') {
      ++r->pos;
      continue;
    }
    const UIOption *option = nullptr;
    for (const UIOption &o : kUIOptions)
      if (option == nullptr && CmpKeyword(r->text, r->len, &r->pos, o.name)) option = &o;
    if (option == nullptr) return ZRErrUnknownUIOption;
    // Example: "noplotchoice, plotchoice" first gives 7, then clears those bits again, leaving 0.
    flags = (flags | option->set) & ~option->clear;
  }
  int32_t at = 0;
  int32_t rc = ZRBeginElement(r, type, 3, &at);
  if (rc == 0) rc = ZRAppendWord(r, static_cast<int32_t>(flags));
  if (rc != 0) return rc;
  ZREndElement(r, at);
  instance(r)->uiFlags = flags;
  return 0;
}

// The bit of a figure handler kind declared without element id (mousedrag and mousedragcont
// share one).
uint32_t figureHandlerBit(int32_t type) {
  // The bit index is the type's distance from ZRElMouseDown; mousedragcont uses mousedrag's bit,
  // so declaring both without an id in one figure counts as a repeat.
  return 1u << ((type == ZRElMouseDragCont ? ZRElMouseDrag : type) - ZRElMouseDown);
}

// Figure handlers need an open figure context and, unlike other statements, keep it open.
bool isFigureHandler(int32_t type) { return type >= ZRElMouseDown && type <= ZRElDraw; }

uint8_t onceFlag(int32_t type) {
  switch (type) {
  case ZRElInput:
    return kOnceInput;
  case ZRElOutput:
    return kOnceOutput;
  case ZRElIdle:
    return kOnceIdle;
  default:
    return 0;
  }
}

// A number or a defined name at the position: 0 with its value, ZRNoToken, or 10013.
int32_t elementValue(ZRDocReader *r, int32_t *value) {
  // A number is tried first; only when none stands there is a defined name looked up among the
  // defines recorded so far.
  int32_t rc = SkipNumber(r->text, r->len, &r->pos, &r->line, 0, value);
  if (rc != ZRNoToken) return rc;
  return SkipDefinitionName(words(r) + r->doc, ZRReaderDefines(r), r->defines, r->text, r->len, &r->pos,
                            &r->line, 0, value);
}

bool takesElementId(int32_t type) {
  // mouseout and draw take no id word; every other figure handler gets one, -1 when none is given.
  return isFigureHandler(type) && type != ZRElMouseOut && type != ZRElDraw;
}

int32_t handler(ZRDocReader *r, int32_t type) {
  if (const uint8_t once = onceFlag(type)) {
    // The once-only check comes before the figure check and marks the kind as seen at once.
    if (r->onceSeen & once) return ZRErrInvalidMultipleDecl;
    r->onceSeen |= once;
  }
  if (isFigureHandler(type) && !r->inFigure) return ZRErrInvalidDeclHere;
  int32_t at = 0;
  int32_t rc = ZRBeginElement(r, type, 3, &at);
  if (rc != 0) return rc;
  int32_t elementId = -1;
  if (takesElementId(type)) {
    rc = elementValue(r, &elementId);
    // A positive answer is an error; any other nonzero answer means nothing was given, so the word
    // is -1.
    if (rc > 0) return rc;
    if (rc != 0) elementId = -1;
    if ((rc = ZRAppendWord(r, elementId))) return rc;
  }
  // Only handlers without an element id are limited to one per kind per figure; with an id a kind
  // may repeat.
  if (isFigureHandler(type) && elementId == -1) {
    const uint32_t b = figureHandlerBit(type);
    if (r->figureHandlers & b) return ZRErrInvalidMultipleDecl;
    r->figureHandlers |= b;
  }
  if ((rc = DecodeFunctionDecl(r, type))) return rc;
  ZREndElement(r, at);
  return 0;
}

int32_t publicHandler(ZRDocReader *r, int32_t type) {
  int32_t at = 0;
  int32_t rc = ZRBeginElement(r, type, 3, &at);
  if (rc == 0) rc = DecodeString(r, nullptr, nullptr);
  if (rc == 0) rc = DecodeFunctionDecl(r, type);
  if (rc == 0) ZREndElement(r, at);
  return rc;
}

int32_t watch(ZRDocReader *r, int32_t type) {
  int32_t at = 0;
  int32_t rc = ZRBeginElement(r, type, 3, &at);
  // The count word, at the element's third word, starts at 0 and grows by one for each id appended
  // after it.
  if (rc == 0) rc = ZRAppendWord(r, 0);
  if (rc != 0) return rc;
  const int32_t countAt = at + 2;
  int32_t p = 0;
  if (endsHere(r, &p)) return ZRErrMissingListOfVar;
  SkipBlanks(r->text, r->len, &r->pos, &r->line);
  // `_all` leaves the count at 0 with no ids; otherwise a braced, comma-separated list must
  // follow.
  if (!CmpKeyword(r->text, r->len, &r->pos, "_all")) {
    if (r->text[r->pos] != '{') return ZRErrMissingListOfVar;
    ++r->pos;
    for (;;) {
      if (endsHere(r, &p)) return ZRErrUnterminatedListOfVar;
      SkipBlanks(r->text, r->len, &r->pos, &r->line);
      const char c = r->text[r->pos];
      if (c == '}') {
        ++r->pos;
        break;
      }
      if (c == ',') {
        ++r->pos;
        continue;
      }
      int32_t s = 0, n = 0, id = 0;
      if (SkipName(r->text, r->len, &r->pos, &r->line, 0, &s, &n) != 0) return ZRErrUnexpectedCharInListOfVar;
      // With an allowed set of 0, no standard name is accepted; in implicit mode an undeclared
      // name becomes a new variable.
      if ((rc = ZRResolveVariableName(r, s, n, 0, &id)) || (rc = ZRAppendWord(r, id))) return rc;
      words(r)[countAt] += 1;
    }
  }
  if ((rc = DecodeFunctionDecl(r, type))) return rc;
  ZREndElement(r, at);
  return 0;
}

// The key text of a keydown statement: one byte, or an arrow key's code as UTF-8.
int32_t keyText(ZRDocReader *r, char *key, int32_t *n) {
  int32_t s = 0, length = 0;
  const int32_t rc = SkipString(r->text, r->len, &r->pos, &r->line, &s, &length);
  if (rc != 0) return rc;
  // A one-byte string is itself the key, e.g. "a" gives the byte 'a'.
  if (length == 1) {
    key[0] = r->text[s];
    *n = 1;
    return 0;
  }
  for (int32_t k = 0; k < 4; ++k) {
    if (length != static_cast<int32_t>(std::strlen(kArrowNames[k])) ||
        std::memcmp(r->text + s, kArrowNames[k], static_cast<size_t>(length)) != 0)
      continue;
    // Example: "up" gives 0xF700, encoded as 0xEF 0x9C 0x80; "right" gives 0xF703, ending in 0x83.
    const uint32_t code = 0xF700u + static_cast<uint32_t>(k); // three UTF-8 bytes
    key[0] = static_cast<char>(0xE0 | (code >> 12));
    key[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    key[2] = static_cast<char>(0x80 | (code & 0x3F));
    *n = 3;
    return 0;
  }
  // Any other string is refused, with the position set back to the string's start.
  r->pos = s;
  return ZRErrCharExpected;
}

int32_t keydown(ZRDocReader *r, int32_t type) {
  char key[3] = {};
  int32_t n = 0, rc = 0;
  // Without a key string the handler is the default keydown, allowed once per document and stored
  // with an empty key payload, since n stays 0.
  if (atString(r)) {
    rc = keyText(r, key, &n);
  } else if (r->onceSeen & kOnceDefaultKey) {
    rc = ZRErrInvalidMultipleDecl;
  } else {
    r->onceSeen |= kOnceDefaultKey;
  }
  int32_t at = 0;
  if (rc == 0) rc = ZRBeginElement(r, type, 3, &at);
  if (rc == 0) rc = ZRAppendPayload(r, key, n);
  if (rc == 0) rc = DecodeFunctionDecl(r, type);
  if (rc == 0) ZREndElement(r, at);
  return rc;
}

// Compiles "define NAME=VALUE" into the document's library, so that its code sees the constant;
// the text is built in the free words of the elements area, however long the name.
int32_t compileDefine(ZRDocReader *r, int32_t nameStart, int32_t nameLength, int32_t value) {
  char digits[12];
  int32_t nd = 0;
  // The magnitude is taken unsigned, so INT32_MIN gives 2147483648, ten digits, which fit the
  // buffer; digits come out lowest first and are copied back in reverse.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[nd++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // The bytes of "define ", the name, '=', an optional '-' and the digits; e.g. the name "N" with
  // -12 gives 7+1+1+1+2 = 12.
  const int64_t length = 7 + int64_t{nameLength} + 1 + (value < 0 ? 1 : 0) + nd;
  // The text must fit in the free words between the used count and limit, four bytes each; it is
  // not an element, so the used count stays.
  if (length > 4 * int64_t{r->limit - r->ctx->elementsUsed}) return ZRErrNotEnoughMemForZRFile;
  char *text = reinterpret_cast<char *>(words(r) + r->ctx->elementsUsed);
  int32_t p = 0;
  std::memcpy(text, "define ", 7);
  p += 7;
  std::memcpy(text + p, r->text + nameStart, static_cast<size_t>(nameLength));
  p += nameLength;
  text[p++] = '=';
  if (value < 0) text[p++] = '-';
  while (nd > 0) text[p++] = digits[--nd];
  const int32_t rc = ZRCompileIntoDocument(r, text, p, r->line);
  if (rc != 0 && !ZRIsMemoryError(rc)) KRN_DisplayErrorMessage(ZR_GetKRNPtr(r->ctx), rc, 1);
  return rc;
}

int32_t define(ZRDocReader *r, int32_t type) {
  int32_t at = 0, s = 0, n = 0;
  int32_t rc = ZRBeginElement(r, type, 3, &at);
  if (rc != 0) return rc;
  // The name becomes the element's first payload; its place in the text (s, n) is kept for
  // compileDefine.
  if (SkipName(r->text, r->len, &r->pos, &r->line, 0, &s, &n) != 0) return ZRErrBadDef;
  if ((rc = ZRAppendPayload(r, r->text + s, n))) return rc;
  int32_t p = 0;
  if (endsHere(r, &p) || r->text[p] != '=') return ZRErrBadDef;
  SkipBlanks(r->text, r->len, &r->pos, &r->line);
  r->pos = p + 1;
  int32_t value = 0;
  rc = elementValue(r, &value);
  if (rc > 0) return rc;
  if (rc != 0) {
    // When neither a number nor a defined name follows, only `_auto` is accepted; it gives one
    // more than the last `_auto` value, and explicit values leave that count alone.
    if (endsHere(r, &p) || !CmpKeyword(r->text, r->len, &p, "_auto")) return ZRErrBadDef;
    SkipBlanks(r->text, r->len, &r->pos, &r->line);
    r->pos = p;
    value = ++r->autoValue;
  }
  if ((rc = ZRAppendWord(r, value))) return rc;
  ZREndElement(r, at);
  // Its offset goes below the top of the name scope, so that lookups walk the defines alone.
  if (r->scope.size - r->scope.used < 4) return ZRErrExhaustedResources;
  r->scope.size -= 4;
  const int32_t offset = at - r->doc;
  std::memcpy(r->scope.buffer + r->scope.size, &offset, 4);
  ++r->defines;
  return compileDefine(r, s, n, value);
}

// ---- Menu, import and export entries ---------------------------------------------------------

int32_t entryKind(int32_t type) {
  return type == ZRElMenu ? ZRMenuKindMenu : type == ZRElImport ? ZRMenuKindImport : ZRMenuKindExport;
}

// An option `_name` or `:name` followed by a parenthesised expression; false when none stands
// at the position.
bool option(ZRDocReader *r, const char *name, int32_t *start, int32_t *length, int32_t *rc) {
  int32_t p = 0;
  if (endsHere(r, &p)) return false;
  // Both the underscore and the colon form are tried, and the first whose keyword matches is
  // taken.
  const char *const forms[] = {"_", ":"};
  bool found = false;
  for (const char *form : forms) {
    if (found || r->text[p] != form[0]) continue;
    int32_t q = p + 1;
    if (CmpKeyword(r->text, r->len, &q, name)) {
      found = true;
      p = q;
    }
  }
  if (!found) return false;
  SkipBlanks(r->text, r->len, &r->pos, &r->line);
  r->pos = p;
  SkipBlanks(r->text, r->len, &r->pos, &r->line);
  *rc = SkipParenthesisContent(r->text, r->len, &r->pos, start, length);
  return true;
}

int32_t menuEntry(ZRDocReader *r, int32_t type) {
  const int32_t kind = entryKind(type);
  // Each kind's entries must form one run: a kind that already has entries may go on only right
  // after its own last entry, so menu, import, menu fails on the second menu.
  if ((r->entryKinds & (1u << kind)) && r->lastEntryKind != kind) return ZRErrInvalidMultipleDecl;
  r->entryKinds |= static_cast<uint8_t>(1u << kind);
  r->lastEntryKind = kind;
  // A menu entry outside beginmenu is allowed only while no beginmenu block has appeared, and it
  // sets freeMenus, which makes any later beginmenu fail.
  if (type == ZRElMenu && !r->menuOpen) {
    if (r->menuBlocks) return ZRErrMenuOutsideBeginmenu;
    r->freeMenus = 1;
  }
  int32_t at = 0;
  int32_t rc = ZRBeginElement(r, type, 3, &at);
  if (rc == 0 && type == ZRElImport) rc = ZRAppendWord(r, 0);
  if (rc == 0 && type == ZRElImport) rc = ZRAppendWord(r, 0);
  if (rc == 0) rc = DecodeString(r, nullptr, nullptr);
  if (rc != 0) return rc;
  int32_t enable = -1, enableLength = 0, check = -1, checkLength = 0;
  // Options may come in any order and repeat, the last of each name winning; checkmark is
  // recognised only for menu entries.
  for (;;) {
    int32_t s = 0, n = 0;
    if (option(r, "enable", &s, &n, &rc)) {
      enable = s;
      enableLength = n;
    } else if (kind == ZRMenuKindMenu && option(r, "checkmark", &s, &n, &rc)) {
      check = s;
      checkLength = n;
    } else {
      break;
    }
    if (rc != 0) return rc;
  }
  int32_t p = 0;
  // A handler declaration must follow the string and options.
  if (endsHere(r, &p)) return ZRErrBadFunDef;
  if ((rc = DecodeFunctionDecl(r, type))) return rc;
  ZREndElement(r, at);
  return ZRMenuFlagsAddEntry(r, kind, enable >= 0 ? r->text + enable : nullptr, enableLength,
                             check >= 0 ? r->text + check : nullptr, checkLength);
}

// ---- The keyword table -------------------------------------------------------------------------

struct Statement {
  const char *keyword;
  int32_t (*parse)(ZRDocReader *, int32_t);
  int32_t type;
};

// Keywords are tried in this order and the first match wins; type 0 writes no element of its own.
constexpr Statement kStatements[] = {
    {"variable", variables, 0},
    {"variables", variables, 0},
    {"function", functions, kFunctions},
    {"functions", functions, kFunctions},
    {"title", stringElement, ZRElTitle},
    {"version", textElement, ZRElVersion},
    {"help", textElement, ZRElHelp},
    {"userinterface", userInterface, ZRElUserInterface},
    {"contents", contents, ZRElContents},
    {"init", handler, ZRElInit},
    {"terminate", handler, ZRElTerminate},
    {"input", handler, ZRElInput},
    {"output", handler, ZRElOutput},
    {"data", textElement, ZRElData},
    {"extension", stringElement, ZRElExtension},
    {"embeddedfile", embeddedFile, ZRElEmbeddedFile},
    {"define", define, ZRElDefine},
    {"import", menuEntry, ZRElImport},
    {"export", menuEntry, ZRElExport},
    {"make", handler, ZRElMake},
    {"publichandler", publicHandler, ZRElPublicHandler},
    {"beginlanguage", stringElement, ZRElBeginLanguage},
    {"endlanguage", marker, ZRElEndLanguage},
    {"header", stringElement, ZRElHeaderText},
    {"beginmenu", stringElement, ZRElBeginMenu},
    {"endmenu", marker, ZRElEndMenu},
    {"beginsubmenu", stringElement, ZRElBeginSubmenu},
    {"endsubmenu", marker, ZRElEndSubmenu},
    {"menu", menuEntry, ZRElMenu},
    {"figure", stringElement, ZRElFigure},
    {"separator", marker, ZRElSeparator},
    {"mousedown", handler, ZRElMouseDown},
    {"mousedrag", handler, ZRElMouseDrag},
    {"mousedragcont", handler, ZRElMouseDragCont},
    {"mouseup", handler, ZRElMouseUp},
    {"mousedoubleclick", handler, ZRElMouseDoubleClick},
    {"mouseover", handler, ZRElMouseOver},
    {"mouseout", handler, ZRElMouseOut},
    {"mousescroll", handler, ZRElMouseScroll},
    {"dragin", handler, ZRElDragIn},
    {"dragout", handler, ZRElDragOut},
    {"keydown", keydown, ZRElKeyDown},
    {"idle", handler, ZRElIdle},
    {"resize", handler, ZRElResize},
    {"draw", handler, ZRElDraw},
    {"watch", watch, ZRElWatch},
};

// Only figure handlers and define keep the current figure context open.
bool keepsFigure(int32_t type) { return isFigureHandler(type) || type == ZRElDefine; }

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

} // namespace

int32_t ZRReaderStartDocument(ZRDocReader *r) {
  // Only the first call creates the instance; later calls return at once.
  if (r->id >= 0) return 0;
  int32_t id = 0, rc = 0;
  // A console document resets instance group 0 and keeps id 0; any other document gets a new
  // instance.
  if (r->console) {
    rc = ZRResetInstanceGroup(r->ctx, 0, 0);
  } else {
    rc = ZRNewInstance(r->ctx, &id);
  }
  if (rc != 0) return rc;
  r->id = id;
  // The header element's third word receives the instance id.
  words(r)[r->doc + 2] = id;
  if (r->figureCreated) *r->figureCreated = 1;
  instance(r)->firstRun = 1;
  return 0;
}

int32_t ZRParseStatements(ZRDocReader *r) {
  for (;;) {
    SkipBlanks(r->text, r->len, &r->pos, &r->line);
    if (r->pos >= r->len) return 0;
    if (r->text[r->pos] == ';') {
      ++r->pos;
      continue;
    }
    const Statement *statement = nullptr;
    for (const Statement &s : kStatements)
      if (statement == nullptr && CmpKeyword(r->text, r->len, &r->pos, s.keyword)) statement = &s;
    // A word matching no keyword is an unknown keyword when it starts like a name, otherwise an
    // unexpected character.
    if (statement == nullptr) return isNameStart(r->text[r->pos]) ? ZRErrUnknownKeyword : ZRErrUnexpectedChar;
    if (!keepsFigure(statement->type)) r->inFigure = 0;
    int32_t rc = statement->type == kFunctions ? 0 : ZRReaderStartDocument(r);
    if (rc == 0) rc = statement->parse(r, statement->type);
    if (rc != 0) return rc;
  }
}
