// The built-in table `_krnbf` (functions called by opcode), the list `_safeInstr` of opcodes
// allowed in literal data, and the lookups of function and operator names by number.
//
// The built-in table is read-only static data in alphabetical order with a few exceptions that
// callers rely on (the first record of an opcode names it: "i" before "j", "inf" before "Inf").
// Argument counts use the encoding of KRNArgsRange / KRNArgsAtLeast. The self-check in
// instruction_table.cpp verifies every record against the descriptor of its opcode.
#include "compiler/language_tables.h"
#include "runtime/context.h"

#include <cstring>

namespace {
// Stands for "any number" in both the argument and the output column, as in the "builtin", "feval"
// and "deal" records.
constexpr int32_t KRNArgsAny = KRNArgsAtLeast(0);
} // namespace

// Each record is {opcode, 0, inputs, outputs, name}, and its index is what KRNFindBuiltin returns
// and what KRNGetNativeFunName takes as k. Some opcodes have two records: 3 for "i" and "j", 6 for
// "inf" and "Inf", 7 for "nan" and "NaN". KRNFindBuiltinByOpcode returns the first of them, so
// their order decides the name shown. Both lookups scan linearly, which is why entries out of
// order ("char" before "ceil", "deal" after "ndgrid") do no harm. The extra final record ends the
// table and is never searched, because both loops stop at KRNBuiltinCount.
const KRNBuiltinRecord _krnbf[KRNBuiltinCount + 1] = {
    {124, 0, 1, 1, "abs"},
    {164, 0, 1, 1, "acos"},
    {171, 0, 1, 1, "acosh"},
    {168, 0, 1, 1, "acot"},
    {175, 0, 1, 1, "acoth"},
    {167, 0, 1, 1, "acsc"},
    {174, 0, 1, 1, "acsch"},
    {247, 0, 2, 1, "addpol"},
    {265, 0, KRNArgsRange(1, 2), 1, "all"},
    {260, 0, 2, 1, "and"},
    {125, 0, 1, 1, "angle"},
    {264, 0, KRNArgsRange(1, 2), 1, "any"},
    {166, 0, 1, 1, "asec"},
    {173, 0, 1, 1, "asech"},
    {163, 0, 1, 1, "asin"},
    {170, 0, 1, 1, "asinh"},
    {331, 0, KRNArgsAtLeast(1), 0, "assert"},
    {165, 0, 1, 1, "atan"},
    {169, 0, 2, 1, "atan2"},
    {172, 0, 1, 1, "atanh"},
    {302, 0, KRNArgsAny, KRNArgsAny, "builtin"},
    {52, 0, KRNArgsRange(1, 2), 1, "bwrite"},
    {219, 0, 2, 1, "cast"},
    {63, 0, KRNArgsAtLeast(1), 1, "cat"},
    {202, 0, KRNArgsAny, 1, "char"},
    {142, 0, 1, 1, "ceil"},
    {68, 0, KRNArgsRange(1, 16), 1, "cell"},
    {288, 0, KRNArgsRange(2, 3), 1, "cell2struct"},
    {296, 0, KRNArgsAtLeast(1), 1, "class"},
    {59, 0, KRNArgsRange(0, 1), 0, "clc"},
    {87, 0, KRNArgsAny, 0, "clear"},
    {83, 0, KRNArgsRange(2, 3), 1, "colon"},
    {121, 0, 2, 1, "complex"},
    {120, 0, 1, 1, "conj"},
    {243, 0, KRNArgsRange(2, 3), 1, "conv"},
    {244, 0, KRNArgsRange(2, 3), 1, "conv2"},
    {152, 0, 1, 1, "cos"},
    {158, 0, 1, 1, "cosh"},
    {156, 0, 1, 1, "cot"},
    {162, 0, 1, 1, "coth"},
    {188, 0, KRNArgsRange(1, 2), 1, "cov"},
    {268, 0, KRNArgsRange(2, 3), 1, "cross"},
    {155, 0, 1, 1, "csc"},
    {161, 0, 1, 1, "csch"},
    {127, 0, 1, 1, "ctranspose"},
    {190, 0, KRNArgsRange(1, 2), 1, "cumprod"},
    {189, 0, KRNArgsRange(1, 2), 1, "cumsum"},
    {230, 0, 1, 1, "deblank"},
    {245, 0, 2, KRNArgsRange(1, 2), "deconv"},
    {179, 0, 1, 1, "det"},
    {191, 0, KRNArgsRange(1, 2), 1, "diag"},
    {198, 0, KRNArgsRange(1, 3), 1, "diff"},
    {40, 0, 1, 0, "disp"},
    {269, 0, KRNArgsRange(2, 3), 1, "dot"},
    {203, 0, 1, 1, "double"},
    {10, 0, KRNArgsRange(0, 1), 1, "eps"},
    {252, 0, 2, 1, "eq"},
    {323, 0, KRNArgsAtLeast(1), 0, "error"},
    {300, 0, 1, KRNArgsAny, "eval"},
    {278, 0, KRNArgsRange(1, 2), 1, "exist"},
    {144, 0, 1, 1, "exp"},
    {145, 0, 1, 1, "expm1"},
    {79, 0, KRNArgsRange(1, 3), 1, "eye"},
    {12, 0, KRNArgsRange(0, 16), 1, "false"},
    {53, 0, 1, 0, "fclose"},
    {58, 0, 1, 1, "feof"},
    {301, 0, KRNArgsAny, KRNArgsAny, "feval"},
    {55, 0, 1, 0, "fflush"},
    {46, 0, KRNArgsRange(1, 2), 1, "fgetl"},
    {47, 0, KRNArgsRange(1, 2), 1, "fgets"},
    {294, 0, 1, 1, "fieldnames"},
    {246, 0, KRNArgsRange(3, 5), KRNArgsRange(1, 2), "filter"},
    {270, 0, KRNArgsRange(1, 3), KRNArgsRange(1, 3), "find"},
    {228, 0, 2, 1, "findstr"},
    {275, 0, 1, 1, "isfinite"},
    {140, 0, 1, 1, "fix"},
    {131, 0, 2, 1, "flipdim"},
    {129, 0, 1, 1, "fliplr"},
    {130, 0, 1, 1, "flipud"},
    {141, 0, 1, 1, "floor"},
    {41, 0, KRNArgsRange(0, 2), 0, "format"},
    {43, 0, KRNArgsAny, KRNArgsRange(0, 1), "fprintf"},
    {48, 0, KRNArgsRange(1, 3), KRNArgsRange(0, 2), "fread"},
    {45, 0, KRNArgsRange(1, 2), KRNArgsRange(1, 2), "fscanf"},
    {56, 0, KRNArgsRange(2, 3), KRNArgsRange(0, 1), "fseek"},
    {57, 0, 1, 1, "ftell"},
    {306, 0, 1, 1, "fun2str"},
    {50, 0, KRNArgsRange(2, 3), 1, "fwrite"},
    {259, 0, 2, 1, "ge"},
    {291, 0, 2, 1, "getfield"},
    {5, 0, 0, 1, "goldenratio"},
    {257, 0, 2, 1, "gt"},
    {61, 0, KRNArgsAny, 1, "horzcat"},
    {3, 0, 0, 1, "i"},
    {123, 0, 1, 1, "imag"},
    {85, 0, 2, KRNArgsRange(1, 16), "ind2sub"},
    {6, 0, KRNArgsRange(0, 17), 1, "inf"},
    {6, 0, KRNArgsRange(0, 17), 1, "Inf"},
    {330, 0, 0, 1, "info"},
    {303, 0, KRNArgsAtLeast(1), 1, "inline"},
    {251, 0, 1, 1, "inv"},
    {206, 0, 1, 1, "int16"},
    {207, 0, 1, 1, "int32"},
    {211, 0, 1, 1, "int64"},
    {205, 0, 1, 1, "int8"},
    {136, 0, 2, KRNArgsRange(1, 3), "intersect"},
    {76, 0, 2, 1, "ipermute"},
    {298, 0, 2, 1, "isa"},
    {283, 0, 1, 1, "iscell"},
    {200, 0, 1, 1, "ischar"},
    {222, 0, 1, 1, "isdigit"},
    {272, 0, 1, 1, "isempty"},
    {290, 0, 2, 1, "isfield"},
    {276, 0, 1, 1, "isinf"},
    {221, 0, 1, 1, "isletter"},
    {282, 0, 1, 1, "islist"},
    {273, 0, 1, 1, "islogical"},
    {139, 0, 2, 1, "ismember"},
    {277, 0, 1, 1, "isnan"},
    {213, 0, 1, 1, "isnumeric"},
    {214, 0, 1, 1, "isfloat"},
    {215, 0, 1, 1, "isinteger"},
    {297, 0, 1, 1, "isobject"},
    {216, 0, 1, 1, "isscalar"},
    {223, 0, 1, 1, "isspace"},
    {289, 0, 1, 1, "isstruct"},
    {217, 0, 1, 1, "isvector"},
    {3, 0, 0, 1, "j"},
    {67, 0, KRNArgsAny, 1, "join"},
    {199, 0, 2, 1, "kron"},
    {187, 0, KRNArgsRange(1, 2), 1, "kurtosis"},
    {326, 0, 0, KRNArgsRange(1, 2), "lasterr"},
    {327, 0, 0, 1, "lasterror"},
    {240, 0, 2, 1, "ldivide"},
    {258, 0, 2, 1, "le"},
    {71, 0, 1, 1, "length"},
    {281, 0, 1, 1, "list2num"},
    {146, 0, 1, 1, "log"},
    {147, 0, 1, 1, "log10"},
    {148, 0, 1, 1, "log1p"},
    {149, 0, 1, 1, "log2"},
    {274, 0, 1, 1, "logical"},
    {225, 0, 1, 1, "lower"},
    {256, 0, 2, 1, "lt"},
    {82, 0, 1, 1, "magic"},
    {267, 0, KRNArgsRange(1, 3), KRNArgsRange(1, 2), "max"},
    {182, 0, KRNArgsRange(1, 2), 1, "mean"},
    {196, 0, KRNArgsRange(1, 2), KRNArgsRange(1, 2), "meshgrid"},
    {299, 0, 1, KRNArgsRange(0, 1), "methods"},
    {266, 0, KRNArgsRange(1, 3), KRNArgsRange(1, 2), "min"},
    {234, 0, 2, 1, "minus"},
    {237, 0, 2, 1, "mldivide"},
    {242, 0, 2, 1, "mod"},
    {185, 0, KRNArgsRange(2, 3), 1, "moment"},
    {248, 0, 2, 1, "mpower"},
    {236, 0, 2, 1, "mrdivide"},
    {235, 0, 2, 1, "mtimes"},
    {7, 0, KRNArgsRange(0, 17), 1, "nan"},
    {7, 0, KRNArgsRange(0, 17), 1, "NaN"},
    {114, 0, KRNArgsRange(0, 1), 1, "nargin"},
    {115, 0, KRNArgsRange(0, 1), 1, "nargout"},
    {195, 0, KRNArgsRange(1, 16), KRNArgsRange(1, 16), "ndgrid"},
    {116, 0, KRNArgsAny, KRNArgsAny, "deal"},
    {117, 0, 0, 1, "variables"},
    {69, 0, 1, 1, "ndims"},
    {253, 0, 2, 1, "ne"},
    {271, 0, 1, 1, "nnz"},
    {263, 0, 1, 1, "not"},
    {280, 0, KRNArgsRange(1, 2), 1, "num2cell"},
    {279, 0, KRNArgsRange(1, 2), 1, "num2list"},
    {72, 0, 1, 1, "numel"},
    {78, 0, KRNArgsRange(1, 16), 1, "ones"},
    {261, 0, 2, 1, "or"},
    {295, 0, KRNArgsRange(1, 2), KRNArgsRange(1, 2), "orderfields"},
    {75, 0, 2, 1, "permute"},
    {233, 0, 2, 1, "plus"},
    {4, 0, 0, 1, "pi"},
    {249, 0, 2, 1, "power"},
    {181, 0, KRNArgsRange(1, 2), 1, "prod"},
    {80, 0, KRNArgsRange(0, 16), 1, "rand"},
    {81, 0, KRNArgsRange(0, 16), 1, "randn"},
    {239, 0, 2, 1, "rdivide"},
    {122, 0, 1, 1, "real"},
    {150, 0, 1, 1, "reallog"},
    {9, 0, KRNArgsRange(0, 17), 1, "realmax"},
    {8, 0, KRNArgsRange(0, 17), 1, "realmin"},
    {250, 0, 2, 1, "realpow"},
    {178, 0, 1, 1, "realsqrt"},
    {54, 0, KRNArgsRange(0, 3), KRNArgsRange(0, 1), "redirect"},
    {241, 0, 2, 1, "rem"},
    {293, 0, 2, 1, "rmfield"},
    {284, 0, 2, 1, "replist"},
    {194, 0, KRNArgsRange(2, 3), 1, "repmat"},
    {73, 0, KRNArgsRange(1, 17), 1, "reshape"},
    {325, 0, 1, 0, "rethrow"},
    {132, 0, KRNArgsRange(1, 2), 1, "rot90"},
    {143, 0, 1, 1, "round"},
    {254, 0, 2, 1, "same"},
    {154, 0, 1, 1, "sec"},
    {160, 0, 1, 1, "sech"},
    {137, 0, 2, KRNArgsRange(1, 3), "setdiff"},
    {292, 0, 3, 1, "setfield"},
    {201, 0, 1, 1, "setstr"},
    {138, 0, 2, KRNArgsRange(1, 3), "setxor"},
    {126, 0, 1, 1, "sign"},
    {151, 0, 1, 1, "sin"},
    {176, 0, 1, 1, "sinc"},
    {204, 0, 1, 1, "single"},
    {157, 0, 1, 1, "sinh"},
    {70, 0, KRNArgsRange(1, 2), KRNArgsRange(1, 16), "size"},
    {186, 0, KRNArgsRange(1, 2), 1, "skewness"},
    {133, 0, KRNArgsRange(1, 3), KRNArgsRange(0, 2), "sort"},
    {42, 0, KRNArgsAny, 1, "sprintf"},
    {177, 0, 1, 1, "sqrt"},
    {74, 0, 1, 1, "squeeze"},
    {49, 0, KRNArgsRange(1, 3), KRNArgsRange(0, 2), "sread"},
    {44, 0, 2, KRNArgsRange(1, 3), "sscanf"},
    {184, 0, KRNArgsRange(1, 3), 1, "std"},
    {304, 0, 1, 1, "str2fun"},
    {226, 0, KRNArgsRange(2, 3), 1, "strcmp"},
    {227, 0, KRNArgsRange(2, 3), 1, "strcmpi"},
    {229, 0, KRNArgsRange(2, 3), 1, "strmatch"},
    {232, 0, KRNArgsRange(1, 2), KRNArgsRange(1, 2), "strtok"},
    {231, 0, 1, 1, "strtrim"},
    {285, 0, KRNArgsAny, 1, "struct"},
    {287, 0, 1, 1, "struct2cell"},
    {286, 0, KRNArgsAny, 1, "structarray"},
    {84, 0, KRNArgsAny, 1, "sub2ind"},
    {91, 0, 3, 1, "subsasgn"},
    {89, 0, 2, 1, "subsref"},
    {180, 0, KRNArgsRange(1, 2), 1, "sum"},
    {218, 0, 1, 1, "swapbytes"},
    {51, 0, KRNArgsRange(1, 2), 1, "swrite"},
    {153, 0, 1, 1, "tan"},
    {159, 0, 1, 1, "tanh"},
    {238, 0, 2, 1, "times"},
    {197, 0, 1, 1, "trace"},
    {128, 0, 1, 1, "transpose"},
    {192, 0, KRNArgsRange(1, 2), 1, "tril"},
    {193, 0, KRNArgsRange(1, 2), 1, "triu"},
    {220, 0, 2, 1, "typecast"},
    {11, 0, KRNArgsRange(0, 16), 1, "true"},
    {209, 0, 1, 1, "uint16"},
    {210, 0, 1, 1, "uint32"},
    {212, 0, 1, 1, "uint64"},
    {208, 0, 1, 1, "uint8"},
    {119, 0, 1, 1, "uminus"},
    {135, 0, 2, KRNArgsRange(1, 3), "union"},
    {134, 0, 1, KRNArgsRange(1, 3), "unique"},
    {255, 0, 2, 1, "unsame"},
    {118, 0, 1, 1, "uplus"},
    {224, 0, 1, 1, "upper"},
    {183, 0, KRNArgsRange(1, 3), 1, "var"},
    {62, 0, KRNArgsAny, 1, "vertcat"},
    {324, 0, KRNArgsAtLeast(1), 0, "warning"},
    {262, 0, 2, 1, "xor"},
    {77, 0, KRNArgsRange(1, 16), 1, "zeros"},
    {KRNBuiltinEndOpcode, 0, 0, 0, ""},
};

// Unsorted, so KRNIsSafeInstr scans every entry. Judged against bytecode.h, it holds the pushes of
// constants (1..7, 10..12), literal words, numbers and strings (13..33), concatenation (60..64),
// the integer and single casts (204..212), constructors such as struct and cell, and code ends and
// line marks (322, 329, 332).
const uint16_t _safeInstr[KRNSafeInstrCount] = {
    0,   1,   2,   3,   4,   5,   60,  204, 205, 206, 207, 208, 209, 210, 211, 212, 62,
    61,  83,  119, 127, 128, 233, 234, 238, 235, 304, 305, 274, 10,  6,   7,   11,  12,
    64,  13,  14,  19,  20,  21,  22,  23,  24,  27,  28,  303, 73,  63,  77,  78,  79,
    191, 285, 286, 287, 288, 296, 15,  16,  17,  18,  32,  33,  322, 329, 332,
};

// Returns 1 when opcode appears in the list, else 0. A negative opcode never matches, since each
// entry widens to a value from 0 to 65535.
int32_t KRNIsSafeInstr(int32_t opcode) {
  for (uint16_t op : _safeInstr)
    if (op == opcode) return 1;
  return 0;
}

// Maps a name of len chars (len < 0: NUL-terminated) to the index of the first record with exactly
// that name, case-sensitive, or -1. Any len that fills the name field or more is refused early.
// That check also keeps the read of _krnbf[i].name[len] inside the field.
int32_t KRNFindBuiltin(const char *name, int32_t len) {
  if (name == nullptr) return -1;
  if (len < 0) len = static_cast<int32_t>(std::strlen(name));
  if (len >= static_cast<int32_t>(sizeof(_krnbf[0].name))) return -1;
  // strncmp compares only len chars, so the NUL test on the record name makes the match exact.
  // Example "sin", len 3: "sinc" agrees on three chars but has 'c' at [3], so it is passed over
  // and "sin" is returned. The first-char test is a cheap filter before strncmp.
  for (int32_t i = 0; i < KRNBuiltinCount; ++i)
    if (_krnbf[i].name[0] == name[0] &&
        std::strncmp(_krnbf[i].name, name, static_cast<size_t>(len)) == 0 && _krnbf[i].name[len] == 0)
      return i;
  return -1;
}

// Gives the first record with that opcode, for example "i" for 3 and "inf" for 6. Returns -1 for
// the end marker's opcode too, since the final record is not searched.
int32_t KRNFindBuiltinByOpcode(int32_t opcode) {
  for (int32_t i = 0; i < KRNBuiltinCount; ++i)
    if (_krnbf[i].opcode == opcode) return i;
  return -1;
}

// ---- The function vocabulary ------------------------------------------------------------------

namespace {

// ASCII letters or underscore only. Digits and the '@' / '!' markers fail the test.
bool startsFunctionName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Walks the registered extension tables for the k-th function record (counting only names that
// start with a letter or "_"), tracking the library group or section it belongs to.
const char *extensionFunctionName(KRNContext *ctx, int32_t k, const char **libraryName,
                                  int32_t *inSection) {
  // k counts across all registered tables in their order, so k is a position in the concatenation
  // of every table's counted names. At the start of each table the library resets to "KRN" and the
  // section to 0.
  for (int32_t t = 0; t < ctx->xfnTableCount; ++t) {
    const KRNXFnTableEntry &entry = ctx->xfnTables[t];
    const char *library = "KRN";
    int32_t section = 0;
    for (int32_t r = 0; r < entry.count; ++r) {
      const char *name = entry.table[r].name;
      // A record starting with '@' or '!' is a marker, not a function. Its remaining text becomes
      // the library name of the records after it, and '!' also sets the section flag to 1. Markers
      // are not counted in k.
      if (name[0] == '@' || name[0] == '!') {
        library = name + 1;
        section = name[0] == '!';
        continue;
      }
      // Other records whose name does not start with a letter or '_' are skipped without being
      // counted.
      if (!startsFunctionName(name[0])) continue;
      // The post-decrement returns the record at which k was 0. Example: the records "@m", "f",
      // "!s", "g" with k = 1. At "f", k goes from 1 to 0 and the record is skipped. At "g" the
      // test 0 > 0 fails, so "g" is returned with library "s" and section 1.
      if (k-- > 0) continue;
      if (libraryName) *libraryName = library;
      if (inSection) *inSection = section;
      return name;
    }
  }
  // Null when k is past the last counted name of all tables.
  return nullptr;
}

} // namespace

// With wantOperator, k indexes the operator table. Otherwise k in [0, KRNBuiltinCount) names a
// built-in, reported as library "KRN", section 1. Higher k continues into the extension tables at
// k - KRNBuiltinCount. Example: k = KRNBuiltinCount + 2 gives the third counted extension name.
// The out-pointers are written only when non-null and only when a name is found.
const char *KRNGetNativeFunName(KRNContext *ctx, int32_t k, int32_t wantOperator,
                                const char **libraryName, int32_t *inSection) {
  if (k < 0) return nullptr;
  if (wantOperator) return k < KRNOperatorCount ? _op[k].symbol : nullptr;
  if (k < KRNBuiltinCount) {
    if (libraryName) *libraryName = "KRN";
    if (inSection) *inSection = 1;
    return _krnbf[k].name;
  }
  // Without a context only built-ins and operators can be named.
  if (ctx == nullptr) return nullptr;
  return extensionFunctionName(ctx, k - KRNBuiltinCount, libraryName, inSection);
}

// Fills name with a NUL-terminated name for opcode, or leaves it empty when none is found. Opcodes
// from 333 up name the extension function at global index opcode - 333; others name the first
// built-in record with that opcode. With wantSymbol, a name equal to an operator's name is
// replaced by that operator's symbol.
void KRNGetFnOrOpName(KRNContext *ctx, int32_t opcode, int32_t wantSymbol, char name[32]) {
  // Clearing all 32 bytes first leaves an empty string on every early return. It also leaves the
  // terminator in place after the copy of at most 31 chars.
  std::memset(name, 0, 32);
  const char *found = nullptr;
  size_t maxLen = 0;
  if (opcode >= KRNOpExtensionBase) {
    // Without a context an extension opcode is not looked up, so name stays empty.
    const KRNXFnStruct *r = ctx ? KRN_GetExtensionFunctionInd(ctx, opcode - KRNOpExtensionBase) : nullptr;
    if (r) {
      found = r->name;
      // maxLen is the size of the source field, so that strnlen and strncmp stay inside a name
      // that fills its field with no NUL.
      maxLen = sizeof(r->name);
    }
  } else {
    const int32_t i = KRNFindBuiltinByOpcode(opcode);
    if (i >= 0) {
      found = _krnbf[i].name;
      maxLen = sizeof(_krnbf[i].name);
    }
  }
  if (found == nullptr) return;
  if (wantSymbol) {
    // The first operator whose name agrees over maxLen chars wins. Names are compared within the
    // found field's size, not the operator field's.
    for (int32_t i = 0; _op[i].kind != KRNOperatorEnd; ++i)
      if (std::strncmp(_op[i].name, found, maxLen) == 0) {
        found = _op[i].symbol;
        maxLen = sizeof(_op[i].symbol);
        break;
      }
  }
  // Copies up to the first NUL within the field, capped at 31 chars so that byte 31 of name stays
  // 0.
  size_t n = strnlen(found, maxLen);
  if (n > 31) n = 31;
  std::memcpy(name, found, n);
}
