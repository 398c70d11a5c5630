// Extension tables: registration, search order, lookups by name and index, hook calls by id,
// trust marks and client data.
#include <string>

#include "engine_fixture.h"

namespace {

// Does nothing; it is rec's default function, so every record built here has a function pointer.
int32_t fnA(KRNContext *, int32_t, int32_t, void *) { return 0; }

// Appends the record's user data text to the std::string passed as arg and returns 42, so a test
// can tell from the text which record ran and from the result that KRN_CallHook passes the hook's
// return value back.
int32_t hookAnswer(KRNContext *, void *arg, void *userData) {
  *static_cast<std::string *>(arg) += static_cast<const char *>(userData);
  return 42;
}

// Starts from a zeroed record; copying at most sizeof name - 1 bytes keeps the last byte zero, so
// a long name is cut short but stays terminated.
KRNXFnStruct rec(const char *name, KRNXFnFunction fn = fnA, int32_t number = 0, void *user = nullptr) {
  KRNXFnStruct r{};
  r.fn = fn;
  r.userData = user;
  r.number = number;
  std::strncpy(r.name, name, sizeof r.name - 1);
  return r;
}

// Each table ends with an empty record. tableA holds 3 records and tableB 4, 7 in all, which the
// index checks below count. The marker records come first: '!sectionA' can be trusted by the name
// sectionA, while '@libB' is refused.
KRNXFnStruct tableA[] = {rec("!sectionA"), rec("sin"), rec("+write", KRNHookFunction(hookAnswer), 0, (void *)"A"), {}};
KRNXFnStruct tableB[] = {rec("@libB"), rec("cos"), rec("+write", KRNHookFunction(hookAnswer), 0, (void *)"B"),
                         rec("+write", KRNHookFunction(hookAnswer), 5, (void *)"B5"), {}};
// Record number 128 makes registration fail with 600.
KRNXFnStruct tableBad[] = {rec("f", fnA, 128), {}};
KRNXFnStruct tableEmpty[] = {{}};

TEST_F(EngineTest, RegistrationOrderAndDuplicates) {
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, tableA, 0), 0);
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, tableB, 1), 0);
  EXPECT_EQ(ctx->xfnTableCount, 2);
  // Adding a table that is already registered fails with 600 and adds nothing.
  EXPECT_EQ(KRN_AddExtensionFunctions(ctx, tableA, 0), 600);
  EXPECT_EQ(ctx->xfnTableCount, 2);
  EXPECT_EQ(KRN_AddExtensionFunctions(ctx, tableBad, 0), 600);
  // An empty table and a null pointer are both accepted but add nothing, so the count stays 2.
  EXPECT_EQ(KRN_AddExtensionFunctions(ctx, tableEmpty, 0), 0);
  EXPECT_EQ(KRN_AddExtensionFunctions(ctx, nullptr, 0), 0);
  EXPECT_EQ(ctx->xfnTableCount, 2);

  // The prepended table is searched first.
  int32_t index = -1;
  // With no previous record the search starts at the first table, and index receives the global
  // index of the match. That index is 2, tableB's third record, because tableB was prepended.
  const KRNXFnStruct *w = KRN_GetExtensionFunction(ctx, "+write", nullptr, 0, &index);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w, &tableB[2]);
  EXPECT_EQ(index, 2);
  // Passing the last match continues the search after it.
  const KRNXFnStruct *w2 = KRN_GetExtensionFunction(ctx, "+write", w, 0, &index);
  EXPECT_EQ(w2, &tableB[3]);
  const KRNXFnStruct *w3 = KRN_GetExtensionFunction(ctx, "+write", w2, 0, &index);
  EXPECT_EQ(w3, &tableA[2]);
  // tableB's 4 records come before tableA's in search order.
  EXPECT_EQ(index, 4 + 2);
  EXPECT_EQ(KRN_GetExtensionFunction(ctx, "+write", w3, 0, &index), nullptr);
  EXPECT_EQ(index, 7); // total number of records
  // Names are compared case-sensitively.
  EXPECT_EQ(KRN_GetExtensionFunction(ctx, "+WRITE", nullptr, 0, nullptr), nullptr);
  // With a tag: table B is at position 0, its record number 5 gives 5 + 6.
  EXPECT_EQ(KRN_GetExtensionFunction(ctx, "+write", nullptr, 11, nullptr), &tableB[3]);
  // A negative tag finds the same record as its absolute value.
  EXPECT_EQ(KRN_GetExtensionFunction(ctx, "+write", nullptr, -11, nullptr), &tableB[3]);
  // tableA now sits at position 1, and tag 128 + 6 selects its number-0 record 'sin'.
  EXPECT_EQ(KRN_GetExtensionFunction(ctx, "sin", nullptr, 128 + 6, nullptr), &tableA[1]);
}

TEST_F(EngineTest, LookupByGlobalIndex) {
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, tableA, 0), 0);
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, tableB, 0), 0);
  // Both tables are appended, so tableA takes indices 0 to 2 and tableB 3 to 6.
  EXPECT_EQ(KRN_GetExtensionFunctionInd(ctx, 0), &tableA[0]); // marker records count too
  EXPECT_EQ(KRN_GetExtensionFunctionInd(ctx, 3), &tableB[0]);
  EXPECT_EQ(KRN_GetExtensionFunctionInd(ctx, 6), &tableB[3]);
  // An index past the last record, or below zero, gives null.
  EXPECT_EQ(KRN_GetExtensionFunctionInd(ctx, 7), nullptr);
  EXPECT_EQ(KRN_GetExtensionFunctionInd(ctx, -1), nullptr);
}

TEST_F(EngineTest, NothingRegistered) {
  EXPECT_EQ(KRN_GetExtensionFunctionInd(ctx, 0), nullptr);
  int32_t index = -1;
  EXPECT_EQ(KRN_GetExtensionFunction(ctx, "sin", nullptr, 0, &index), nullptr);
  // With nothing registered, index is still written: 0, the total record count.
  EXPECT_EQ(index, 0);
  // A missing hook gives 201, and a trust name that matches nothing gives 214.
  EXPECT_EQ(KRN_CallHook(ctx, "+write", 0, nullptr), 201);
  EXPECT_EQ(KRN_GetNativeAddress(ctx, "x"), nullptr);
  EXPECT_EQ(KRN_TrustExtFunctionModule(ctx, "sectionA", 1), 214);
}

TEST_F(EngineTest, CallHookSelectsByIdAndPassesUserData) {
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, tableA, 0), 0);
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, tableB, 1), 0);
  std::string calls;
  // Id 5 selects tableB's record numbered 5, whose user data "B5" is appended.
  EXPECT_EQ(KRN_CallHook(ctx, "+write", 5, &calls), 42);
  EXPECT_EQ(calls, "B5");
  // Id 0 selects the first number-0 '+write' in search order, tableB[2], because tableB was
  // prepended.
  EXPECT_EQ(KRN_CallHook(ctx, "+write", 0, &calls), 42);
  EXPECT_EQ(calls, "B5B");
  // Both cases give 201: no '+write' record is numbered 3, and no '+read' record exists at all.
  EXPECT_EQ(KRN_CallHook(ctx, "+write", 3, &calls), 201);
  EXPECT_EQ(KRN_CallHook(ctx, "+read", 0, &calls), 201);
}

TEST_F(EngineTest, DefaultClientDataAndPerFunctionClientData) {
  static KRNXFnStruct table[] = {rec("+hook", KRNHookFunction(hookAnswer)), rec("g"), {}};
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, table, 0), 0);
  // A record without its own user data gets the context's default client data, here "default".
  KRN_SetExtensionFunctionClientData(ctx, (void *)"default");
  std::string calls;
  EXPECT_EQ(KRN_CallHook(ctx, "+hook", 0, &calls), 42);
  EXPECT_EQ(calls, "default");
  // Sets user data only on the record whose function is hookAnswer, so the 'g' record keeps null.
  KRN_Set1ExtensionFunctionClientData(table, KRNHookFunction(hookAnswer), (void *)"own");
  EXPECT_EQ(KRN_CallHook(ctx, "+hook", 0, &calls), 42);
  EXPECT_EQ(calls, "defaultown");
  EXPECT_EQ(table[1].userData, nullptr);
}

TEST_F(EngineTest, TrustMarksSectionsAndRefusesLibraries) {
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, tableA, 0), 0);
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, tableB, 0), 0);
  // The name matches '!sectionA' without its prefix and marks only the table at position 0.
  EXPECT_EQ(KRN_TrustExtFunctionModule(ctx, "sectionA", 1), 0);
  EXPECT_EQ(ctx->xfnTables[0].trusted, 1);
  EXPECT_EQ(ctx->xfnTables[1].trusted, 0);
  // A table whose marker is '@libB' is refused with 403. An unknown name, or a mere prefix of a
  // section name, gives 214.
  EXPECT_EQ(KRN_TrustExtFunctionModule(ctx, "libB", 1), 403);
  EXPECT_EQ(KRN_TrustExtFunctionModule(ctx, "other", 1), 214);
  EXPECT_EQ(KRN_TrustExtFunctionModule(ctx, "section", 1), 214);
}

TEST_F(EngineTest, RegistrationMovesTheDataStackWithItsValues) {
  pushMatrix(ctx, 1, 3, {1, 2, 3});
  pushText(ctx, "keep");
  const uint32_t capacity = ctx->dataCapacity;
  // The tables are placed in front of the data stack. Registering shrinks the stack's capacity and
  // moves dataBase past the table array, and the values pushed earlier stay readable.
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, tableA, 0), 0);
  ASSERT_EQ(KRN_AddExtensionFunctions(ctx, tableB, 1), 0);
  EXPECT_LT(ctx->dataCapacity, capacity);
  EXPECT_GE(reinterpret_cast<uint8_t *>(ctx->dataBase),
            reinterpret_cast<uint8_t *>(ctx->xfnTables + ctx->xfnTableCount));
  uint8_t buf[8];
  // Depth 0 is the text; depth 1 is the matrix pushed first.
  ASSERT_EQ(KRN_GetString(ctx, 0, buf, 8, nullptr), 0);
  EXPECT_STREQ(reinterpret_cast<char *>(buf), "keep");
  double *re = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 1, nullptr, nullptr, &re, nullptr), 0);
  EXPECT_EQ(re[2], 3);
}

TEST_F(EngineTest, RegistrationNeedsRoomInTheDataStack) {
  // Registration fails here with 3 and leaves the table count at 0.
  leaveFreeUnits(ctx, 1);
  EXPECT_EQ(KRN_AddExtensionFunctions(ctx, tableA, 0), 3);
  EXPECT_EQ(ctx->xfnTableCount, 0);
}

} // namespace
