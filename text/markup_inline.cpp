// Inline constructs of the markup converter: the style stack (bold, italic, underline,
// superscript, subscript, monospace, inline verbatim, links and images), link and image targets,
// plugins, autoconverters and the buffer swap that lets their output be converted again.
//
// State: the Converter's style stack (each identifier at most once, so at most 9 entries), the
// scan memory of link and image targets, and the swap mark. A style is closed by writing the end
// strings of every entry above it, which are then opened again (links and images are dropped).
#include <cstring>

#include "text/markup_internal.h"

namespace rmk {

// ---- styles, links and images ------------------------------------------------------------------

int32_t findStyle(const Converter &cv, int32_t id) {
  for (int32_t k = 0; k < cv.styleCount; k++)
    if (cv.styles[k].id == id) return k;
  return -1;
}

// Marks the output from `from` to its end as the target that word wrap must not break; a target
// written before it on the same line stays whole because no break is looked for before it.
void protectTarget(RMKContext &c, int32_t from) {
  if (c.noBreakEnd > c.noBreakStart && c.noBreakEnd > c.wrapFloor) {
    bool never = c.wrapNever > 0 && c.wrapNever == c.wrapFloor;
    for (int32_t k = c.wrapFloor; never && k < c.noBreakEnd; k++) never = !isLineEnd(c.output[k]);
    c.wrapFloor = c.noBreakEnd;
    c.wrapNever = never ? c.wrapFloor : 0;  // a line that can break nowhere stays so
  }
  c.noBreakStart = from;
  c.noBreakEnd = c.outputLength;
}

int32_t writeTarget(Converter &cv, int32_t start, int32_t length) {
  RMKContext &c = cv.c;
  const int32_t from = c.outputLength;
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
  if (cv.f->urlEncoder) {
    RMK_TRY(cv.f->urlEncoder(target, length, &c, cv.f->urlEncoderData));
  } else {
    if (int64_t(c.outputLength) + length > c.capacity) return 1;
    memcpy(c.output + c.outputLength, target, size_t(length));
    c.outputLength += length;
    c.outputChars += length;
  }
  protectTarget(c, from);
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
  c.wrapFloor = c.wrapNever = 0;
  c.noBreakStart = c.noBreakEnd = 0;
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

}  // namespace rmk
