// Stream built-ins: streams are Lisp lists (stream-marker open close read write [data]) of
// functions, so these built-ins only find the right function and call it; the console output
// primitive _write-stdout and the host's read buffers are the only I/O done here.
//
// A stream call turns the built-in's frame into an `eval` frame of (function argument [data])
// whose arguments are not evaluated again; the form is built in the frame's E3 first.
#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

enum StreamSlot : i32 { kStreamOpen = 0, kStreamClose = 1, kStreamRead = 2, kStreamWrite = 3 };

i32 Named(OVKContext *ctx, const char *name, i32 code) {
  return SetSymbolError(ctx, GetSymbol(ctx, name), code);
}

// The stream's function in slot (nil when missing) and its data element, if any.
OVKValue StreamElement(const OVKContext *ctx, OVKValue stream, i32 slot, bool *present) {
  OVKValue c = IsCons(ctx, stream) ? Cdr(ctx, stream.word) : kNilValue;
  for (i32 i = 0; i < slot && IsCons(ctx, c); ++i) c = Cdr(ctx, c.word);
  *present = IsCons(ctx, c);
  return *present ? Car(ctx, c.word) : kNilValue;
}

i32 CallStream(OVKContext *ctx, u32 argCell, OVKValue stream, i32 slot, bool hasArg,
               OVKValue arg) {
  bool present;
  OVKValue fn = StreamElement(ctx, stream, slot, &present);
  if (IsNil(fn)) return kOvkUndefinedIo;
  bool hasData;
  OVKValue data = StreamElement(ctx, stream, 4, &hasData);
  u32 e3 = ctx->cells[argCell].cdr;
  u32 last, c;
  i32 st = NewCons(ctx, e3, 0, &last);
  if (st) return st;
  SetCar(ctx, last, fn);
  if (hasArg) {
    if ((st = NewCons(ctx, last, 1, &c))) return st;
    SetCar(ctx, c, arg);
    last = c;
  }
  if (hasData) {
    if ((st = NewCons(ctx, last, 1, &c))) return st;
    SetCar(ctx, c, data);
  }
  return SetApplyFrame(ctx, argCell, Car(ctx, e3));
}

// The value of a standard stream variable: unbound 16, not a list 20.
i32 StandardStream(OVKContext *ctx, i32 which, OVKValue *stream) {
  i32 st;
  *stream = SymbolVariable(ctx, ctx->sym[which], &st);
  if (st) return st;
  return IsList(ctx, *stream) ? kOvkOk : kOvkBadType;
}

i32 Check(OVKContext *ctx, u32 cell, const char *spec, OVKArgValue *out) {
  i32 count = 0;
  return OVKCheckType(ctx, cell, &spec, out, &count, kNil);
}

}  // namespace

// open ('o') and close ('c').
i32 subr_stream_open(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[2];
  i32 st = Check(ctx, argCell, "(r)", a);
  if (st) return st;
  if ((st = Check(ctx, a[0].word, "(z????.)", nullptr))) return st;
  OVKValue stream = Car(ctx, a[0].word);
  return CallStream(ctx, argCell, stream, param == 'o' ? kStreamOpen : kStreamClose, false,
                    kNilValue);
}

i32 subr_make_stream(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKValue args = Car(ctx, argCell);
  u32 c;
  i32 st = NewCons(ctx, argCell, 0, &c);
  if (st) return st;
  SetCar(ctx, c, {kStreamMarker, kWordMarker});
  SetCdr(ctx, c, args);
  return kOvkOk;
}

// write-char ('c') and write-string ('s').
i32 subr_write_char(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[2];
  OVKValue stream;
  i32 st = Check(ctx, argCell, param == 'c' ? "(Cr)" : "(Sr)", a);
  if (st == kOvkOk) {
    stream = Car(ctx, a[1].word);
  } else {
    if ((st = Check(ctx, argCell, param == 'c' ? "(C)" : "(S)", a))) return st;
    if ((st = StandardStream(ctx, kSymStandardOutput, &stream))) return st;
  }
  OVKValue x = Car(ctx, Car(ctx, argCell).word);
  return CallStream(ctx, argCell, stream, kStreamWrite, true, x);
}

// read-char ('c') and read-line ('l').
i32 subr_read_char(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[1];
  OVKValue stream;
  i32 st;
  if (IsNil(Car(ctx, argCell))) {
    if ((st = StandardStream(ctx, kSymStandardInput, &stream))) return st;
  } else {
    if ((st = Check(ctx, argCell, "(?)", a))) return st;
    stream = Car(ctx, a[0].word);
  }
  if (IsNil(stream)) return OVKSetResultNil(ctx, argCell);
  OVKValue mode = param == 'c' ? FixnumValue(1) : TrueValue(ctx);
  return CallStream(ctx, argCell, stream, kStreamRead, true, mode);
}

i32 subr_read_buffer(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[2];
  i32 st = Check(ctx, argCell, "(?i)", a);
  if (st) return st;
  i32 n = a[1].integer;
  if (n < 0 || n >= kReadBuffers) return kOvkBadArgument;
  OVKValue mode = Car(ctx, a[0].word);
  OVKReadBuffer &buffer = ctx->readBuffers[n];
  if (!buffer.text) return OVKSetResultNil(ctx, argCell);
  bool line = IsSymbol(mode, ctx->sym[kSymT]);
  if (!line && !(mode.type == kWordFixnum && mode.word == 1)) return kOvkBadType;
  if (buffer.position >= buffer.length) return OVKSetResultNil(ctx, argCell);
  const char *text = buffer.text;
  if (!line) {
    char c = text[buffer.position++];
    if (c == '\r') {
      if (buffer.position < buffer.length && text[buffer.position] == '\n') ++buffer.position;
      c = '\n';
    }
    return OVKSetResultChar(ctx, argCell, static_cast<signed char>(c));
  }
  i32 start = buffer.position, end = start;
  while (end < buffer.length && text[end] != '\r' && text[end] != '\n') ++end;
  i32 next = end;
  if (next < buffer.length && text[next] == '\r') ++next;
  if (next < buffer.length && text[next] == '\n') ++next;
  st = OVKSetResultString(ctx, argCell, text + start, end - start);
  if (st) return st;
  buffer.position = next;
  return kOvkOk;
}

i32 subr_write_stdout(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[1];
  i32 st = Check(ctx, argCell, "(C)", a);
  OVKValue x = IsCons(ctx, Car(ctx, argCell)) ? Car(ctx, Car(ctx, argCell).word) : kNilValue;
  if (st == kOvkOk) {
    char c = static_cast<char>(a[0].integer);
    if (c == '\n') OVKPrintEol(ctx);
    else PrintText(ctx, &c, 1);
  } else {
    if ((st = Check(ctx, argCell, "(S)", a))) return Named(ctx, "_write", st);
    const char *text = a[0].text;
    i32 length = a[0].count, start = 0;
    for (i32 i = 0; i <= length; ++i) {
      if (i == length || text[i] == '\n') {
        PrintText(ctx, text + start, i - start);
        if (i < length) OVKPrintEol(ctx);
        start = i + 1;
      }
    }
  }
  SetCar(ctx, argCell, x);
  return kOvkOk;
}

}  // namespace ovk
