// Walking compiled document elements: language scope, the init elements of the current
// language, text elements before the first figure, header elements across documents, and
// finding an instance by its document's file name.
#include <string>

#include "document_fixture.h"

namespace {

// A document with a title outside the language sections, two languages each with an init
// element, an init element after the last section, a figure and a help text after it.
struct ElementTest : ::testing::Test {
  DocBlock b;
  ZRContext *&ctx = b.ctx;
  int32_t id = 0;
  int32_t english = 0, french = 0, englishInit = 0, frenchInit = 0, lastInit = 0;
  void SetUp() override {
    ASSERT_EQ(b.create(1 << 20), 0);
    ASSERT_EQ(ZRNewInstance(ctx, &id), 0);
    ElementWriter w{ctx};
    w.header(id, 0, "demo.zr");
    w.text(ZRElTitle, "Title");
    english = w.text(ZRElBeginLanguage, "English");
    englishInit = w.handler(ZRElInit, -1);
    w.text(ZRElVersion, "1.0 en");
    w.element(ZRElEndLanguage, {});
    french = w.text(ZRElBeginLanguage, "Francais");
    frenchInit = w.handler(ZRElInit, -1);
    w.text(ZRElVersion, "1.0 fr");
    w.element(ZRElEndLanguage, {});
    w.element(ZRElLanguageAlias, {english}); // English again
    w.text(ZRElHelp, "english help");
    w.element(ZRElEndLanguage, {});
    lastInit = w.handler(ZRElInit, -1);
    w.text(ZRElFigure, "Plot");
    w.text(ZRElHelp, "after the figure");
  }
  int32_t next(int32_t &offset, int32_t type) { return ZRGetNextLibElement(ctx, id, &offset, type); }
  std::string text(int32_t type) {
    const char *t = nullptr;
    int32_t len = 0;
    if (GetTextElement(ctx, id, type, &t, &len) != 0) return "(none)";
    return std::string(t, static_cast<size_t>(len));
  }
};

TEST_F(ElementTest, TheWalkFollowsTheCurrentLanguage) {
  ZRGetInstance(ctx, id)->language = french;
  int32_t offset = -1;
  ASSERT_EQ(next(offset, ZRElInit), 0);
  EXPECT_EQ(offset, frenchInit);
  EXPECT_EQ(next(offset, ZRElInit), ZRNoMoreElements); // the last init lies after an endlanguage
  ZRGetInstance(ctx, id)->language = english;
  offset = -1;
  ASSERT_EQ(next(offset, ZRElInit), 0);
  EXPECT_EQ(offset, englishInit);
  EXPECT_EQ(next(offset, ZRElInit), ZRNoMoreElements);
}

TEST_F(ElementTest, WithoutALanguageOnlyElementsBeforeTheFirstSectionEndAreSeen) {
  int32_t offset = -1;
  EXPECT_EQ(next(offset, ZRElInit), ZRNoMoreElements);
  offset = -1;
  ASSERT_EQ(next(offset, ZRElTitle), 0);
  EXPECT_EQ(offset, ZRLibHeaderLength(7)); // right after the header holding "demo.zr"
}

TEST_F(ElementTest, BeginLanguageElementsAreFoundInAnyScope) {
  int32_t offset = -1;
  ASSERT_EQ(next(offset, ZRElBeginLanguage), 0);
  EXPECT_EQ(offset, english);
  ASSERT_EQ(next(offset, ZRElBeginLanguage), 0);
  EXPECT_EQ(offset, french);
  EXPECT_EQ(next(offset, ZRElBeginLanguage), ZRNoMoreElements);
}

TEST_F(ElementTest, InitsOfTheCurrentLanguageExcludeThoseOutsideEverySection) {
  // An init before any language section is in scope for a plain walk but not for this search.
  ElementWriter w{ctx};
  const int32_t doc2 = ctx->elementsUsed;
  int32_t id2 = 0;
  ASSERT_EQ(ZRNewInstance(ctx, &id2), 0);
  w.header(id2, 0, "second.zr");
  const int32_t outside = w.handler(ZRElInit, -1);
  const int32_t lang = w.text(ZRElBeginLanguage, "English");
  const int32_t inside1 = w.handler(ZRElInit, -1);
  const int32_t inside2 = w.handler(ZRElInit, -1);
  w.element(ZRElEndLanguage, {});
  ZRGetInstance(ctx, id2)->language = lang;
  int32_t offset = -1;
  ASSERT_EQ(ZRGetNextLibElement(ctx, id2, &offset, ZRElInitOfLanguage), 0);
  EXPECT_EQ(offset, inside1);
  ASSERT_EQ(ZRGetNextLibElement(ctx, id2, &offset, ZRElInitOfLanguage), 0);
  EXPECT_EQ(offset, inside2);
  EXPECT_EQ(ZRGetNextLibElement(ctx, id2, &offset, ZRElInitOfLanguage), ZRNoMoreElements);
  offset = -1;
  ASSERT_EQ(ZRGetNextLibElement(ctx, id2, &offset, ZRElInit), 0);
  EXPECT_EQ(offset, outside);
  int32_t docOffset = -1;
  ASSERT_EQ(ZRGetLibOffset(ctx, id2, &docOffset), 0);
  EXPECT_EQ(docOffset, doc2);
}

TEST_F(ElementTest, HeaderSearchesCrossIntoTheFollowingDocuments) {
  int32_t id2 = 0;
  ASSERT_EQ(ZRNewInstance(ctx, &id2), 0);
  const int32_t second = ctx->elementsUsed;
  ElementWriter{ctx}.header(id2, 0, "second.zr");
  int32_t doc = 0;
  ASSERT_EQ(ZRGetLibOffset(ctx, id, &doc), 0);
  int32_t offset = -1;
  ASSERT_EQ(next(offset, ZRElHeader), 0);
  EXPECT_EQ(offset, 0);
  ASSERT_EQ(next(offset, ZRElHeader), 0);
  EXPECT_EQ(offset, second - doc);
  EXPECT_EQ(next(offset, ZRElHeader), ZRNoMoreElements);
  // Any other search ends at the next document.
  offset = lastInit;
  EXPECT_EQ(next(offset, ZRElInit), ZRNoMoreElements);
}

TEST_F(ElementTest, TextElementsFollowTheLanguageAndStopAtTheFirstFigure) {
  EXPECT_EQ(text(ZRElTitle), "Title");
  EXPECT_EQ(text(ZRElVersion), "(none)");
  EXPECT_EQ(text(ZRElHelp), "(none)"); // only after the figure, or in a section
  ZRGetInstance(ctx, id)->language = french;
  EXPECT_EQ(text(ZRElVersion), "1.0 fr");
  ZRGetInstance(ctx, id)->language = english;
  EXPECT_EQ(text(ZRElVersion), "1.0 en");
  EXPECT_EQ(text(ZRElHelp), "english help"); // in the section that repeats English
}

TEST_F(ElementTest, InstancesAreFoundByTheirDocumentsFileName) {
  EXPECT_EQ(ZRGetInstanceIdByName(ctx, "demo.zr"), id);
  EXPECT_EQ(ZRGetInstanceIdByName(ctx, "demo"), id);
  EXPECT_EQ(ZRGetInstanceIdByName(ctx, "dem"), -1);
  EXPECT_EQ(ZRGetInstanceIdByName(ctx, "demo.z"), -1);
  int32_t offset = -1;
  EXPECT_EQ(ZRGetNextLibElement(ctx, 0, &offset, ZRElTitle), ZRErrNonexistentInstance); // no document
  EXPECT_EQ(ZRGetNextLibElement(ctx, 42, &offset, ZRElTitle), ZRErrNonexistentInstance);
}

TEST_F(ElementTest, ADamagedLengthEndsTheWalk) {
  int32_t doc = 0;
  ASSERT_EQ(ZRGetLibOffset(ctx, id, &doc), 0);
  ZRGetElements(ctx)[doc + englishInit + 1] = 100000; // runs past the words in use
  int32_t offset = -1;
  ZRGetInstance(ctx, id)->language = french;
  EXPECT_EQ(next(offset, ZRElInit), ZRNoMoreElements);
  ZRGetElements(ctx)[doc + englishInit + 1] = 0;
  offset = -1;
  EXPECT_EQ(next(offset, ZRElInit), ZRNoMoreElements);
}

} // namespace
