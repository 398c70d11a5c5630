// Calling convention of the language's built-in bodies, and the bodies that the virtual
// machine calls directly.
//
// Every body is MS_name(ctx[, selector][, nargin][, nargout]) in the order its declaration
// shows: the arguments lie on the value stack, the first deepest (nargin of them, or the
// built-in's fixed count); the body replaces them by its results (nargout values; with nargout
// below 0, a statement call, it leaves one value or a void value) and returns 0, or an engine
// error code with the stack left for the error handling. 44 ("Wrong type") means that the body
// does not handle the operand types: the machine then retries the operation as a method of an
// object or extension-type operand, or, for integer, char and logical operands, again after
// converting them to double. This header only declares the bodies; they are defined with the
// built-in library.
#pragma once

#include <cstddef>
#include <cstdint>

struct KRNContext;

// A constant of the calling opcode that picks one member of a family of built-ins: a
// character code (for example 's' for sum) or a small integer flag.
typedef int32_t KRNNativeSelector;

// The body of a built-in with fixed argument and result counts. Bodies of variable counts take
// nargin and/or nargout after the context (and after the selector, where there is one).
typedef int32_t (*KRNNativeFn)(KRNContext *ctx);

// ---- Fixed counts: (ctx) ---------------------------------------------------------------------
int32_t MS_uplus(KRNContext *ctx);
int32_t MS_neg(KRNContext *ctx);
int32_t MS_conj(KRNContext *ctx);
int32_t MS_complex(KRNContext *ctx);
int32_t MS_imag(KRNContext *ctx);
int32_t MS_abs(KRNContext *ctx);
int32_t MS_angle(KRNContext *ctx);
int32_t MS_sign(KRNContext *ctx);
int32_t MS_transpconj(KRNContext *ctx);
int32_t MS_transpose(KRNContext *ctx);
int32_t MS_fliplr(KRNContext *ctx);
int32_t MS_ismember(KRNContext *ctx);
int32_t MS_atan2(KRNContext *ctx);
int32_t MS_det(KRNContext *ctx);
int32_t MS_inv(KRNContext *ctx);
int32_t MS_trace(KRNContext *ctx);
int32_t MS_kron(KRNContext *ctx);
int32_t MS_mult(KRNContext *ctx);
int32_t MS_div(KRNContext *ctx);
int32_t MS_backdiv(KRNContext *ctx);
int32_t MS_power(KRNContext *ctx);
int32_t MS_addpol(KRNContext *ctx);
int32_t MS_magic(KRNContext *ctx);
int32_t MS_ndims(KRNContext *ctx);
int32_t MS_findstr(KRNContext *ctx);
int32_t MS_nnz(KRNContext *ctx);
int32_t MS_isempty(KRNContext *ctx);
int32_t MS_islogical(KRNContext *ctx);
int32_t MS_ischar(KRNContext *ctx);
int32_t MS_isnumeric(KRNContext *ctx);
int32_t MS_isfloat(KRNContext *ctx);
int32_t MS_isinteger(KRNContext *ctx);
int32_t MS_isscalar(KRNContext *ctx);
int32_t MS_isvector(KRNContext *ctx);
int32_t MS_swapbytes(KRNContext *ctx);
int32_t MS_double(KRNContext *ctx);
int32_t MS_single(KRNContext *ctx);
int32_t MS_List2Num(KRNContext *ctx);
int32_t MS_RepList(KRNContext *ctx);
int32_t MS_IsStruct(KRNContext *ctx);
int32_t MS_IsField(KRNContext *ctx);
int32_t MS_RmField(KRNContext *ctx);
int32_t MS_IsObject(KRNContext *ctx);
int32_t MS_IsA(KRNContext *ctx);

// ---- (ctx, nargin) -----------------------------------------------------------------------------
int32_t MS_format(KRNContext *ctx, int32_t nargin);
int32_t MS_join(KRNContext *ctx, int32_t nargin);
// Packs n - 1 of the n top values into a list and joins it with the remaining list value.
int32_t MS_PrependToList(KRNContext *ctx, int32_t n);
int32_t MS_range(KRNContext *ctx, int32_t nargin);
int32_t MS_sub2ind(KRNContext *ctx, int32_t nargin);
int32_t MS_rot90(KRNContext *ctx, int32_t nargin);
int32_t MS_cov(KRNContext *ctx, int32_t nargin);
int32_t MS_diag(KRNContext *ctx, int32_t nargin);
int32_t MS_repmat(KRNContext *ctx, int32_t nargin);
int32_t MS_diff(KRNContext *ctx, int32_t nargin);
int32_t MS_strmatch(KRNContext *ctx, int32_t nargin);
int32_t MS_conv(KRNContext *ctx, int32_t nargin);
int32_t MS_conv2(KRNContext *ctx, int32_t nargin);
int32_t MS_cross(KRNContext *ctx, int32_t nargin);
int32_t MS_dot(KRNContext *ctx, int32_t nargin);
int32_t MS_Num2List(KRNContext *ctx, int32_t nargin);
int32_t MS_Num2Cell(KRNContext *ctx, int32_t nargin);
int32_t MS_Struct(KRNContext *ctx, int32_t nargin);
int32_t MS_StructArray(KRNContext *ctx, int32_t nargin);
int32_t MS_cell2struct(KRNContext *ctx, int32_t nargin);
int32_t MS_Class(KRNContext *ctx, int32_t nargin);
// Reshapes x on the nargin top values; nargin 1: a column in storage order; -1: squeeze.
int32_t MS_reshape(KRNContext *ctx, int32_t nargin);
// char(x) with nargin 1: converts the top value in place to a char array (low 16 bits).
int32_t MS_char(KRNContext *ctx, int32_t nargin);

// ---- (ctx, nargout) ----------------------------------------------------------------------------
int32_t MS_unique(KRNContext *ctx, int32_t nargout);
int32_t MS_union(KRNContext *ctx, int32_t nargout);
int32_t MS_intersect(KRNContext *ctx, int32_t nargout);
int32_t MS_setdiff(KRNContext *ctx, int32_t nargout);
int32_t MS_setxor(KRNContext *ctx, int32_t nargout);
int32_t MS_ind2sub(KRNContext *ctx, int32_t nargout);
int32_t MS_deconv(KRNContext *ctx, int32_t nargout);
int32_t MS_Methods(KRNContext *ctx, int32_t nargout);

// ---- (ctx, nargin, nargout) --------------------------------------------------------------------
int32_t MS_getsize(KRNContext *ctx, int32_t nargin, int32_t nargout);
int32_t MS_sort(KRNContext *ctx, int32_t nargin, int32_t nargout);
int32_t MS_strtok(KRNContext *ctx, int32_t nargin, int32_t nargout);
int32_t MS_filter(KRNContext *ctx, int32_t nargin, int32_t nargout);
int32_t MS_find(KRNContext *ctx, int32_t nargin, int32_t nargout);
int32_t MS_OrderFields(KRNContext *ctx, int32_t nargin, int32_t nargout);
int32_t MS_deal(KRNContext *ctx, int32_t nargin, int32_t nargout);

// ---- Families with a selector --------------------------------------------------------------------
// kind: 'z' zeros, 'o' ones, 'e' eye, 'r' rand, 'n' randn, 'c' cell.
int32_t MS_constarray(KRNContext *ctx, KRNNativeSelector kind, int32_t nargin);
// kind: 'i' inf, 'n' nan, 'm' realmin, 'M' realmax.
int32_t MS_infnan(KRNContext *ctx, KRNNativeSelector kind, int32_t nargin);
// kind: 't' true, 'f' false.
int32_t MS_logicalarray(KRNContext *ctx, KRNNativeSelector kind, int32_t nargin);
int32_t MS_eps(KRNContext *ctx, int32_t nargin);
// numel 0: length; 1: numel.
int32_t MS_length(KRNContext *ctx, KRNNativeSelector numel);
int32_t MS_permute(KRNContext *ctx, KRNNativeSelector inverse);
// dim 1: flipud; 0: flipdim with its dimension argument.
int32_t MS_flipdim(KRNContext *ctx, KRNNativeSelector dim);
int32_t MS_cumsumprod(KRNContext *ctx, KRNNativeSelector prod, int32_t nargin);
int32_t MS_minmax(KRNContext *ctx, KRNNativeSelector max, int32_t nargin, int32_t nargout);
int32_t MS_ndgrid(KRNContext *ctx, int32_t nargin, int32_t nargout, KRNNativeSelector meshgrid);
int32_t MS_cast(KRNContext *ctx, KRNNativeSelector typecast);
int32_t MS_deblank(KRNContext *ctx, KRNNativeSelector trimBoth);
int32_t MS_strcmp(KRNContext *ctx, KRNNativeSelector ignoreCase, int32_t nargin);
int32_t MS_same(KRNContext *ctx, KRNNativeSelector negate);
// negate 1: not; 0: logical.
int32_t MS_logical(KRNContext *ctx, KRNNativeSelector negate);
// cellToo 0: islist; 1: iscell.
int32_t MS_IsList(KRNContext *ctx, KRNNativeSelector cellToo);
// letter: 't' fix, 'f' floor, 'c' ceil, 'r' round.
int32_t MS_real2int(KRNContext *ctx, KRNNativeSelector letter);
// letter: 'e' exp, 'E' expm1, 'l' log, '1' log10, '2' log2, 'L' log1p, 's' sqrt.
int32_t MS_mathfn(KRNContext *ctx, KRNNativeSelector letter);
// letter: 'l' reallog, 's' realsqrt.
int32_t MS_realmathfn(KRNContext *ctx, KRNNativeSelector letter);
// letter: 's' sin, 'c' cos, 't' tan, 'S' asin, 'C' acos, 'T' atan, 'n' sinc; reciprocal 1 for
// sec, csc, cot and their inverses.
int32_t MS_trigfn(KRNContext *ctx, KRNNativeSelector letter, KRNNativeSelector reciprocal);
// The same letters for the hyperbolic functions (no sinc).
int32_t MS_hypfn(KRNContext *ctx, KRNNativeSelector letter, KRNNativeSelector reciprocal);
// letter: 'f' isfinite, 'i' isinf, 'n' isnan.
int32_t MS_numpredicate(KRNContext *ctx, KRNNativeSelector letter);
// letter: 'l' isletter, 'd' isdigit, 's' isspace.
int32_t MS_charpredicate(KRNContext *ctx, KRNNativeSelector letter);
// letter: 'u' upper, 'l' lower.
int32_t MS_upperlower(KRNContext *ctx, KRNNativeSelector letter);
// letter: 'l' tril, 'u' triu.
int32_t MS_tri(KRNContext *ctx, KRNNativeSelector letter, int32_t nargin);
// letter: 's' sum, 'p' prod, 'm' mean, 'v' var, 't' std, 'M' moment, 'e' skewness, 'k' kurtosis.
int32_t MS_sumprod(KRNContext *ctx, KRNNativeSelector letter, int32_t nargin);
// op: '+' plus, '-' minus, '*' times, '/' rdivide, '\' ldivide, '%' rem, 'o' mod, '^' power,
// 'r' realpow.
int32_t MS_scalarop(KRNContext *ctx, KRNNativeSelector op);
// op: '&' and, '|' or, '^' xor.
int32_t MS_boolop(KRNContext *ctx, KRNNativeSelector op);
// op: '=' eq, '~' ne, '<' lt, '>' gt, 'L' le, 'G' ge; one logical array replaces both operands.
int32_t MS_relop(KRNContext *ctx, KRNNativeSelector op);
// all 0: any; 1: all; nargin 2 takes the dimension from the top value.
int32_t MS_allany(KRNContext *ctx, KRNNativeSelector all, int32_t nargin);

// ---- Streams, formatted text and errors ------------------------------------------------------------
int32_t MS_sprintf(KRNContext *ctx, int32_t nargin);
int32_t MS_fprintf(KRNContext *ctx, int32_t nargin, int32_t nargout);
int32_t MS_sscanf(KRNContext *ctx, int32_t nargout);
int32_t MS_fscanf(KRNContext *ctx, int32_t nargin, int32_t nargout);
int32_t MS_fgets(KRNContext *ctx, int32_t nargin, int32_t dropEol);
// sel 0: fread; 1: sread.
int32_t MS_fread(KRNContext *ctx, int32_t sel, int32_t nargin, int32_t nargout);
// sel 'f': fwrite; 's': swrite; 'b': bwrite.
int32_t MS_fwrite(KRNContext *ctx, int32_t sel, int32_t nargin);
int32_t MS_fclose(KRNContext *ctx);
int32_t MS_fflush(KRNContext *ctx);
int32_t MS_fseek(KRNContext *ctx, int32_t nargin, int32_t nargout);
int32_t MS_ftell(KRNContext *ctx);
int32_t MS_feof(KRNContext *ctx);
int32_t MS_clc(KRNContext *ctx, int32_t nargin);
int32_t MS_redirect(KRNContext *ctx, int32_t nargin, int32_t nargout);
int32_t MS_error(KRNContext *ctx, int32_t nargin, int32_t isWarning);
int32_t MS_rethrow(KRNContext *ctx);
int32_t MS_lasterr(KRNContext *ctx, int32_t nargout, int32_t asStruct);
// Reads one line into 16-bit characters: pos characters are already held from an interrupted
// call; *count receives the characters of the line. 502 keeps the bytes read so far in *count.
int32_t FGetS(KRNContext *ctx, int32_t fd, int32_t dropEol, uint16_t *buf, int32_t pos,
              int32_t size, int32_t *count);
// Writes the value on the top of the stack as the value display does, and removes it.
int32_t KRN_WriteObject(KRNContext *ctx, int32_t fd);

// ---- Called directly by the virtual machine -------------------------------------------------------
// Concatenates n values (first deepest) along dim (1 to 16); a negative dim takes the dimension
// from the deepest of the n values.
int32_t MS_cat(KRNContext *ctx, int32_t n, int32_t dim);
// Pushes an integer scalar of 1, 2, 4 or 8 bytes, signed or unsigned, holding value.
int32_t MS_PushInt(KRNContext *ctx, int32_t bytes, int32_t isUnsigned, int32_t value);
// Pushes the row a:step:b of doubles (single precision when isSingle is 1).
int32_t MS_pushrange(KRNContext *ctx, double a, double b, double step, int32_t isSingle);
// Writes the top value to stream fd in the current display format; pop nonzero removes it.
int32_t MS_display(KRNContext *ctx, int32_t fd, int32_t pop);
// Writes the top value to stream 1 under the name of variable slot nameSlot and removes it.
int32_t MS_displaywithvarname(KRNContext *ctx, int32_t nameSlot, int32_t reserved, int32_t pop);
// inline(expr, arg1, ...): compiles the expression into an inline function value (library: the
// calling frame's).
int32_t MS_inline(KRNContext *ctx, int32_t library, int32_t nargin);
// nargin or nargout (outFlag) of the current frame; with the function value or name on the top,
// those of that function (library: the calling frame's), which replaces it.
int32_t MS_pushnarginout(KRNContext *ctx, int32_t outFlag);
int32_t MS_pushnarginout1(KRNContext *ctx, int32_t library, int32_t outFlag);
// exist(name) / exist(name, kind) seen from library lib: replaces its arguments by a logical.
int32_t MS_exist(KRNContext *ctx, int32_t lib, int32_t nargin);
// Turns the list or cell array of structs on the top into a struct array (KRN_ListToStructArray,
// a slot of the callback table): structs whose fields differ in order are joined by MS_cat.
int32_t KRN_ListToStructArray(KRNContext *ctx);
// getfield(s, name): 39 no such field, 40 a private field of an object, 3 data stack full.
int32_t MS_GetField(KRNContext *ctx);
// setfield(s, name, v): the field is appended when s lacks it.
int32_t MS_SetField(KRNContext *ctx);
// Replaces the struct (array) on the top by a plain list of its field names.
int32_t MS_FieldNames(KRNContext *ctx);
// Replaces the struct (array) on the top by a cell array of its field values, fields first.
int32_t MS_struct2cell(KRNContext *ctx);
// The embedded parent object of class wantedClass inside an object of class cls (data of size
// units): its data offset (units from data) and size. 0; 43 for class 0; 39 not found; 3 when
// the walk does not fit in the free data stack.
int32_t KRNFindObjectParent(KRNContext *ctx, const uint8_t *data, uint32_t size, uint32_t cls,
                            uint32_t wantedClass, int32_t *offset, int32_t *partSize);

// ---- Random numbers ----------------------------------------------------------------------------------
struct KRNRandomState;
// Advances one generator state (xorshift and congruential words) and returns a number in [0, 1).
double KRNNewRandom(KRNRandomState *state);
// kind 'n': a standard normal number from the normal state; otherwise a uniform number.
double KRN_NewRandom(KRNContext *ctx, int32_t kind);

// ---- Element-wise arithmetic -----------------------------------------------------------------------
// Stores (ar + i*ai) raised to (br + i*bi) in *re and *im: 1 for a zero exponent; a zero base
// gives 0 for an exponent of positive real part, Inf for a negative real exponent, else NaN;
// otherwise exp(w) with w the exponent times the principal logarithm of the base.
void ComplexScalarPower(double ar, double ai, double br, double bi, double *re, double *im);

// ---- Concatenation, reshaping and dimensions ------------------------------------------------------
// Gives the struct or struct array on top the fields ids[0 .. n-1] (name ids) in this order:
// fields of other names are dropped, missing ones become empty double arrays. Nothing happens
// when its fields are already exactly these. 0, 1 or 3 when a stack is full, 43 for other values.
int32_t KRNExpandStructArrayFields(KRNContext *ctx, const int32_t *ids, int32_t n);

// ---- Dense matrix kernels ---------------------------------------------------------------------------
// Plain functions on row-major f64 matrices (a complex matrix is its real plane followed by its
// imaginary plane) for the matrix operators, the numerical library and the graphics. They keep
// no state, allocate nothing and have no failure; perm is caller scratch of n 32-bit words.
// Solvers destroy A and overwrite B with X; singular systems give Inf or NaN elements.
// C (m x n) = A (m x k) * B (k x n); C overlaps neither operand. k < 1 gives zeros.
void MultRealMatrices(int32_t m, int32_t k, int32_t n, const double *A, const double *B, double *C);
void MultComplexMatrices(int32_t m, int32_t k, int32_t n, const double *A, const double *B, double *C);
// C (m x n, row stride ldc) -= A (m x k, stride lda) * B (k x n, stride ldb); C overlaps neither.
void SubtractRealProduct(int32_t m, int32_t k, int32_t n, const double *A, size_t lda, const double *B,
                         size_t ldb, double *C, size_t ldc);
// A X = B for an n x n A and an n x m B (complexB: B's imaginary plane follows its real plane).
void BackDivRealMatrix(double *A, double *B, int32_t n, int32_t m, uint32_t *perm, int32_t complexB);
void BackDivComplexMatrix(double *A, double *B, int32_t n, int32_t m, uint32_t *perm);
// X A = B for an n x n A and an m x n B (a complex B over a real A: pass 2m rows).
void DivRealMatrix(double *A, double *B, int32_t n, int32_t m, uint32_t *perm);
void DivComplexMatrix(double *A, double *B, int32_t n, int32_t m, uint32_t *perm);
// The determinant of an n x n A (1 for n < 1); A is destroyed.
void DetRealMatrix(double *A, double *det, int32_t n, uint32_t *perm);
void DetComplexMatrix(double *Are, double *Aim, double *detRe, double *detIm, int32_t n, uint32_t *perm);
// E = exp(A) by scaling and squaring with the degree-6 Pade approximant; A is scaled in place.
// work: n + 2n^2 units (real), 2n + 4n^2 (complex). E overlaps neither A nor work.
void ExpmReal(double *A, int32_t n, double *E, double *work);
void ExpmComplex(double *A, int32_t n, double *E, double *work);
// R = a^B = exp(log(a) B) for a scalar a and an n x n B (overwritten); work as for Expm.
void PowmReal(double a, double *B, int32_t n, double *R, double *work);
void PowmComplex(double ar, double ai, double *B, int32_t n, double *R, double *work);

// ---- Ranges and magic squares ---------------------------------------------------------------------
// Pushes the complex row from a towards b by step (single precision when isSingle is 1); the
// scalar a when a equals b, empty when the step leads away from b.
int32_t MS_pushcomplexrange(KRNContext *ctx, double aRe, double aIm, double bRe, double bIm,
                            double stepRe, double stepIm, int32_t isSingle);
// Fills the n x n magic square, row by row, at M (n^2 doubles).
void Magic(double *M, int32_t n);
// Writes the odd-order square of the siamese method into an n x n block of M whose rows are
// stride elements apart.
void Loubere(double *M, int32_t n, int32_t stride);

// ---- Lists, cells, structs and text -------------------------------------------------------------
// Converts the value at depth in place: toCell 1 turns a struct array [d1, d2, d3, ...] of nf
// fields into the cell array [d2, nf, d1, d3, ...] of its field values, toCell 0 the reverse
// (a two-dim cell c1 x c2 gives a 1 x c1 struct array of c2 fields); element names are kept.
// 0, 43 when the value is not of the expected kind, 3 when the data stack is full.
int32_t ConvertStructCellArray(KRNContext *ctx, int32_t depth, int32_t toCell);
// The first index from 0 of text (len units) whose unit is one of the nseps separators
// (wantSep 1) or is none of them (wantSep 0); len when there is none.
int32_t FindNextSep(const uint16_t *text, int32_t len, const uint16_t *seps, int32_t nseps,
                    int32_t wantSep);
// Converts wlen 16-bit units into bytes in buf (wtext may be buf itself): line feeds as CR
// (eolMode 0), LF (1) or CR LF (2), other units through the context's multibyte encoder, or as
// their low byte when there is none; a NUL follows and outLen gets the byte count without it.
// 1 when every unit was converted, 0 when the buffer filled first.
int32_t KRN_ConvertWTextToBytes(KRNContext *ctx, int32_t eolMode, const uint16_t *wtext,
                                int32_t wlen, uint8_t *buf, int32_t bufSize, int32_t *outLen);
