// Code fragments in a running shell: a double click in the browser runs a fragment of the
// shipped library after a gray comment naming it; commands run in the base workspace, or in the
// sandbox when the library marks them untrusted; document fragments open as documents named
// after them (sandboxed when untrusted), and a broken one opens nothing and says nothing.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTreeView>

#include <functional>

#include "document/document.h"
#include "shell/ui/figure_view.h"
#include "shell/ui/figure_window.h"
#include "shell/ui/fragment_browser.h"
#include "shell_test_support.h"

namespace {

class CodeFragmentsTest : public StartedShellTest {
public:
  // Runs a fragment as the browser hands it over; the text that followed.
  QString run(const char *label, int32_t type, const char *text, bool untrusted) {
    const qsizetype before = s.text().size();
    CodeFragment f;
    f.label = QString::fromUtf8(label);
    f.type = type;
    f.text = QString::fromUtf8(text);
    f.untrusted = untrusted;
    s.c->codeFragTreeDoubleClick(f);
    return s.text().mid(before);
  }
  QColor colourAt(qsizetype at) const {
    QTextCursor t(s.window()->document());
    t.setPosition(static_cast<int>(at) + 1);
    return t.charFormat().foreground().color();
  }
  // The window's text in the colour of a kind of output.
  QString textOf(ConsoleColour colour) const {
    QString out;
    const QColor wanted = CommandWindow::colourOf(colour);
    for (QTextBlock b = s.window()->document()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().foreground().color() == wanted) out += it.fragment().text();
    return out;
  }
  std::vector<int32_t> instances() const {
    ZRContext *zr = s.c->engine()->zr();
    std::vector<int32_t> ids(static_cast<size_t>(ZR_GetNumberOfInstances(zr)));
    ZR_GetInstanceIDs(zr, ids.data());
    return ids;
  }
};

TEST_F(CodeFragmentsTest, ADoubleClickInTheBrowserRunsAFragmentAfterAGrayComment) {
  FragmentBrowser *b = s.c->fragmentBrowser();
  ASSERT_NE(b, nullptr);
  s.c->showCodeFragmentsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(b));
  QTreeView *v = b->view();
  const QModelIndex language = b->tree()->index(0, 0);
  const QModelIndex matrices = b->tree()->index(0, 0, language);
  ASSERT_EQ(matrices.data().toString(), QStringLiteral("Matrices"));
  QTest::keyClicks(s.window(), QStringLiteral("typed but not run"));
  const qsizetype before = s.text().size() - QStringLiteral("typed but not run").size();
  auto doubleClick = [&](const QModelIndex &index) {
    const QRect r = v->visualRect(index);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  };
  doubleClick(language);
  doubleClick(matrices);
  const QString after = s.text().mid(before);
  EXPECT_TRUE(after.startsWith(QStringLiteral("// Tidbit \"Matrices\"\nA =\n        16 "))) << after.toStdString();
  EXPECT_TRUE(after.endsWith(QStringLiteral("\n> "))) << after.toStdString();
  EXPECT_EQ(colourAt(before), QColor(Qt::gray));
  EXPECT_EQ(colourAt(before + after.indexOf(QStringLiteral("16"))), QColor(Qt::black));
  EXPECT_EQ(s.c->history()->count(), 0); // not a command the user typed
}

TEST_F(CodeFragmentsTest, UntrustedCommandsRunInTheSandbox) {
  const struct {
    const char *text;
    bool untrusted;
    const char *expected; // in the output
  } cases[] = {
      {"trustedVar = 3;", false, ""},
      {"untrustedVar = 4;", true, ""},
      {"global g", true, "Security violation"},
      {"disp('it''s here')", true, "it's here"},
      {"for k = 1:2\n  disp(k * 5)\nend", true, "5\n        10\n"},
  };
  for (const auto &c : cases) {
    const QString out = run("T", kFragmentKrn, c.text, c.untrusted);
    EXPECT_TRUE(out.startsWith(QStringLiteral("// Tidbit \"T\"\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromUtf8(c.expected))) << c.text << ": " << out.toStdString();
  }
  // What sandboxed code assigns does not outlive it; trusted code's variables stay.
  EXPECT_TRUE(s.enter(QStringLiteral("exist('trustedVar')")).contains(QStringLiteral("true")));
  EXPECT_TRUE(s.enter(QStringLiteral("exist('untrustedVar')")).contains(QStringLiteral("false")));
}

TEST_F(CodeFragmentsTest, DocumentFragmentsOpenAsDocumentsNamedAfterThem) {
  const char *document = "title \"Counter\"\nvariables n\ninit n = start\nfunctions {@\nfunction n = start\n  n = 1;\n@}\n";
  run("Plain", kFragmentZRFile, document, false);
  run("Shared", kFragmentZRFile, document, true);
  const std::vector<int32_t> ids = instances();
  ASSERT_EQ(ids.size(), 3u);
  ZRContext *zr = s.c->engine()->zr();
  EXPECT_EQ(ZR_GetInstanceSandboxMode(zr, ids[1]), 0);
  EXPECT_EQ(ZR_GetInstanceSandboxMode(zr, ids[2]), 1);
  const char *name = nullptr;
  int32_t length = 0;
  ZR_GetZRFileFilename(zr, ids[2], &name, &length);
  EXPECT_EQ(QString::fromUtf8(name, length), QStringLiteral("Tidbit \"Shared\""));
  // A script fragment opens too; a broken document opens nothing and writes nothing.
  run("Script", kFragmentZRScript, "disp(1)", false);
  EXPECT_EQ(instances().size(), 4u);
  EXPECT_EQ(run("Broken", kFragmentZRFile, "variables x\ninit x = \n", false), QString());
  EXPECT_EQ(instances().size(), 4u);
}

// Every fragment the shell ships runs without an error, or opens as a document in a window of
// its own; a graphics fragment shows the console's figure.
TEST_F(CodeFragmentsTest, EveryShippedFragmentRunsOrOpens) {
  FragmentTree *tree = s.c->fragmentBrowser()->tree();
  std::vector<CodeFragment> fragments;
  std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
    for (int r = 0; r < tree->rowCount(parent); ++r) {
      const QModelIndex i = tree->index(r, 0, parent);
      CodeFragment f;
      if (tree->isFolder(i)) walk(i);
      else if (tree->fragment(i, &f)) fragments.push_back(f);
    }
  };
  walk(QModelIndex());
  ASSERT_FALSE(fragments.empty());
  EXPECT_EQ(s.c->figures()->mainFigureWindow(), nullptr);
  for (const CodeFragment &f : fragments) {
    const QList<int32_t> before = s.c->documents()->instanceIds();
    s.c->codeFragTreeDoubleClick(f);
    if (f.type == kFragmentKrn || f.type == kFragmentGraphics) {
      EXPECT_TRUE(textOf(ConsoleColour::Error).isEmpty()) << f.label.toStdString() << ": " << s.text().right(200).toStdString();
      if (f.type == kFragmentGraphics) {
        ASSERT_NE(s.c->figures()->mainFigureWindow(), nullptr) << f.label.toStdString();
        EXPECT_TRUE(s.c->figures()->mainFigureWindow()->isVisible());
      }
      continue;
    }
    const QList<int32_t> after = s.c->documents()->instanceIds();
    ASSERT_EQ(after.size(), before.size() + 1) << f.label.toStdString();
    FigureView *v = FigureView::viewByInstanceId(after.last());
    ASSERT_NE(v, nullptr) << f.label.toStdString();
    EXPECT_TRUE(v->window()->isVisible()) << f.label.toStdString();
  }
}

} // namespace
