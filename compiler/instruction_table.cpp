// The instruction descriptor table `_instrDescr` and the routines that read it.
//
// The table is written as runs of opcodes that share one descriptor and expanded at compile
// time into the 333 records, one per opcode; static_asserts tie the expansion to the opcode
// numbers. The table is read-only; nothing here keeps state. `KRNCheckInstrArray` is the
// engine's start-up self-check: KRN_New refuses to build an engine when it fails.
#include "compiler/bytecode.h"
#include "compiler/language_tables.h"
#include "runtime/krn.h"

#include <array>

namespace {

// In/out nibbles: W stands for "given by an operand word".
constexpr int32_t W = KRNNibbleFromOperand;
constexpr int32_t io(int32_t in, int32_t out) { return in << 4 | out; }
constexpr int32_t NoCall = KRNNotACall;
constexpr int32_t Pure = KRNInstrPure;

struct Run {
  int32_t first;
  int32_t last;
  int32_t kind;
  int32_t count;
  int32_t nibbles;
  int32_t flags;
};

constexpr int32_t None = KRNOperandNone;
constexpr int32_t Words = KRNOperandWords;

// Every opcode 0..332 belongs to exactly one run, in increasing order.
constexpr Run kRuns[] = {
    {0, 0, None, 0, io(0, 0), Pure},           // no operation (padding)
    {1, 2, None, 0, io(0, 1), Pure},           // push 0, push 1
    {3, 5, None, 0, io(0, 1), Pure},           // i, pi, goldenratio
    {6, 12, Words, 1, io(W, 1), Pure},         // inf nan realmin realmax eps true false
    {13, 14, Words, 1, NoCall, Pure},          // 16-bit literals
    {15, 18, KRNOperandDouble, 1, NoCall, Pure}, // double and single literals
    {19, 24, Words, 1, NoCall, Pure},          // one-word integer literals
    {25, 26, KRNOperand32, 1, NoCall, Pure},   // int32, uint32 literals
    {27, 28, Words, 1, NoCall, Pure},          // one-word int64, uint64 literals
    {29, 30, KRNOperand64, 1, NoCall, Pure},   // int64, uint64 literals
    {31, 31, Words, 3, NoCall, Pure},
    {32, 32, KRNOperandByteString, 1, NoCall, Pure},
    {33, 33, KRNOperandWideString, 1, NoCall, Pure},
    {34, 34, None, 0, NoCall, Pure},           // void value
    {35, 35, KRNOperandByteString, 1, NoCall, 0},
    {36, 36, KRNOperandWideString, 1, NoCall, 0},
    {37, 37, None, 0, io(1, 0), Pure},         // drop
    {38, 38, Words, 2, io(W, W), Pure},
    {39, 39, Words, 2, NoCall, Pure},
    {40, 40, None, 0, io(1, 0), 0},            // disp
    {41, 41, Words, 1, io(W, 0), 0},           // format
    {42, 42, Words, 1, io(W, 1), 0},           // sprintf
    {43, 43, Words, 2, io(W, W), 0},           // fprintf
    {44, 44, Words, 1, io(2, W), Pure},        // sscanf
    {45, 45, Words, 2, io(W, W), 0},           // fscanf
    {46, 47, Words, 1, io(W, 1), 0},           // fgetl fgets
    {48, 48, Words, 2, io(W, W), 0},           // fread
    {49, 49, Words, 2, io(W, W), Pure},        // sread
    {50, 50, Words, 1, io(W, 1), 0},           // fwrite
    {51, 52, Words, 1, io(W, 1), Pure},        // swrite bwrite
    {53, 53, None, 0, io(1, 0), 0},            // fclose
    {54, 54, Words, 2, io(W, W), 0},           // redirect
    {55, 55, None, 0, io(1, 0), 0},            // fflush
    {56, 56, Words, 2, io(W, W), 0},           // fseek
    {57, 58, None, 0, io(1, 1), 0},            // ftell feof
    {59, 59, Words, 1, io(W, 0), 0},           // clc
    {60, 60, None, 0, io(0, 0), Pure},         // empty array
    {61, 64, Words, 1, io(W, 1), Pure},        // horzcat vertcat cat, cell row
    {65, 65, None, 0, io(2, 1), Pure},         // list append
    {66, 66, Words, 1, io(W, 1), Pure},
    {67, 68, Words, 1, io(W, 1), Pure},        // join cell
    {69, 69, None, 0, io(1, 1), Pure},         // ndims
    {70, 70, Words, 2, io(W, W), Pure},        // size
    {71, 72, None, 0, io(1, 1), Pure},         // length numel
    {73, 73, Words, 1, io(W, 1), Pure},        // reshape
    {74, 74, None, 0, io(1, 1), Pure},         // squeeze
    {75, 76, None, 0, io(2, 1), Pure},         // permute ipermute
    {77, 79, Words, 1, io(W, 1), Pure},        // zeros ones eye
    {80, 81, Words, 1, io(W, 1), 0},           // rand randn
    {82, 82, None, 0, io(1, 1), Pure},         // magic
    {83, 84, Words, 1, io(W, 1), Pure},        // colon sub2ind
    {85, 85, Words, 1, io(2, W), Pure},        // ind2sub
    {86, 86, Words, 2, NoCall, 0},             // declare
    {87, 87, Words, 1, NoCall, 0},             // clear
    {88, 88, Words, 1, NoCall, Pure},          // load variable
    {89, 89, None, 0, io(2, 1), Pure},         // subsref
    {90, 90, Words, 1, NoCall, 0},             // store variable
    {91, 91, None, 0, io(3, 1), Pure},         // subsasgn
    {92, 97, Words, 1, NoCall, 0},             // show, assign and show, show named, 95-97
    {98, 98, Words, 1, NoCall, Pure},          // field
    {99, 99, None, 0, io(2, 1), Pure},         // field named by a value
    {100, 100, Words, 3, NoCall, Pure},        // index a value
    {101, 101, Words, 2, NoCall, Pure},        // brace index
    {102, 102, Words, 3, NoCall, Pure},        // element then field
    {103, 103, Words, 2, NoCall, Pure},        // element then field named by a value
    {104, 107, Words, 3, NoCall, Pure},        // beginning end matrixrow matrixcol
    {108, 109, Words, 1, NoCall, Pure},        // variable references
    {110, 110, None, 0, NoCall, Pure},         // value of a reference
    {111, 111, Words, 3, NoCall, Pure},        // index through a reference
    {112, 112, None, 0, NoCall, 0},            // store through a reference
    {113, 113, Words, 2, NoCall, 0},           // indexed store through a reference
    {114, 115, Words, 1, io(W, 1), Pure},      // nargin nargout
    {116, 116, Words, 2, io(W, W), Pure},      // deal
    {117, 117, None, 0, io(0, 1), Pure},       // variables
    {118, 120, None, 0, io(1, 1), Pure},       // uplus uminus conj
    {121, 121, None, 0, io(2, 1), Pure},       // complex
    {122, 130, None, 0, io(1, 1), Pure},       // real ... flipud
    {131, 131, None, 0, io(2, 1), Pure},       // flipdim
    {132, 132, Words, 1, io(W, 1), Pure},      // rot90
    {133, 133, Words, 2, io(W, W), Pure},      // sort
    {134, 134, Words, 1, io(1, W), Pure},      // unique
    {135, 138, Words, 1, io(2, W), Pure},      // union intersect setdiff setxor
    {139, 139, None, 0, io(2, 1), Pure},       // ismember
    {140, 168, None, 0, io(1, 1), Pure},       // fix ... acot
    {169, 169, None, 0, io(2, 1), Pure},       // atan2
    {170, 179, None, 0, io(1, 1), Pure},       // asinh ... det
    {180, 194, Words, 1, io(W, 1), Pure},      // sum ... repmat
    {195, 196, Words, 2, io(W, W), Pure},      // ndgrid meshgrid
    {197, 197, None, 0, io(1, 1), Pure},       // trace
    {198, 198, Words, 1, io(W, 1), Pure},      // diff
    {199, 199, None, 0, io(2, 1), Pure},       // kron
    {200, 201, None, 0, io(1, 1), Pure},       // ischar setstr
    {202, 202, Words, 1, io(W, 1), Pure},      // char
    {203, 218, None, 0, io(1, 1), Pure},       // double ... swapbytes
    {219, 220, None, 0, io(2, 1), Pure},       // cast typecast
    {221, 225, None, 0, io(1, 1), Pure},       // isletter ... lower
    {226, 227, Words, 1, io(W, 1), Pure},      // strcmp strcmpi
    {228, 228, None, 0, io(2, 1), Pure},       // findstr
    {229, 229, Words, 1, io(W, 1), Pure},      // strmatch
    {230, 231, None, 0, io(1, 1), Pure},       // deblank strtrim
    {232, 232, Words, 2, io(W, W), Pure},      // strtok
    {233, 242, None, 0, io(2, 1), Pure},       // plus ... mod
    {243, 244, Words, 1, io(W, 1), Pure},      // conv conv2
    {245, 245, Words, 1, io(2, W), Pure},      // deconv
    {246, 246, Words, 2, io(W, W), Pure},      // filter
    {247, 250, None, 0, io(2, 1), Pure},       // addpol mpower power realpow
    {251, 251, None, 0, io(1, 1), Pure},       // inv
    {252, 262, None, 0, io(2, 1), Pure},       // eq ... xor
    {263, 263, None, 0, io(1, 1), Pure},       // not
    {264, 265, Words, 1, io(W, 1), Pure},      // any all
    {266, 267, Words, 2, io(W, W), Pure},      // min max
    {268, 269, Words, 1, io(W, 1), Pure},      // cross dot
    {270, 270, Words, 2, io(W, W), Pure},      // find
    {271, 277, None, 0, io(1, 1), Pure},       // nnz ... isnan
    {278, 280, Words, 1, io(W, 1), Pure},      // exist num2list num2cell
    {281, 283, None, 0, io(1, 1), Pure},       // list2num islist iscell
    {284, 284, None, 0, io(2, 1), Pure},       // replist
    {285, 286, Words, 1, io(W, 1), Pure},      // struct structarray
    {287, 287, None, 0, io(1, 1), Pure},       // struct2cell
    {288, 288, Words, 1, io(W, 1), Pure},      // cell2struct
    {289, 289, None, 0, io(1, 1), Pure},       // isstruct
    {290, 291, None, 0, io(2, 1), Pure},       // isfield getfield
    {292, 292, None, 0, io(3, 1), Pure},       // setfield
    {293, 293, None, 0, io(2, 1), Pure},       // rmfield
    {294, 294, None, 0, io(1, 1), Pure},       // fieldnames
    {295, 295, Words, 2, io(W, W), Pure},      // orderfields
    {296, 296, Words, 1, io(W, 1), Pure},      // class
    {297, 297, None, 0, io(1, 1), Pure},       // isobject
    {298, 298, None, 0, io(2, 1), Pure},       // isa
    {299, 299, Words, 1, io(1, W), Pure},      // methods
    {300, 300, Words, 1, io(1, W), 0},         // eval
    {301, 302, Words, 2, io(W, W), 0},         // feval builtin
    {303, 303, Words, 1, io(W, 1), Pure},      // inline
    {304, 304, None, 0, io(1, 1), 0},          // str2fun
    {305, 305, Words, 1, io(1, 1), 0},         // function reference
    {306, 306, None, 0, io(1, 1), Pure},       // fun2str
    {307, 313, Words, 1, NoCall, 0},           // jumps, case test, for-loop steps
    {314, 314, Words, 1, NoCall, Pure},        // counted for-loop bounds
    {315, 315, None, 0, NoCall, 0},            // finish an empty counted loop
    {316, 317, Words, 1, NoCall, 0},           // "||" "&&"
    {318, 319, Words, 3, NoCall, 0},           // call user function, reserved call
    {320, 320, Words, 2, NoCall, 0},           // call by name
    {321, 322, None, 0, NoCall, 0},            // return, end of code
    {323, 324, Words, 1, NoCall, 0},           // error warning
    {325, 325, None, 0, NoCall, 0},            // rethrow
    {326, 326, Words, 1, NoCall, Pure},        // lasterr
    {327, 327, None, 0, NoCall, Pure},         // lasterror
    {328, 328, Words, 2, NoCall, 0},           // set the catch handler
    {329, 329, Words, 2, NoCall, Pure},        // line marker
    {330, 330, None, 0, io(0, 1), Pure},       // info
    {331, 331, Words, 1, NoCall, Pure},        // assert
    {332, 332, None, 0, NoCall, 0},            // end of an engine thread
};

constexpr bool runsCoverEveryOpcode() {
  int32_t next = 0;
  for (const Run &r : kRuns) {
    if (r.first != next || r.last < r.first) return false;
    next = r.last + 1;
  }
  return next == KRNInstrCount;
}
static_assert(runsCoverEveryOpcode(), "the runs describe opcodes 0..332 once each, in order");

constexpr std::array<KRNInstrDescr, KRNInstrCount> expandRuns() {
  std::array<KRNInstrDescr, KRNInstrCount> table{};
  for (const Run &r : kRuns)
    for (int32_t op = r.first; op <= r.last; ++op)
      table[static_cast<size_t>(op)] = {static_cast<uint16_t>(op), 0, r.kind, r.count, r.nibbles,
                                        r.flags};
  return table;
}
constexpr std::array<KRNInstrDescr, KRNInstrCount> kTable = expandRuns();

static_assert(kTable[KRNOpRealDouble].operandKind == KRNOperandDouble, "double literal");
static_assert(kTable[KRNOpInt64Long].operandKind == KRNOperand64, "int64 literal");
static_assert(kTable[KRNOpJump].operandCount == 1 && kTable[KRNOpSetCatch].operandCount == 2,
              "jump operands");
static_assert(kTable[KRNOpCallUser].operandCount == 3, "user call operands");

// Number of words of the operands of a descriptor (strings: read from the length word).
int32_t operandWords(const KRNInstrDescr &d, const KRNBytecode *instr) {
  switch (d.operandKind) {
  case KRNOperandNone:
    return 0;
  case KRNOperandWords:
    return d.operandCount;
  case KRNOperand32Unused:
  case KRNOperand32:
    return 2 * d.operandCount;
  case KRNOperand64:
  case KRNOperandDouble:
    return 4 * d.operandCount;
  case KRNOperandByteString:
    return 1 + (instr[1] + 1) / 2;
  case KRNOperandWideString:
    return 1 + instr[1];
  default:
    return 0;
  }
}

} // namespace

constinit const std::array<KRNInstrDescr, KRNInstrCount> _instrDescr = expandRuns();

int32_t KRNGetInstrLength(const KRNBytecode *instr) {
  const KRNBytecode op = instr[0];
  if (op >= KRNInstrCount) return 3;
  return 1 + operandWords(_instrDescr[op], instr);
}

int32_t KRNGetInstrNargs(const KRNBytecode *instr, int32_t *nargin, int32_t *nargout) {
  const KRNBytecode op = instr[0];
  int32_t in = 0;
  int32_t out = 0;
  if (op >= KRNInstrCount) {
    in = KRNSignedWord(instr[1]);
    out = KRNSignedWord(instr[2]);
  } else {
    const int32_t nibbles = _instrDescr[op].argNibbles;
    if (nibbles == KRNNotACall) return KRNErrBadArg;
    int32_t word = 1;
    in = nibbles >> 4;
    out = nibbles & 15;
    if (in == KRNNibbleFromOperand) in = KRNSignedWord(instr[word++]);
    if (out == KRNNibbleFromOperand) out = KRNSignedWord(instr[word]);
  }
  if (nargin) *nargin = in;
  if (nargout) *nargout = out;
  return KRNOk;
}

// ---- Self-check -------------------------------------------------------------------------------

namespace {

bool descriptorsWellFormed(const KRNInstrDescr *descr) {
  for (int32_t i = 0; i < KRNInstrCount; ++i) {
    const KRNInstrDescr &d = descr[i];
    if (d.opcode != i) return false;
    if (d.operandKind != KRNOperandNone && d.operandCount == 0) return false;
    if (d.operandKind == KRNOperandNone && d.operandCount > 0) return false;
  }
  return true;
}

// A built-in's counts agree with the descriptor of its opcode: fixed counts equal the nibbles,
// and every variable count has its operand word.
bool builtinAgrees(const KRNBuiltinRecord &b, const KRNInstrDescr *descr) {
  if (b.opcode >= KRNInstrCount) return false;
  const KRNInstrDescr &d = descr[b.opcode];
  if (d.argNibbles == KRNNotACall) return true;
  const int32_t inNibble = d.argNibbles >> 4;
  const int32_t outNibble = d.argNibbles & 15;
  int32_t variable = 0;
  if (KRNArgsVariable(b.nin)) ++variable;
  else if (b.nin != inNibble) return false;
  if (KRNArgsVariable(b.nout)) ++variable;
  else if (b.nout != outNibble) return false;
  return variable == 0 || variable == d.operandCount;
}

} // namespace

int32_t KRNCheckInstrTables(const KRNInstrDescr *descr, const KRNBuiltinRecord *builtins) {
  if (!descriptorsWellFormed(descr)) return KRNErrInitialization;
  for (const KRNBuiltinRecord *b = builtins; b->opcode != KRNBuiltinEndOpcode; ++b)
    if (!builtinAgrees(*b, descr)) return KRNErrInitialization;
  return KRNOk;
}

int32_t KRNCheckInstrArray() { return KRNCheckInstrTables(_instrDescr.data(), _krnbf); }
