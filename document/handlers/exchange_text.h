// Writing exported values as exchange text into the caller's buffer (the outputs `_xdata` and
// `_xdatatype` of export handlers), and reading its link line; reading the data is
// ZRPushXDataArgin (document.h).
// Internal to document/handlers/: the handler calls and the import and export entries include it.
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

// Reads the link line of exchange text: the line after the first (the CR and LF bytes after the
// first line skipped), "%ZR link " then the source instance id and the link number, each as
// plain decimal digits (at least two, at most nine), separated by one blank and ended by a line
// end or the end of the text. 1 with both numbers; 0, leaving them alone, for any other text.
int32_t ZRReadLinkLine(const char *text, int32_t length, int32_t *id, int32_t *link);
