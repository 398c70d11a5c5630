// Services of the callback table that are not built yet.
//
// The table's slot order is fixed, so every slot must hold a function from the start. The
// slots listed here belong to subsystems that come later (calls and execution, error raising,
// frames, lists and cells, option structures, streams, notifications); until each lands, its
// slot answers "Not supported" (1000). A service that lands gives its slot its real type in
// krn.h, is assigned in SetKRNCB and leaves this list.
#include "runtime/context.h"

namespace {

int32_t notSupported(KRNContext *) { return KRNErrNotSupported; }

} // namespace

void KRNFillPendingSlots(KRNStructPr *t) {
  // Calls, compilation and execution.
  t->KRN_GetFunctionNarg = notSupported;
  t->KRN_ExecUFnFromXFn = notSupported;
  t->KRN_ExecXFunction = notSupported;
  t->KRN_ExecAnyFunction = notSupported;
  t->KRN_CompileListOfExpressions = notSupported;
  t->KRN_CheckSimpleExpressions = notSupported;
  t->KRN_RemoveCompiledExpression = notSupported;
  t->KRN_Execute = notSupported;
  t->KRN_ThrowError = notSupported;
  t->KRN_IsInFunction = notSupported;
  t->KRN_CheckAbort = notSupported;
  t->KRN_CleanStack = notSupported;
  // Lists, cells, structs and objects.
  t->KRN_MakeList = notSupported;
  t->KRN_GetList = notSupported;
  t->KRN_PushNewCellArray = notSupported;
  t->KRN_ReshapeArray = notSupported;
  t->KRN_ReshapeCellArray = notSupported;
  t->KRN_ListToStructArray = notSupported;
  t->KRN_IsListOrCellArray = notSupported;
  t->KRN_IsStruct = notSupported;
  t->KRN_IsObject = notSupported;
  t->KRN_GetCellArray = notSupported;
  t->KRN_PushElFromList = notSupported;
  t->KRN_PushFieldFromStruct = notSupported;
  t->KRN_ExplodeList = notSupported;
  t->KRN_GetFieldName = notSupported;
  // Option structures.
  t->KRNStructOptions = notSupported;
  t->KRNPickStructOpt = notSupported;
  t->KRNPopRealOpt = notSupported;
  t->KRNGetRealOpt = notSupported;
  t->KRNGetBooleanOpt = notSupported;
  // Streams.
  t->KRN_Write = notSupported;
  t->KRN_WriteReal = notSupported;
  t->KRN_WriteEol = notSupported;
  t->KRN_IOControlBuffering = notSupported;
  t->KRN_IOControl = notSupported;
  t->KRN_Read = notSupported;
  t->KRN_GetNewFdBlock = notSupported;
  // Notifications.
  t->KRN_GetNotificationRef = notSupported;
  t->KRN_GetNotificationSize = notSupported;
  t->KRN_GetNotificationFun = notSupported;
}
