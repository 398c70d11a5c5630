// The built-in subr table and the binding of subr tables to names.
//
// A subr reference is table number x 1024 + record index. Table 0 is always subrTable; its
// record order is fixed (references built from it stay valid across resets). Binding a table
// finds or creates the name's entry in the global function list and stores the reference as the
// entry's definition, so a later table re-binds an existing name in place.
#include "lisp/lisp_internal.h"

namespace ovk {

// The record order below is the public numbering of table 0; do not reorder.
const OVKSubr subrTable[] = {
    {subr_arith, 0, '+', "+"},
    {subr_arith, 0, '-', "-"},
    {subr_arith, 0, '*', "*"},
    {subr_arith, 0, '/', "/"},
    {subr_numnotequal, 0, 0, "/="},
    {subr_numcomp, 0, '=', "="},
    {subr_numcomp, 0, '<', "<"},
    {subr_numcomp, 0, 'L', "<="},
    {subr_numcomp, 0, '>', ">"},
    {subr_numcomp, 0, 'G', ">="},
    {subr_arith, 0, 'i', "1+"},
    {subr_arith, 0, 'd', "1-"},
    {subr_arith, 0, 'a', "abs"},
    {fsubr_progn, 1, 'a', "and"},
    {subr_apply, 0, 0, "apply"},
    {subr_aref, 0, 'a', "aref"},
    {subr_aref, 0, 's', "_set-aref"},
    {subr_array_dim, 0, 'd', "array-dimensions"},
    {subr_array_dim, 0, 'f', "array-has-fill-pointer-p"},
    {subr_array_dim, 0, 'r', "array-rank"},
    {subr_array_dim, 0, 't', "array-total-size"},
    {subr_type_pred, 0, 'A', "arrayp"},
    {subr_ash, 0, 0, "ash"},
    {subr_type_pred, 0, 'a', "atom"},
    {fsubr_backquote, 1, 0, "backquote"},
    {fsubr_block, 1, 0, "block"},
    {subr_type_pred, 0, 'b', "boundp"},
    {subr_carcdr, 0, 0x4007, "cadddr"},
    {subr_carcdr, 0, 0x3003, "caddr"},
    {subr_carcdr, 0, 0x2001, "cadr"},
    {subr_carcdr, 0, 0x1000, "car"},
    {subr_carcdr, 0, 0x3007, "cdddr"},
    {subr_carcdr, 0, 0x2003, "cddr"},
    {subr_carcdr, 0, 0x1001, "cdr"},
    {subr_char, 0, 0, "char"},
    {subr_char_code, 0, 'a', "char-code"},
    {subr_char_comp, 0, '=', "char="},
    {subr_char_comp, 0, '<', "char<"},
    {subr_char_comp, 0, 'l', "char<="},
    {subr_char_comp, 0, '>', "char>"},
    {subr_char_comp, 0, 'g', "char>="},
    {subr_char_comp, 0, '/', "char/="},
    {subr_type_pred, 0, 'C', "characterp"},
    {subr_stream_open, 0, 'c', "close"},
    {subr_char_code, 0, 'c', "code-char"},
    {subr_coerce, 0, 0, "coerce"},
    {fsubr_cond, 1, 0, "cond"},
    {subr_cons, 0, 0, "cons"},
    {subr_type_pred, 0, 'c', "consp"},
    {subr_type_pred, 0, 'K', "constantp"},
    {subr_copy_list, 0, 0, "copy-list"},
    {subr_subseq, 0, 'c', "copy-seq"},
    {fsubr_defun, 1, 'm', "defmacro"},
    {fsubr_defun, 1, 'f', "defun"},
    {subr_aref, 0, 'e', "_eltvec"},
    {subr_aref, 0, 'f', "_set-eltvec"},
    {subr_type_pred, 0, 'e', "endp"},
    {subr_eq, 0, 'e', "eq"},
    {subr_eq, 0, 'l', "eql"},
    {subr_eq, 0, '=', "equal"},
    {subr_eval, 0, 0, "eval"},
    {subr_num_pred, 0, 'e', "evenp"},
    {subr_type_pred, 0, 'F', "fboundp"},
    {subr_fill_pointer, 0, 'f', "fill-pointer"},
    {subr_fill_pointer, 0, 's', "_set-fill-pointer"},
    {subr_funcall, 0, 0, "funcall"},
    {fsubr_function, 1, 0, "function"},
    {subr_type_pred, 0, 'f', "functionp"},
    {subr_gensym, 0, 0, "gensym"},
    {subr_get, 0, 0, "get"},
    {fsubr_go, 1, 0, "go"},
    {fsubr_quote, 0, 0, "identity"},
    {fsubr_if, 1, 0, "if"},
    {subr_type_pred, 0, 'I', "input-stream-p"},
    {subr_type_pred, 0, 'i', "integerp"},
    {subr_intern, 0, 0, "intern"},
    {subr_type_pred, 0, 'k', "keywordp"},
    {subr_length, 0, 0, "length"},
    {fsubr_let, 1, 'l', "let"},
    {fsubr_let, 1, '*', "let*"},
    {subr_list, 0, 0, "list"},
    {subr_list_star, 0, 0, "list*"},
    {subr_type_pred, 0, 'l', "listp"},
    {subr_lognot, 0, 0, "lognot"},
    {subr_logop, 0, '&', "logand"},
    {subr_logop, 0, 'c', "logandc1"},
    {subr_logop, 0, 'd', "logandc2"},
    {subr_logop, 0, 'e', "logeqv"},
    {subr_logop, 0, '|', "logior"},
    {subr_logop, 0, 'C', "logorc1"},
    {subr_logop, 0, 'D', "logorc2"},
    {subr_logop, 0, 'n', "lognand"},
    {subr_logop, 0, 'N', "lognor"},
    {subr_logop, 0, '^', "logxor"},
    {fsubr_loop, 1, 0, "loop"},
    {subr_symbol_function, 0, 'm', "macro-function"},
    {subr_macroexpand, 0, 'm', "macroexpand"},
    {subr_macroexpand, 0, '1', "macroexpand-1"},
    {subr_arith, 0, 'x', "max"},
    {subr_make_array, 0, 'a', "make-array"},
    {subr_make_stream, 0, 0, "_make-stream"},
    {subr_make_array, 0, 's', "make-string"},
    {subr_arith, 0, 'n', "min"},
    {subr_num_pred, 0, 'm', "minusp"},
    {subr_arith, 0, 'm', "mod"},
    {subr_type_pred, 0, 'n', "not"},
    {subr_nth, 0, 'a', "nth"},
    {subr_nth, 0, 'd', "nthcdr"},
    {subr_type_pred, 0, 'n', "null"},
    {subr_type_pred, 0, '#', "numberp"},
    {subr_num_pred, 0, 'o', "oddp"},
    {subr_stream_open, 0, 'o', "open"},
    {fsubr_progn, 1, 'o', "or"},
    {subr_type_pred, 0, 'O', "output-stream-p"},
    {subr_num_pred, 0, 'p', "plusp"},
    {fsubr_progn, 1, 'p', "progn"},
    {subr_putprop, 0, 0, "_putprop"},
    {fsubr_quote, 1, 0, "quote"},
    {subr_read_buffer, 0, 0, "_read-buffer"},
    {subr_read_char, 0, 'c', "read-char"},
    {subr_read_char, 0, 'l', "read-line"},
    {subr_arith, 0, '%', "rem"},
    {fsubr_return, 1, 'r', "return"},
    {fsubr_return, 1, 'f', "return-from"},
    {subr_rplac, 0, 'a', "rplaca"},
    {subr_rplac, 0, 'd', "rplacd"},
    {subr_aref, 0, 'A', "row-major-aref"},
    {subr_aref, 0, 'S', "_set-row-major-aref"},
    {subr_set, 0, 0, "set"},
    {subr_set_function, 0, 'm', "_set-macro-function"},
    {subr_set_function, 0, 's', "_set-symbol-function"},
    {fsubr_setq, 1, 0, "setq"},
    {subr_type_pred, 0, 'p', "special-form-p"},
    {subr_type_pred, 0, 'R', "streamp"},
    {subr_string, 0, 0, "string"},
    {subr_string_comp, 0, '=', "string="},
    {subr_string_comp, 0, '<', "string<"},
    {subr_string_comp, 0, 'l', "string<="},
    {subr_string_comp, 0, '>', "string>"},
    {subr_string_comp, 0, 'g', "string>="},
    {subr_string_comp, 0, '/', "string/="},
    {subr_stringcat, 0, 0, "stringcat"},
    {subr_type_pred, 0, 'S', "stringp"},
    {subr_subseq, 0, 's', "subseq"},
    {subr_symbol_function, 0, 's', "symbol-function"},
    {subr_symbol_value, 0, 'v', "symbol-value"},
    {subr_type_pred, 0, 's', "symbolp"},
    {fsubr_tagbody, 1, 0, "tagbody"},
    {subr_type_pred, 0, 'v', "vectorp"},
    {subr_write_char, 0, 'c', "write-char"},
    {subr_write_char, 0, 's', "write-string"},
    {subr_write_stdout, 0, 0, "_write-stdout"},
    {subr_num_pred, 0, 'z', "zerop"},
    {subr_float_fn, 0, 'C', "acos"},
    {subr_float_fn, 0, 'S', "asin"},
    {subr_float_atan, 0, 0, "atan"},
    {subr_float_fn, 0, 'E', "ceiling"},
    {subr_float_fn, 0, 'c', "cos"},
    {subr_float_fn, 0, 'e', "exp"},
    {subr_float_fn2, 0, 'e', "expt"},
    {subr_float_fn, 0, 'F', "floor"},
    {subr_float_fn, 0, 'l', "log"},
    {subr_float_fn, 0, 'R', "round"},
    {subr_float_fn, 0, 's', "sin"},
    {subr_float_fn, 0, 'q', "sqrt"},
    {subr_float_fn, 0, 't', "tan"},
    {subr_float_fn, 0, 'I', "truncate"},
    {subr_type_pred, 0, 'r', "floatp"},
    {subr_print, 0, 'p', "print"},
    {subr_print, 0, '1', "prin1"},
    {subr_print, 0, 'c', "princ"},
    {subr_debug, 0, 0, "debug"},
    {subr_address, 0, 0, "address"},
    // Internal helpers of the bootstrap library's list functions (after the public records).
    {subr_revappend, 0, 0, "_revappend"},
    {subr_append, 0, 0, "_append"},
    {subr_copy_list, 0, 0, "_copy-list"},
    // The walks of the mapping functions over one list (lisp/mapping.cpp).
    {subr_map, 0, 'c', "_mapcar1"},
    {subr_map, 0, 'k', "_mapc1"},
    {subr_map, 0, 'm', "_member-if"},
    {subr_map, 0, 'n', "_member-if-not"},
    {subr_map, 0, 's', "_some1"},
    {subr_map, 0, 'e', "_every1"},
    {subr_map, 0, 'r', "_remove-if"},
    {subr_map, 0, 'R', "_remove-if-not"},
    {nullptr, 0, 0, nullptr},
};
// Pins the table size, so adding or removing a record breaks the build; each record's index is
// part of its public reference. A record holds the function, a flag that is 1 for special forms,
// whose argument forms arrive unevaluated (quote and identity share fsubr_quote and differ only
// there), the param that selects the function's variant, and the bound name.
static_assert(sizeof(subrTable) / sizeof(subrTable[0]) == 185,
              "173 public records, 11 internal helpers and the end mark");

namespace {

// Counts records up to the end mark, the first record with a null function; records with a null
// name are counted too, so they keep their index.
i32 TableLength(const OVKSubr *table) {
  i32 n = 0;
  while (table[n].fn != nullptr) ++n;
  return n;
}

}  // namespace

const OVKSubr *SubrRecord(const OVKContext *ctx, u32 ref) {
  // Splits a reference: 2078 is table 2, record 30. A table or index past the registered ones
  // gives nullptr.
  u32 t = ref / 1024, i = ref % 1024;
  if (t >= static_cast<u32>(ctx->subrTableCount)) return nullptr;
  if (i >= static_cast<u32>(ctx->subrTableLength[t])) return nullptr;
  return &ctx->subrTables[t][i];
}

u32 SubrParam(const OVKContext *ctx, u32 ref) {
  const OVKSubr *r = SubrRecord(ctx, ref);
  // A record's own param wins; a zero param falls back to the data word its table was registered
  // with, so one table can share one value across its records. The ref must name a record.
  return r->param ? r->param : ctx->subrTableData[ref / 1024];
}

i32 AddSubrDef(OVKContext *ctx, i32 table) {
  // Binds every named record of the table numbered table in the global function list.
  const OVKSubr *records = ctx->subrTables[table];
  i32 n = TableLength(records);
  // The index must stay below 1024 to keep references distinct: with 1024 records, index 1024 of
  // table 0 would read as record 0 of table 1.
  if (n >= 1024) return kOvkInit;
  for (i32 i = 0; i < n; ++i) {
    if (!records[i].name) continue;
    u32 id, entry;
    // Names are interned and the function list is searched first, so a name already defined by an
    // earlier table or by defun is re-bound in place rather than shadowed; no read-only check
    // applies.
    i32 st = OVKFindSymbol(ctx, records[i].name, -1, &id);
    if (!st) st = AddNamedEntry(ctx, kRootFunctions, 0, id, 1, 0, &entry);
    // The first failure stops the walk; records bound before it stay bound.
    if (st) return st;
    // The definition is the reference itself, typed as a subr word.
    SetCdr(ctx, entry, {static_cast<u32>(table) * 1024 + static_cast<u32>(i), kWordSubr});
  }
  return kOvkOk;
}

i32 OVKAddSubrTable(OVKContext *ctx, const OVKSubr *table, u32 data) {
  // Refused when all kMaxSubrTables slots are used or the table has 1024 or more records.
  if (ctx->subrTableCount >= kMaxSubrTables) return kOvkInit;
  if (TableLength(table) >= 1024) return kOvkInit;
  // Only the pointer is kept, so the records must stay in place while the context uses them. The
  // slot is taken before binding, so a failure in AddSubrDef leaves the table registered with only
  // some names bound.
  i32 t = ctx->subrTableCount++;
  ctx->subrTables[t] = table;
  ctx->subrTableLength[t] = TableLength(table);
  ctx->subrTableData[t] = data;
  return AddSubrDef(ctx, t);
}

i32 FindSubrByName(OVKContext *ctx, const char *name, u32 *ref) {
  // Tables are searched in registration order and the first match wins, so for a name in several
  // tables this finds the earliest, while the function list holds the latest binding.
  for (i32 t = 0; t < ctx->subrTableCount; ++t) {
    const OVKSubr *table = ctx->subrTables[t];
    for (i32 i = 0; table[i].fn; ++i) {
      // Unnamed records are skipped.
      if (table[i].name && std::strcmp(table[i].name, name) == 0) {
        *ref = static_cast<u32>(t) * 1024 + static_cast<u32>(i);
        return kOvkOk;
      }
    }
  }
  return kOvkUnknownFunction;
}

i32 FindSubrByFunction(OVKContext *ctx, OVKSubrFn fn, u32 *ref) {
  for (i32 t = 0; t < ctx->subrTableCount; ++t) {
    const OVKSubr *table = ctx->subrTables[t];
    for (i32 i = 0; table[i].fn; ++i) {
      // Several records can share one function: fsubr_progn backs and, or and progn, and this
      // returns the first of them, and at reference 13 with param 'a'. In table 0, fsubr_backquote
      // is found at 24.
      if (table[i].fn == fn) {
        *ref = static_cast<u32>(t) * 1024 + static_cast<u32>(i);
        return kOvkOk;
      }
    }
  }
  // A function in no table gives kOvkUnknownFunction and leaves ref unwritten.
  return kOvkUnknownFunction;
}

}  // namespace ovk
