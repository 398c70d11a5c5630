// The language's debugger commands (dbstop, dbclear, dbstatus, dbhalt, dbcont, dbstep, dbquit,
// dbstack, dbtype, echo) as extension functions in one table of group "@debug", which the host
// registers. They act on the breakpoint list, the echo setting and the interrupt flag of the
// context and on the debug-state word of the call frames.
#pragma once

#include "runtime/krn.h"

// The table of the debugger commands, ended by an empty record; its first record names the
// group "@debug".
const KRNXFnStruct *KRNDebuggerFunctionTable();

int32_t XF_DBStack(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DBHalt(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DBStop(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DBClear(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DBStatus(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DBCont(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DBStep(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DBQuit(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_DBType(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Echo(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
