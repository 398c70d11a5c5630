// Character and URL encoders of the markup engine's output formats.
//
// A character encoder reads the character at *position of its input, advances the position past
// the bytes it consumed and appends the encoding to the context's output; a URL encoder appends a
// whole link or image target. Both return 0, or 1 when the output is full (nothing is written at
// or past the capacity). The dictionaries are constant tables; the encoders keep no state.
// Targets written into HTML and LaTeX are escaped for their format so that a help or document
// text cannot inject markup through a link; HTML refuses script targets.
#include "text/markup.h"

#include <cstring>

namespace {

bool countsAsCharacter(unsigned char b) { return b < 0x80 || (b >= 0xC0 && b <= 0xEF); }

void putByte(RMKContext *ctx, char b) {
  ctx->output[ctx->outputLength++] = b;
  ctx->column++;
  if (countsAsCharacter(static_cast<unsigned char>(b))) ctx->outputChars++;
}

// Appends bytes as text (no directives, no line-end translation); false when they do not fit.
bool putBytes(RMKContext *ctx, const char *bytes, int32_t n) {
  if (int64_t(ctx->outputLength) + n > ctx->capacity) return false;
  for (int32_t k = 0; k < n; k++) putByte(ctx, bytes[k]);
  return true;
}

bool putPercentEscape(RMKContext *ctx, unsigned char b) {
  static const char hex[] = "0123456789ABCDEF";
  char text[3] = {'%', hex[b >> 4], hex[b & 15]};
  return putBytes(ctx, text, 3);
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

enum EscapeContext : char { kAtLineStart, kAfterItself, kAlways };

struct MarkupEscape {
  char character;
  EscapeContext context;
};

// Characters that normalised markup escapes with "~", and when.
constexpr MarkupEscape rmkEscapes[] = {
    {'*', kAtLineStart}, {'#', kAtLineStart}, {';', kAtLineStart}, {':', kAtLineStart},
    {'=', kAtLineStart}, {'-', kAtLineStart}, {'*', kAfterItself}, {'/', kAfterItself},
    {'#', kAfterItself}, {'_', kAfterItself}, {'^', kAfterItself}, {',', kAfterItself},
    {'[', kAfterItself}, {']', kAfterItself}, {'{', kAfterItself}, {'}', kAfterItself},
    {'<', kAfterItself}, {'>', kAfterItself}, {'\\', kAfterItself}, {'~', kAlways},
    {'|', kAlways},
};

bool markupNeedsEscape(char c, char previous) {
  bool atLineStart = previous == '\n' || previous == '\r';
  for (const MarkupEscape &e : rmkEscapes) {
    if (e.character != c) continue;
    if (e.context == kAlways || (e.context == kAtLineStart && atLineStart) ||
        (e.context == kAfterItself && previous == c))
      return true;
  }
  return false;
}

bool isBlankByte(char b) { return b == ' ' || b == '\t'; }
bool isLineEndByte(char b) { return b == '\n' || b == '\r'; }

// The first byte of the current output line, after blanks (0 when the line holds nothing else).
// The column tells where the line starts unless a link target (not counted) makes it short; then
// the line is looked through.
char outputLineLeader(const RMKContext *ctx) {
  const char *out = ctx->output;
  int32_t length = ctx->outputLength;
  int32_t start = length - ctx->column;
  if (start < 0 || start > length || (start > 0 && !isLineEndByte(out[start - 1]))) {
    start = length;
    while (start > 0 && !isLineEndByte(out[start - 1])) start--;
  }
  // A line end inside a link target starts no line of its own when read again.
  if (start > ctx->noBreakStart && start <= ctx->noBreakEnd) return 0;
  while (start < length && isBlankByte(out[start])) start++;
  return start < length ? out[start] : 0;
}

// True when the output ends with a cell marker: an unescaped "|" (an odd run of "~" before a bar
// escapes it) that is no link or image separator (those follow their target directly).
bool outputEndsWithCellMarker(const RMKContext *ctx) {
  int32_t at = ctx->outputLength - 1;
  if (at < 0 || ctx->output[at] != '|') return false;
  if (ctx->noBreakEnd == at && ctx->noBreakEnd > ctx->noBreakStart) return false;
  int32_t tildes = 0;
  while (at - 1 - tildes >= 0 && ctx->output[at - 1 - tildes] == '~') tildes++;
  return tildes % 2 == 0;
}

// Escapes that the context of the conversion calls for, beyond the table above, each where reading
// the output again would take the character as markup:
// - a line-start marker after blanks only (the reader skips them at a line start; a dash only when
//   three more follow it in the input);
// - ":" in a term (a definition marker anywhere there);
// - "=" in a heading line (it would close the heading) and right after a cell marker ("|=" is a
//   header cell);
// - "\\" before a line break (two backslashes), also one at the start of the next line.
bool markupNeedsEscapeHere(char b, const char *input, int32_t inputLength, int32_t position,
                           const RMKContext *ctx) {
  const char *out = ctx->output;
  int32_t length = ctx->outputLength;
  switch (b) {
    case ':':
      if (ctx->depth > 0 && ctx->depth <= RMKMaxDepth &&
          ctx->listKinds[ctx->depth - 1] == RMKLevelTerm)
        return true;
      [[fallthrough]];
    case '*':
    case '#':
    case ';':
    case '-':
    case '=': {
      if (b == '=' && (outputEndsWithCellMarker(ctx) || outputLineLeader(ctx) == '=')) return true;
      if (length == 0 || !isBlankByte(out[length - 1])) return false;
      // Fewer than four dashes are text.
      if (b == '-' && !(position + 3 < inputLength && input[position + 1] == '-' &&
                        input[position + 2] == '-' && input[position + 3] == '-'))
        return false;
      int32_t k = length - 1;
      while (k > 0 && isBlankByte(out[k - 1])) k--;
      return k == 0 || isLineEndByte(out[k - 1]);
    }
    case '\\': {
      // A backslash before two more is text only when escaped, or inside inline verbatim. The
      // escaping "~" was not written, where inside verbatim every "~" before it was, as "~~".
      int32_t q = position + 1;
      if (q + 1 < inputLength && input[q] == '\\' && input[q + 1] == '\\') {
        int32_t inTildes = 0, outTildes = 0;
        while (inTildes < position && input[position - 1 - inTildes] == '~') inTildes++;
        while (outTildes < length && out[length - 1 - outTildes] == '~') outTildes++;
        return inTildes % 2 == 1 && outTildes < 2 * inTildes;
      }
      while (q < inputLength && isBlankByte(input[q])) q++;
      if (q >= inputLength || !isLineEndByte(input[q])) return false;
      q += input[q] == '\r' && q + 1 < inputLength && input[q + 1] == '\n' ? 2 : 1;
      while (q < inputLength && isBlankByte(input[q])) q++;
      return q + 1 < inputLength && input[q] == '\\' && input[q + 1] == '\\' &&
             outputLineLeader(ctx) != '=';
    }
    default: return false;
  }
}

int32_t writeRTFCodePoint(RMKContext *ctx, int32_t codePoint) {
  if (int64_t(ctx->outputLength) + 9 >= ctx->capacity) return 1;
  if (codePoint > 32767) codePoint -= 65536;
  char text[12];
  int n = 0;
  text[n++] = '\\';
  text[n++] = 'u';
  if (codePoint < 0) text[n++] = '-';
  uint32_t magnitude = codePoint < 0 ? uint32_t(-codePoint) : uint32_t(codePoint);
  char digits[8];
  int d = 0;
  do {
    digits[d++] = char('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  while (d > 0) text[n++] = digits[--d];
  text[n++] = '?';
  for (int k = 0; k < n; k++) {
    ctx->output[ctx->outputLength++] = text[k];
    ctx->column++;
    ctx->outputChars++;
  }
  return 0;
}

// True for targets that a browser would run as script: a scheme "javascript:" or "vbscript:",
// compared without case and ignoring leading control characters and blanks and the tabs and
// line ends that browsers strip inside a URL.
bool isScriptTarget(const char *t, int32_t n) {
  static const char *const schemes[] = {"javascript:", "vbscript:"};
  int32_t start = 0;
  while (start < n && static_cast<unsigned char>(t[start]) <= 0x20) start++;
  for (const char *scheme : schemes) {
    int32_t k = start;
    const char *s = scheme;
    while (*s && k < n) {
      char c = t[k++];
      if (c == '\t' || c == '\n' || c == '\r') continue;
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c != *s) break;
      s++;
    }
    if (*s == 0) return true;
  }
  return false;
}

constexpr char kVerbatimEnd[] = "\\end{verbatim}";
constexpr char kVerbatimEndEscaped[] =
    "\\end{verbatim}\\textbackslash{}end\\{verbatim\\}\\begin{verbatim}";

}  // namespace

const RMKCharDictEntry latexCharDict[] = {
    {'#', "\\#"},
    {'^', "$\\,\\hat{}\\,$"},
    {'~', "$\\,\\tilde{}\\,$"},
    {'\\', "$\\backslash$"},
    {'|', "$|$"},
    {'\'', "'{}"},
    {'`', "`{}"},
    {'<', "$<$"},
    {'>', "$>$"},
    {'{', "\\{"},
    {'}', "\\}"},
    // Without these a "%" would comment out the rest of the line, and "&", "$" and "_" would
    // break the document (or split a table cell).
    {'%', "\\%"},
    {'&', "\\&"},
    {'$', "\\$"},
    {'_', "\\_"},
    {0, nullptr},
};

const RMKCharDictEntry htmlCharDict[] = {
    {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'&', "&amp;"}, {0, nullptr},
};

int32_t RMKEncodeCharFunDict(const char *input, int32_t inputLength, int32_t *position,
                             RMKContext *ctx, const void *dictionary) {
  char b = input[*position];
  for (auto *e = static_cast<const RMKCharDictEntry *>(dictionary); e && e->replacement; e++) {
    if (e->character == b) {
      ++*position;
      return RMKAddString(e->replacement, -1, ctx->control, ctx) ? 0 : 1;
    }
  }
  if (ctx->outputLength >= ctx->capacity) return 1;
  putByte(ctx, b);
  ++*position;
  return 0;
}

int32_t encodeCharFunRMK(const char *input, int32_t inputLength, int32_t *position, RMKContext *ctx,
                         const void *data) {
  char b = input[*position];
  char previous = ctx->outputLength > 0 ? ctx->output[ctx->outputLength - 1] : '\n';
  bool escape = markupNeedsEscape(b, previous) || markupNeedsEscapeHere(b, input, inputLength,
                                                                         *position, ctx);
  if (int64_t(ctx->outputLength) + (escape ? 2 : 1) > ctx->capacity) return 1;
  if (escape) putByte(ctx, '~');
  putByte(ctx, b);
  ++*position;
  return 0;
}

int32_t encodeCharRTFFun(const char *input, int32_t inputLength, int32_t *position, RMKContext *ctx,
                         const void *data) {
  int32_t p = *position;
  auto b = static_cast<unsigned char>(input[p]);
  if (b < 0x80) {
    if (int64_t(ctx->outputLength) + 1 >= ctx->capacity) return 1;
    if (b == '\\' || b == '{' || b == '}') {
      ctx->output[ctx->outputLength++] = '\\';
      ctx->column++;
      ctx->outputChars++;
    }
    ctx->output[ctx->outputLength++] = char(b);
    ctx->column++;
    ctx->outputChars++;
    *position = p + 1;
    return 0;
  }
  if (b >= 0xC0 && b <= 0xDF && p + 1 < inputLength &&
      isContinuation(static_cast<unsigned char>(input[p + 1]))) {
    int32_t cp = (b & 0x1F) << 6 | (input[p + 1] & 0x3F);
    if (writeRTFCodePoint(ctx, cp)) return 1;
    *position = p + 2;
    return 0;
  }
  if (b >= 0xE0 && b <= 0xEF && p + 2 < inputLength &&
      isContinuation(static_cast<unsigned char>(input[p + 1])) &&
      isContinuation(static_cast<unsigned char>(input[p + 2]))) {
    int32_t cp = (b & 0x0F) << 12 | (input[p + 1] & 0x3F) << 6 | (input[p + 2] & 0x3F);
    if (writeRTFCodePoint(ctx, cp)) return 1;
    *position = p + 3;
    return 0;
  }
  *position = p + 1;  // not a character RTF can carry: dropped
  return 0;
}

int32_t encodeCharLaTeXVerbatimFun(const char *input, int32_t inputLength, int32_t *position,
                                   RMKContext *ctx, const void *data) {
  int32_t p = *position;
  int32_t n = int32_t(sizeof kVerbatimEnd - 1);
  if (inputLength - p >= n && memcmp(input + p, kVerbatimEnd, size_t(n)) == 0) {
    if (!putBytes(ctx, kVerbatimEndEscaped, int32_t(sizeof kVerbatimEndEscaped - 1))) return 1;
    *position = p + n;
    return 0;
  }
  if (!putBytes(ctx, input + p, 1)) return 1;
  *position = p + 1;
  return 0;
}

int32_t encodeURLFunRTF(const char *target, int32_t targetLength, RMKContext *ctx,
                        const void *data) {
  int32_t p = 0;
  while (p < targetLength) {
    int32_t rc = encodeCharRTFFun(target, targetLength, &p, ctx, data);
    if (rc != 0) return rc;
  }
  return 0;
}

int32_t encodeURLFunHTML(const char *target, int32_t targetLength, RMKContext *ctx,
                         const void *data) {
  if (isScriptTarget(target, targetLength)) return putBytes(ctx, "#", 1) ? 0 : 1;
  for (int32_t p = 0; p < targetLength; p++) {
    auto b = static_cast<unsigned char>(target[p]);
    bool ok;
    switch (b) {
      case '"': ok = putBytes(ctx, "&quot;", 6); break;
      case '<': ok = putBytes(ctx, "&lt;", 4); break;
      case '>': ok = putBytes(ctx, "&gt;", 4); break;
      case '&': ok = putBytes(ctx, "&amp;", 5); break;
      default: ok = b < 0x20 || b == 0x7F ? putPercentEscape(ctx, b) : putBytes(ctx, target + p, 1);
    }
    if (!ok) return 1;
  }
  return 0;
}

int32_t encodeURLFunLaTeX(const char *target, int32_t targetLength, RMKContext *ctx,
                          const void *data) {
  for (int32_t p = 0; p < targetLength; p++) {
    auto b = static_cast<unsigned char>(target[p]);
    bool ok;
    switch (b) {
      case '#': case '$': case '%': case '&': case '_': {
        char text[2] = {'\\', char(b)};
        ok = putBytes(ctx, text, 2);
        break;
      }
      case '\\': case '{': case '}': case '^': case '~': ok = putPercentEscape(ctx, b); break;
      default: ok = b < 0x20 || b == 0x7F ? putPercentEscape(ctx, b) : putBytes(ctx, target + p, 1);
    }
    if (!ok) return 1;
  }
  return 0;
}
