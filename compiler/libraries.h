// Internal entry points of library and source reading shared by the files of the function
// table and the libraries.
#pragma once

#include "compiler/function_table.h"

// KRN_ReadFile with one more switch: with quietNotFound a file that no hook finds gives 215 or
// 214 without a message. Probes ("useifexists") and optional includes use it, so that a missing
// optional file leaves neither a pending message nor scribbled scratch storage (where the
// caller's text may lie) behind. refusal (may be null) is as for KRN_ReadFileWithRefusal.
int32_t KRNReadSource(KRNContext *ctx, const char *name, int32_t nameLen, const char *suffixList,
                      uint8_t isLibrary, const char *callerPath, int32_t includeDepth,
                      uint8_t convertCharset, char *buf, int32_t bufSize, int32_t *len,
                      int32_t *firstLine, uint8_t *remoteFlag, uint8_t quietNotFound, int32_t *refusal);

// The suffix list of single-function files.
extern const char KRNFunctionFileSuffixes[];

// Maximum include depth below a library read.
constexpr int32_t KRNLibraryIncludeDepth = 4;
