// Bytecode: the instruction encoding of compiled code and the instruction descriptor table.
//
// Compiled code is a run of unsigned 16-bit words in the machine's byte order: an opcode word
// followed by the operand words its descriptor gives. Opcodes 0..332 are instructions and
// built-ins, each with one record of `_instrDescr` (record i describes opcode i); 333 + g calls
// the extension function of global index g as [333 + g, nargin, nargout]. The opcode numbers
// are an interface: the virtual machine, the code generators and the compiler all assemble
// sequences by these numbers, so they never change. The descriptor table is read-only static
// data; `KRNCheckInstrArray` verifies it against the built-in table at engine start.
#pragma once

#include <array>
#include <cstdint>

typedef uint16_t KRNBytecode;

// Opcodes the compiler and the code generators emit by number (the rest are built-ins, reached
// through the built-in table by name).
enum KRNOpcode : uint16_t {
  KRNOpNop = 0, // padding
  KRNOpPushZero = 1,
  KRNOpPushOne = 2,
  KRNOpImaginaryUnit = 3,
  KRNOpPi = 4,
  KRNOpGoldenRatio = 5,
  KRNOpInf = 6,
  KRNOpNaN = 7,
  KRNOpTrue = 11,
  KRNOpFalse = 12,
  KRNOpRealWord = 13,      // [13, v]: the real v (signed word)
  KRNOpImagWord = 14,      // [14, v]: the imaginary v
  KRNOpRealDouble = 15,    // [15, 4 words]: double, 8-byte aligned
  KRNOpImagDouble = 16,
  KRNOpRealSingle = 17,
  KRNOpImagSingle = 18,
  KRNOpInt8Word = 19,
  KRNOpInt16Word = 20,
  KRNOpInt32Word = 21,
  KRNOpUInt8Word = 22,
  KRNOpUInt16Word = 23,
  KRNOpUInt32Word = 24,
  KRNOpInt32Long = 25,     // [25, low, high]
  KRNOpUInt32Long = 26,
  KRNOpInt64Word = 27,
  KRNOpUInt64Word = 28,
  KRNOpInt64Long = 29,     // [29, four words, least significant first]
  KRNOpUInt64Long = 30,
  KRNOpByteString = 32,    // [32, n, n bytes two per word, first byte in the high half]
  KRNOpWideString = 33,    // [33, n, n words]
  KRNOpVoid = 34,
  KRNOpDrop = 37,
  KRNOpDisp = 40,
  KRNOpEmptyArray = 60,
  KRNOpHorzcat = 61,
  KRNOpVertcat = 62,
  KRNOpCat = 63,
  KRNOpCellRow = 64,
  KRNOpListAppend = 65,    // [65]: pops a value and appends it to the list below it
  KRNOpColon = 83,
  KRNOpDeclare = 86,       // [86, var, 0 global / 1 persistent]
  KRNOpClear = 87,
  KRNOpLoadVar = 88,       // [88, v]
  KRNOpSubsref = 89,
  KRNOpStoreVar = 90,      // [90, v]
  KRNOpSubsasgn = 91,
  KRNOpShowVar = 92,
  KRNOpAssignShow = 93,
  KRNOpShowNamed = 94,
  KRNOpField = 98,         // [98, name offset]
  KRNOpFieldByValue = 99,
  KRNOpIndexValue = 100,   // [100, n, mask, nargout]
  KRNOpBraceIndex = 101,   // [101, n, mask]
  KRNOpElementField = 102, // [102, n, mask, name]
  KRNOpElementFieldByValue = 103,
  KRNOpIndexBeginning = 104, // [op, depth, k, n]
  KRNOpIndexEnd = 105,
  KRNOpIndexMatrixRow = 106,
  KRNOpIndexMatrixCol = 107,
  KRNOpRefRead = 108,      // [108, v]
  KRNOpRefAssign = 109,    // [109, v]
  KRNOpRefValue = 110,
  KRNOpRefIndex = 111,     // [111, n, mask, nargout]
  KRNOpRefStore = 112,
  KRNOpRefIndexStore = 113, // [113, n, mask]
  KRNOpNargin = 114,       // [114, n]: n = 0 the running function's, 1 the function's on the stack
  KRNOpNargout = 115,      // [115, n]: as KRNOpNargin
  KRNOpUplus = 118,
  KRNOpUminus = 119,
  KRNOpConj = 120,
  KRNOpReal = 122,
  KRNOpImag = 123,
  KRNOpAbs = 124,
  KRNOpSign = 126,
  KRNOpExp = 144,
  KRNOpSin = 151,
  KRNOpCos = 152,
  KRNOpTan = 153,
  KRNOpAtan = 165,
  KRNOpSqrt = 177,
  KRNOpDouble = 203,
  KRNOpCastInt8 = 205,
  KRNOpCastInt16 = 206,
  KRNOpCastInt32 = 207,
  KRNOpCastUInt8 = 208,
  KRNOpCastUInt16 = 209,
  KRNOpCastUInt32 = 210,
  KRNOpCastInt64 = 211,
  KRNOpCastUInt64 = 212,
  KRNOpMtimes = 235,
  KRNOpStruct = 285,
  KRNOpEval = 300,
  KRNOpFeval = 301,
  KRNOpInline = 303,
  KRNOpFunctionRef = 305,  // [305, library]
  KRNOpFun2Str = 306,
  KRNOpJump = 307,         // [307, off]: to the word after the operand, plus off
  KRNOpJumpIfTrue = 308,   // [308, off]: pops the condition; jumps as KRNOpJump when it holds
  KRNOpJumpIfFalse = 309,  // [309, off]: pops the condition; jumps as KRNOpJump when it fails
  KRNOpNeverJump = 310,
  KRNOpCaseTest = 311,
  KRNOpForNext = 312,
  KRNOpForRangeNext = 313,
  KRNOpForRange = 314,     // [314, n]
  KRNOpForEmpty = 315,
  KRNOpOrElse = 316,       // "||"
  KRNOpAndThen = 317,      // "&&"
  KRNOpCallUser = 318,     // [318, fn, nargin, nargout]
  KRNOpReservedCall = 319, // [319, 3 words]: a call no compiler emits, refused ("Not supported")
  KRNOpCallByName = 320,   // [320, n, nargout]
  KRNOpReturn = 321,
  KRNOpEndOfCode = 322,
  KRNOpError = 323,
  KRNOpWarning = 324,
  KRNOpRethrow = 325,
  KRNOpLasterr = 326,
  KRNOpLasterror = 327,
  KRNOpSetCatch = 328,     // [328, off, keep]
  KRNOpLine = 329,         // [329, function, line]
  KRNOpInfo = 330,
  KRNOpAssert = 331,
  KRNOpEndThread = 332,
  KRNOpExtensionBase = 333, // [333 + global index, nargin, nargout]
};

// Number of opcodes with a descriptor (0..332).
constexpr int32_t KRNInstrCount = 333;

// Operand kinds of a descriptor.
enum KRNOperandKind : int32_t {
  KRNOperandNone = 0,
  KRNOperandWords = 1,      // count 16-bit words
  KRNOperand32Unused = 2,   // two words each (not used by any opcode)
  KRNOperand32 = 3,         // two words each, least significant first
  KRNOperand64 = 4,         // four words each, least significant first
  KRNOperandDouble = 5,     // four words each, 8-byte aligned in the code
  KRNOperandByteString = 6, // length word n, then ceil(n / 2) words
  KRNOperandWideString = 7, // length word n, then n words
};

// Argument nibbles: nargin << 4 | nargout; 15 in a nibble means "given by an operand word".
constexpr int32_t KRNNibbleFromOperand = 15;
constexpr int32_t KRNNotACall = -2;
// Flag bit 0: the instruction has no side effect.
constexpr int32_t KRNInstrPure = 1;

// One descriptor record (20 bytes).
struct KRNInstrDescr {
  uint16_t opcode; // equal to the record index
  uint16_t zero;
  int32_t operandKind;
  int32_t operandCount;
  int32_t argNibbles; // nargin << 4 | nargout, or KRNNotACall
  int32_t flags;
};
static_assert(sizeof(KRNInstrDescr) == 20, "a descriptor record is 20 bytes");

extern const std::array<KRNInstrDescr, KRNInstrCount> _instrDescr;

// Length in words of the instruction at instr.
int32_t KRNGetInstrLength(const KRNBytecode *instr);
// Inputs and outputs of the call instruction at instr; 0, or 107 when it is no call. Either
// pointer may be null.
int32_t KRNGetInstrNargs(const KRNBytecode *instr, int32_t *nargin, int32_t *nargout);
// The signed 16-bit value of a word.
inline int32_t KRNSignedWord(KRNBytecode w) { return static_cast<int16_t>(w); }
