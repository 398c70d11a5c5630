// The operator table `_op`: symbols, kinds, precedences and the functions that perform them.
//
// Symbols are matched in table order and the first symbol the text starts with wins, so every
// longer symbol stands before its prefixes ("<=" before "<", "===" before "==", ".*" after "*"
// is safe because "*" never starts ".*"). The table is read-only static data.
#include "compiler/language_tables.h"

namespace {
constexpr int32_t Bin = KRNOperatorBinary;
constexpr int32_t Pre = KRNOperatorPrefix;
constexpr int32_t Post = KRNOperatorPostfix;
constexpr int32_t Jump = KRNOperatorShortCircuit;
} // namespace

const KRNOperatorRecord _op[KRNOperatorCount + 1] = {
    {Bin, 8, ";", "vertcat"},      {Bin, 10, ",", "horzcat"},   {Bin, 12, ":", "colon"},
    {Jump, 12, "?", "***"},        {Jump, 13, "||", "***"},     {Jump, 14, "&&", "***"},
    {Bin, 15, "|", "or"},          {Bin, 17, "&", "and"},       {Bin, 19, "<=", "le"},
    {Bin, 19, "<", "lt"},          {Bin, 19, ">=", "ge"},       {Bin, 19, ">", "gt"},
    {Bin, 19, "===", "same"},      {Bin, 19, "==", "eq"},       {Bin, 19, "~==", "unsame"},
    {Bin, 19, "~=", "ne"},         {Bin, 20, "+", "plus"},      {Bin, 20, "-", "minus"},
    {Bin, 21, "*", "mtimes"},      {Bin, 21, "/", "mrdivide"},  {Bin, 21, "\\", "mldivide"},
    {Bin, 21, ".*", "times"},      {Bin, 21, "./", "rdivide"},  {Bin, 21, ".\\", "ldivide"},
    {Bin, 23, "^", "mpower"},      {Bin, 23, ".^", "power"},    {Pre, 18, "~", "not"},
    {Pre, 22, "-", "uminus"},      {Pre, 22, "+", "uplus"},     {Post, 24, "'", "ctranspose"},
    {Post, 24, ".'", "transpose"}, {KRNOperatorEnd, 0, "", ""},
};

int32_t KRNMatchOperator(const char *text, int32_t textLength, int32_t pos, uint32_t kindMask) {
  if (pos < 0 || pos >= textLength) return -1;
  for (int32_t i = 0; _op[i].kind != KRNOperatorEnd; ++i) {
    if ((kindMask & (1u << _op[i].kind)) == 0) continue;
    const char *s = _op[i].symbol;
    int32_t n = 0;
    while (s[n] != 0 && pos + n < textLength && text[pos + n] == s[n]) ++n;
    if (s[n] == 0) return i;
  }
  return -1;
}
