// Extension functions of the built-in library that the host registers as tables (they are not
// opcode built-ins): the integer-class functions and the help commands. Each table is
// static data ending with an empty record; the host adds it with KRN_AddExtensionFunctions.
#pragma once

#include <cstring>

#include "runtime/krn.h"

// intmax, intmin and map2int, after a "!KRN" marker (safe in simple expression lists).
const KRNXFnStruct *KRNIntegerFunctionTable();
// help and lookfor, in the "@Zerran" group.
const KRNXFnStruct *KRNHelpFunctionTable();

int32_t XF_IntMaxMin(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_Map2Int(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_HelpFn(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
int32_t XF_LookFor(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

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
