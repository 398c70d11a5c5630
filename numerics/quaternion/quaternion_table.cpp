// The extension table of the quaternion class: plain functions (type number -1) called by name,
// methods (+1) that the machine calls when an operator, an index or a function meets a
// quaternion, and the "+dump" hook. Every record shares the section's one type number, so a
// value pushed by any of them carries the same tag.
#include "numerics/numerics.h"
#include "numerics/quaternion/quaternion.h"

namespace {

// entry() defaults to kMethod, so only the three records that pass kPlain explicitly (quaternion,
// isquaternion and rpy2q) are plain functions called by name; every other record is a method.
constexpr int32_t kPlain = -1, kMethod = 1;
// Used only as the largest input count of cat, horzcat and vertcat, which otherwise need at least
// one input.
constexpr uint8_t kAny = 64;

// Reorders the arguments so that userData comes before the counts, and turns the integer into the
// void pointer the record stores. This lets one handler serve several names that differ only in
// this code. Codes are distinct within each handler but repeat across handlers: 'c' goes to both
// XF_Quaternion_Cat (cat) and XF_Quaternion_QFn (conj). Likewise, q2str and disp share
// XF_Quaternion_Disp with code 0 and differ only in their output counts, 1..1 against 0..0.
KRNXFnStruct entry(const char *name, KRNXFnFunction fn, uintptr_t userData, uint8_t minIn, uint8_t maxIn,
                   uint8_t minOut, uint8_t maxOut, int32_t number = kMethod) {
  // The type number is passed last to KRNXFnRecord, and the integer code is turned into a pointer
  // here so that small character values fit the record's pointer field.
  return KRNXFnRecord(name, fn, minIn, maxIn, minOut, maxOut, reinterpret_cast<void *>(userData), number);
}

// The first record, "!quaternion", has no function and zero counts. The last is a
// value-initialised record, and since only a pointer to the table is handed out, that empty record
// is the table's only end marker. Input ranges are inclusive minimum and maximum pairs: for
// example, reshape accepts 1 to 17 inputs, and q2rpy gives 1 to 3 outputs.
const KRNXFnStruct kTable[] = {
    KRNXFnRecord("!quaternion", nullptr, 0, 0, 0, 0),
    entry("quaternion", XF_Quaternion, 0, 0, 4, 1, 1, kPlain),
    entry("abs", XF_Quaternion_RealFn, 'a', 1, 1, 1, 1),
    entry("beginning", XF_Quaternion_begend, 'b', 3, 3, 1, 1),
    entry("cat", XF_Quaternion_Cat, 'c', 1, kAny, 1, 1),
    entry("q2str", XF_Quaternion_Disp, 0, 1, 1, 1, 1),
    entry("conj", XF_Quaternion_QFn, 'c', 1, 1, 1, 1),
    entry("cos", XF_Quaternion_QFn, 'C', 1, 1, 1, 1),
    entry("ctranspose", XF_Quaternion_IndFn, 'T', 1, 1, 1, 1),
    entry("cumsum", XF_Quaternion_IndFn, 'U', 1, 2, 1, 1),
    entry("diff", XF_Quaternion_IndFn, 'd', 1, 3, 1, 1),
    entry("disp", XF_Quaternion_Disp, 0, 1, 1, 0, 0),
    entry("double", XF_Quaternion_Double, 0, 1, 1, 1, 1),
    entry("eq", XF_Quaternion_Compare, 'e', 2, 2, 1, 1),
    entry("end", XF_Quaternion_begend, 'e', 3, 3, 1, 1),
    entry("exp", XF_Quaternion_QFn, 'e', 1, 1, 1, 1),
    entry("flipdim", XF_Quaternion_IndFn, 'F', 2, 2, 1, 1),
    entry("fliplr", XF_Quaternion_IndFn, 'g', 1, 1, 1, 1),
    entry("flipud", XF_Quaternion_IndFn, 'f', 1, 1, 1, 1),
    entry("horzcat", XF_Quaternion_Cat, 'h', 1, kAny, 1, 1),
    entry("ipermute", XF_Quaternion_IndFn, 'P', 2, 2, 1, 1),
    entry("isempty", XF_Quaternion_Isempty, 0, 1, 1, 1, 1),
    entry("isquaternion", XF_Quaternion_Isquaternion, 0, 1, 1, 1, 1, kPlain),
    entry("ldivide", XF_Quaternion_Times, 'l', 2, 2, 1, 1),
    entry("length", XF_Quaternion_ScalSize, 'l', 1, 1, 1, 1),
    entry("log", XF_Quaternion_QFn, 'l', 1, 1, 1, 1),
    entry("mean", XF_Quaternion_IndFn, 'm', 1, 2, 1, 1),
    entry("minus", XF_Quaternion_Minus, 0, 2, 2, 1, 1),
    entry("mldivide", XF_Quaternion_Times, 'L', 2, 2, 1, 1),
    entry("mpower", XF_Quaternion_Power, 'm', 2, 2, 1, 1),
    entry("mrdivide", XF_Quaternion_Times, 'R', 2, 2, 1, 1),
    entry("mtimes", XF_Quaternion_Times, 'T', 2, 2, 1, 1),
    entry("ndims", XF_Quaternion_ScalSize, 'd', 1, 1, 1, 1),
    entry("ne", XF_Quaternion_Compare, 'n', 2, 2, 1, 1),
    entry("numel", XF_Quaternion_ScalSize, 'e', 1, 1, 1, 1),
    entry("permute", XF_Quaternion_IndFn, 'p', 2, 2, 1, 1),
    entry("plus", XF_Quaternion_Plus, 0, 2, 2, 1, 1),
    entry("power", XF_Quaternion_Power, 'p', 2, 2, 1, 1),
    entry("q2mat", XF_Quaternion_q2mat, 0, 1, 1, 1, 1),
    entry("q2rpy", XF_Quaternion_q2rpy, 0, 1, 1, 1, 3),
    entry("qimag", XF_Quaternion_QFn, 'i', 1, 1, 1, 1),
    entry("qinv", XF_Quaternion_QFn, 'v', 1, 1, 1, 1),
    entry("qnorm", XF_Quaternion_RealFn, 'n', 1, 1, 1, 1),
    entry("qslerp", XF_Quaternion_Qslerp, 0, 3, 3, 1, 1),
    entry("real", XF_Quaternion_RealFn, 'r', 1, 1, 1, 1),
    entry("rdivide", XF_Quaternion_Times, 'r', 2, 2, 1, 1),
    entry("repmat", XF_Quaternion_IndFn, 'R', 2, 3, 1, 1),
    entry("reshape", XF_Quaternion_IndFn, 'r', 1, 17, 1, 1),
    entry("rot90", XF_Quaternion_IndFn, '9', 1, 2, 1, 1),
    entry("rpy2q", XF_Quaternion_rpy2q, 0, 3, 3, 1, 1, kPlain),
    entry("sign", XF_Quaternion_QFn, 's', 1, 1, 1, 1),
    entry("sin", XF_Quaternion_QFn, 'S', 1, 1, 1, 1),
    entry("size", XF_Quaternion_Size, 0, 1, 2, 1, 2),
    entry("sqrt", XF_Quaternion_QFn, 'q', 1, 1, 1, 1),
    entry("squeeze", XF_Quaternion_IndFn, 's', 1, 1, 1, 1),
    entry("subsasgn", XF_Quaternion_subsasgn, 0, 3, 3, 1, 1),
    entry("subsref", XF_Quaternion_subsref, 0, 2, 2, 1, 1),
    entry("sum", XF_Quaternion_IndFn, 'u', 1, 2, 1, 1),
    entry("times", XF_Quaternion_Times, 't', 2, 2, 1, 1),
    entry("transpose", XF_Quaternion_IndFn, 't', 1, 1, 1, 1),
    entry("uminus", XF_Quaternion_UMinus, 0, 1, 1, 1, 1),
    entry("uplus", XF_Quaternion_UPlus, 0, 1, 1, 1, 1),
    entry("vertcat", XF_Quaternion_Cat, 'v', 1, kAny, 1, 1),
    entry("+dump", KRNHookFunction(XF_Quaternion_Dump), 0, 0, 0, 0, 0),
    {},
};

} // namespace

// Returns the same pointer to this static array on every call; it lives for the whole program and
// must not be freed.
const KRNXFnStruct *NumQuaternionFunctionTable() { return kTable; }
