// The token level of document files: blanks, comments and continuations, keywords, strings,
// blocks of text, names, numbers, names of `define` constants, parenthesised expressions, and
// the charset comment that the host has already applied.
//
// Every recogniser works on bytes text[0..len) from *pos, which it advances past what it read,
// and adds to *line (may be null) one for each line end it passes (CR LF, LF or CR, each counted
// once). A recogniser that finds no token of its kind answers ZRNoToken and leaves *pos and
// *line as they were; one that finds a malformed token answers its error code with *pos at the
// failing character.
//
// Internal to document/reader/.
#pragma once

#include <cstdint>

constexpr int32_t ZRNoToken = -1;

// Integer constants in handler declarations are ids 0x40000000 + n, so |n| stays below 2^30.
constexpr int32_t ZRMaxDocumentNumber = 0x3FFFFFFF;
constexpr int32_t ZRMinDocumentNumber = -0x40000000;

// Skips blanks, tabs, line ends, "//" and "/* */" comments and "..." continuations; 1 when a
// line end was crossed or the text ended (the statement is over), else 0.
int32_t SkipBlanks(const char *text, int32_t len, int32_t *pos, int32_t *line);
// 1, with *pos past it, when keyword stands at *pos and no letter or digit follows; else 0.
int32_t CmpKeyword(const char *text, int32_t len, int32_t *pos, const char *keyword);
// A string "..." on one line, after blanks: its bytes at *start, *length of them; 0, 10020 or
// 10022.
int32_t SkipString(const char *text, int32_t len, int32_t *pos, int32_t *line, int32_t *start,
                   int32_t *length);
// A block {@ ... @} after blanks, closed by the first "@}" with only blanks before it on its
// line (or since the "{@"): its content and the line of the "{@"; 0, 10018 or 10019.
int32_t SkipBlockOfText(const char *text, int32_t len, int32_t *pos, int32_t *line, int32_t *start,
                        int32_t *length, int32_t *firstLine);
// An identifier after blanks on the same statement (with comma set, one ',' and blanks may
// precede it); 0 or ZRNoToken.
int32_t SkipName(const char *text, int32_t len, int32_t *pos, int32_t *line, int32_t comma,
                 int32_t *start, int32_t *length);
// A decimal integer, optionally negative, after blanks on the same statement (and a ',' with
// comma); 0, ZRNoToken, or 10013 when it lies outside the range of document constants.
int32_t SkipNumber(const char *text, int32_t len, int32_t *pos, int32_t *line, int32_t comma,
                   int32_t *value);
// A name of a `define` element of a document: elements from its header element, and the word
// offsets of its define elements (so that a lookup walks the defines alone); its value, 0 or
// ZRNoToken.
int32_t SkipDefinitionName(const int32_t *elements, const int32_t *defines, int32_t defineCount,
                           const char *text, int32_t len, int32_t *pos, int32_t *line, int32_t comma,
                           int32_t *value);
// At a '(': the text up to the matching ')' on the same line, parentheses inside strings of the
// language not counted, both parentheses included; 0 or 10013.
int32_t SkipParenthesisContent(const char *text, int32_t len, int32_t *pos, int32_t *start,
                               int32_t *length);
// Removes a "charset=" comment line among the first two lines, closing up the text; 1 when a
// line was removed, else 0.
int32_t RemoveCharsetComment(char *text, int32_t *len);
