// Numbered streams of the engine: the output, input, control and close chains over the hook
// records of the registered extension tables, the redirection of streams 1 and 2, the in-memory
// string-output stream 5, dynamic stream numbers, the line reader and the stream built-ins.
//
// The engine owns no files: every operation is offered to the "+write", "+read", "+fclose",
// "+iocontrol" and "+iocbuffering" records in table order until one answers something other
// than 301 (KRNHookPassOn). All functions take the context first and return 0 or an engine
// error code unless stated otherwise.
#pragma once

#include "runtime/error_codes.h"
#include "runtime/krn.h"

// Stream numbers (signed 32-bit).
typedef int32_t KRNFdNumber;
enum : KRNFdNumber {
  KRNFdConsoleInput = 0,
  KRNFdStdout = 1,
  KRNFdStderr = 2,
  KRNFdConsole3 = 3,
  KRNFdMarkup = 4,
  KRNFdStringOutput = 5,
  KRNFdFirstDynamic = 1024,
};

// Operation codes of "+iocontrol"; arg is read and written by the hook.
enum KRNIOControlCode : int32_t {
  KRNIOEof = 0,         // arg out: non-zero at end of file
  KRNIOSeekBegin = 1,   // arg in: offset
  KRNIOSeekCurrent = 2, // arg in: offset
  KRNIOSeekEnd = 3,     // arg in: offset
  KRNIOTell = 4,        // arg out: position
  KRNIOFlush = 5,
  KRNIOClear = 6,       // clc
  KRNIOBinaryRead = 7,  // sent before a binary read; the answer is ignored
  KRNIODiscard = 8,     // drop the output held since buffering was switched on (0 when dropped)
};

// Hook signatures beyond those of krn.h.
typedef int32_t (*KRNCloseHookFn)(KRNContext *ctx, int32_t fd, void *userData);
typedef int32_t (*KRNIOControlHookFn)(KRNContext *ctx, int32_t fd, int32_t code, int32_t *arg,
                                      void *userData);
typedef int32_t (*KRNBufferingHookFn)(KRNContext *ctx, int32_t fd, int32_t on, void *userData);

// ---- Output, input, control ------------------------------------------------------------------

// Writes len bytes (len < 0: up to the NUL) to fd.
int32_t KRN_Write(KRNContext *ctx, int32_t fd, const uint8_t *data, int32_t len);
// Writes one line end: each "+write" record receives its own (first flag byte 1 LF, 2 CR LF,
// else CR); stream 5 receives LF.
int32_t KRN_WriteEol(KRNContext *ctx, int32_t fd);
// Writes x in the current display format (precision = display digits, conversion 'g').
int32_t KRN_WriteReal(KRNContext *ctx, int32_t fd, double x);
// Asks the hooks to hold (on = 1) or release (on = 0) the stream's output.
int32_t KRN_IOControlBuffering(KRNContext *ctx, int32_t fd, int32_t on);
// Reads up to len bytes; in line mode a byte-wise hook is read up to and including a line end
// (CR or LF, stored as LF).
int32_t KRN_Read(KRNContext *ctx, int32_t fd, uint8_t *buf, int32_t len, int32_t lineMode,
                 int32_t *nread);
// Sends a control code; outInt receives the answer of code 4, outBool that of code 0.
int32_t KRN_IOControl(KRNContext *ctx, int32_t fd, int32_t code, int32_t arg, int32_t *outInt,
                      uint8_t *outBool);
// Closes fd (-1: every stream of each hook).
int32_t KRN_FClose(KRNContext *ctx, int32_t fd);
// Aims stream 1 or 2 at target; with copy the output also stays on the stream. 301 for other fds.
int32_t KRN_Redirect(KRNContext *ctx, int32_t fd, int32_t target, uint8_t copy);
// Installs (or with null and zeros removes) the buffer behind stream 5. Always 0.
int32_t KRN_SetStringOutput(KRNContext *ctx, uint8_t *buf, int32_t capacity, int32_t *length);
// First of n fresh dynamic stream numbers (a plain number, never an error).
int32_t KRN_GetNewFdBlock(KRNContext *ctx, int32_t n);
