// Extension functions of the built-in library that the host registers as tables (they are not
// opcode built-ins): the integer-class functions, the help commands, timing, and `path` and
// `fopen` with the stream hooks of the general table. Each table is
// static data ending with an empty record; the host adds it with KRN_AddExtensionFunctions.
#pragma once

#include <cstring>

#include "runtime/krn.h"
#include "runtime/search_path.h"

// intmax, intmin and map2int, after a "!KRN" marker (safe in simple expression lists).
const KRNXFnStruct *KRNIntegerFunctionTable();
// help and lookfor, in the "@Zerran" group.
const KRNXFnStruct *KRNHelpFunctionTable();

int32_t XF_IntMaxMin(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Map2Int(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_HelpFn(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_LookFor(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// tic and toc use the third slot of the host's chrono data (processor time); clock reads the
// local date and time. Without a time source, tic and toc answer 1000.
int32_t XF_Clock(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Tic(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Toc(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// clock, tic and toc under "@KRN".
const KRNXFnStruct *KRNTimingFunctionTable();

// Extension functions `path` and `fopen`, and the stream hooks that pass every call on.
int32_t XF_Path(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_FOpen(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t KRNIOReadCB(KRNContext *ctx, int32_t fd, uint8_t *buf, int32_t len, int32_t *nread,
                    void *userData);
int32_t KRNIOWriteCB(KRNContext *ctx, int32_t fd, const uint8_t *data, int32_t len, void *userData);
int32_t KRNIOFCloseCB(KRNContext *ctx, int32_t fd, void *userData);
int32_t KRNIOIOControlCB(KRNContext *ctx, int32_t fd, int32_t code, int32_t *arg, void *userData);
void KRN_InitIOXFn();

// Writes the path functions' records of the general extension table ("+readlib", "fopen", "+read",
// "+write", "+fclose", "+iocontrol", "path", in that order) into records; returns their number
// (KRNPathRecordCount), or 0 when capacity is smaller. The caller ends its table itself.
constexpr int32_t KRNPathRecordCount = 7;
int32_t KRNPathExtensionRecords(KRNXFnStruct *records, int32_t capacity, KRNReadFileCB readCB,
                                void *pathConverter);

// Scanners of help texts: the position after a function header line (and its "..."
// continuations and the line ends after them); the position of the first comment marker; the
// next entry header of a help file from *pos (1 with its name and, split at "::", class; 0 at
// the end).
int32_t SkipFunHeader(const char *text, int32_t len);
int32_t SkipFunNames(const char *text, int32_t len);
int32_t FindNextFunctionHeaderInHlpFile(const char *text, int32_t len, int32_t *pos, const char **name,
                                        int32_t *nameLen, const char **cls, int32_t *clsLen);

namespace krnxf {

// One record of an extension table; userData holds a small code (a letter) or 0.
inline KRNXFnStruct record(const char *name, KRNXFnFunction fn, uintptr_t userData, uint8_t minIn,
                           uint8_t maxIn, uint8_t minOut, uint8_t maxOut) {
  return KRNXFnRecord(name, fn, minIn, maxIn, minOut, maxOut, reinterpret_cast<void *>(userData));
}

} // namespace krnxf
