// Writing exported values as exchange text into the caller's buffer (the outputs `_xdata` and
// `_xdatatype` of export handlers); reading is ZRPushXDataArgin (document.h).
#pragma once

#include "document/document.h"

struct ZRExportText {
  char *buffer;
  int32_t size;    // bytes of the buffer
  int32_t *length; // bytes written so far
  int32_t eolMode; // 0 CR, 1 LF, 2 CR LF
  int32_t id;      // the exporting instance, written in the link line
  int32_t link;    // the link number; -1: no link line
};

// Writes the value on top of the stack and removes it: raw (a string's bytes, or a real matrix
// as tab-separated rows) when nothing was written yet and no type follows, else as an
// expression of the language followed by a line end. 0, 10000 when it does not fit, or the
// value's type error.
int32_t ZRExportData(ZRContext *ctx, ZRExportText *x, uint8_t typeFollows);
// Inserts the header lines for the type (a char array on top, removed) before the text.
int32_t ZRExportType(ZRContext *ctx, ZRExportText *x);
