// The printer: printed forms of every object, the float formatter, error messages, the list
// dump, the print built-ins and the result setters.
//
// All output leaves through the context's print callback, piece by piece; without one nothing
// is written. Nesting of cars is bounded by the depth argument (clamped to kMaxDepth), so the
// host stack stays bounded; a list longer than the heap's cell count can only be circular and
// is cut with "...".
#include <cmath>
#include <cstdio>
#include <limits>

#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

// Bound on how deep nested cars are printed. PrintValue lowers any larger depth to it, and it also
// sets the lower bound, -kMaxDepth, where a chain of quote prefixes is cut.
constexpr i32 kMaxDepth = 64;

// Indexed directly by error code, so the order is the code numbering. Entries 0 and 3 read
// "Unknown error", and OVKErrorText never returns entry 0 because it rejects codes below 1.
constexpr const char *kErrorTexts[] = {
    "Unknown error",
    "Not enough cons",
    "Not enough space for symbol",
    "Unknown error",
    "End of file",
    "Unexpected end of file",
    "Unexpected right parenthesis",
    "Unexpected dot",
    "Invalid symbol made of unescaped dots",
    "A right parenthesis was expected",
    "Invalid character",
    "Invalid backslash sequence",
    "String without right quote",
    "Uncomplete single escape sequence",
    "Unterminated multiple escape sequence",
    "Unknown function",
    "Unknown variable",
    "Invalid dotted list",
    "Too few arguments",
    "Too many arguments",
    "Bad argument type",
    "Bad argument",
    "Unknown type",
    "Illegal coercion",
    "Argument is not a sequence",
    "Bad function parameter list",
    "Bad function body",
    "Evaluation of a non-function",
    "Invalid non-function argument",
    "Block not found",
    "Tag not found",
    "Cannot assign to a constant",
    "Index out of range",
    "Undefined I/O command",
    "Continue",
    "Interrupted",
    "Corrupted stack frame",
    "Initialization error",
    "Out of memory",
    "Not implemented",
};
static_assert(sizeof(kErrorTexts) / sizeof(kErrorTexts[0]) == 40, "codes 0 to 39");

// Control characters and space (1 to 32) plus the characters that end a token. A symbol whose name
// holds any of them is printed between bars so that it reads back as one token.
bool IsDelimiter(u8 c) {
  return (c >= 1 && c <= 32) || c == '(' || c == ')' || c == '"' || c == '\'' || c == ',' ||
         c == ';' || c == '`';
}

// Output with a zero or negative length, or with no callback set, is dropped silently. Every other
// printing routine funnels through here.
void Emit(OVKContext *ctx, const char *text, i32 length) {
  if (ctx->printCallback && length > 0) ctx->printCallback(text, length, ctx->printData);
}

void EmitC(OVKContext *ctx, const char *text) { Emit(ctx, text, static_cast<i32>(std::strlen(text))); }

// A name starting with '#' or holding a delimiter is barred. Backslash and bar are escaped even
// without bars, so "a b" prints as |a b| and a|b as a\|b.
void PrintSymbol(OVKContext *ctx, u32 id) {
  const char *name = SymbolChars(ctx, id);
  i32 length = SymbolLength(ctx, id);
  bool bars = length > 0 && name[0] == '#';
  for (i32 i = 0; i < length && !bars; ++i) bars = IsDelimiter(static_cast<u8>(name[i]));
  // Room for a name of up to 127 characters, each possibly preceded by a backslash, plus the two
  // bars.
  char buffer[2 * 127 + 2];
  i32 n = 0;
  if (bars) buffer[n++] = '|';
  for (i32 i = 0; i < length; ++i) {
    if (name[i] == '\\' || name[i] == '|') buffer[n++] = '\\';
    buffer[n++] = name[i];
  }
  if (bars) buffer[n++] = '|';
  Emit(ctx, buffer, n);
}

void PrintInt(OVKContext *ctx, i32 v) {
  // Sixteen bytes hold the longest i32, "-2147483648", with its terminator.
  char buffer[16];
  i32 n = std::snprintf(buffer, sizeof buffer, "%d", v);
  Emit(ctx, buffer, n);
}

// Only a proper two-element list whose head is one of the four quoting symbols matches. Forms like
// (quote a b) or (quote . a) print as ordinary lists. prefix is written only when the result is
// true.
bool IsQuoteForm(const OVKContext *ctx, OVKValue v, const char **prefix) {
  OVKValue head = Car(ctx, v.word);
  if (head.type != kWordSymbol) return false;
  OVKValue rest = Cdr(ctx, v.word);
  if (!IsCons(ctx, rest) || !IsNil(Cdr(ctx, rest.word))) return false;
  if (head.word == ctx->sym[kSymQuote]) *prefix = "'";
  else if (head.word == ctx->sym[kSymBackquote]) *prefix = "`";
  else if (head.word == ctx->sym[kSymComma]) *prefix = ",";
  else if (head.word == ctx->sym[kSymCommaAt]) *prefix = ",@";
  else return false;
  return true;
}

// Each nested car costs one level of depth. At zero the element is replaced by "...", while the
// enclosing list keeps printing.
void PrintElement(OVKContext *ctx, OVKValue v, i32 depth, i32 raw) {
  if (depth < 1) EmitC(ctx, "...");
  else PrintValue(ctx, v, depth - 1, raw);
}

// The cdr chain is walked in a loop, so only cars recurse and a long list costs no host stack. A
// non-list tail is printed after " . ".
void PrintList(OVKContext *ctx, OVKValue v, i32 depth, i32 raw) {
  EmitC(ctx, "(");
  i32 count = 0;
  for (;;) {
    PrintElement(ctx, Car(ctx, v.word), depth, raw);
    OVKValue next = Cdr(ctx, v.word);
    if (IsNil(next)) break;
    if (!IsCons(ctx, next)) {
      EmitC(ctx, " . ");
      PrintElement(ctx, next, depth, raw);
      break;
    }
    // More links than the heap has cells can only come from a cycle, so the list is cut there.
    if (++count > ctx->cellCount) {
      EmitC(ctx, " ...");
      break;
    }
    EmitC(ctx, " ");
    v = next;
  }
  EmitC(ctx, ")");
}

// Only vectors are printed element by element; other ranks are opaque. A kNil slot stands for nil,
// and any other slot is a holder cell whose car is the element, as OVKSetResultFloatArray builds
// them.
void PrintArray(OVKContext *ctx, u32 block, i32 depth, i32 raw) {
  if (ArrayRank(ctx, block) != 1) {
    EmitC(ctx, "#<array>");
    return;
  }
  u32 *elements;
  i32 total;
  GetArrayElements(ctx, block, &elements, &total);
  i32 n = SequenceLength(ctx, block);
  EmitC(ctx, "#(");
  for (i32 i = 0; i < n; ++i) {
    if (i) EmitC(ctx, " ");
    OVKValue v = elements[i] == kNil ? kNilValue : Car(ctx, elements[i]);
    PrintElement(ctx, v, depth, raw);
  }
  EmitC(ctx, ")");
}

}  // namespace

void PrintText(OVKContext *ctx, const char *text, i32 length) { Emit(ctx, text, length); }

void PrintValue(OVKContext *ctx, OVKValue v, i32 depth, i32 raw) {
  if (depth > kMaxDepth) depth = kMaxDepth;
  // Quote prefixes lower the depth without a "..." cut; stop a long chain of them here.
  if (depth < -kMaxDepth) {
    EmitC(ctx, "...");
    return;
  }
  switch (v.type) {
    case kWordCell: {
      if (v.word == kNil) {
        EmitC(ctx, "nil");
        return;
      }
      // After nil is handled, word 0, a word that is negative as an i32, or one at or beyond
      // cellCount is not a usable cell index. Such a word is printed as "specnil" rather than
      // read.
      if (v.word == 0 || static_cast<i32>(v.word) < 0 || v.word >= static_cast<u32>(ctx->cellCount)) {
        EmitC(ctx, "specnil");
        return;
      }
      // Floats live in cells and are written with at most four fraction digits.
      if (IsFloatCell(ctx, v.word)) {
        OVKWriteFloat(ctx, FloatOf(ctx, v.word), 4, 'g');
        return;
      }
      const char *prefix;
      if (IsQuoteForm(ctx, v, &prefix)) {
        EmitC(ctx, prefix);
        // The quoted object is printed one level deeper with no "..." check, so the depth can fall
        // below zero here. That is why the -kMaxDepth bound exists.
        PrintValue(ctx, Car(ctx, Cdr(ctx, v.word).word), depth - 1, raw);
        return;
      }
      PrintList(ctx, v, depth, raw);
      return;
    }
    case kWordSymbol:
      PrintSymbol(ctx, v.word);
      return;
    case kWordMarker:
      EmitC(ctx, v.word == kClosureMarker  ? "#<closure>"
                 : v.word == kStreamMarker ? "#<stream>"
                                           : "#<unknown-lisp-object>");
      return;
    case kWordFixnum:
      PrintInt(ctx, static_cast<i32>(v.word));
      return;
    case kWordSubr: {
      const OVKSubr *rec = SubrRecord(ctx, v.word);
      EmitC(ctx, rec && rec->special ? "#<sf_" : "#<s_");
      if (rec && rec->name) EmitC(ctx, rec->name);
      EmitC(ctx, ">");
      return;
    }
    case kWordChar: {
      char c = static_cast<char>(v.word);
      if (!raw) EmitC(ctx, "#\\");
      Emit(ctx, &c, 1);
      return;
    }
    case kWordBlock:
      // Only block type 0 is a string. Its characters are emitted as stored, with no escaping of
      // inner quotes, and raw mode drops the enclosing quotes.
      if (BlockType(ctx, v.word) != 0) {
        EmitC(ctx, "#<binary-data>");
        return;
      }
      if (!raw) EmitC(ctx, "\"");
      Emit(ctx, BlockChars(ctx, v.word), SequenceLength(ctx, v.word));
      if (!raw) EmitC(ctx, "\"");
      return;
    case kWordArray:
      PrintArray(ctx, v.word, depth, raw);
      return;
    default:
      EmitC(ctx, "#<unknown-lisp-object>");
      return;
  }
}

void OVKPrint(OVKContext *ctx, i32 cell, i32 inCdr, i32 depth, i32 raw, i32 newline) {
  if (!ctx->printCallback) return;
  OVKValue v;
  // Cell -1 prints the car of the top frame's third element. If no frame exists, nothing is
  // written.
  if (cell == -1) {
    u32 frame = TopFrame(ctx);
    if (frame == kNil) return;
    v = Car(ctx, FrameElement(ctx, frame, 2));
  } else {
    v = Slot(ctx, static_cast<u32>(cell), inCdr);
  }
  PrintValue(ctx, v, depth, raw);
  if (newline) OVKPrintEol(ctx);
}

// format is ignored. The value is written as an integer part, a dot and up to digits fraction
// digits, so 2.5 gives "2.5" and 3.0 gives "3.".
void OVKWriteFloat(OVKContext *ctx, double value, i32 digits, char format) {
  (void)format;
  char out[32];
  i32 n = 0;
  auto put = [&](char c) {
    if (n < 31) out[n++] = c;
  };
  if (std::isnan(value)) {
    EmitC(ctx, "nan");
    return;
  }
  if (std::fabs(value) > std::numeric_limits<double>::max()) {
    EmitC(ctx, value < 0 ? "-inf" : "inf");
    return;
  }
  double x = value;
  if (x < 0) {
    put('-');
    x = -x;
  }
  // Values from 2e9 up, and positive values below 0.1, use exponent form with a mantissa scaled
  // near 1 to 10.
  bool exponentForm = x >= 2000000000.0 || x > 1e18 || (x > 0 && x < 0.1);
  i32 e = 0;
  if (exponentForm) {
    // For any double's exponent the factor 1.001 changes the product by less than one, so
    // truncation gives back floor(log10 x). For example, -7 becomes -7.007, which truncates to -7.
    e = static_cast<i32>(std::floor(std::log10(x)) * 1.001);
    x /= std::pow(10.0, e);
    // For the smallest subnormals the power of ten underflows to zero and the division gives inf.
    // The mantissa is then printed as 0, so 4.9e-324 comes out as "0.e-324".
    if (std::isinf(x)) x = 0;
  }
  i32 count = 0;
  double f = x - std::floor(x);
  // Counts fraction digits until the remaining fraction is within 1e-6 of 0 or 1. For 2.5: f is
  // 0.5, count becomes 1, f becomes 0, and the loop stops.
  while (f > 1e-6 && f < 0.999999 && count < digits) {
    ++count;
    f = 10 * f - std::floor(10 * f);
  }
  // Rounds at the last counted digit. 2.5 becomes 2.55, which yields whole 2 and the digit 5; 3.0
  // becomes 3.5, which yields "3." with no fraction digits.
  x += 0.5 * std::pow(10.0, -count);
  double whole = std::floor(x);
  double frac = x - whole;
  char fraction[16];
  for (i32 i = 0; i < count; ++i) {
    frac *= 10;
    double d = std::floor(frac);
    fraction[i] = static_cast<char>('0' + static_cast<i32>(d));
    frac -= d;
  }
  while (count > 0 && fraction[count - 1] == '0') --count;
  char integer[32];
  i32 ni = 0;
  if (whole < 1) {
    integer[ni++] = '0';
  } else {
    // Digits come out lowest first and are emitted in reverse. put silently truncates anything
    // beyond 31 characters.
    while (whole >= 1 && ni < 31) {
      double q = std::floor(whole / 10);
      integer[ni++] = static_cast<char>('0' + static_cast<i32>(whole - q * 10));
      whole = q;
    }
  }
  while (ni > 0) put(integer[--ni]);
  put('.');
  for (i32 i = 0; i < count; ++i) put(fraction[i]);
  if (exponentForm) {
    put('e');
    if (e < 0) {
      put('-');
      e = -e;
    }
    // The exponent has no leading zeros or plus sign, so 1.5e-7 prints "1.5e-7".
    if (e >= 100) put(static_cast<char>('0' + e / 100));
    if (e >= 10) put(static_cast<char>('0' + (e / 10) % 10));
    put(static_cast<char>('0' + e % 10));
  }
  Emit(ctx, out, n);
}

void OVKPrintEol(OVKContext *ctx) {
  static const char *const kEol[] = {"\r", "\n", "\r\n"};
  // Mode 0 is CR, 1 is LF and 2 is CRLF; any other mode falls back to LF.
  i32 mode = ctx->eolMode >= 0 && ctx->eolMode <= 2 ? ctx->eolMode : 1;
  EmitC(ctx, kEol[mode]);
}

void PrintCString(OVKContext *ctx, const char *text) { EmitC(ctx, text); }

const char *OVKErrorText(i32 code) {
  // Codes outside 1 to 39 get the generic text.
  if (code < 1 || code >= static_cast<i32>(sizeof(kErrorTexts) / sizeof(kErrorTexts[0])))
    return "Unknown error";
  return kErrorTexts[code];
}

void OVKPrintErrorMsg(OVKContext *ctx, i32 code) {
  if (!ctx->printCallback) return;
  EmitC(ctx, OVKErrorText(code));
  // When the error context root holds a value, it follows the message in single quotes, printed at
  // depth 3 to keep messages short.
  OVKValue context = Car(ctx, kRootErrorContext);
  if (!IsNil(context)) {
    EmitC(ctx, " '");
    PrintValue(ctx, context, 3, 0);
    EmitC(ctx, "'");
  }
  OVKPrintEol(ctx);
}

void OVKDumpLists(OVKContext *ctx) {
  static const char *const kTitles[] = {"Fun: ", "Macro: ", "Var: ", "Prop: "};
  // Prints the four consecutive roots starting at kRootFunctions, one per line, each cut at depth
  // 8.
  for (u32 i = 0; i < 4; ++i) {
    EmitC(ctx, kTitles[i]);
    PrintValue(ctx, Car(ctx, kRootFunctions + i), 8, 0);
    OVKPrintEol(ctx);
  }
}

// print ('p'), prin1 ('1'), princ ('c').
i32 subr_print(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  const char *spec = "(?)";
  OVKArgValue a[1];
  i32 count = 0;
  i32 st = OVKCheckType(ctx, argCell, &spec, a, &count, kNil);
  if (st) return st;
  OVKValue v = Car(ctx, a[0].word);
  // princ ('c') prints raw and only print ('p') adds a line end. All three return their argument
  // unchanged as the result.
  PrintValue(ctx, v, 8, param == 'c');
  if (param == 'p') OVKPrintEol(ctx);
  SetCar(ctx, argCell, v);
  return kOvkOk;
}

i32 subr_debug(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKDumpLists(ctx);
  return OVKSetResultNil(ctx, argCell);
}

i32 subr_address(OVKContext *ctx, u32 *, u32 argCell, u32) {
  const char *spec = "(?)";
  OVKArgValue a[1];
  i32 count = 0;
  i32 st = OVKCheckType(ctx, argCell, &spec, a, &count, kNil);
  if (st) return st;
  OVKValue v = Car(ctx, a[0].word);
  i32 address = 0;
  // Cells and blocks report their heap index; every other type reports 0.
  if (v.type == kWordCell || v.type == kWordBlock) address = static_cast<i32>(v.word);
  return OVKSetResultInt(ctx, argCell, address);
}

// Each setter stores the result in the car of cell and reports success. Only the allocating ones
// below can fail.
i32 OVKSetResultNil(OVKContext *ctx, u32 cell) {
  SetCar(ctx, cell, kNilValue);
  return kOvkOk;
}

i32 OVKSetResultT(OVKContext *ctx, u32 cell) {
  SetCar(ctx, cell, TrueValue(ctx));
  return kOvkOk;
}

i32 OVKSetResultInt(OVKContext *ctx, u32 cell, i32 value) {
  SetCar(ctx, cell, FixnumValue(value));
  return kOvkOk;
}

i32 OVKSetResultChar(OVKContext *ctx, u32 cell, i32 code) {
  SetCar(ctx, cell, {static_cast<u32>(code), kWordChar});
  return kOvkOk;
}

i32 OVKSetResultSymbol(OVKContext *ctx, u32 cell, u32 id) {
  SetCar(ctx, cell, SymbolValue(id));
  return kOvkOk;
}

i32 OVKSetResultFloat(OVKContext *ctx, u32 cell, double value) {
  u32 f;
  // NewFloat allocates the float cell and links it into the car of cell itself.
  return NewFloat(ctx, cell, 0, value, &f);
}

i32 OVKSetResultString(OVKContext *ctx, u32 cell, const char *text, i32 length) {
  // Layout: a 16-byte header, then the characters. Word 1 is type 0, which marks a string for
  // PrintValue, and word 2 is the length. A negative length gives an empty string.
  if (length < 0) length = 0;
  u32 b;
  i32 st = NewBlock(ctx, 16 + static_cast<u32>(length), &b);
  if (st) return st;
  ctx->blocks[b + 1] = 0;
  ctx->blocks[b + 2] = static_cast<u32>(length);
  ctx->blocks[b + 3] = 0xFFFFFFFFu;
  std::memcpy(BlockChars(ctx, b), text, static_cast<size_t>(length));
  SetCar(ctx, cell, {b, kWordBlock});
  return kOvkOk;
}

i32 OVKSetResultBinary(OVKContext *ctx, u32 cell, u32 type, u32 size, OVKDestructor destructor,
                       void **data) {
  u32 slot = 0;
  // Destructors are kept once each in a table. The stored slot is the table index plus one, so 0
  // means none, and a full table fails before any block is allocated.
  if (destructor) {
    i32 i = 0;
    while (i < ctx->destructorCount && ctx->destructors[i] != destructor) ++i;
    if (i == ctx->destructorCount) {
      if (i >= kMaxDestructors) return kOvkOutOfMemory;
      ctx->destructors[ctx->destructorCount++] = destructor;
    }
    slot = static_cast<u32>(i) + 1;
  }
  u32 b;
  i32 st = NewBlock(ctx, 16 + size, &b);
  if (st) return st;
  if (destructor) ctx->blocks[b] |= kBlockDestructor;
  // Binary types are stored offset by kBinaryTypeBase. The caller fills size bytes through data.
  ctx->blocks[b + 1] = kBinaryTypeBase + type;
  ctx->blocks[b + 2] = size;
  ctx->blocks[b + 3] = slot;
  *data = BlockChars(ctx, b);
  SetCar(ctx, cell, {b, kWordBlock});
  return kOvkOk;
}

i32 OVKSetResultFloatArray(OVKContext *ctx, u32 cell, const double *values, i32 rank,
                           const i32 *dims) {
  // A rank below 1 is treated as 0, which gives one element, and non-positive dimensions count as
  // 0. Since every element needs its own cells, a total above cellCount fails early.
  i64 total = 1;
  if (rank < 1) rank = 0;
  for (i32 i = 0; i < rank; ++i) {
    total *= dims[i] > 0 ? dims[i] : 0;
    if (total > ctx->cellCount) return kOvkNoCons;
  }
  u32 b;
  // Sixteen header bytes plus words for the rank, each dimension and each element. For dims {2,3}
  // that is 20 + 4 * (2 + 6) = 52 bytes.
  u32 bytes = static_cast<u32>(20 + 4 * (rank + total));
  i32 st = NewBlock(ctx, bytes, &b);
  if (st) return st;
  ctx->blocks[b + 1] = 0;
  ctx->blocks[b + 2] = static_cast<u32>(total);
  ctx->blocks[b + 3] = 0xFFFFFFFFu;
  ctx->blocks[b + 4] = static_cast<u32>(rank);
  for (i32 i = 0; i < rank; ++i) ctx->blocks[b + 5 + i] = static_cast<u32>(dims[i]);
  u32 *elements = &ctx->blocks[b + 5 + rank];
  // Every slot is nil before any element cell is allocated, so a failure part way leaves a
  // well-formed array.
  for (i64 i = 0; i < total; ++i) elements[i] = kNil;
  // The array is stored in the cell before its element cells are allocated.
  SetCar(ctx, cell, {b, kWordArray});
  for (i64 i = 0; i < total; ++i) {
    u32 holder, f;
    st = NewCons(ctx, kNil, 0, &holder);
    if (st) return st;
    // The element pointer is re-derived after each allocation rather than kept across NewCons.
    elements = &ctx->blocks[b + 5 + rank];
    elements[i] = holder;
    st = NewFloat(ctx, holder, 0, values[i], &f);
    if (st) return st;
  }
  return kOvkOk;
}

}  // namespace ovk
