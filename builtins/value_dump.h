// Value dumps: values written back as source text that, compiled and run, rebuilds them
// ("x = [1,2,3];"). Two output modes share every writer: a negative stream number appends the
// text to a caller's UTF-16 buffer (capacity in code units, position read and advanced by the
// writer; nothing is NUL-terminated), a stream number of 0 or more sends it to that stream
// through a scratch UTF-16 buffer that is flushed in chunks. The writers keep no state between
// calls and never allocate; nesting is walked with a fixed level stack and the value stack.
#pragma once

#include <cstdint>

#include "runtime/krn.h"

// Writes one two-dimensional double, single, char, logical or integer array (elements row by
// row; im null for real data; elSize 1, 2, 4 or 8 for integers). With a name: "name = " text
// ";" and a line end. 0; 3 when the buffer is too small; 501 when cancelled (stream mode).
int32_t KRNDumpVar(KRNContext *ctx, uint16_t *wbuf, int32_t wbufSize, int32_t *wpos, int32_t fd,
                   const char *name, int32_t nameLen, const void *re, const void *im, int32_t m,
                   int32_t n, uint32_t isDouble, uint32_t isSingle, uint32_t isChar,
                   uint32_t isLogical, int32_t elSize, uint32_t isUnsigned, int32_t digits);

// Appends the bytes of s (NUL-terminated), each widened by sign extension, up to the capacity.
void AppendCStringToWString(uint16_t *wbuf, int32_t *wpos, const char *s, int32_t wbufSize);
// Widens in place the count bytes a byte formatter wrote at the code unit at *wpos, and advances
// the position; does nothing when they do not fit.
void ExpandAsciiToWString(uint16_t *wbuf, int32_t *wpos, int32_t count, int32_t wbufSize);
// Encodes count code units of wbuf and writes them to stream fd (errors are not reported).
void WriteWString(KRNContext *ctx, int32_t fd, uint16_t *wbuf, int32_t count, int32_t wbufSize);

// Writes the value on top of the stack, of any kind, and removes it. 0; 3 buffer too small;
// 43 not dumpable; 501 cancelled; a stack error (1, 3). Stream-mode callers pass no buffer.
int32_t KRNDumpAnyKindOfDumpableObj(KRNContext *ctx, uint16_t *wbuf, int32_t wbufSize,
                                    int32_t *wpos, int32_t fd, const char *name, int32_t nameLen,
                                    int32_t digits);

// The stack room, beyond the value on top itself, that KRNDumpAnyKindOfDumpableObj may take to
// write it: data units and descriptor words (an upper bound, from one pass over its lists).
void KRNDumpStackNeeds(KRNContext *ctx, uint64_t *dataUnits, uint64_t *descWords);
