// Built-ins on arrays, strings, characters, sequences and streams.
//
// These entries of the built-in table are bound so that the table keeps its fixed numbering;
// until their bodies land they answer 39 ("Not implemented").
#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

// Ignores all four arguments and leaves the argument cell untouched, so a caller gets the error
// code and the evaluated argument list is not changed.
i32 NotImplemented(OVKContext *, u32 *, u32, u32) { return kOvkNotImplemented; }

}  // namespace

// Every entry below has the same four-argument signature as the other built-ins so that it can
// fill its slot in the table. Each one passes its arguments unchanged to NotImplemented, so any
// call fails at once, whatever arguments it is given, and none of them is checked.
i32 subr_aref(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_array_dim(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_char(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_char_code(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_char_comp(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
// The stream entries behave like the others: no stream is opened, read or written.
i32 subr_stream_open(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_make_stream(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_read_char(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_read_buffer(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_write_char(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_write_stdout(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_coerce(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_subseq(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_make_array(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_fill_pointer(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_string(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_string_comp(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }
i32 subr_stringcat(OVKContext *c, u32 *s, u32 a, u32 p) { return NotImplemented(c, s, a, p); }

}  // namespace ovk
