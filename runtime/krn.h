// Public interface of the language engine: the API a host or an extension library uses.
//
// The engine owns no memory: the host hands `KRN_New` one block, and every structure of the
// engine (context, stacks, heap, code, names) lives inside it, addressed by offsets so that the
// block can be moved and enlarged (`KRN_Flatten` / `KRN_Unflatten`). Every function takes the
// context first and returns an engine status code (0 = success) unless stated otherwise.
// Values are named by depth on the value stack: 0 is the top value.
#pragma once

#include <cstddef>
#include <cstdint>

struct KRNContext;
struct KRNOptDescr; // option-table record (runtime/options.h)
struct KRNNotificationRef; // what posters of notifications hold (runtime/notifications.h)

// ---------------------------------------------------------------------------------------------
// Status and error codes that cross the engine's boundary.
enum KRNStatusCode : int32_t {
  KRNOk = 0,
  KRNErrStackOverflow = 1,        // descriptor stack full
  KRNErrStackOverflow2 = 2,
  KRNErrDataOverflow = 3,         // data stack full; integer, char or logical array too large
  KRNErrDataOverflowVar = 4,
  KRNErrVariableOverflow = 5,     // variable heap full
  KRNErrCodeOverflow = 6,         // code area full
  KRNErrSymbolTableTooLarge = 7,
  KRNErrIllegal = 12,
  KRNErrIncompatibleSize = 20,
  KRNErrBadSize = 21,
  KRNErrNonMatrix = 25,
  KRNErrIndexOutOfRange = 29,
  KRNErrUndefinedField = 39,
  KRNErrWrongBoolType = 42,
  KRNErrWrongType = 43,
  KRNErrWrongArgTypes = 44,       // argument types refused: the caller may retry as a method
  KRNErrNonIntArg = 102,
  KRNErrOutOfRangeArg = 103,
  KRNErrNonScalarArg = 104,
  KRNErrBadArg = 107,
  KRNErrObjectTooLarge = 109,
  KRNErrUnknownName = 201,        // "Unknown variable or function"
  KRNErrNullName = 204,
  KRNErrNameTooLong = 205,
  KRNErrSourceNotFound = 214,
  KRNErrFileNotFound = 300,
  KRNHookPassOn = 301,            // a hook passes the call on to the next record
  KRNErrSecurityViolation = 403,
  KRNNotFinished = 500,
  KRNNoDataYet = 502,
  KRNConsoleInput = 503,
  KRNThreadSleeps = 504,
  KRNSuspended = 505,
  KRNErrInitialization = 600,
  KRNErrNotSupported = 1000,
};

// ---------------------------------------------------------------------------------------------
// Value model: descriptors, flags, binary tags, element codes, list kinds.

// Bits of a descriptor's flags word. Bits 6 to 31 belong to the for-loop instructions.
enum KRNObjectFlags : uint32_t {
  KRNFlagComplex = 0x01,
  KRNFlagBinary = 0x02,
  KRNFlagList = 0x04,
  KRNFlagVarRef = 0x08,
  KRNFlagVoid = 0x10,
  KRNFlagPrivate = 0x20,
  KRNFlagKindMask = 0x3f,     // the bits that decide a value's kind
  KRNFlagNotPlainMask = 0x3e, // none of these set: a plain double matrix
};

// The three descriptor words of a value, in stack order.
struct KRNObjectDescriptor {
  uint32_t flags;
  uint32_t size; // 8-byte data units
  uint32_t aux;  // column count, binary tag, list kind or class-name id
};
static_assert(sizeof(KRNObjectDescriptor) == 12, "descriptor layout is three words");

enum KRNBinaryTag : uint32_t {
  KRNTagRawBytes = 0,
  KRNTagInlineFunction = 1,
  KRNTagFunctionRef = 2,
  KRNTagTypedArray = 3,
  KRNTagChar = 4,
  KRNTagLogical = 5,
  KRNTagFirstExtension = 6,
};

enum KRNElementCode : uint32_t {
  KRNElInt8 = 1,
  KRNElInt16 = 2,
  KRNElInt32 = 4,
  KRNElInt64 = 8,
  KRNElUInt8 = 129,
  KRNElUInt16 = 130,
  KRNElUInt32 = 132,
  KRNElUInt64 = 136,
  KRNElDouble = 64,
  KRNElDoubleComplex = 65,
  KRNElSingle = 66,
  KRNElSingleComplex = 67,
};

enum KRNListKind : uint32_t {
  KRNListPlain = 0,
  KRNListStruct = 1,
  KRNListCell = 2,
  KRNListStructArray = 3,
  KRNListFree = 4, // any value above 4 (as unsigned) is an object's class-name id
};

// Start of the data of typed arrays (tags 3, 4, 5): element code, ndims, dims, zero pad word
// when ndims is odd. It occupies (ndims + 3) >> 1 units.
struct KRNTypedArrayHeader {
  uint32_t elementCode;
  uint32_t ndims;
  uint32_t dims[1]; // ndims entries
};

// Header of one element of a list-family value (16 bytes), followed by size data units.
struct KRNListElementHeader {
  uint32_t flags;
  uint32_t size;
  uint32_t aux;
  int32_t nameId; // negative name-table offset, 0 = unnamed
};
static_assert(sizeof(KRNListElementHeader) == 16, "list element header is two units");

// Limits of the value model.
constexpr uint32_t KRNMaxIntArrayElements = 100000000u;
constexpr uint32_t KRNMaxFloatArrayElements = 0x3fffffffu;
constexpr int32_t KRNMaxIdentifierLength = 32;

// ---------------------------------------------------------------------------------------------
// Extension-function tables and hooks.

// An extension function callable from the language.
typedef int32_t (*KRNXFnFunction)(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// Hook signatures (a hook record stores its function through KRNHookFunction()).
typedef int32_t (*KRNWriteHookFn)(KRNContext *ctx, int32_t fd, const uint8_t *data, int32_t len,
                                  void *userData);
typedef int32_t (*KRNReadHookFn)(KRNContext *ctx, int32_t fd, uint8_t *buf, int32_t len,
                                 int32_t *nread, void *userData);
typedef int32_t (*KRNCallHookFn)(KRNContext *ctx, void *arg, void *userData);

// One record of an extension table. The first byte of the name gives its kind: "@" library
// group, "!" section marker, "+" hook, anything else a function. A table ends with an empty name.
struct KRNXFnStruct {
  KRNXFnFunction fn; // for "+errmsgtable": the address of a message table
  void *userData;    // null: the context's default client data
  int32_t number;    // -127..127: extension type number or KRN_CallHook id
  char name[32];
  uint8_t minNargin; // "+write": line-end mode; "+read": line mode
  uint8_t maxNargin; // 64: any number
  uint8_t minNargout;
  uint8_t maxNargout; // 64: any number
};

// One record of an extension table: its name (at most 31 bytes kept), function, argument-count
// limits (64: any number), user data and number.
constexpr KRNXFnStruct KRNXFnRecord(const char *name, KRNXFnFunction fn, uint8_t minIn, uint8_t maxIn,
                                    uint8_t minOut, uint8_t maxOut, void *userData = nullptr,
                                    int32_t number = 0) {
  KRNXFnStruct r{fn, userData, number, {}, minIn, maxIn, minOut, maxOut};
  for (int i = 0; i < 31 && name[i] != '\0'; ++i) r.name[i] = name[i];
  return r;
}

// Stores a hook or a data address in a record's function field.
// (Function pointers go through void (*)() so that no signature mismatch is claimed.)
typedef void (*KRNAnyFunction)();
template <typename F> inline KRNXFnFunction KRNHookFunction(F f) {
  return reinterpret_cast<KRNXFnFunction>(reinterpret_cast<KRNAnyFunction>(f));
}
// Reads a record's function field as the hook signature H.
template <typename H> inline H KRNHookAs(KRNXFnFunction f) {
  return reinterpret_cast<H>(reinterpret_cast<KRNAnyFunction>(f));
}

// One registered table, kept in the context's list in search order.
struct KRNXFnTableEntry {
  const KRNXFnStruct *table;
  int32_t count; // records before the empty name
  uint8_t trusted;
  uint8_t unused[3];
};

// A pair of the native-address list.
struct KRNNativeAddress {
  const char *name;
  void *address;
};

// ---------------------------------------------------------------------------------------------
// Host callbacks stored in the context.
typedef double (*KRNChronoFn)(void *data, int32_t processorTime, int32_t reset);
typedef int32_t (*KRNAbortFn)(void *arg);

// Codec pointer types (the codecs themselves are in runtime/charset.h).
typedef int (*KRNBOMDecoderFn)(const uint8_t *text, int32_t len);
typedef int (*KRNMBDecoderFn)(const uint8_t *text, uint16_t *unit, int32_t *pos, int32_t len);
typedef int (*KRNMBEncoderFn)(uint16_t unit, uint8_t *buf, int32_t *pos, int32_t size);

// A saved code position: code reference and program counter.
struct KRNCodePosition {
  int32_t codeRef;
  uint32_t pc;
};

// ---------------------------------------------------------------------------------------------
// The callback table: the first 115 slots of the context, in a fixed order that is the binary
// interface of extension code. SetKRNCB (vm/callback_table.cpp) fills every slot.

struct KRNStructPr {
  const char *(*KRN_GetVersionString)();                          // 0
  int32_t (*KRN_GetFunctionNarg)(KRNContext *, const char *, const char *, int32_t, uint8_t,
                                 int32_t *, int32_t *, uint8_t *, uint8_t *); // 1
  int32_t (*KRN_ExecUFnFromXFn)(KRNContext *, int32_t, int32_t, int32_t, int32_t); // 2
  const KRNXFnStruct *(*KRN_GetExtensionFunction)(KRNContext *, const char *,
                                                  const KRNXFnStruct *, int32_t, int32_t *); // 3
  const KRNXFnStruct *(*KRN_GetExtensionFunctionInd)(KRNContext *, int32_t); // 4
  int32_t (*KRN_ExecXFunction)(KRNContext *, KRNXFnFunction, int32_t, int32_t); // 5
  int32_t (*KRN_ExecAnyFunction)(KRNContext *, const char *, int32_t, int32_t, int32_t, int32_t,
                                 int32_t, int32_t);               // 6
  int32_t (*KRN_CompileListOfExpressions)(KRNContext *, const char *, int32_t, int32_t *); // 7
  int32_t (*KRN_CheckSimpleExpressions)(KRNContext *);            // 8
  void (*KRN_RemoveCompiledExpression)(KRNContext *);             // 9
  void (*KRN_ResetErrorInfo)(KRNContext *);                       // 10
  int32_t (*KRN_Execute)(KRNContext *, int32_t);                 // 11
  int32_t (*KRN_ThrowError)(KRNContext *, const uint8_t *, int32_t, const uint8_t *, int32_t); // 12
  int32_t (*KRN_IsInFunction)(KRNContext *);                      // 13
  int32_t (*KRN_CheckAbort)(KRNContext *);                        // 14
  void (*KRN_GetContext)(KRNContext *, uint32_t *);               // 15
  int32_t (*KRN_CleanStack)(KRNContext *, int32_t);               // 16
  void (*KRN_GetPC)(KRNContext *, KRNCodePosition *);             // 17
  void (*KRN_RestorePC)(KRNContext *, const KRNCodePosition *);   // 18
  int32_t (*KRN_CheckArgTypes)(KRNContext *, int32_t, const char *); // 19
  int32_t (*KRN_PushReal)(KRNContext *, double);                  // 20
  int32_t (*KRN_PushInf)(KRNContext *);                           // 21
  int32_t (*KRN_PushNan)(KRNContext *);                           // 22
  int32_t (*KRN_PushBoolean)(KRNContext *, uint8_t);              // 23
  int32_t (*KRN_PushComplex)(KRNContext *, double, double);       // 24
  int32_t (*KRN_PushEmptyArray)(KRNContext *);                    // 25
  int32_t (*KRN_PushVoid)(KRNContext *);                          // 26
  int32_t (*KRN_PushPrivate)(KRNContext *, uint32_t);             // 27
  int32_t (*KRN_GetPrivate)(KRNContext *, int32_t, uint32_t *);   // 28
  int32_t (*KRN_PushMatrix)(KRNContext *, int32_t, int32_t, double **, double **); // 29
  int32_t (*KRN_PushDoubleArray)(KRNContext *, uint32_t, const int32_t *, double **, double **); // 30
  int32_t (*KRN_PushSingleArray)(KRNContext *, uint32_t, const int32_t *, float **, float **); // 31
  int32_t (*KRN_PushIntArray)(KRNContext *, uint32_t, const int32_t *, uint32_t, bool, void **); // 32
  int32_t (*KRN_PushCharArray)(KRNContext *, uint32_t, const int32_t *, uint16_t **); // 33
  int32_t (*KRN_PushCharString)(KRNContext *, int32_t, uint16_t **); // 34
  int32_t (*KRN_PushLogicalArray)(KRNContext *, uint32_t, const int32_t *, uint8_t **); // 35
  int32_t (*KRN_PopMatrix)(KRNContext *, int32_t *, int32_t *, double **, double **); // 36
  int32_t (*KRN_PopReal)(KRNContext *, double *);                 // 37
  int32_t (*KRN_PopComplex)(KRNContext *, double *, double *);    // 38
  int32_t (*KRN_GetInt)(KRNContext *, int32_t, int32_t *);        // 39
  int32_t (*KRN_PopInt)(KRNContext *, int32_t *);                 // 40
  int32_t (*KRN_PopBoolean)(KRNContext *, uint8_t *);             // 41
  int32_t (*KRN_PopPredicate)(KRNContext *, uint8_t *);           // 42
  int32_t (*KRN_GetMatrix)(KRNContext *, int32_t, int32_t *, int32_t *, double **, double **); // 43
  int32_t (*KRN_GetReal)(KRNContext *, int32_t, double *);        // 44
  int32_t (*KRN_GetBoolean)(KRNContext *, int32_t, uint8_t *);    // 45
  int32_t (*KRN_GetArraySize)(KRNContext *, int32_t, int32_t *, int32_t *, int32_t *); // 46
  int32_t (*KRN_GetDoubleArray)(KRNContext *, int32_t, int32_t *, int32_t *, int32_t *, double **,
                                double **);                       // 47
  int32_t (*KRN_GetSingleArray)(KRNContext *, int32_t, int32_t *, int32_t *, int32_t *, float **,
                                float **);                        // 48
  int32_t (*KRN_GetIntArray)(KRNContext *, int32_t, int32_t *, int32_t *, int32_t *, int32_t *,
                             uint8_t *, void **);                 // 49
  int32_t (*KRN_UnifyTypes)(KRNContext *, int32_t);               // 50
  int32_t (*KRN_GetScalarFunArgs)(KRNContext *, int32_t, int32_t *, int32_t *, int32_t *,
                                  double *[], double *[], float *[], float *[], void *[],
                                  int32_t[], uint8_t[], int32_t[]); // 51
  int32_t (*KRN_RealPart)(KRNContext *);                          // 52
  int32_t (*KRN_MakeComplex)(KRNContext *, double **);            // 53
  int32_t (*KRN_IsCharArray)(KRNContext *, int32_t);              // 54
  int32_t (*KRN_IsLogicalArray)(KRNContext *, int32_t);           // 55
  int32_t (*KRN_NumToFloat)(KRNContext *, int32_t, bool, uint8_t *); // 56
  int32_t (*KRN_NumToInt)(KRNContext *, int32_t, int32_t, bool, bool); // 57
  int32_t (*KRN_NumToBoolean)(KRNContext *, int32_t);             // 58
  int32_t (*KRN_PushString)(KRNContext *, int32_t, const uint8_t *); // 59
  int32_t (*KRN_PushWString)(KRNContext *, int32_t, const uint16_t *); // 60
  int32_t (*KRN_BeginPushString)(KRNContext *, int32_t *, void **); // 61
  int32_t (*KRN_EndPushString)(KRNContext *, int32_t);            // 62
  int32_t (*KRN_BeginPushWString)(KRNContext *, int32_t *, void **); // 63
  int32_t (*KRN_EndPushWString)(KRNContext *, int32_t);           // 64
  int32_t (*KRN_BeginPushUtf8String)(KRNContext *, int32_t *, uint8_t **); // 65
  int32_t (*KRN_EndPushUtf8String)(KRNContext *, int32_t);        // 66
  int32_t (*KRN_PushUtf8String)(KRNContext *, int32_t, const uint8_t *); // 67
  int32_t (*KRN_PopString)(KRNContext *, uint8_t *, int32_t, int32_t *); // 68
  int32_t (*KRN_GetString)(KRNContext *, int32_t, uint8_t *, int32_t, int32_t *); // 69
  int32_t (*KRN_ConvertStringInPlace)(KRNContext *, int32_t, uint8_t **, int32_t *); // 70
  int32_t (*KRN_ConvertStringToBytes)(KRNContext *, int32_t, bool, uint8_t **, int32_t *); // 71
  int32_t (*KRN_GetTemporaryStorage)(KRNContext *, int32_t, void **); // 72
  void (*KRN_GetAllTemporaryStorage)(KRNContext *, uint32_t *, void **); // 73
  void (*KRN_RemoveObjects)(KRNContext *, int32_t, int32_t);      // 74
  void (*KRN_RollObjectsN)(KRNContext *, int32_t, int32_t);       // 75
  void (*KRN_SwapObjects)(KRNContext *, int32_t);                 // 76
  int32_t (*KRN_PickObjects)(KRNContext *, int32_t, int32_t);     // 77
  int32_t (*KRN_Transpose)(KRNContext *);                         // 78
  int32_t (*KRN_MakeList)(KRNContext *, int32_t, bool, const uint8_t *, int32_t); // 79
  int32_t (*KRN_GetList)(KRNContext *, int32_t, int32_t *, void **); // 80
  int32_t (*KRN_PushNewCellArray)(KRNContext *, int32_t, const int32_t *); // 81
  int32_t (*KRN_ReshapeArray)(KRNContext *, int32_t, const int32_t *); // 82
  int32_t (*KRN_ReshapeCellArray)(KRNContext *, int32_t, const int32_t *); // 83
  int32_t (*KRN_ListToStructArray)(KRNContext *);                 // 84
  int32_t (*KRN_IsListOrCellArray)(KRNContext *, int32_t);        // 85
  int32_t (*KRN_IsStruct)(KRNContext *, int32_t);                 // 86
  int32_t (*KRN_IsObject)(KRNContext *, int32_t);                 // 87
  int32_t (*KRN_GetCellArray)(KRNContext *, int32_t, int32_t *, int32_t *, int32_t *, void **); // 88
  int32_t (*KRN_PushElFromList)(KRNContext *, int32_t, int32_t);  // 89
  int32_t (*KRN_PushFieldFromStruct)(KRNContext *, int32_t, const uint8_t *, int32_t); // 90
  int32_t (*KRN_ExplodeList)(KRNContext *, int32_t *);            // 91
  int32_t (*KRN_GetFieldName)(KRNContext *, int32_t, int32_t, const uint8_t **, int32_t *); // 92
  int32_t (*KRN_GetStackObjectSize)(KRNContext *, int32_t, uint32_t *); // 93
  int32_t (*KRN_CopyStackObject)(KRNContext *, int32_t, double *); // 94
  int32_t (*KRN_PushObject)(KRNContext *, const double *);        // 95
  int32_t (*KRNStructOptions)(KRNContext *, int32_t, const KRNOptDescr *); // 96
  int32_t (*KRNPickStructOpt)(KRNContext *, int32_t, const char *, const KRNOptDescr *); // 97
  int32_t (*KRNPopRealOpt)(KRNContext *, double, double *);       // 98
  int32_t (*KRNGetRealOpt)(KRNContext *, int32_t, const char *, const KRNOptDescr *, double, double *); // 99
  int32_t (*KRNGetBooleanOpt)(KRNContext *, int32_t, const char *, const KRNOptDescr *, uint8_t, uint8_t *); // 100
  int32_t (*KRN_Write)(KRNContext *, int32_t, const uint8_t *, int32_t); // 101
  int32_t (*KRN_WriteReal)(KRNContext *, int32_t, double);        // 102
  int32_t (*KRN_WriteEol)(KRNContext *, int32_t);                 // 103
  int32_t (*KRN_IOControlBuffering)(KRNContext *, int32_t, int32_t); // 104
  int32_t (*KRN_IOControl)(KRNContext *, int32_t, int32_t, int32_t, int32_t *, uint8_t *); // 105
  int32_t (*KRN_Read)(KRNContext *, int32_t, uint8_t *, int32_t, int32_t, int32_t *); // 106
  int32_t (*KRN_GetNewFdBlock)(KRNContext *, int32_t);            // 107
  int32_t (*KRN_PushMyBinaryData)(KRNContext *, uint32_t, void **); // 108
  int32_t (*KRN_GetMyBinaryData)(KRNContext *, int32_t, uint32_t *, void **); // 109
  int32_t (*KRN_CallHook)(KRNContext *, const char *, int32_t, void *); // 110
  void *(*KRN_GetNativeAddress)(KRNContext *, const char *);      // 111
  void (*KRN_GetNotificationRef)(KRNContext *, KRNNotificationRef *); // 112
  int32_t (*KRN_GetNotificationSize)(KRNContext *, int32_t, int32_t, int32_t *); // 113
  int32_t (*KRN_GetNotificationFun)(KRNContext *, int32_t, int32_t, KRNNotificationRef *,
                                    double *);                    // 114
};
constexpr int KRNCallbackSlotCount = 115;
static_assert(sizeof(KRNStructPr) == KRNCallbackSlotCount * sizeof(void *),
              "the callback table is 115 pointer slots, nothing else");
static_assert(offsetof(KRNStructPr, KRN_PushReal) == 20 * sizeof(void *), "slot order");
static_assert(offsetof(KRNStructPr, KRN_PopMatrix) == 36 * sizeof(void *), "slot order");
static_assert(offsetof(KRNStructPr, KRN_GetMatrix) == 43 * sizeof(void *), "slot order");
static_assert(offsetof(KRNStructPr, KRN_PushString) == 59 * sizeof(void *), "slot order");
static_assert(offsetof(KRNStructPr, KRN_GetTemporaryStorage) == 72 * sizeof(void *), "slot order");
static_assert(offsetof(KRNStructPr, KRN_GetStackObjectSize) == 93 * sizeof(void *), "slot order");
static_assert(offsetof(KRNStructPr, KRN_Write) == 101 * sizeof(void *), "slot order");
static_assert(offsetof(KRNStructPr, KRN_PushMyBinaryData) == 108 * sizeof(void *), "slot order");
static_assert(offsetof(KRNStructPr, KRN_GetNotificationFun) == 114 * sizeof(void *), "slot order");

// ---------------------------------------------------------------------------------------------
// Engine context and memory block.

// Blocks of this many bytes or fewer are refused by KRN_New (vm/vm.h: the machine builds the
// engine, since it fills the callback table).
constexpr int64_t KRNMinBlockRefused = 7319;
// Largest block the engine addresses (its regions count units in 32 bits).
constexpr int64_t KRNMaxBlockSize = 0xffffffffLL;

const char *KRN_GetVersionString();
void KRN_Flatten(KRNContext *ctx);
void KRN_Unflatten(KRNContext *ctx, int64_t newSize, int32_t reason);
void KRNExpandStack(uint64_t *oldBase, uint32_t oldUnits, uint64_t *newBase, uint32_t newUnits);
// The bytes by which the last request that the data stack or the heap refused (code 3, 4 or 5)
// passes the whole of that region: what the block must at least gain before growth can serve
// it. 0 for other codes, or when none was refused since the last run started or the block grew; UINT64_MAX
// for an array beyond the limits of one array, which no room serves.
uint64_t KRN_RefusedShortfall(const KRNContext *ctx, int32_t code);

void KRN_InstallChronoFunction(KRNContext *ctx, KRNChronoFn fn, void *data, int32_t dataSize);
const char *KRN_GetSuffixList(KRNContext *ctx, char letter);
void KRN_GetContext(KRNContext *ctx, uint32_t *mark);
void KRN_GetPC(KRNContext *ctx, KRNCodePosition *rec);
void KRN_RestorePC(KRNContext *ctx, const KRNCodePosition *rec);
void KRN_SetAbortFunction(KRNContext *ctx, KRNAbortFn fn, void *arg);
void KRN_DebuggingInfo(KRNContext *ctx, uint8_t flag);
void KRN_SetOptimizationLevel(KRNContext *ctx, int32_t level, uint8_t flag);
void KRN_SetIgnorePrivate(KRNContext *ctx, uint8_t flag);
void KRN_SetDispFormat(KRNContext *ctx, uint8_t letter, int32_t digits, uint8_t imaginaryLetter,
                       uint8_t loose, int32_t width, int32_t hostFlag);
void KRN_GetDispFormat(KRNContext *ctx, uint8_t *letter, int32_t *digits, uint8_t *imaginaryLetter,
                       uint8_t *loose, int32_t *width, uint8_t *hostFlag);

// Multibyte codec selection: 'u' UTF-8, 's' double-byte, 'G' double-byte (CN), else single bytes.
void KRN_SetMultibyteEncoding(KRNContext *ctx, char letter);
int32_t KRN_DecodeBOMChar(KRNContext *ctx, const uint8_t *text, int32_t len);

// ---------------------------------------------------------------------------------------------
// Extension-function tables and hooks.
int32_t KRN_AddExtensionFunctions(KRNContext *ctx, const KRNXFnStruct *table, int32_t prepend);
const KRNXFnStruct *KRN_GetExtensionFunction(KRNContext *ctx, const char *name,
                                             const KRNXFnStruct *after, int32_t tag, int32_t *index);
const KRNXFnStruct *KRN_GetExtensionFunctionInd(KRNContext *ctx, int32_t index);
int32_t KRN_CallHook(KRNContext *ctx, const char *hookName, int32_t id, void *arg);
void *KRN_GetNativeAddress(KRNContext *ctx, const char *name);
void KRN_SetExtensionFunctionClientData(KRNContext *ctx, void *data);
void KRN_Set1ExtensionFunctionClientData(KRNXFnStruct *table, KRNXFnFunction fn, void *data);
int32_t KRN_TrustExtFunctionModule(KRNContext *ctx, const char *name, uint8_t flag);
// The binary tag of an extension type: 128 x table position + |type number| + 6.
int32_t KRNExtensionTypeTag(int32_t tablePosition, int32_t number);

// ---------------------------------------------------------------------------------------------
// Error position and name table.
void KRN_SetErrorInfo(KRNContext *ctx, int32_t code, int32_t line);
void KRN_ResetErrorInfo(KRNContext *ctx);
int32_t KRN_GetErrorInfo(KRNContext *ctx, char *buf, int32_t bufSize, char *token, int32_t tokenSize);
void KRNGetFunctionName(KRNContext *ctx, int32_t index, const char **chars, int32_t *len);
void KRNGetFullFunctionName(KRNContext *ctx, int32_t index, char *buf, int32_t bufSize,
                            int32_t *len);
int32_t KRNFindName(KRNContext *ctx, const char *chars, int32_t len);
int32_t KRNAddName(KRNContext *ctx, const char *chars, int32_t len, int32_t maxLen, int32_t *offset);
// The characters and length of the name-table entry at offset (negative); null for 0.
const char *KRNNameAt(KRNContext *ctx, int32_t offset, int32_t *len);

// ---------------------------------------------------------------------------------------------
// Numeric values on the stack.
int32_t KRN_PushEmptyArray(KRNContext *ctx);
int32_t KRN_PushVoid(KRNContext *ctx);
int32_t KRN_PushPrivate(KRNContext *ctx, uint32_t word);
int32_t KRN_GetPrivate(KRNContext *ctx, int32_t index, uint32_t *word);
int32_t KRN_PushReal(KRNContext *ctx, double x);
int32_t KRN_PushInf(KRNContext *ctx);
int32_t KRN_PushNan(KRNContext *ctx);
int32_t KRN_PushComplex(KRNContext *ctx, double re, double im);
int32_t KRN_PushBoolean(KRNContext *ctx, uint8_t b);
int32_t KRNPushZeros(KRNContext *ctx, int32_t rows, int32_t cols, bool complex);
int32_t KRN_PushMatrix(KRNContext *ctx, int32_t m, int32_t n, double **re, double **im);
int32_t KRN_GetMatrix(KRNContext *ctx, int32_t index, int32_t *m, int32_t *n, double **re,
                      double **im);
int32_t KRN_PopMatrix(KRNContext *ctx, int32_t *m, int32_t *n, double **re, double **im);
int32_t KRN_PushDoubleArray(KRNContext *ctx, uint32_t ndims, const int32_t *dims, double **re,
                            double **im);
int32_t KRN_PushSingleArray(KRNContext *ctx, uint32_t ndims, const int32_t *dims, float **re,
                            float **im);
int32_t KRN_GetDoubleArray(KRNContext *ctx, int32_t index, int32_t *ndims, int32_t *dims,
                           int32_t *numel, double **re, double **im);
int32_t KRN_GetSingleArray(KRNContext *ctx, int32_t index, int32_t *ndims, int32_t *dims,
                           int32_t *numel, float **re, float **im);
int32_t KRN_PushBinaryData(KRNContext *ctx, uint32_t tag, uint32_t nbytes, void **data);
int32_t KRN_GetBinaryData(KRNContext *ctx, int32_t index, uint32_t *tag, uint32_t *nbytes,
                          void **data);
int32_t KRN_PushIntArray(KRNContext *ctx, uint32_t ndims, const int32_t *dims, uint32_t elsize,
                         bool isUnsigned, void **data);
int32_t KRN_PushLogicalArray(KRNContext *ctx, uint32_t ndims, const int32_t *dims, uint8_t **data);
int32_t KRN_PushCharArray(KRNContext *ctx, uint32_t ndims, const int32_t *dims, uint16_t **data);
int32_t KRN_PushCharString(KRNContext *ctx, int32_t len, uint16_t **data);
int32_t KRN_GetIntArray(KRNContext *ctx, int32_t index, int32_t *ndims, int32_t *dims,
                        int32_t *numel, int32_t *elsize, uint8_t *isUnsigned, void **data);
int32_t KRN_IsCharArray(KRNContext *ctx, int32_t index);
int32_t KRN_IsLogicalArray(KRNContext *ctx, int32_t index);
int32_t KRN_GetArraySize(KRNContext *ctx, int32_t index, int32_t *ndims, int32_t *dims,
                         int32_t *numel);
int32_t KRN_RealPart(KRNContext *ctx);

// ---------------------------------------------------------------------------------------------
// Stack manipulation, scratch storage and serialised values.
void KRN_RollObjectsN(KRNContext *ctx, int32_t n, int32_t k);
void KRN_RemoveObjects(KRNContext *ctx, int32_t keep, int32_t n);
void KRN_SwapObjects(KRNContext *ctx, int32_t n);
int32_t KRN_PickObjects(KRNContext *ctx, int32_t k, int32_t n);
int32_t KRN_Transpose(KRNContext *ctx);
int32_t KRN_GetTemporaryStorage(KRNContext *ctx, int32_t n, void **ptr);
void KRN_GetAllTemporaryStorage(KRNContext *ctx, uint32_t *nbytes, void **ptr);
int32_t KRN_GetStackObjectSize(KRNContext *ctx, int32_t index, uint32_t *n);
int32_t KRN_CopyStackObject(KRNContext *ctx, int32_t index, double *buf);
int32_t KRN_PushObject(KRNContext *ctx, const double *buf);
int32_t KRN_PushMyBinaryData(KRNContext *ctx, uint32_t nbytes, void **data);
int32_t KRN_GetMyBinaryData(KRNContext *ctx, int32_t index, uint32_t *nbytes, void **data);
const char *KRNGetBinaryTagName(KRNContext *ctx, int32_t tag);

// ---------------------------------------------------------------------------------------------
// Type conversions.
int32_t KRN_NumToFloat(KRNContext *ctx, int32_t index, bool toSingle, uint8_t *changed);
int32_t KRN_NumToInt(KRNContext *ctx, int32_t index, int32_t size, bool isUnsigned, bool check);
int32_t KRN_UnifyTypes(KRNContext *ctx, int32_t n);
int32_t KRN_NumToBoolean(KRNContext *ctx, int32_t index);
int32_t KRN_MakeComplex(KRNContext *ctx, double **im);

// ---------------------------------------------------------------------------------------------
// Strings on the stack.
int32_t KRN_PushString(KRNContext *ctx, int32_t len, const uint8_t *s);
int32_t KRN_PushWString(KRNContext *ctx, int32_t len, const uint16_t *s);
int32_t KRN_PushUtf8String(KRNContext *ctx, int32_t len, const uint8_t *bytes);
int32_t KRN_PushByteString(KRNContext *ctx, int32_t len, const uint8_t *bytes);
int32_t KRN_BeginPushString(KRNContext *ctx, int32_t *len, void **data);
int32_t KRN_EndPushString(KRNContext *ctx, int32_t len);
int32_t KRN_BeginPushWString(KRNContext *ctx, int32_t *len, void **data);
int32_t KRN_EndPushWString(KRNContext *ctx, int32_t len);
int32_t KRN_BeginPushUtf8String(KRNContext *ctx, int32_t *len, uint8_t **data);
int32_t KRN_EndPushUtf8String(KRNContext *ctx, int32_t nbytes);
int32_t KRN_BeginPushByteString(KRNContext *ctx, int32_t *len, uint8_t **data);
int32_t KRN_EndPushByteString(KRNContext *ctx, int32_t nbytes);
int32_t KRN_GetString(KRNContext *ctx, int32_t index, uint8_t *buf, int32_t bufsize, int32_t *len);
int32_t KRN_PopString(KRNContext *ctx, uint8_t *buf, int32_t bufsize, int32_t *len);
int32_t KRN_ConvertStringInPlace(KRNContext *ctx, int32_t index, uint8_t **str, int32_t *len);
int32_t KRN_ConvertStringToBytes(KRNContext *ctx, int32_t index, bool addNul, uint8_t **ptr,
                                 int32_t *len);

// ---------------------------------------------------------------------------------------------
// Argument access and type checks.
int32_t KRN_CheckArgTypes(KRNContext *ctx, int32_t nargs, const char *templ);
int32_t KRN_GetReal(KRNContext *ctx, int32_t index, double *x);
int32_t KRN_PopReal(KRNContext *ctx, double *x);
int32_t KRN_PopComplex(KRNContext *ctx, double *re, double *im);
int32_t KRN_GetInt(KRNContext *ctx, int32_t index, int32_t *i);
int32_t KRN_PopInt(KRNContext *ctx, int32_t *i);
int32_t KRN_GetBoolean(KRNContext *ctx, int32_t index, uint8_t *b);
int32_t KRN_PopBoolean(KRNContext *ctx, uint8_t *b);
int32_t KRN_GetPredicate(KRNContext *ctx, int32_t index, uint8_t *b);
int32_t KRN_PopPredicate(KRNContext *ctx, uint8_t *b);
int32_t KRN_GetScalarFunArgs(KRNContext *ctx, int32_t n, int32_t *ndims, int32_t *dims,
                             int32_t *numel, double *dre[], double *dim[], float *sre[],
                             float *sim[], void *idata[], int32_t isize[], uint8_t iunsigned[],
                             int32_t stride[]);

// ---------------------------------------------------------------------------------------------
// Base64 decoding (RFC 4648 alphabet), lenient: bytes that cannot be Base64 characters are
// skipped, padding ends the text, and a text that ends inside a group reads as padded.
// One group of four characters from *pos into up to three bytes at out; *n receives how many
// (0 when fewer than two characters are left).
void KRNDecodeBase64ThreeBytes(const uint8_t *text, int32_t len, int32_t *pos, uint8_t *out, int32_t *n);
// The whole text into out: 0 with *outLen set, or 3 when fewer than three bytes of room remain
// before a group.
int32_t KRNDecodeBase64(const uint8_t *text, int32_t len, uint8_t *out, int32_t outSize, int32_t *outLen);
