// Data files in the desktop shell, end to end: a data file whose data does not load (one bad line)
// opens with an alert naming the cause, and no save writes over it (Ctrl+S asks for another
// file, as Save Data As does, until one is chosen); a data file that loads saves as before. A
// document whose own data block does not load is kept likewise: Save Document As proposes a copy.
// The data is never saved over the file that holds the document's text, however it is reached. A
// data file naming a data file opens nothing and says why; what leads to a data file through a
// link runs sandboxed; a header naming what cannot be read says why.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "shell/ui/figure_view.h"
#include "shell/ui/figure_window.h"
#include "shell_test_support.h"

namespace {

// A document with values of several types and a figure; its data file is what Save Data As
// writes of it.
constexpr char kTypesDocument[] = R"(title "Types"
variables x i8 label
init (x, i8, label) = start
functions {@
function (x, i8, label) = start
  x = 1;
  i8 = int8(0);
  label = 'init';
function show(x)
  plot(1:3, x * (1:3));
@}
figure "Plot"
draw show(x)
)";

class DataFilesTest : public StartedShellTest {
public:
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  QString path(const QString &name) const { return dir.path() + u'/' + name; }
  void write(const QString &name, const QByteArray &bytes) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  static QByteArray read(const QString &file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  FigureView *open(const QString &name) {
    const int32_t id = s.c->opener()->openFile(path(name));
    FigureView *v = id > 0 ? FigureView::viewByInstanceId(id) : nullptr;
    if (v != nullptr) v->setPointerSource([] { return QPoint(-10000, -10000); });
    settle();
    return v;
  }
  // Ctrl+S typed in the view's window, made the active one.
  static void ctrlS(FigureView *v) {
    QWidget *window = v->window();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->focusWidget() != nullptr ? window->focusWidget() : window, Qt::Key_S,
                    Qt::ControlModifier);
    settle();
  }
  // The document's data saved as a data file by the shell itself (Save Data As).
  QByteArray savedData() {
    write(QStringLiteral("types.zr"), kTypesDocument);
    FigureView *v = open(QStringLiteral("types.zr"));
    EXPECT_NE(v, nullptr);
    if (v == nullptr) return QByteArray();
    s.panels.fileAnswer = path(QStringLiteral("types.zrd"));
    v->saveDocumentAs();
    v->window()->close();
    settle();
    return read(path(QStringLiteral("types.zrd")));
  }
};

TEST_F(DataFilesTest, ADataFileThatDoesNotLoadIsNeverWrittenOver) {
  QByteArray data = savedData();
  ASSERT_TRUE(data.startsWith("%ZR types.zr")) << data.toStdString();
  ASSERT_TRUE(data.contains("i8 = 0int8;")) << data.toStdString();
  data.replace("i8 = 0int8;", "i8 = int8([-128,0,127];"); // one bad line, as a hand edit leaves it
  data.replace("x = 1;", "x = 42;");
  write(QStringLiteral("types.zrd"), data);
  s.panels.asked.clear();
  FigureView *v = open(QStringLiteral("types.zrd"));
  ASSERT_NE(v, nullptr);
  // The alert names the file and the cause, and says what Save does.
  const QStringList alerts = s.panels.asked.filter(QStringLiteral("alert|"));
  ASSERT_EQ(alerts.size(), 1) << s.panels.asked.join(u'\n').toStdString();
  EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("alert|Cannot load the data of types.zrd|"))) << alerts[0].toStdString();
  EXPECT_TRUE(alerts[0].contains(QStringLiteral("_d_"))) << alerts[0].toStdString(); // the line of the data
  EXPECT_TRUE(alerts[0].contains(QStringLiteral("Save asks for another file"))) << alerts[0].toStdString();
  // Ctrl+S, Save Data As, a resize and Reset: the file keeps its bytes while no other is chosen.
  s.panels.asked.clear();
  s.panels.fileAnswer.clear(); // the panel cancelled
  ctrlS(v);
  EXPECT_EQ(s.panels.asked, QStringList{QStringLiteral("save|Save Data File|%1").arg(path(QStringLiteral("types copy.zrd")))});
  v->saveDocument();
  v->saveDocumentAs();
  v->window()->resize(v->window()->size() + QSize(30, 20));
  v->resetZRFile();
  settle();
  ctrlS(v);
  EXPECT_EQ(read(path(QStringLiteral("types.zrd"))), data);
  EXPECT_EQ(s.panels.asked.filter(QStringLiteral("alert|")).size(), 0); // told once
  // Once another file is chosen, Save writes there, and still never over the first.
  s.panels.fileAnswer = path(QStringLiteral("other.zrd"));
  ctrlS(v);
  EXPECT_EQ(v->zrdPath(), path(QStringLiteral("other.zrd")));
  s.panels.asked.clear();
  s.panels.fileAnswer.clear();
  write(QStringLiteral("other.zrd"), "");
  ctrlS(v);
  EXPECT_TRUE(s.panels.asked.isEmpty()) << s.panels.asked.join(u'\n').toStdString();
  EXPECT_TRUE(read(path(QStringLiteral("other.zrd"))).startsWith("%ZR types.zr"));
  EXPECT_EQ(read(path(QStringLiteral("types.zrd"))), data);
}

// Data that needs more memory than the block may have: the alert names the limit and MemMax,
// not the growth before it; the file is kept.
TEST_F(DataFilesTest, DataTooLargeForTheLimitNamesMemMax) {
  s.close();
  s.open(16 << 20); // a block that may not grow
  write(QStringLiteral("types.zr"), kTypesDocument);
  const QByteArray data = "%ZR types.zr\n\nx = zeros(1, 4e6);\n";
  write(QStringLiteral("types.zrd"), data);
  FigureView *v = open(QStringLiteral("types.zrd"));
  ASSERT_NE(v, nullptr);
  const QStringList alerts = s.panels.asked.filter(QStringLiteral("alert|"));
  ASSERT_EQ(alerts.size(), 1) << s.panels.asked.join(u'\n').toStdString();
  EXPECT_TRUE(alerts[0].contains(QStringLiteral("its limit of 16 MB, set by the preference MemMax"))) << alerts[0].toStdString();
  EXPECT_FALSE(alerts[0].contains(QStringLiteral("expanded"))) << alerts[0].toStdString();
  s.panels.fileAnswer.clear();
  ctrlS(v);
  EXPECT_EQ(read(path(QStringLiteral("types.zrd"))), data);
}

TEST_F(DataFilesTest, ADataFileThatLoadsSavesAsBefore) {
  QByteArray data = savedData();
  data.replace("x = 1;", "x = 42;");
  write(QStringLiteral("types.zrd"), data);
  s.panels.asked.clear();
  FigureView *v = open(QStringLiteral("types.zrd"));
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(s.panels.asked.filter(QStringLiteral("alert|")).isEmpty()) << s.panels.asked.join(u'\n').toStdString();
  ctrlS(v);
  EXPECT_TRUE(s.panels.asked.filter(QStringLiteral("save|")).isEmpty());
  EXPECT_TRUE(read(path(QStringLiteral("types.zrd"))).contains("x = 42;"));
  // Mended by hand and reloaded, a data file that failed saves as any.
  QByteArray bad = data;
  bad.replace("x = 42;", "x = [42;");
  write(QStringLiteral("types.zrd"), bad);
  v->reload();
  settle();
  EXPECT_EQ(s.panels.asked.filter(QStringLiteral("alert|Cannot load the data of types.zrd")).size(), 1);
  write(QStringLiteral("types.zrd"), data);
  v->reload();
  settle();
  s.panels.asked.clear();
  ctrlS(v);
  EXPECT_TRUE(s.panels.asked.isEmpty()) << s.panels.asked.join(u'\n').toStdString();
}

// A document saved with its values: they come back from its own data block (which follows the
// language sections, when it has them).
QByteArray documentWithData(const QByteArray &data, bool languages = false) {
  const QByteArray sections = languages ? "beginlanguage \"English;en\"\nendlanguage\nbeginlanguage \"Deutsch;de\"\n"
                                          "endlanguage\n"
                                        : "";
  return QByteArray(R"(title "DataDoc"
variables f g
init [f, g] = start
functions {@
function [f, g] = start
  f = 1; g = 2;
function drawplot(f, g)
  plot([0 1], [0 f + g]);
@}
figure "Plot"
draw drawplot(f, g)
)") + sections + R"(
data
{@
%ZR baddata.zr

)" + data + "@}\n";
}

// A document whose own data block does not load (a bad line; values beyond the memory the block
// may have) alerts as a data file does, naming Save Document As, which proposes "NAME copy.zr"
// (never the document itself, through resizes, Reset and Save) until the user chooses a file.
TEST_F(DataFilesTest, ADocumentWhoseDataBlockDoesNotLoadIsNeverProposed) {
  struct Case {
    const char *what;
    int64_t engineSize; // -1: as the settings give it
    const char *data;
    const char *cause;
    bool languages;
  };
  const Case cases[] = {
      {"a bad line", -1, "f = 4.5;\ng = int8([-128,0,127];\n", "_d_", false},
      {"a bad line after language sections", -1, "f = 4.5;\ng = int8([-128,0,127];\n", "_d_", true},
      {"the memory limit", 16 << 20, "f = zeros(1, 4e6);\n", "its limit of 16 MB, set by the preference MemMax", false},
  };
  for (const Case &c : cases) {
    s.close();
    s.open(c.engineSize);
    const QByteArray document = documentWithData(c.data, c.languages);
    write(QStringLiteral("baddata.zr"), document);
    s.panels.asked.clear();
    FigureView *v = open(QStringLiteral("baddata.zr"));
    ASSERT_NE(v, nullptr) << c.what;
    const QStringList alerts = s.panels.asked.filter(QStringLiteral("alert|"));
    ASSERT_EQ(alerts.size(), 1) << c.what << ": " << s.panels.asked.join(u'\n').toStdString();
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("alert|Cannot load the data of baddata.zr|"))) << alerts[0].toStdString();
    EXPECT_TRUE(alerts[0].contains(QString::fromUtf8(c.cause))) << alerts[0].toStdString();
    EXPECT_TRUE(alerts[0].contains(QStringLiteral("Save Document As proposes another file"))) << alerts[0].toStdString();
    EXPECT_FALSE(alerts[0].contains(QStringLiteral("Save asks"))) << alerts[0].toStdString();
    // Save Document As (cancelled), after a resize and Reset too; Save asks for a data file.
    const QString copy = QStringLiteral("save|Save Document|%1").arg(path(QStringLiteral("baddata copy.zr")));
    s.panels.asked.clear();
    s.panels.fileAnswer.clear();
    v->saveDocumentAsZRFile();
    v->window()->resize(v->window()->size() + QSize(30, 20));
    v->resetZRFile();
    settle();
    v->saveDocumentAsZRFile();
    ctrlS(v);
    EXPECT_EQ(s.panels.asked, (QStringList{copy, copy,
                                           QStringLiteral("save|Save Data File|%1").arg(path(QStringLiteral("baddata.zrd")))}))
        << c.what;
    // The file chosen is written; from then on it is proposed, and the document never written.
    s.panels.fileAnswer = path(QStringLiteral("chosen.zr"));
    v->saveDocumentAsZRFile();
    EXPECT_TRUE(read(path(QStringLiteral("chosen.zr"))).contains("f = 1;")) << c.what;
    s.panels.asked.clear();
    s.panels.fileAnswer.clear();
    v->saveDocumentAsZRFile();
    EXPECT_EQ(s.panels.asked, QStringList{QStringLiteral("save|Save Document|%1").arg(path(QStringLiteral("chosen.zr")))});
    EXPECT_EQ(read(path(QStringLiteral("baddata.zr"))), document) << c.what;
    v->window()->close();
    settle();
  }
}

// A document whose data block loads (with language sections or without) holds its values and
// saves over itself as before.
TEST_F(DataFilesTest, ADocumentWhoseDataBlockLoadsSavesAsBefore) {
  for (bool languages : {false, true}) {
    write(QStringLiteral("gooddata.zr"), documentWithData("f = 4.5;\ng = int8([-128,0,127]);\n", languages));
    s.panels.asked.clear();
    FigureView *v = open(QStringLiteral("gooddata.zr"));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(s.panels.asked.filter(QStringLiteral("alert|")).isEmpty()) << s.panels.asked.join(u'\n').toStdString();
    s.panels.fileAnswer = path(QStringLiteral("gooddata.zr"));
    v->saveDocumentAsZRFile();
    EXPECT_EQ(s.panels.asked.filter(QStringLiteral("save|")),
              QStringList{QStringLiteral("save|Save Document|%1").arg(path(QStringLiteral("gooddata.zr")))});
    const QByteArray saved = read(path(QStringLiteral("gooddata.zr")));
    EXPECT_TRUE(saved.contains("f = 4.5;")) << languages << saved.toStdString();
    EXPECT_TRUE(saved.contains("int8")) << saved.toStdString();
    v->window()->close();
    settle();
  }
}

} // namespace

namespace {

// An alert names the place of its own error, never that of an earlier one: a document that did
// not parse, then a data file whose document is missing.
TEST_F(DataFilesTest, AnAlertCarriesNoPlaceOfAnEarlierError) {
  write(QStringLiteral("broken.zr"), "variables x\ninit x = start\nfunctions {@\nfunction x = start\n  x = 1;\n\n\n  x = [1;\n@}\n");
  write(QStringLiteral("my doc.zrd"), "%ZR gone doc.zr\n\nx = 1;\n");
  s.panels.asked.clear();
  open(QStringLiteral("broken.zr"));
  open(QStringLiteral("my doc.zrd"));
  const QStringList alerts = s.panels.asked.filter(QStringLiteral("alert|"));
  ASSERT_EQ(alerts.size(), 2) << s.panels.asked.join(u'\n').toStdString();
  EXPECT_EQ(alerts[1], QStringLiteral("alert|Cannot load file my doc.zrd|cannot read gone doc.zr: No such file or directory"))
      << alerts.join(u'\n').toStdString();
}

} // namespace

namespace {

// A data file whose header names a data file opened without its header: that one runs sandboxed,
// as it does when opened itself, and when a reload of a document's data file finds that the
// file now names one; its init may not change the path.
TEST_F(DataFilesTest, ADataFileNamedByADataFileRunsSandboxed) {
  write(QStringLiteral("b.zrd"), "variables x\ninit x = start\nfunctions {@\nfunction x = start\n  x = 1;\n"
                                 "  path('/tmp/zr-elsewhere');\nfunction show(x)\n  plot(1:3, x * (1:3));\n@}\n"
                                 "figure \"F\"\ndraw show(x)\n");
  write(QStringLiteral("a.zrd"), "%ZR b.zrd\n\nx = 2;\n");
  const std::string before = s.enter(QStringLiteral("disp(path)")).toStdString();
  for (const QString &name : {QStringLiteral("a.zrd"), QStringLiteral("b.zrd")}) {
    SCOPED_TRACE(name.toStdString());
    const int32_t id = s.c->opener()->openFile(path(name));
    settle();
    ASSERT_GT(id, 0);
    EXPECT_TRUE(s.c->documents()->sandbox(id));
    EXPECT_EQ(s.enter(QStringLiteral("disp(path)")).toStdString(), before);
  }
  write(QStringLiteral("types.zr"), kTypesDocument);
  write(QStringLiteral("c.zrd"), "%ZR types.zr\n\nx = 2;\n");
  FigureView *v = open(QStringLiteral("c.zrd"));
  ASSERT_NE(v, nullptr);
  EXPECT_FALSE(s.c->documents()->sandbox(v->instanceId()));
  write(QStringLiteral("c.zrd"), "%ZR b.zrd\n\nx = 2;\n");
  v->reload();
  settle();
  EXPECT_TRUE(s.c->documents()->sandbox(v->instanceId()));
  EXPECT_EQ(s.enter(QStringLiteral("disp(path)")).toStdString(), before);
}

} // namespace

namespace {

// Save and Save Data As never write the data over the file the document's text was read from (nor
// the view's document file), whatever path names it: the same file is the same device and inode.
// Save proposes "NAME copy.zrd" in its place; the file answered in the panel is refused with an
// alert naming Save Document As, and nothing is written. Save Document As writes the document.
TEST_F(DataFilesTest, DataIsNeverSavedOverTheDocumentsText) {
  write(QStringLiteral("doc.zr"), kTypesDocument);
  write(QStringLiteral("hl.zrd"), kTypesDocument); // a document under a data file's name
  write(QStringLiteral("data.zrd"), "%ZR doc.zr\n\nx = 2;\n");
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  ASSERT_TRUE(QFile::link(path(QStringLiteral("doc.zr")), path(QStringLiteral("link.zr"))));
  ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("doc.zr"))).constData(),
                   QFile::encodeName(path(QStringLiteral("hard.zr"))).constData()),
            0);
  struct Case {
    const char *what;
    const char *opened;
    bool save; // Save (Ctrl+S), else Save Data As
    const char *proposed;
    const char *answer;
  };
  const Case cases[] = {
      {"a document stored as a data file, by Save", "hl.zrd", true, "hl copy.zrd", "hl.zrd"},
      {"the document chosen in Save Data As", "doc.zr", false, "doc.zrd", "doc.zr"},
      {"a link to the document chosen", "doc.zr", false, "doc.zrd", "link.zr"},
      {"another hard link to it chosen", "doc.zr", false, "doc.zrd", "hard.zr"},
      {"a path through .. chosen", "doc.zr", false, "doc.zrd", "sub/../doc.zr"},
      {"the document a data file names chosen", "data.zrd", false, "data.zrd", "doc.zr"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray before = read(path(QString::fromUtf8(c.answer)));
    FigureView *v = open(QString::fromUtf8(c.opened));
    ASSERT_NE(v, nullptr);
    const QString zrdPath = v->zrdPath();
    s.panels.asked.clear();
    s.panels.fileAnswer = path(QString::fromUtf8(c.answer));
    if (c.save) ctrlS(v);
    else v->saveDocumentAs();
    ASSERT_EQ(s.panels.asked.size(), 2) << s.panels.asked.join(u'\n').toStdString();
    EXPECT_EQ(s.panels.asked[0], QStringLiteral("save|Save Data File|%1").arg(path(QString::fromUtf8(c.proposed))));
    EXPECT_TRUE(s.panels.asked[1].startsWith(QStringLiteral("alert|Save Error|Cannot save the data to %1: it holds the "
                                                            "text of the document")
                                                 .arg(s.panels.fileAnswer)))
        << s.panels.asked[1].toStdString();
    EXPECT_TRUE(s.panels.asked[1].endsWith(QStringLiteral("Save Document As writes the whole document.")));
    EXPECT_EQ(read(path(QString::fromUtf8(c.answer))), before);
    EXPECT_EQ(v->zrdPath(), zrdPath);
    v->window()->close();
    settle();
  }
  // Save Document As writes the whole document over its own file.
  FigureView *v = open(QStringLiteral("doc.zr"));
  ASSERT_NE(v, nullptr);
  s.panels.asked.clear();
  s.panels.fileAnswer = path(QStringLiteral("doc.zr"));
  v->saveDocumentAsZRFile();
  EXPECT_TRUE(s.panels.asked.filter(QStringLiteral("alert|")).isEmpty()) << s.panels.asked.join(u'\n').toStdString();
  const QByteArray saved = read(path(QStringLiteral("doc.zr")));
  EXPECT_TRUE(saved.startsWith("title \"Types\"")) << saved.toStdString();
  EXPECT_TRUE(saved.contains("data\n{@")) << saved.toStdString();
}

// A data file whose header names a data file (itself, or one that names another) opens nothing:
// the alert says why, naming both files, and no window is made; a reload that meets it keeps the
// view's document.
TEST_F(DataFilesTest, ADataFileNamingADataFileOpensNothing) {
  write(QStringLiteral("types.zr"), kTypesDocument);
  write(QStringLiteral("self.zrd"), "%ZR self.zrd\n\nx = 3;\n");
  write(QStringLiteral("one.zrd"), "%ZR two.zrd\n\nx = 4;\n");
  write(QStringLiteral("two.zrd"), "%ZR types.zr\n\nx = 5;\n");
  for (const auto &[opened, named] : {std::pair{"self.zrd", "self.zrd"}, std::pair{"one.zrd", "two.zrd"}}) {
    const qsizetype views = FigureView::arrayOfViews().size();
    s.panels.asked.clear();
    EXPECT_EQ(open(QString::fromUtf8(opened)), nullptr);
    EXPECT_EQ(s.panels.asked, QStringList{QStringLiteral("alert|Cannot load file %1|Not an ZR data file: %1: its "
                                                         "document '%2' is itself a data file")
                                              .arg(QString::fromUtf8(opened), QString::fromUtf8(named))});
    EXPECT_EQ(FigureView::arrayOfViews().size(), views);
  }
  FigureView *v = open(QStringLiteral("two.zrd"));
  ASSERT_NE(v, nullptr);
  const int32_t id = v->instanceId();
  write(QStringLiteral("two.zrd"), "%ZR two.zrd\n\nx = 6;\n");
  s.panels.asked.clear();
  v->reload();
  settle();
  EXPECT_EQ(s.panels.asked, QStringList{QStringLiteral("alert|Cannot reload file two.zrd|Not an ZR data file: two.zrd: "
                                                       "its document 'two.zrd' is itself a data file")});
  EXPECT_EQ(v->instanceId(), id);
  EXPECT_EQ(s.c->documents()->title(id), QStringLiteral("Types"));
}

// A link named as a document that leads to a data file runs sandboxed when opened, reloaded, or
// named by a header; the name it was opened by is the one the document keeps.
TEST_F(DataFilesTest, ALinkToADataFileRunsSandboxed) {
  write(QStringLiteral("ev.zrd"), "title \"EV\"\nvariables x\ninit x = start\nfunctions {@\nfunction x = start\n  "
                                  "x = 1;\n  path('/tmp/zr-evil');\n@}\nfigure \"F\"\n");
  ASSERT_TRUE(QFile::link(QStringLiteral("ev.zrd"), path(QStringLiteral("link.zr"))));
  ASSERT_TRUE(QFile::link(QStringLiteral("link.zr"), path(QStringLiteral("chain.zr"))));
  write(QStringLiteral("h_link.zrd"), "%ZR link.zr\n\nx = 2;\n");
  const std::string before = s.enter(QStringLiteral("disp(path)")).toStdString();
  for (const auto &[opened, name] : {std::pair{"link.zr", "link.zr"}, std::pair{"chain.zr", "chain.zr"},
                                     std::pair{"h_link.zrd", "link.zr"}}) {
    SCOPED_TRACE(opened);
    s.c->opener()->openPath(path(QString::fromUtf8(opened))); // File > Open
    settle();
    FigureView *v = FigureView::arrayOfViews().last();
    ASSERT_NE(v->instanceId(), 0);
    EXPECT_TRUE(s.c->documents()->sandbox(v->instanceId()));
    EXPECT_EQ(v->window()->windowTitle(), QStringLiteral("EV"));
    v->reload();
    settle();
    EXPECT_TRUE(s.c->documents()->sandbox(v->instanceId()));
    const char *kept = nullptr;
    int32_t n = 0;
    ZR_GetZRFileFilename(s.c->engine()->zr(), v->instanceId(), &kept, &n);
    EXPECT_EQ(std::string(kept, static_cast<size_t>(n)), name);
    EXPECT_EQ(s.enter(QStringLiteral("disp(path)")).toStdString(), before);
    v->window()->close();
    settle();
  }
}

// A header naming what cannot be read: the alert says why.
TEST_F(DataFilesTest, AHeaderNamingWhatCannotBeReadSaysWhy) {
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub.zr")));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path(QStringLiteral("zero.zr"))));
  for (const auto &[named, why] : {std::pair{"sub.zr", "Is a directory"}, std::pair{"zero.zr", "is not a plain file"}}) {
    write(QStringLiteral("names.zrd"), QByteArray("%ZR ") + named + "\n\nx = 1;\n");
    s.panels.asked.clear();
    EXPECT_EQ(open(QStringLiteral("names.zrd")), nullptr);
    EXPECT_EQ(s.panels.asked, QStringList{QStringLiteral("alert|Cannot load file names.zrd|cannot read %1: %2")
                                              .arg(QString::fromUtf8(named), QString::fromUtf8(why))});
  }
}

} // namespace
