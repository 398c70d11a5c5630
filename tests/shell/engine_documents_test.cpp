// The engine wrapper's document interface without widgets: drawing records installed around calls
// and forgotten when their figure goes, instance 0 kept, calls refused while the engine runs, the
// option kinds of the menus as option bits, the instance menus, documents read in their
// charset, keys, gesture messages, saving (failures reported, bytes kept, a save handler run again
// after growth written once), exports as UTF-8.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "document/document.h"
#include "shell_test_support.h"

namespace {

const char *const kMenuDocument = R"(title "Menus"
variables a
init a = one
functions {@
function a = one
  a = 1;
function a = two(a)
  a = 2;
function x = give(a)
  x = 'grüß €';
function show(k)
  fprintf('key %d\n', k);
function p = plotit(a)
  plot(1:3, a * (1:3));
  p = 0;
@}
beginmenu "Edit Things"
menu "First" a = two(a)
separator
beginsubmenu "More"
menu "Inner" a = two(a)
endsubmenu
menu "Last" a = two(a)
endmenu
beginmenu "Second"
menu "Only" a = two(a)
endmenu
export "Text" _xdata = give(a)
keydown show(_key)
figure "One"
draw plotit(a)
figure "Two"
draw plotit(a)
)";

class DocumentsTest : public ::testing::Test {
protected:
  EngineWrapper w;
  EngineDocuments docs{&w};
  RecordingSink sink;
  ScriptedPanels panels;
  QTemporaryDir dir;
  void SetUp() override {
    w.output().setSink(&sink);
    w.setPanels(&panels);
    QString why;
    ASSERT_EQ(w.start(8 << 20, 64 << 20, &why), 0) << why.toStdString();
  }
  // Loads a document from text: its instance id.
  int32_t load(const QByteArray &text, const QString &name = QStringLiteral("doc.zr")) {
    int32_t id = -1;
    bool newFigure = false, zrd = false;
    EXPECT_EQ(docs.readZRFile(&id, name, QString(), text, &newFigure, &zrd), 0) << sink.text().toStdString();
    docs.setDrawingArea(id, QRectF(0, 0, 400, 300));
    docs.makeSubPlots(id);
    return id;
  }
  QStringList texts(const std::vector<DocMenuItem> &items) {
    QStringList out;
    for (const DocMenuItem &i : items) out << (i.separator ? QStringLiteral("-") : i.text);
    return out;
  }
};

// A figure's record goes in for its calls and out afterwards, nested calls give the outer one
// back, and a figure that goes leaves the null record wherever its record was.
TEST_F(DocumentsTest, DrawingRecordsComeAndGoWithTheirFigures) {
  ZRDrawCallbacks a = nullPlotCB, b = nullPlotCB;
  int ua = 0, ub = 0;
  auto installed = [&] { return std::make_pair(w.zr()->drawCallbacks, w.zr()->drawUserData); };
  const auto none = std::make_pair(&nullPlotCB, static_cast<void *>(nullptr));
  {
    EngineWrapper::DrawScope outer(&w, &a, &ua);
    EXPECT_EQ(installed(), std::make_pair(static_cast<const ZRDrawCallbacks *>(&a), static_cast<void *>(&ua)));
    {
      EngineWrapper::DrawScope inner(&w, &b, &ub);
      EXPECT_EQ(installed().second, &ub);
    }
    EXPECT_EQ(installed().second, &ua);
    {
      EngineWrapper::DrawScope inner(&w, &b, &ub);
      w.forgetDrawTarget(&ua); // a goes while b draws
      EXPECT_EQ(installed().second, &ub);
    }
    EXPECT_EQ(installed(), none);
    {
      EngineWrapper::DrawScope inner(&w, &b, &ub);
      w.forgetDrawTarget(&ub); // b goes while its record is installed
      EXPECT_EQ(installed(), none);
    }
    EXPECT_EQ(installed(), none);
  }
  EXPECT_EQ(installed(), none);
  {
    EngineWrapper::DrawScope nothing(&w, nullptr, &ua); // no record: the null one
    EXPECT_EQ(installed(), none);
  }
}

TEST_F(DocumentsTest, InstanceZeroIsNeverTerminated) {
  EXPECT_EQ(docs.terminateZRFile(0), KRNErrNotSupported);
  EXPECT_TRUE(docs.instanceIds().contains(0));
  const int32_t id = load(kMenuDocument);
  EXPECT_EQ(docs.instanceIds(), (QList<int32_t>{0, id}));
  EXPECT_EQ(docs.terminateZRFile(id), 0);
  EXPECT_EQ(docs.terminateZRFile(id), ZRErrNonexistentInstance);
  EXPECT_EQ(docs.instanceIds(), QList<int32_t>{0});
}

// While an engine call runs (here: drawnow inside a command), calls that change documents are
// refused with 402; queries and drawing go on.
TEST_F(DocumentsTest, ChangesWaitWhileTheEngineRuns) {
  const int32_t id = load(kMenuDocument);
  int32_t make = -1, down = -1, key = -1;
  bool undoable = true;
  QString title;
  w.setDrawnow([&] {
    make = docs.makeSubPlots(id);
    down = docs.mouseDown(id, 10, 10, false);
    key = docs.keydown(id, 'k');
    undoable = docs.canUndo(id);
    title = docs.title(id);
    docs.drawSubPlots(id);
  });
  EXPECT_EQ(w.execCommand(QStringLiteral("drawnow")), 0);
  EXPECT_EQ(make, ZRHandlerBusy);
  EXPECT_EQ(down, ZRHandlerBusy);
  EXPECT_EQ(key, ZRHandlerBusy);
  EXPECT_FALSE(undoable);
  EXPECT_EQ(title, QStringLiteral("Menus"));
  EXPECT_FALSE(sink.text().contains(QStringLiteral("key")));
}

// A figure whose drawing needs more scratch than free plot memory (a contour3 of a rough surface,
// thousands of short pieces for the painter): plot memory grows for it between commands, as it
// grows for plot records; at the maximum the curves are left out and the console says so.
TEST_F(DocumentsTest, PlotMemoryGrowsForADrawingUpToTheMaximum) {
  const QString rough = QStringLiteral("contour3(mod((1:%1)' * (1:%1) * 37, 101))");
  ASSERT_EQ(w.execCommand(rough.arg(50)), ZRRedraw);
  docs.setDrawingArea(0, QRectF(0, 0, 400, 300));
  sink.pieces.clear();
  docs.drawSubPlots(0);
  const QString grown = sink.textOf(ConsoleColour::Error);
  EXPECT_TRUE(grown.startsWith(QStringLiteral("ZR memory expanded to "))) << grown.toStdString();
  EXPECT_FALSE(grown.contains(QStringLiteral("Not enough memory"))) << grown.toStdString();
  w.setMaxSize(0); // no more growth
  ASSERT_EQ(w.execCommand(rough.arg(100)), ZRRedraw);
  sink.pieces.clear();
  docs.drawSubPlots(0);
  EXPECT_EQ(sink.textOf(ConsoleColour::Error),
            QStringLiteral("Not enough memory to draw the curves and texts of subplot 1 of figure 0: left out\n"));
}

// The kinds of the option menus as bits: the grid group picks a neighbour when chosen again,
// scale options keep one bit of a pair, unknown kinds are no bit.
TEST_F(DocumentsTest, OptionKindsAreOptionBits) {
  ASSERT_EQ(w.execCommand(QStringLiteral("scale('linlin/logdb'); plot(1:10)")), ZRRedraw);
  docs.setDrawingArea(0, QRectF(0, 0, 400, 300));
  auto grid = [&](int32_t kind) { return docs.grid(0, kind, nullptr, nullptr); };
  docs.setGrid(0, 2);
  EXPECT_TRUE(grid(2));
  EXPECT_FALSE(grid(1));
  docs.setGrid(0, 2); // again: its neighbour
  EXPECT_TRUE(grid(1));
  EXPECT_FALSE(grid(2));
  docs.setGrid(0, 3);
  EXPECT_TRUE(grid(3));
  EXPECT_FALSE(grid(1));
  const bool xGrid = grid(4);
  docs.setGrid(0, 4);
  EXPECT_NE(grid(4), xGrid);
  auto scale = [&](int32_t kind) { return docs.scaleOption(0, kind, nullptr, nullptr); };
  docs.setScaleOption(0, 5); // y in dB
  EXPECT_TRUE(scale(5));
  docs.setScaleOption(0, 2); // y logarithmic takes the place of dB (mask 0x12)
  EXPECT_TRUE(scale(2));
  EXPECT_FALSE(scale(5));
  docs.setScaleOption(0, 2);
  EXPECT_FALSE(scale(2));
  docs.setScaleOption(0, 1); // x logarithmic, independent of y
  EXPECT_TRUE(scale(1));
  EXPECT_FALSE(scale(2));
  const bool frame = docs.option(0, 1, nullptr, nullptr);
  docs.setOption(0, 1);
  EXPECT_NE(docs.option(0, 1, nullptr, nullptr), frame);
  bool enabled = true, mixed = true;
  for (int32_t kind : {0, 7, -1}) {
    EXPECT_FALSE(docs.grid(0, kind, &enabled, &mixed)) << kind;
    EXPECT_FALSE(enabled || mixed) << kind;
    EXPECT_FALSE(docs.scaleOption(0, kind, &enabled, &mixed)) << kind;
  }
  EXPECT_FALSE(docs.camProperty(0, 1, &enabled, &mixed)); // a 2-D plot: no camera
  EXPECT_FALSE(enabled);
}

TEST_F(DocumentsTest, InstanceMenusFromTheDocument) {
  const int32_t id = load(kMenuDocument);
  const QList<DocMenu> figures = docs.makeMenus(id, DocMenuFigures, 1);
  ASSERT_EQ(figures.size(), 1);
  EXPECT_EQ(figures[0].title, QStringLiteral("Plots"));
  EXPECT_EQ(texts(figures[0].items), (QStringList{"Remove", "-", "One", "Two"}));
  EXPECT_EQ(figures[0].items[0].tag, EngineDocuments::kRemoveTag);
  EXPECT_GT(figures[0].items[2].tag, 0);
  // Several menus, one per title; a submenu with its items.
  const QList<DocMenu> own = docs.makeMenus(id, DocMenuOwn, 16);
  ASSERT_EQ(own.size(), 2);
  EXPECT_EQ(own[0].title, QStringLiteral("Edit Things"));
  EXPECT_EQ(texts(own[0].items), (QStringList{"First", "-", "More", "Last"}));
  EXPECT_EQ(own[0].items[2].tag, EngineDocuments::kSubmenuTag);
  EXPECT_EQ(texts(own[0].items[2].items), QStringList{"Inner"});
  EXPECT_EQ(own[1].title, QStringLiteral("Second"));
  // With room for two menus, a third title would be left out; two fit.
  EXPECT_EQ(docs.makeMenus(id, DocMenuOwn, 2).size(), 2);
  // One menu: everything under "Settings".
  const QList<DocMenu> one = docs.makeMenus(id, DocMenuOwn, 1);
  ASSERT_EQ(one.size(), 1);
  EXPECT_EQ(one[0].title, QStringLiteral("Settings"));
  EXPECT_TRUE(texts(one[0].items).contains(QStringLiteral("Only")));
  EXPECT_EQ(docs.makeMenus(id, DocMenuExport, 1).value(0).title, QStringLiteral("Copy As"));
  EXPECT_TRUE(docs.makeMenus(id, DocMenuImport, 1).isEmpty());
  EXPECT_TRUE(docs.makeMenus(id, 'x', 1).isEmpty());
  // A command of the menu runs its handler.
  const int32_t first = own[0].items[0].tag;
  EXPECT_EQ(docs.menuFlags(id, DocMenuOwn, first, 0, QString()) & 1, 1);
  EXPECT_EQ(docs.execMenuCmd(id, first), ZRRedraw);
  EXPECT_TRUE(docs.canUndo(id));
  // The export is UTF-8 text, whole.
  QString text;
  EXPECT_EQ(docs.exportText(id, docs.makeMenus(id, DocMenuExport, 1)[0].items[0].tag, &text), 0);
  EXPECT_EQ(text, QStringLiteral("gr\u00FC\u00DF \u20AC"));
  // A document without figures has no figure menu.
  const int32_t bare = load("variables a\n");
  EXPECT_TRUE(docs.makeMenus(bare, DocMenuFigures, 1).isEmpty());
}

TEST_F(DocumentsTest, KeysReachTheKeydownHandlerAsCharacters) {
  const int32_t id = load(kMenuDocument);
  const struct {
    uint16_t key;
    const char *seen;
  } cases[] = {{'k', "key 107\n"}, {3, "key 10\n"}, {127, "key 8\n"}, {0xF700, "key 117\nkey 112\n"}}; // the up arrow as "up"
  for (const auto &c : cases) {
    sink.pieces.clear();
    EXPECT_EQ(docs.keydown(id, c.key), ZRRedraw) << c.key;
    EXPECT_EQ(sink.text(), QString::fromUtf8(c.seen)) << c.key;
  }
}

// Texts in Latin-1 without a declared charset keep their accents; a file name with accents
// reaches the engine whole; a file that cannot be read says why.
TEST_F(DocumentsTest, DocumentsAreReadInTheirCharset) {
  const QByteArray latin1 = QByteArray("title \"Caf") + char(0xE9) + "\"\nvariables a\n";
  int32_t id = load(latin1);
  EXPECT_EQ(docs.title(id), QStringLiteral("Caf\u00E9"));
  id = load(QByteArray("title \"Caf\xC3\xA9\"\nvariables a\n"));
  EXPECT_EQ(docs.title(id), QStringLiteral("Caf\u00E9"));
  const QString path = dir.path() + QStringLiteral("/d\u00E9j\u00E0.zr");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("variables a\n");
  file.close();
  bool newFigure = false, zrd = false;
  QString why;
  ASSERT_EQ(docs.readZRFile(&id, path, &newFigure, &zrd, &why), 0);
  EXPECT_TRUE(newFigure);
  EXPECT_FALSE(zrd);
  EXPECT_EQ(docs.title(id), QStringLiteral("d\u00E9j\u00E0.zr"));
  EXPECT_EQ(docs.readZRFile(&id, dir.path() + QStringLiteral("/missing.zr"), &newFigure, &zrd, &why),
            KRNErrReadWrite);
  EXPECT_EQ(id, -1);
  EXPECT_FALSE(why.isEmpty());
  // A text that is no document: the reader's error, and nothing new remains.
  const int32_t before = docs.numberOfInstances();
  EXPECT_NE(docs.readZRFile(&id, QStringLiteral("bad.zr"), QString(), "beginmenu \"A\"\n", &newFigure, &zrd), 0);
  EXPECT_EQ(docs.numberOfInstances(), before);
}

TEST_F(DocumentsTest, SavingReportsFailuresAndKeepsTheBytes) {
  const int32_t id = load(QByteArray("variables s\ninit s = mk\nfunctions {@\nfunction s = mk\n  s = '\xE2\x82\xAC';\n@}\n"));
  QString why;
  // A folder that cannot be: the parent is a file.
  const QString blocker = dir.path() + QStringLiteral("/plain");
  QFile block(blocker);
  ASSERT_TRUE(block.open(QIODevice::WriteOnly));
  block.close();
  EXPECT_EQ(docs.saveZRFile(id, blocker + QStringLiteral("/x.zrd"), false, &why), KRNErrReadWrite);
  EXPECT_FALSE(why.isEmpty());
  const QString path = dir.path() + QStringLiteral("/x.zrd");
  ASSERT_EQ(docs.saveZRFile(id, path, false, &why), 0);
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray bytes = saved.readAll();
  EXPECT_TRUE(bytes.startsWith("%ZR ")) << bytes.toStdString();
  EXPECT_TRUE(bytes.contains("\xE2\x82\xAC")) << bytes.toStdString();
  // An unknown instance: the engine's status, and no file.
  EXPECT_NE(docs.saveZRFile(999, dir.path() + QStringLiteral("/none.zrd"), false, &why), 0);
  EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/none.zrd")));
}

// A save through an output handler that runs out of memory half way and runs again after growth:
// the file holds the text of the attempt that succeeded only. Where the block may not grow the
// save fails and the old file stays.
TEST_F(DocumentsTest, ASaveHandlerRunAgainWritesTheFileOnce) {
  const QByteArray document = "variables n\ninit n = start\noutput save(n, _fd)\nfunctions {@\n"
                              "function n = start\n  n = 6;\nfunction save(n, fd)\n"
                              "  fprintf(fd, '%%ZR t3.zr\\n\\nn = [');\n  x = zeros(1, 3e6);\n"
                              "  fprintf(fd, '%d', n + 0 * numel(x));\n  fprintf(fd, '];\\n');\n@}\n";
  const QString path = dir.path() + QStringLiteral("/t3.zrd");
  for (const bool grows : {true, false}) {
    EngineWrapper engine;
    EngineDocuments documents{&engine};
    engine.output().setSink(&sink);
    QString why;
    ASSERT_EQ(engine.start(8 << 20, grows ? 256 << 20 : 8 << 20, &why), 0) << why.toStdString();
    int32_t id = -1;
    bool newFigure = false, zrd = false;
    ASSERT_EQ(documents.readZRFile(&id, QStringLiteral("t3.zr"), QString(), document, &newFigure, &zrd), 0);
    documents.makeSubPlots(id);
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("%ZR t3.zr\n\nn = 5;\n");
    old.close();
    const int32_t rc = documents.saveZRFile(id, path, false, &why);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(rc == 0, grows) << rc;
    EXPECT_EQ(saved.readAll().toStdString(), grows ? "%ZR t3.zr\n\nn = [6];\n" : "%ZR t3.zr\n\nn = 5;\n");
  }
}

// A drag refused as too early leaves the message alone; one that is handled gives it.
TEST_F(DocumentsTest, TooEarlyDragsGiveNoMessage) {
  const int32_t id = load(kMenuDocument);
  docs.setAction(ZRActionDrag);
  w.setMoveTimeRate(0);
  QString message;
  bool hasMessage = false;
  EXPECT_EQ(docs.mouseOver(id, 200, 150, false, &message, &hasMessage), 0);
  EXPECT_TRUE(hasMessage);
  EXPECT_EQ(message, QStringLiteral("Drag (hold down the Shift key to drag along x axis)"));
  w.setMoveTimeRate(1000);
  docs.mouseDown(id, 200, 150, false);
  EXPECT_EQ(docs.mouseDrag(id, 210, 150, false, &message, &hasMessage), ZRRedraw);
  EXPECT_TRUE(hasMessage);
  message = QStringLiteral("untouched");
  EXPECT_EQ(docs.mouseDrag(id, 220, 150, false, &message, &hasMessage), ZRTooEarly);
  EXPECT_FALSE(hasMessage);
  EXPECT_EQ(message, QStringLiteral("untouched"));
  docs.mouseUp(id, false);
  docs.setAction(ZRActionManipulate);
}

// A data file opened from its path finds its document beside it, and gives it its values.
TEST_F(DocumentsTest, DataFilesOpenWithTheDocumentBesideThem) {
  const QString folder = dir.path() + QStringLiteral("/elsewhere");
  ASSERT_TRUE(QDir().mkdir(folder));
  QFile document(folder + QStringLiteral("/d.zr"));
  ASSERT_TRUE(document.open(QIODevice::WriteOnly));
  document.write("variables v\ninit v = start\nfunctions {@\nfunction v = start\n  v = 1;\n"
                 "function show(v)\n  fprintf('v %g\\n', v);\n@}\nfigure \"F\"\ndraw show(v)\n");
  document.close();
  QFile data(folder + QStringLiteral("/d.zrd"));
  ASSERT_TRUE(data.open(QIODevice::WriteOnly));
  data.write("%ZR d.zr\nv = 5;\n");
  data.close();
  int32_t id = -1;
  bool newFigure = false, zrd = false;
  QString why;
  ASSERT_EQ(docs.readZRFile(&id, data.fileName(), &newFigure, &zrd, &why), 0) << sink.text().toStdString();
  EXPECT_TRUE(zrd);
  EXPECT_TRUE(newFigure);
  docs.setDrawingArea(id, QRectF(0, 0, 400, 300));
  EXPECT_EQ(docs.makeSubPlots(id), 0);
  EXPECT_TRUE(sink.text().endsWith(QStringLiteral("v 5\n"))) << sink.text().toStdString();
}

} // namespace
