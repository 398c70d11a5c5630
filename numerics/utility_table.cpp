// The extension table of bit operations, linear programming, geometry, encodings, calendar, Gray code and digests.
#include "builtins/extension_functions.h"
#include "numerics/numerics.h"
#include "numerics/utility_functions.h"

namespace {

using krnxf::record;

// Each record binds a name to its body and the user data that body receives. graycode and
// igraycode, base64encode and base64decode, bitall and bitany, and tsearch and griddata each share
// one body and differ only in that character, which the body compares against (XF_GrayCode tests
// for 'i', XF_Base64EnDecode for 'e'), so a character changed here must match the one its body
// tests. The table opens with a record named "!KRN" that has no body and closes with an empty
// record.
const KRNXFnStruct kTable[] = {
    record("!KRN", nullptr, 0, 0, 0, 0, 0),
    record("bitget", XF_BitGet, 0, 2, 2, 1, 1),
    record("bitset", XF_BitSet, 0, 2, 3, 1, 1),
    record("bitand", XF_BitAnd, 0, 2, 2, 1, 1),
    record("bitor", XF_BitOr, 0, 2, 2, 1, 1),
    record("bitxor", XF_BitXor, 0, 2, 2, 1, 1),
    record("bitcmp", XF_BitCmp, 0, 1, 2, 1, 1),
    record("bitshift", XF_BitShift, 0, 2, 3, 1, 1),
    record("bitall", XF_BitAllAny, '&', 1, 2, 1, 1),
    record("bitany", XF_BitAllAny, '|', 1, 2, 1, 1),
    record("linprog", XF_linprog, 0, 3, 5, 1, 1),
    record("delaunay", XF_Delaunay, 0, 2, 2, 1, 2),
    record("delaunayn", XF_Delaunayn, 0, 1, 1, 1, 2),
    record("voronoi", XF_Voronoi, 0, 2, 2, 1, 2),
    record("voronoin", XF_Voronoin, 0, 1, 1, 1, 2),
    record("tsearch", XF_Tsearch, 't', 5, 5, 1, 1),
    record("griddata", XF_Tsearch, 'g', 5, 6, 1, 1),
    record("tsearchn", XF_Tsearchn, 0, 3, 3, 1, 1),
    record("griddatan", XF_Griddatan, 0, 3, 4, 1, 1),
    record("base64encode", XF_Base64EnDecode, 'e', 1, 1, 1, 1),
    record("base64decode", XF_Base64EnDecode, 'd', 1, 1, 1, 1),
    record("utf8encode", XF_EncodeUtf8, 0, 1, 1, 1, 1),
    record("utf8decode", XF_DecodeUtf8, 0, 1, 1, 1, 1),
    record("cal2julian", XF_cal2julian, 0, 1, 6, 1, 1),
    record("julian2cal", XF_julian2cal, 0, 1, 1, 1, 6),
    record("graycode", XF_GrayCode, 'g', 1, 1, 1, 1),
    record("igraycode", XF_GrayCode, 'i', 1, 1, 1, 1),
    record("md5", XF_md5, 0, 1, 1, 1, 1),
    record("sha1", XF_sha1, 0, 1, 1, 1, 1),
    {},
};

} // namespace

// Returns the static array itself, including its opening "!KRN" record and its closing empty
// record, so the pointer stays valid for the whole run of the program.
const KRNXFnStruct *NumUtilityFunctionTable() { return kTable; }
