// The document engine's error tables and the texts of ZR_GetErrorMsg for document codes,
// engine codes, unknown codes, with and without a context and a known line.
#include <set>
#include <string>

#include "document_fixture.h"

namespace {

// The table ends at the first record whose message is null. Sixty records with sixty distinct
// codes from 10000 to 10059 means each code in that range appears exactly once. They are not in
// numeric order, though: index 6 holds 10007 and index 7 holds 10005. zrErrorMsg has a single
// record before its null terminator.
TEST(ErrorTable, OneRecordPerCodeInTheTablesOrder) {
  std::set<int32_t> codes;
  int32_t count = 0;
  for (const KRNErrorMsg *r = standardZRErrorMsg; r->message != nullptr; ++r, ++count) {
    codes.insert(r->code);
    EXPECT_NE(r->identifier, nullptr);
  }
  EXPECT_EQ(count, 60);
  EXPECT_EQ(codes.size(), 60u);
  EXPECT_EQ(*codes.begin(), 10000);
  EXPECT_EQ(*codes.rbegin(), 10059);
  EXPECT_EQ(standardZRErrorMsg[6].code, 10007); // 10005 stands after 10007
  EXPECT_EQ(standardZRErrorMsg[7].code, 10005);
  EXPECT_STREQ(standardZRErrorMsg[46].message, "\"endmenu\" not matching \"beginmenu\"");
  EXPECT_STREQ(zrErrorMsg[0].message, "Not enough memory for plot");
  EXPECT_EQ(zrErrorMsg[1].message, nullptr);
}

// With a null context every code still yields text. Codes in the document table give their
// message, and 600 gives its own text. 10099, past the table's last code, gives "Error 10099",
// while 5 and -3 give "KRN error N".
TEST(ErrorText, WithoutAContext) {
  struct Case {
    int32_t code;
    const char *text;
  };
  for (const Case &c : {Case{600, "Initialization error"}, Case{5, "KRN error 5"}, Case{10000, "Exhausted resources"},
                        Case{10001, "Plot memory overflow"}, Case{10057, "Cannot undo"},
                        Case{10031, "Missing '=' after list of output arguments"}, Case{10099, "Error 10099"},
                        Case{-3, "KRN error -3"}})
    EXPECT_STREQ(ZR_GetErrorMsg(nullptr, c.code), c.text) << c.code;
}

TEST(ErrorText, DocumentCodesNameTheLineWhenTheEngineKnowsIt) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 20), 0);
  KRNContext *krn = ZR_GetKRNPtr(b.ctx);
  EXPECT_STREQ(ZR_GetErrorMsg(b.ctx, 10013), "Syntax error in ZR file");
  KRN_SetErrorInfo(krn, 10013, 12);
  EXPECT_STREQ(ZR_GetErrorMsg(b.ctx, 10013), "Syntax error in ZR file (line 12)");
  EXPECT_STREQ(ZR_GetErrorMsg(b.ctx, 10099), "Error 10099 (line 12)");
  EXPECT_STREQ(ZR_GetErrorMsg(b.ctx, 600), "Initialization error");
  // Engine codes give the engine's own message.
  KRN_ResetErrorInfo(krn);
  EXPECT_STREQ(ZR_GetErrorMsg(b.ctx, 20), "Incompatible size");
}

} // namespace
