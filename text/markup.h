// Wiki-markup engine: converts the system's wiki markup (help texts, document information, the
// banner) into plain text, compact text, normalised markup, HTML, RTF or LaTeX.
//
// The converter knows no target language: everything it writes comes from an output-format record
// (`RMKOutputFormat`): template strings, character encoders, a line width for word wrap and hooks.
// It owns no memory: `RMKProcess` works inside the caller's buffer (source in one half, output in
// the other) and keeps its state in locals; nothing survives a call. Status codes: 0 done, 1 the
// buffer is too small (retry with a larger one), 3 a token the current state cannot take, any other
// value is the code of an encoder, hook, plugin or word-wrap step.
#pragma once

#include <cstdint>

struct RMKContext;
struct RMKOutputFormat;
struct RMKPlugin;

// Encodes the character at *position of input, advances *position past the bytes it consumed and
// appends the encoding to the output. 0 goes on, 1 output full, anything else stops the conversion.
typedef int32_t (*RMKEncodeCharFn)(const char *input, int32_t inputLength, int32_t *position,
                                   RMKContext *ctx, const void *data);
// Appends the encoded link or image target.
typedef int32_t (*RMKEncodeURLFn)(const char *target, int32_t targetLength, RMKContext *ctx,
                                  const void *data);
// 0: no line may be broken at output[index]; 1: that byte is replaced by the line end;
// 2: the line end goes right after it; 3 (RMKWrapWait): no break in the current line until more
// is written, because what follows the byte decides; 4 (RMKWrapNever): no break anywhere in the
// current line, however long it grows. A check reads the output up to output[index] and at most
// the RMKWrapLookahead bytes after it.
typedef int32_t (*RMKWordwrapCheckFn)(const char *output, int32_t outputLength, int32_t index,
                                      const void *data);
// Structure, paragraph and style hooks: (level or -1, number, 1 begin / 0 end, marker, source
// position, context, hook data).
typedef int32_t (*RMKHookFn)(int32_t level, int32_t number, int32_t begin, const char *marker,
                             int32_t sourcePosition, RMKContext *ctx, const void *data);
// Plugins: (name as written, its length, body, body length, context, entry data, number of name
// characters the entry matched, the entry).
typedef int32_t (*RMKPluginFn)(const char *name, int32_t nameLength, const char *body,
                               int32_t bodyLength, RMKContext *ctx, const void *data,
                               int32_t matched, const RMKPlugin *entry);
// Autoconverters: write markup and advance *position when they recognise something, answer
// non-zero then; answer 0 otherwise.
typedef int32_t (*RMKAutoconvertFn)(const char *input, int32_t inputLength, int32_t *position,
                                    RMKContext *ctx, const void *data);

enum : uint32_t {
  RMKPluginPrefix = 0x1,   // the name matches every plugin name that begins with it
  RMKPluginMarkup = 0x2,   // what the plugin writes is converted again
  RMKPluginBlock = 0x4,    // the plugin stands between blocks
  RMKPluginTriple = 0x8,   // the entry serves "<<<" instead of "<<"
};

struct RMKPlugin {
  const char *name;  // null ends the table
  uint32_t flags;
  RMKPluginFn function;
  const void *data;
};

struct RMKAutoconvert {
  RMKAutoconvertFn function;  // null ends the table
  const void *data;
};

// One entry of a character dictionary; a null replacement ends the dictionary.
struct RMKCharDictEntry {
  char character;
  const char *replacement;
};

// One entry of a link-prefix table; a null prefix ends it.
struct RMKLinkPrefix {
  const char *prefix;
  const char *replacement;  // written as a template
};

// Options of RMKProcess (bit set).
enum : int32_t {
  RMKOptNoDocument = 0x1,
  RMKOptHeading1As2 = 0x4,
  RMKOptNumberHeading1 = 0x8,
  RMKOptNumberHeading2 = 0x10,
  RMKOptNoDefinitions = 0x20,
  RMKOptNoIndentation = 0x40,
  RMKOptLinePerParagraph = 0x80,
  RMKOptNoEscape = 0x100,
  RMKOptNoRules = 0x200,
  RMKOptNoLinks = 0x400,
  RMKOptNoImages = 0x800,
  RMKOptNoTables = 0x1000,
  RMKOptNoUnderline = 0x2000,
  RMKOptNoMonospace = 0x4000,
  RMKOptNoSuperSub = 0x8000,
  RMKOptNoBold = 0x10000,
  RMKOptNoItalic = 0x20000,
  RMKOptNoPlugins = 0x40000,
  RMKOptVerbatimMonospace = 0x100000,
  RMKOptHeadingAnchors = 0x200000,
};

// Kinds of nesting levels (a numbered list holds its current item number, 1 or more).
enum : int32_t {
  RMKLevelBullet = -100,
  RMKLevelTerm = -99,
  RMKLevelDefinition = -98,
  RMKLevelIndent = -97,
  RMKLevelCell = -96,
  RMKLevelHeaderCell = -95,
};

enum { RMKMaxDepth = 8 };
enum { RMKWrapWait = 3, RMKWrapNever = 4, RMKWrapLookahead = 8 };

// The conversion in progress, as encoders, hooks, plugins and autoconverters see it.
struct RMKContext {
  char *output;
  int32_t outputLength;       // template variable p
  int32_t outputChars;        // bytes below 0x80 and lead bytes 0xC0-0xEF
  char *input;
  int32_t inputPosition;      // template variable o
  int32_t sourceOffset;       // added to positions handed to hooks
  int32_t inputLength;
  int32_t capacity;           // nothing is written at or past it
  int32_t indentation;        // spaces written after every line end
  int32_t column;             // bytes since the last line end
  int32_t listKinds[RMKMaxDepth];
  int32_t depth;
  const RMKOutputFormat *format;
  const char *endOfLine;
  char control;
  int32_t options;
  int32_t fontSize;           // template variable s
  int32_t level;              // template variable l
  int32_t item;               // template variable i
  int32_t linkTargetStart;
  int32_t linkTargetLength;
  int32_t anchor;             // template variable x
  // Word wrap's memory: output bytes of the current line below this index were already found to
  // hold no break (a word-wrap check's answer depends on its byte and the RMKWrapLookahead bytes
  // after it only).
  // Internal; 0 is always a safe value, and whoever rewrites earlier output resets it.
  int32_t wrapFloor;
  // Output bytes [noBreakStart, noBreakEnd) hold the last link or image target written: a break
  // there would change the address. Internal; an older target of the same line is kept whole by
  // raising wrapFloor past it.
  int32_t noBreakStart;
  int32_t noBreakEnd;
  // Set to wrapFloor when the format's check answered RMKWrapNever: while the two are equal (and
  // above 0) the line through output[wrapFloor - 1] holds no break, so only new bytes are looked
  // at for a line end. Internal; whoever moves wrapFloor otherwise leaves them unequal.
  int32_t wrapNever;
};

// The output-format record: read-only data that drives everything the converter writes. A null
// template writes nothing. Style strings are in the order bold, italic, underline, superscript,
// subscript, monospace, each as begin then end.
struct RMKOutputFormat {
  const char *space;
  int32_t reserved;
  int32_t defaultFontSize;
  char control[4];
  const char *documentBegin, *documentEnd;
  int32_t highestHeading;
  const char *headingBegin, *headingEnd;
  const char *paragraphBegin, *paragraphEnd;
  const char *lineBreak;
  const char *preBegin, *preEnd, *preLineBegin, *preLineEnd;
  const char *bulletListBegin, *bulletListEnd, *bulletItemBegin, *bulletItemEnd;
  const char *numberedListBegin, *numberedListEnd, *numberedItemBegin, *numberedItemEnd;
  const char *definitionListBegin, *definitionListEnd, *termBegin, *termEnd;
  const char *definitionSeparator;
  const char *definitionBegin, *definitionEnd;
  const char *indentBegin, *indentEnd, *indentParagraphBegin, *indentParagraphEnd;
  const char *tableBegin, *tableEnd, *rowBegin, *rowEnd;
  const char *headerCellBegin, *headerCellEnd, *cellBegin, *cellEnd;
  const char *rule;
  const char *styles[12];
  const char *linkBegin, *linkEnd, *linkSeparator;
  int32_t linkTargetAfterText;
  const char *imageBegin, *imageEnd, *imageSeparator;
  int32_t imageTargetAfterText;
  int32_t noStylesInImages;
  const RMKLinkPrefix *linkPrefixes;
  RMKEncodeURLFn urlEncoder;
  const void *urlEncoderData;
  RMKEncodeCharFn charEncoder;
  const void *charEncoderData;
  RMKEncodeCharFn preEncoder;
  const void *preEncoderData;
  int32_t lineWidth;
  RMKWordwrapCheckFn wordwrapCheck;
  const void *wordwrapCheckData;
  RMKHookFn structureHook, paragraphHook, styleHook;
  const void *hookData;
  const RMKPlugin *plugins;
  const RMKAutoconvert *autoconverts;
};

// The six formats of the system.
extern const RMKOutputFormat RMKOutputFormatLaTeX;
extern const RMKOutputFormat RMKOutputFormatRTF;
extern const RMKOutputFormat RMKOutputFormatHTML;
extern const RMKOutputFormat RMKOutputFormatRMK;
extern const RMKOutputFormat RMKOutputFormatTextCompact;
extern const RMKOutputFormat RMKOutputFormatText;

// Character dictionaries of the LaTeX and HTML formats.
extern const RMKCharDictEntry latexCharDict[];
extern const RMKCharDictEntry htmlCharDict[];

// Converts wiki markup. buffer holds bufferSize bytes: the source goes into its first half, the
// output is built in the other; on 0 *output points into buffer at the NUL-terminated result.
// endOfLine: "\n", "\r" or "\r\n" (null: "\n"); format null: plain text; fontSize < 1: the
// format's default. outputChars may be null.
int32_t RMKProcess(const char *source, int32_t sourceLength, char *buffer, int32_t bufferSize,
                   int32_t options, const char *endOfLine, const RMKOutputFormat *format,
                   int32_t fontSize, char **output, int32_t *outputLength, int32_t *outputChars);

// Template writer: 1 when the whole template was written, 0 when the output is full. A negative
// length means NUL-terminated; control 0 copies the template as text (apart from line ends).
int32_t RMKAddString(const char *text, int32_t length, char control, RMKContext *ctx);

// Applies one template-expression operator to the two topmost values; 0, or 1 for a division by
// zero (the expression is then malformed).
int32_t execOperator(int32_t *values, int32_t *count, char op);

// Writes the list-nesting string for the current level (at most 8 characters and a NUL) into out;
// returns its length.
int32_t RMKCurrentListNesting(const RMKContext *ctx, char *out);

// The output written so far (either pointer may be null).
void RMKCurrentOutput(const RMKContext *ctx, char **output, int32_t *length);

// Advances *position over spaces and tabs (never over line ends).
void skipBlanks(const char *buffer, int32_t length, int32_t *position);

// Encoders and word-wrap checks of the six formats.
int32_t RMKEncodeCharFunDict(const char *input, int32_t inputLength, int32_t *position,
                             RMKContext *ctx, const void *dictionary);
int32_t encodeCharFunRMK(const char *input, int32_t inputLength, int32_t *position, RMKContext *ctx,
                         const void *data);
int32_t encodeCharRTFFun(const char *input, int32_t inputLength, int32_t *position, RMKContext *ctx,
                         const void *data);
int32_t encodeCharLaTeXVerbatimFun(const char *input, int32_t inputLength, int32_t *position,
                                   RMKContext *ctx, const void *data);
int32_t encodeURLFunRTF(const char *target, int32_t targetLength, RMKContext *ctx, const void *data);
int32_t encodeURLFunHTML(const char *target, int32_t targetLength, RMKContext *ctx, const void *data);
int32_t encodeURLFunLaTeX(const char *target, int32_t targetLength, RMKContext *ctx,
                          const void *data);
int32_t wordwrapCheckRMKFun(const char *output, int32_t outputLength, int32_t index,
                            const void *data);
int32_t wordwrapCheckRTFFun(const char *output, int32_t outputLength, int32_t index,
                            const void *data);

// Breaks the current output line when its column has reached the format's line width: 0, or 1 when
// the line end does not fit.
int32_t checkWordwrap(RMKContext *ctx, const RMKOutputFormat *format);
