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
// are until the next write. Nothing is written at or past the capacity.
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

// The break position and its mode, or -1: no break in this line (wait set: not yet).
int32_t findBreak(const RMKContext *ctx, const RMKOutputFormat *format, int32_t *mode, bool *wait) {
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
  int32_t mode = 1;
  bool wait = false;
  int32_t position = findBreak(ctx, format, &mode, &wait);
  if (wait) return 0;  // asked again after the next write, from the same floor
  int32_t indent = ctx->indentation > 0 ? ctx->indentation : 0;
  if (position < 0 || (indent > 0 && insideIndentation(ctx->output, position, indent))) {
    // Answers about the last bytes may still change as more is written.
    int32_t length = ctx->outputLength;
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

// No line of the markup output may start with a marker that reading it again would take as
// markup: "*", "#", ";", ":", "=", "|" (lists, definitions, indentation, headings, tables) and
// four dashes (a rule; fewer are text). Blanks and line breaks (two backslashes) after the break
// keep the reader at the line start, so the byte after them decides; while they or a run of fewer
// than four dashes reach the end of the output, what comes next is not known and the check waits.
int32_t wordwrapCheckRMKFun(const char *output, int32_t outputLength, int32_t index,
                            const void *data) {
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
