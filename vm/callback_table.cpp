// SetKRNCB: fills the callback table through which extension code reaches the engine.
//
// Every one of the 115 slots is assigned here. The slot order is declared once, in KRNStructPr
// (krn.h). The table lives with the machine because its slots hold entry points of every layer up
// to the machine (KRN_Execute, the calls of functions, the built-in library's
// KRN_ListToStructArray).
#include "builtins/builtins.h"
#include "compiler/compiler.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/lists.h"
#include "runtime/notifications.h"
#include "runtime/options.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"
#include "vm/vm.h"

// The table pointer is dereferenced without a check, so the caller must pass a valid one. Each
// slot is set by member name, so the lines here need not follow the declaration order. A slot not
// assigned here would keep whatever value the caller left in it.
void SetKRNCB(KRNStructPr *t) {
  t->KRN_GetVersionString = KRN_GetVersionString;
  t->KRN_GetExtensionFunction = KRN_GetExtensionFunction;
  t->KRN_GetExtensionFunctionInd = KRN_GetExtensionFunctionInd;
  t->KRN_ResetErrorInfo = KRN_ResetErrorInfo;
  t->KRN_GetContext = KRN_GetContext;
  t->KRN_GetPC = KRN_GetPC;
  t->KRN_RestorePC = KRN_RestorePC;
  t->KRN_CheckArgTypes = KRN_CheckArgTypes;
  t->KRN_PushReal = KRN_PushReal;
  t->KRN_PushInf = KRN_PushInf;
  t->KRN_PushNan = KRN_PushNan;
  t->KRN_PushBoolean = KRN_PushBoolean;
  t->KRN_PushComplex = KRN_PushComplex;
  t->KRN_PushEmptyArray = KRN_PushEmptyArray;
  t->KRN_PushVoid = KRN_PushVoid;
  t->KRN_PushPrivate = KRN_PushPrivate;
  t->KRN_GetPrivate = KRN_GetPrivate;
  t->KRN_PushMatrix = KRN_PushMatrix;
  t->KRN_PushDoubleArray = KRN_PushDoubleArray;
  t->KRN_PushSingleArray = KRN_PushSingleArray;
  t->KRN_PushIntArray = KRN_PushIntArray;
  t->KRN_PushCharArray = KRN_PushCharArray;
  t->KRN_PushCharString = KRN_PushCharString;
  t->KRN_PushLogicalArray = KRN_PushLogicalArray;
  t->KRN_PopMatrix = KRN_PopMatrix;
  t->KRN_PopReal = KRN_PopReal;
  t->KRN_PopComplex = KRN_PopComplex;
  t->KRN_GetInt = KRN_GetInt;
  t->KRN_PopInt = KRN_PopInt;
  t->KRN_PopBoolean = KRN_PopBoolean;
  t->KRN_PopPredicate = KRN_PopPredicate;
  t->KRN_GetMatrix = KRN_GetMatrix;
  t->KRN_GetReal = KRN_GetReal;
  t->KRN_GetBoolean = KRN_GetBoolean;
  t->KRN_GetArraySize = KRN_GetArraySize;
  t->KRN_GetDoubleArray = KRN_GetDoubleArray;
  t->KRN_GetSingleArray = KRN_GetSingleArray;
  t->KRN_GetIntArray = KRN_GetIntArray;
  t->KRN_UnifyTypes = KRN_UnifyTypes;
  t->KRN_GetScalarFunArgs = KRN_GetScalarFunArgs;
  t->KRN_RealPart = KRN_RealPart;
  t->KRN_MakeComplex = KRN_MakeComplex;
  t->KRN_IsCharArray = KRN_IsCharArray;
  t->KRN_IsLogicalArray = KRN_IsLogicalArray;
  t->KRN_NumToFloat = KRN_NumToFloat;
  t->KRN_NumToInt = KRN_NumToInt;
  t->KRN_NumToBoolean = KRN_NumToBoolean;
  t->KRN_PushString = KRN_PushString;
  t->KRN_PushWString = KRN_PushWString;
  t->KRN_BeginPushString = KRN_BeginPushString;
  t->KRN_EndPushString = KRN_EndPushString;
  t->KRN_BeginPushWString = KRN_BeginPushWString;
  t->KRN_EndPushWString = KRN_EndPushWString;
  t->KRN_BeginPushUtf8String = KRN_BeginPushUtf8String;
  t->KRN_EndPushUtf8String = KRN_EndPushUtf8String;
  t->KRN_PushUtf8String = KRN_PushUtf8String;
  t->KRN_PopString = KRN_PopString;
  // When KRN_ExecUFnFromXFn reads a function name through this entry, a KRNErrObjectTooLarge
  // result means the value is a string too long for the name buffer, and that call fails with code
  // 200.
  t->KRN_GetString = KRN_GetString;
  t->KRN_ConvertStringInPlace = KRN_ConvertStringInPlace;
  t->KRN_ConvertStringToBytes = KRN_ConvertStringToBytes;
  t->KRN_GetTemporaryStorage = KRN_GetTemporaryStorage;
  t->KRN_GetAllTemporaryStorage = KRN_GetAllTemporaryStorage;
  t->KRN_RemoveObjects = KRN_RemoveObjects;
  // With counts (nargin + 1, nargin), this is the move the call code uses to put a just-pushed
  // block or function value below the nargin arguments that stay on top.
  t->KRN_RollObjectsN = KRN_RollObjectsN;
  t->KRN_SwapObjects = KRN_SwapObjects;
  t->KRN_PickObjects = KRN_PickObjects;
  t->KRN_Transpose = KRN_Transpose;
  t->KRN_GetStackObjectSize = KRN_GetStackObjectSize;
  t->KRN_CopyStackObject = KRN_CopyStackObject;
  t->KRN_PushObject = KRN_PushObject;
  t->KRN_PushMyBinaryData = KRN_PushMyBinaryData;
  t->KRN_GetMyBinaryData = KRN_GetMyBinaryData;
  t->KRN_CallHook = KRN_CallHook;
  t->KRN_GetNativeAddress = KRN_GetNativeAddress;
  t->KRN_ThrowError = KRN_ThrowError;
  t->KRN_IsInFunction = KRN_IsInFunction;
  // KRN_ExecUFnFromXFn polls this first and returns KRNCancelHalt on a nonzero result, before it
  // looks at any stack value.
  t->KRN_CheckAbort = KRN_CheckAbort;
  t->KRN_CleanStack = KRN_CleanStack;
  t->KRN_GetFunctionNarg = KRN_GetFunctionNarg;
  // These two entries only prepare a call. They build a frame, point the program counter at the
  // callee or at a generated sequence, and return 0; the machine then runs that code once the
  // extension returns. KRN_ExecUFnFromXFn also marks the started frame as entered from an
  // extension, so that its return re-enters the extension.
  t->KRN_ExecUFnFromXFn = KRN_ExecUFnFromXFn;
  // Unlike its neighbours, this entry runs the extension at once. It scans every registered table
  // for the pointer to set the running tag and that record's user data. A pointer found in no
  // table still runs, with the context's default client data.
  t->KRN_ExecXFunction = KRN_ExecXFunction;
  t->KRN_ExecAnyFunction = KRN_ExecAnyFunction;
  t->KRN_CompileListOfExpressions = KRN_CompileListOfExpressions;
  t->KRN_CheckSimpleExpressions = KRN_CheckSimpleExpressions;
  t->KRN_RemoveCompiledExpression = KRN_RemoveCompiledExpression;
  // KRN_ExecFunction ends by calling this entry, after it has built the callee's frame and set the
  // program counter past the code header.
  t->KRN_Execute = KRN_Execute;
  t->KRN_MakeList = KRN_MakeList;
  t->KRN_GetList = KRN_GetList;
  t->KRN_PushNewCellArray = KRN_PushNewCellArray;
  t->KRN_ReshapeArray = KRN_ReshapeArray;
  t->KRN_ReshapeCellArray = KRN_ReshapeCellArray;
  // This is the one slot here that points into the built-in library rather than the runtime or the
  // machine.
  t->KRN_ListToStructArray = KRN_ListToStructArray;
  t->KRN_IsListOrCellArray = KRN_IsListOrCellArray;
  t->KRN_IsStruct = KRN_IsStruct;
  t->KRN_IsObject = KRN_IsObject;
  t->KRN_GetCellArray = KRN_GetCellArray;
  t->KRN_PushElFromList = KRN_PushElFromList;
  t->KRN_PushFieldFromStruct = KRN_PushFieldFromStruct;
  t->KRN_ExplodeList = KRN_ExplodeList;
  t->KRN_GetFieldName = KRN_GetFieldName;
  t->KRNStructOptions = KRNStructOptions;
  t->KRNPickStructOpt = KRNPickStructOpt;
  t->KRNPopRealOpt = KRNPopRealOpt;
  t->KRNGetRealOpt = KRNGetRealOpt;
  t->KRNGetBooleanOpt = KRNGetBooleanOpt;
  t->KRN_Write = KRN_Write;
  t->KRN_WriteReal = KRN_WriteReal;
  t->KRN_WriteEol = KRN_WriteEol;
  t->KRN_IOControlBuffering = KRN_IOControlBuffering;
  t->KRN_IOControl = KRN_IOControl;
  t->KRN_Read = KRN_Read;
  t->KRN_GetNewFdBlock = KRN_GetNewFdBlock;
  t->KRN_GetNotificationRef = KRN_GetNotificationRef;
  t->KRN_GetNotificationSize = KRN_GetNotificationSize;
  t->KRN_GetNotificationFun = KRN_GetNotificationFun;
}
