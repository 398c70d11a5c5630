// Template writer of the markup engine: expands an output format's template strings into the
// output buffer of an RMKContext.
//
// Templates are plain bytes with three directives introduced by the control character:
// %{expr} writes an integer, %%{expr}text%% repeats an expansion, %L writes the list nesting. A line
// end in a template writes the caller's end-of-line sequence and the indentation. Expressions are
// evaluated by a shunting-yard over two 16-entry stacks in locals; a malformed expression (also a
// division by zero) is worth 1. Invariant: nothing is written at or past ctx->capacity, and the
// column and character count follow every byte written.
#include "text/markup.h"

#include <cstring>

namespace {

// Pairs an operator byte with its precedence. Any byte not in opList, including the parenthesis
// marker, gets precedence 0 from precedenceOf, which the evaluator treats as no operator.
struct OperatorEntry {
  char op;
  int8_t precedence;
};

// Binary operators of template expressions; higher precedence binds tighter.
constexpr OperatorEntry opList[] = {
    {'|', 1}, {'&', 2}, {'=', 3}, {'!', 3}, {'<', 3}, {'>', 3}, {'+', 4}, {'-', 4}, {'*', 5}, {'/', 5},
};
static_assert(sizeof(opList) / sizeof(opList[0]) == 10, "ten template operators");

// kExprStack bounds both the value stack and the operator stack, and a push past it makes the
// expression malformed. kMaxRepeat is the highest count a %%{expr} directive may use.
enum { kExprStack = 16, kMaxRepeat = 100 };
// Pushed on the operator stack for an open parenthesis. Any marker still left at the end is
// dropped, so a missing ')' is tolerated.
constexpr char kMarker = '(';
constexpr int32_t kMalformed = 1;

int precedenceOf(char c) {
  for (const OperatorEntry &e : opList)
    if (e.op == c) return e.precedence;
  return 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Maps one variable letter to a context field. Any other byte returns false, so evaluateExpression
// rejects it as an operand.
bool variableValue(const RMKContext *ctx, char c, int32_t *value) {
  switch (c) {
    case 'i': *value = ctx->item; return true;
    case 'l': *value = ctx->level; return true;
    case 'o': *value = ctx->inputPosition; return true;
    case 'p': *value = ctx->outputLength; return true;
    case 's': *value = ctx->fontSize; return true;
    case 'x': *value = ctx->anchor; return true;
    default: return false;
  }
}

// Applies operators from the top of the stack while they are not markers and bind at least as
// tightly as minPrecedence. Returns false on a division by zero.
bool reduce(int32_t *values, int32_t *nv, char *ops, int32_t *no, int minPrecedence) {
  // The marker test is needed because ')' reduces with minPrecedence 0, which the marker's own
  // precedence 0 would also meet. Reducing at equal precedence makes operators of one level
  // left-associative: "8-3-2" gives (8-3)-2 = 3.
  while (*no > 0 && ops[*no - 1] != kMarker && precedenceOf(ops[*no - 1]) >= minPrecedence) {
    if (execOperator(values, nv, ops[--*no]) != 0) return false;
  }
  return true;
}

int32_t evaluateExpression(const char *e, int32_t len, const RMKContext *ctx) {
  int32_t values[kExprStack];
  char ops[kExprStack];
  int32_t nv = 0, no = 0;
  // An operand (a number, a variable or '(') is expected first and after every operator; an
  // operator or ')' is expected after every operand.
  bool wantOperand = true;
  int32_t k = 0;
  for (;;) {
    while (k < len && isBlank(e[k])) k++;
    if (k >= len) break;
    char c = e[k];
    if (wantOperand) {
      int32_t value = 0;
      if (c >= '0' && c <= '9') {
        // Digits accumulate in unsigned arithmetic, so an overlong literal wraps modulo 2^32
        // instead of overflowing.
        uint32_t acc = 0;
        while (k < len && e[k] >= '0' && e[k] <= '9') acc = acc * 10u + uint32_t(e[k++] - '0');
        value = int32_t(acc);
      } else if (variableValue(ctx, c, &value)) {
        k++;
      } else if (c == '(') {
        if (no == kExprStack) return kMalformed;
        ops[no++] = kMarker;
        k++;
        // Leaves wantOperand set, so an operand must still follow the '('.
        continue;
      } else {
        return kMalformed;
      }
      if (nv == kExprStack) return kMalformed;
      values[nv++] = value;
      wantOperand = false;
    } else if (c == ')') {
      // Applies every operator down to the nearest marker. A ')' with no open '(' just reduces the
      // whole stack and is otherwise ignored.
      if (!reduce(values, &nv, ops, &no, 0)) return kMalformed;
      if (no > 0) no--;  // the marker
      k++;
    } else {
      int precedence = precedenceOf(c);
      if (precedence == 0) return kMalformed;
      // Operators that bind at least as tightly are applied before this one is pushed. For "2+3*4"
      // the '*' finds the weaker '+' and is pushed; at the end '*' gives 12, then '+' gives 14.
      if (!reduce(values, &nv, ops, &no, precedence)) return kMalformed;
      if (no == kExprStack) return kMalformed;
      ops[no++] = c;
      wantOperand = true;
      k++;
    }
  }
  // An empty expression, or one that ends in an operator, is worth 1, so "%{}" writes 1.
  if (wantOperand) return kMalformed;
  while (no > 0) {
    char op = ops[--no];
    if (op != kMarker && execOperator(values, &nv, op) != 0) return kMalformed;
  }
  return nv > 0 ? values[0] : kMalformed;
}

// Counts ASCII bytes and the lead bytes 0xC0..0xEF. Bytes 0x80..0xBF and bytes from 0xF0 up add
// nothing to outputChars.
bool countsAsCharacter(unsigned char b) { return b < 0x80 || (b >= 0xC0 && b <= 0xEF); }

// Does no capacity check, so each caller reserves room first.
void putByte(RMKContext *ctx, char b) {
  ctx->output[ctx->outputLength++] = b;
  ctx->column++;
  if (countsAsCharacter(static_cast<unsigned char>(b))) ctx->outputChars++;
}

int32_t endOfLineLength(const RMKContext *ctx) {
  if (!ctx->endOfLine) return 0;
  return ctx->endOfLine[0] == 0 ? 0 : (ctx->endOfLine[1] == 0 ? 1 : 2);
}

bool writeLineEnd(RMKContext *ctx) {
  int32_t eol = endOfLineLength(ctx);
  int32_t indent = ctx->indentation > 0 ? ctx->indentation : 0;
  // With length 10, indentation 2, a two-byte line end and capacity 14, the test gives 10+2+1 = 13
  // < 14, so it passes and the write ends exactly at 14.
  if (int64_t(ctx->outputLength) + indent + (eol == 2 ? 1 : 0) >= ctx->capacity) return false;
  if (eol == 0 && indent > 0 && int64_t(ctx->outputLength) + indent > ctx->capacity) return false;
  for (int32_t k = 0; k < eol; k++) ctx->output[ctx->outputLength++] = ctx->endOfLine[k];
  memset(ctx->output + ctx->outputLength, ' ', size_t(indent));
  ctx->outputLength += indent;
  ctx->outputChars += eol + indent;
  ctx->column = indent;
  return true;
}

bool writeNumber(RMKContext *ctx, int32_t value) {
  if (int64_t(ctx->outputLength) + 12 > ctx->capacity) return false;
  char digits[12];
  int n = 0;
  // Negating in unsigned arithmetic lets INT32_MIN give 2147483648 without overflow.
  uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  // Digits come out least significant first and are written back reversed: -305 stores 5, 0, 3 and
  // writes "-305".
  do {
    digits[n++] = char('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  if (value < 0) putByte(ctx, '-');
  while (n > 0) putByte(ctx, digits[--n]);
  return true;
}

// Braces in expressions do not nest, so the first '}' closes the expression.
int32_t findByte(const char *t, int32_t from, int32_t len, char b) {
  for (int32_t k = from; k < len; k++)
    if (t[k] == b) return k;
  return -1;
}

int32_t findControlPair(const char *t, int32_t from, int32_t len, char control) {
  for (int32_t k = from; k + 1 < len; k++)
    if (t[k] == control && t[k + 1] == control) return k;
  return -1;
}

// Writes the expansion of text count times (count already clamped to 1..100).
bool writeRepeated(const char *text, int32_t textLength, int32_t count, char control,
                   RMKContext *ctx) {
  int32_t startLength = ctx->outputLength, startChars = ctx->outputChars;
  // The text is expanded once, so its directives are evaluated a single time and every copy is
  // identical. This first expansion stays in the buffer even when the size check below fails.
  if (!RMKAddString(text, textLength, control, ctx)) return false;
  int32_t expansion = ctx->outputLength - startLength;
  if (int64_t(expansion) * count + startLength > ctx->capacity) return false;
  int32_t chars = ctx->outputChars - startChars;
  bool hasLineEnd = memchr(text, '\n', size_t(textLength)) != nullptr;
  for (int32_t k = 1; k < count; k++) {
    memmove(ctx->output + ctx->outputLength, ctx->output + startLength, size_t(expansion));
    ctx->outputLength += expansion;
    ctx->outputChars += chars;
    // A text holding a line end makes each copy end with the same last line, so the column left by
    // the first expansion stays correct.
    if (!hasLineEnd) ctx->column += expansion;
  }
  return true;
}

}  // namespace

int32_t execOperator(int32_t *values, int32_t *count, char op) {
  // With fewer than two values the stack is left unchanged and the call counts as a success.
  if (*count < 2) return 0;
  int32_t a = values[*count - 2], b = values[*count - 1];
  uint32_t ua = uint32_t(a), ub = uint32_t(b);
  int32_t r = 0;
  switch (op) {
    // '|' and '&' yield an operand, not 0 or 1: "0|7" gives 7 and "3&5" gives 5.
    case '|': r = a != 0 ? a : b; break;
    case '&': r = a != 0 ? b : a; break;
    case '=': r = a == b; break;
    case '!': r = a != b; break;
    case '<': r = a < b; break;
    case '>': r = a > b; break;
    case '+': r = int32_t(ua + ub); break;
    case '-': r = int32_t(ua - ub); break;
    case '*': r = int32_t(ua * ub); break;
    case '/':
      if (b == 0) return 1;
      // Dividing by -1 is done as an unsigned negation, so INT32_MIN / -1 wraps instead of
      // overflowing.
      r = b == -1 ? int32_t(0u - ua) : a / b;
      break;
    default: return 1;
  }
  values[*count - 2] = r;
  --*count;
  return 0;
}

// The level is clamped to 0..RMKMaxDepth. out needs RMKMaxDepth + 1 bytes because of the NUL.
int32_t RMKCurrentListNesting(const RMKContext *ctx, char *out) {
  int32_t l = ctx->level;
  if (l < 0) l = 0;
  if (l > RMKMaxDepth) l = RMKMaxDepth;
  for (int32_t k = 0; k < l; k++) {
    switch (ctx->listKinds[k]) {
      case RMKLevelBullet: out[k] = '*'; break;
      case RMKLevelTerm: out[k] = ';'; break;
      case RMKLevelDefinition:
      case RMKLevelIndent: out[k] = ':'; break;
      default: out[k] = '#'; break;
    }
  }
  out[l] = 0;
  return l;
}

void RMKCurrentOutput(const RMKContext *ctx, char **output, int32_t *length) {
  if (output) *output = ctx->output;
  if (length) *length = ctx->outputLength;
}

void skipBlanks(const char *buffer, int32_t length, int32_t *position) {
  while (*position < length && isBlank(buffer[*position])) ++*position;
}

// Returns 1 on success, which includes null text and an unclosed '{', and 0 when the output is
// full. A negative length means the text is NUL-terminated, and a zero control byte disables all
// directives.
int32_t RMKAddString(const char *text, int32_t length, char control, RMKContext *ctx) {
  if (!text) return 1;
  if (length < 0) length = int32_t(strlen(text));
  int32_t k = 0;
  while (k < length) {
    char c = text[k];
    // Handled before the capacity test because writeLineEnd checks room itself.
    if (c == '\n') {
      if (!writeLineEnd(ctx)) return 0;
      k++;
      continue;
    }
    if (ctx->outputLength >= ctx->capacity) return 0;
    // A directive needs three bytes, so a control byte among the last two bytes of the text is
    // written as itself.
    if (control != 0 && c == control && k + 2 < length) {
      char d = text[k + 1];
      if (d == '{') {
        int32_t close = findByte(text, k + 2, length, '}');
        // The unclosed brace drops the rest of the text but still reports success.
        if (close < 0) return 1;
        if (!writeNumber(ctx, evaluateExpression(text + k + 2, close - k - 2, ctx))) return 0;
        k = close + 1;
        continue;
      }
      if (d == control && text[k + 2] == '{') {
        int32_t close = findByte(text, k + 3, length, '}');
        if (close < 0) return 1;
        int32_t count = evaluateExpression(text + k + 3, close - k - 3, ctx);
        int32_t textStart = close + 1;
        // The body ends at the next doubled control byte, or at the end of the text if there is
        // none, so it cannot hold another %% directive.
        int32_t end = findControlPair(text, textStart, length, control);
        int32_t textEnd = end < 0 ? length : end;
        // A malformed count is 1. A count of zero or below writes nothing but still skips the
        // body.
        if (count > kMaxRepeat) count = kMaxRepeat;
        if (count > 0 && !writeRepeated(text + textStart, textEnd - textStart, count, control, ctx))
          return 0;
        k = end < 0 ? length : end + 2;
        continue;
      }
      if (d == 'L') {
        // Reserves RMKMaxDepth bytes, the most RMKCurrentListNesting can write.
        if (int64_t(ctx->outputLength) + RMKMaxDepth > ctx->capacity) return 0;
        char nesting[RMKMaxDepth + 1];
        int32_t n = RMKCurrentListNesting(ctx, nesting);
        for (int32_t j = 0; j < n; j++) putByte(ctx, nesting[j]);
        k += 2;
        continue;
      }
    }
    // Any other byte, including a control byte that starts no directive, is copied literally.
    putByte(ctx, c);
    k++;
  }
  return 1;
}
