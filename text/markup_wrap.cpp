// Word wrap of the markup engine: once the column of the current output line reaches the format's
// line width, the line is broken at the last permitted position (a blank, or where the format's
// word-wrap check allows, never inside a link or image target), and the bytes after the break
// move right.
//
// Works in place in the context's output buffer. ctx->wrapFloor remembers how far back the current
// line is known to hold no break, so a long unbreakable line costs one scan, not one per byte;
// every change of the output below the floor resets it (0 is always safe). A check's answer about
// a byte may still change while fewer than RMKWrapLookahead bytes follow it, so the floor stays
// that far behind the end; a check that waits (RMKWrapWait) leaves the line and the floor as they
// are until the next write. A check that forbids the whole line (RMKWrapNever) lifts the floor to
// the end and marks it (ctx->wrapNever), so the line, however long, is read once: later calls
// look only at the new bytes, for a line end. Nothing is written at or past the capacity.
#include "text/markup.h"

#include <cstring>

namespace {

bool isLineEnd(char b) { return b == '\n' || b == '\r'; }

// True when the break position lies inside the indentation that follows a line end.
bool insideIndentation(const char *out, int32_t position, int32_t indentation) {
  for (int32_t k = position - 1, n = 0; n < indentation; k--, n++) {
    if (k < 0 || isLineEnd(out[k])) return true;
    if (out[k] != ' ') return false;
  }
  return position - indentation - 1 < 0 || isLineEnd(out[position - indentation - 1]);
}

// The break position and its mode, or -1: no break in this line (wait set: not yet; never set:
// nowhere in this line).
int32_t findBreak(const RMKContext *ctx, const RMKOutputFormat *format, int32_t *mode, bool *wait,
                  bool *never) {
  const char *out = ctx->output;
  int32_t length = ctx->outputLength;
  int32_t floor = ctx->wrapFloor;
  if (floor < 0 || floor > length) floor = 0;
  for (int32_t k = length - 1; k >= floor; k--) {
    if (isLineEnd(out[k])) return -1;
    if (k >= ctx->noBreakStart && k < ctx->noBreakEnd) continue;
    if (format->wordwrapCheck) {
      int32_t answer = format->wordwrapCheck(out, length, k, format->wordwrapCheckData);
      if (answer == RMKWrapWait) {
        *wait = true;
        return -1;
      }
      if (answer == RMKWrapNever) {
        *never = true;
        return -1;
      }
      if (answer != 0) {
        *mode = answer == 2 ? 2 : 1;
        return k;
      }
    } else if (out[k] == ' ' || out[k] == '\t') {
      *mode = 1;
      return k;
    }
  }
  return -1;
}

}  // namespace

int32_t checkWordwrap(RMKContext *ctx, const RMKOutputFormat *format) {
  if (format->lineWidth < 1 || ctx->column < format->lineWidth) return 0;
  int32_t length = ctx->outputLength;
  if (ctx->wrapNever > 0 && ctx->wrapNever == ctx->wrapFloor && ctx->wrapFloor <= length) {
    int32_t k = ctx->wrapFloor;
    while (k < length && !isLineEnd(ctx->output[k])) k++;
    if (k == length) {  // still the line that can break nowhere
      ctx->wrapFloor = ctx->wrapNever = length;
      return 0;
    }
  }
  ctx->wrapNever = 0;
  int32_t mode = 1;
  bool wait = false, never = false;
  int32_t position = findBreak(ctx, format, &mode, &wait, &never);
  if (wait) return 0;  // asked again after the next write, from the same floor
  if (never) {
    ctx->wrapFloor = ctx->wrapNever = length;
    return 0;
  }
  int32_t indent = ctx->indentation > 0 ? ctx->indentation : 0;
  if (position < 0 || (indent > 0 && insideIndentation(ctx->output, position, indent))) {
    // Answers about the last bytes may still change as more is written.
    ctx->wrapFloor = length > RMKWrapLookahead ? length - RMKWrapLookahead : 0;
    return 0;
  }
  const char *eol = ctx->endOfLine ? ctx->endOfLine : "";
  int32_t eolLength = eol[0] == 0 ? 0 : (eol[1] == 0 ? 1 : 2);
  int32_t insertAt = mode == 1 ? position : position + 1;
  int32_t removed = mode == 1 ? 1 : 0;
  int32_t shift = eolLength + indent - removed;
  if (int64_t(ctx->outputLength) + shift > ctx->capacity) return 1;
  int32_t tail = ctx->outputLength - insertAt - removed;
  char *out = ctx->output;
  memmove(out + insertAt + eolLength + indent, out + insertAt + removed, size_t(tail));
  memcpy(out + insertAt, eol, size_t(eolLength));
  memset(out + insertAt + eolLength, ' ', size_t(indent));
  ctx->outputLength += shift;
  ctx->outputChars += shift;
  ctx->column = indent + tail;
  ctx->wrapFloor = insertAt + eolLength + indent;
  if (ctx->noBreakStart >= insertAt + removed) { // the target moved with the bytes after the break
    ctx->noBreakStart += shift;
    ctx->noBreakEnd += shift;
  }
  return 0;
}

int32_t wordwrapCheckRTFFun(const char *output, int32_t outputLength, int32_t index,
                            const void *data) {
  return output[index] == ' ' ? 2 : 0;
}

namespace {

// The markup check's answer from what follows the blank at index: 0, 1 or RMKWrapWait; *next is
// the byte that would start the line.
int32_t markupBreakBefore(const char *output, int32_t outputLength, int32_t index, int32_t *next) {
  if (output[index] != ' ' || index + 1 >= outputLength) return 0;
  const int32_t limit = index + 1 + RMKWrapLookahead;  // the bytes this check may read end here
  int32_t q = index + 1;
  for (;;) {
    if (q >= outputLength) return RMKWrapWait;
    if (q >= limit) return 0;
    if (output[q] == ' ' || output[q] == '\t') {
      q++;
    } else if (output[q] == '\\' && q + 1 < outputLength) {  // a last one is a character
      if (q + 1 >= limit) return 0;
      if (output[q + 1] != '\\') break;
      q += 2;
    } else {
      break;
    }
  }
  *next = q;
  switch (output[q]) {
    case '#':
    case '*':
    case '=':
    case '|':
    case ';':
    case ':': return 0;
    case '-': {
      int32_t r = q;
      while (r < outputLength && r < limit && r - q < 4 && output[r] == '-') r++;
      if (r - q >= 4) return 0;
      if (r >= outputLength) return RMKWrapWait;
      return r < limit ? 1 : 0;
    }
    default: return 1;
  }
}

// Whether a table row goes on when read again from a line that starts at output[q]: a style marker
// ("//", "__", "^^", ",,") or a link or image open or close does, anything else ends the table.
// 1 yes, 0 no, RMKWrapWait while the bytes that decide are not written yet (none at or past
// limit is read).
int32_t rowGoesOn(const char *output, int32_t outputLength, int32_t q, int32_t limit) {
  const char c = q < outputLength ? output[q] : 0;
  if (c == 0 || !strchr("/_^,[]{}", c)) return 0;
  const int32_t needed = c == '{' || c == '}' ? 3 : 2;  // three braces are no image marker
  for (int32_t k = 1; k < needed; k++) {
    if (q + k >= limit) return 0;
    if (q + k >= outputLength) return RMKWrapWait;
    if (output[q + k] != c) return k == 2 ? 1 : 0;
  }
  return needed == 3 ? 0 : 1;
}

enum LineKind { kOtherLine, kHeadingLine, kRowLine };

// What the line that holds output[index] (its bytes before index) is when read again: a heading
// (it starts with "="), a table row (it starts with "|", or goes on a row from the line before it
// with a style marker or link), or anything else. Blanks and line breaks at a line start are
// skipped, as the reader skips them. In running text "=" and "|" are escaped at a line start.
// With thisLineOnly a line that does not start with "=" is taken as no heading without looking
// further back.
LineKind lineKind(const char *output, int32_t index, bool thisLineOnly) {
  bool first = true;
  for (int32_t end = index;; first = false) {
    int32_t start = end;
    while (start > 0 && output[start - 1] != '\n' && output[start - 1] != '\r') start--;
    int32_t q = start;
    while (q < end && (output[q] == ' ' || output[q] == '\t' ||
                       (output[q] == '\\' && q + 1 < end && output[q + 1] == '\\')))
      q += output[q] == '\\' ? 2 : 1;
    if (q >= end) return kOtherLine;
    if (output[q] == '|') return kRowLine;
    if (output[q] == '=') return first ? kHeadingLine : kOtherLine;  // a heading ends its line
    if (thisLineOnly) return kOtherLine;
    // The line end after the line before ends a marker there (no third brace follows).
    const char c = output[q];
    bool goesOn = strchr("/_^,[]{}", c) && q + 1 < end && output[q + 1] == c &&
                  !((c == '{' || c == '}') && q + 2 < end && output[q + 2] == c);
    if (start == 0 || !goesOn) return kOtherLine;
    end = start - 1;  // the line before, without its line end
    if (output[end] == '\n' && end > 0 && output[end - 1] == '\r') end--;
  }
}

}  // namespace

// No line of the markup output may start with a marker that reading it again would take as
// markup: "*", "#", ";", ":", "=", "|" (lists, definitions, indentation, headings, tables) and
// four dashes (a rule; fewer are text). Blanks and line breaks (two backslashes) after the break
// keep the reader at the line start, so the byte after them decides; while they or a run of fewer
// than four dashes reach the end of the output, what comes next is not known and the check waits.
// Where a break would be allowed, the start of the line decides too: a heading ("=") ends at its
// line end when read again, and so does a table row ("|") unless the next line goes on with a
// style marker or a link. A heading is never broken; a row only before such a marker, and once
// the last break allowed by the bytes after it would end the row, not at all (RMKWrapNever). In
// running text "=" and "|" are escaped at a line start, so a line that starts with one is a
// heading or a row.
int32_t wordwrapCheckRMKFun(const char *output, int32_t outputLength, int32_t index,
                            const void *data) {
  int32_t next = index + 1;
  int32_t answer = markupBreakBefore(output, outputLength, index, &next);
  if (answer != 1) return answer;
  // Before a style marker or link only a heading forbids the break, and a heading is one line;
  // elsewhere the break leaves a line that ends a row, so lines that go on a row are looked at
  // only here (and the line after such a break starts a new chain).
  int32_t goesOn = rowGoesOn(output, outputLength, next, index + 1 + RMKWrapLookahead);
  switch (lineKind(output, index, goesOn == 1)) {
    case kHeadingLine: return RMKWrapNever;
    case kRowLine: return goesOn == 0 ? RMKWrapNever : goesOn;
    default: return 1;
  }
}
