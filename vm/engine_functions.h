// Extension functions that control or inspect the engine from the language: engine threads and
// counting semaphores, introspection (info, inmem, which, isglobal, iskeyword), the dump of
// variables (dumpvar), the line profiler's command, experimental tables and host features. Each
// family comes as a ready extension table that the host registers; the functions keep no state
// of their own (threads, semaphores and profiler data live in the context and its heap), so the
// tables are constant and shared by every engine.
#pragma once

#include <cstdint>

#include "runtime/krn.h"

// ---- Threads and semaphores (group "@thread") --------------------------------------------------
int32_t XF_ThreadNew(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_ThreadKill(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_ThreadSleep(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_ThreadSet(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_SemaphoreNew(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_SemaphoreDelete(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_SemaphoreLock(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_SemaphoreUnlock(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// The semaphore entry {id, lock count} of id, or null (ids below 1, ids not in use). Valid until
// the next heap allocation.
int32_t *FindSemaphore(KRNContext *ctx, int32_t id);
// The options of threadnew and threadset: "Priority", "Running" (hidden), "Sandbox",
// "StackSize", ended by the end record.
extern const KRNOptDescr threadOptTable[];
// threadnew, threadkill, threadsleep, threadset and the semaphore functions under "@thread".
const KRNXFnStruct *KRNThreadFunctionTable();

// ---- Introspection (group "@KRN") ---------------------------------------------------------------
// info and inmem (user data 'i' and 'm'), which, isglobal and iskeyword: they only read the
// engine's tables.
int32_t XF_Info(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_WhichLib(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_IsGlobal(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_IsKeyword(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// info, inmem, which, isglobal and iskeyword, in the "@KRN" group.
const KRNXFnStruct *KRNIntrospectionFunctionTable();

// ---- Dumps (group "@KRN") ----------------------------------------------------------------------
// Writes every variable of the current frame as "name = value;" lines to stream fd; declare adds
// "global name" / "persistent name" lines. 0, 301 for a negative fd, or the first error.
int32_t KRNDumpAllVar(KRNContext *ctx, int32_t fd, int32_t declare);
// The extension function dumpvar(value), dumpvar(name, value), dumpvar(fd, name, value).
int32_t XF_DumpVar(KRNContext *ctx, int32_t nargin, int32_t nargout);
// The table holding dumpvar (registered by the host in the "@KRN" group).
const KRNXFnStruct *KRNDumpFunctionTable();

// ---- Profiler, experimental tables and features ------------------------------------------------
// A pair of the list of experimental tables: a table and its name; a null table ends the list.
struct KRNExperimentalCmd {
  const KRNXFnStruct *table;
  const char *name;
};
int32_t XF_Profile(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// userData: the feature list (names separated by newlines, NUL-terminated).
int32_t XF_HasFeature(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// userData: the list of experimental tables (KRNExperimentalCmd pairs).
int32_t XF_ExperimentalCmd(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// Prints the profile of the profiled function on stream 1 with format (16-bit characters;
// null or empty: the default "%4l%9.3t%6.1p%% %s\n"); shares of threshold percent or less print
// blanks. 0 or the error of a stream.
int32_t KRNProfileReport(KRNContext *ctx, double threshold, const uint16_t *format, int32_t formatLen);
// Registers the table named name (len < 0: NUL-terminated) of the list after the tables already
// registered. 108 for an unknown name; the registration's error otherwise (600: already there).
int32_t KRNEnableExperimentalCmd(KRNContext *ctx, const KRNExperimentalCmd *table, const char *name,
                                 int32_t len);
// profile under "@profile"; hasfeature (features: "fileio") and experimentalcommand (tables of
// experimental, by default none) under "@Zerran".
const KRNXFnStruct *KRNProfilerFunctionTable();
// The same table with the host's own feature list and list of experimental tables.
void KRNMakeProfilerFunctionTable(KRNXFnStruct *table6, const char *features,
                                  const KRNExperimentalCmd *experimental);
