// The document information sheet of figure windows: a document's title, version and help shown
// as formatted text; the Info items enabled by a title (the file name when there is none), a
// version or a help text, for a document opened from a file and one loaded from text; links
// following the command window's rule; the tab chosen by the sender; the texts refilled when the
// document is reloaded; the sheet ending with its window.
#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>

#include "shell/ui/figure_view.h"
#include "shell/ui/figure_window.h"
#include "shell/ui/info_sheet.h"
#include "shell_test_support.h"

namespace {

constexpr char kFigureOnly[] = "variables x\ninit x = start\nfunctions {@\nfunction x = start\n  x = 1;\n"
                               "function show(x)\n  plot(1:3);\n@}\nfigure \"F\"\ndraw show(x)\n";

constexpr char kDescribed[] = R"(title "Orbit"
version {@1.2 **beta**
@}
help {@
See [[help:sin|the sine]], [[https://example.org/doc|the web page]] and [[file:///etc/hostname|a file]].
{{PICTURE|a picture}}
@}
variables x
init x = start
functions {@
function x = start
  x = 1;
function show(x)
  plot(1:3);
@}
figure "F"
draw show(x)
)";

// Captures the web links handed to the user's programs.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  QStringList urls;
public Q_SLOTS:
  void open(const QUrl &url) { urls << url.toString(); }
};

class InfoSheetTest : public StartedShellTest {
public:
  FigureWindow *windowOf(int32_t id) const {
    FigureView *v = FigureView::viewByInstanceId(id);
    return v != nullptr ? qobject_cast<FigureWindow *>(v->window()) : nullptr;
  }
  QString writeFile(const char *name, QByteArray text) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    text.replace("PICTURE", picture().toUtf8());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }
  // A picture in a local file, which no document text may pull in.
  QString picture() {
    const QString path = dir.filePath(QStringLiteral("private.png"));
    if (!QFile::exists(path)) {
      QImage image(8, 8, QImage::Format_RGB32);
      image.fill(Qt::red);
      image.save(path);
    }
    return path;
  }
};

TEST_F(InfoSheetTest, TheInfoItemsFollowTheDocumentsTitleFileNameVersionAndHelp) {
  const struct {
    const char *how; // "file" or "text"
    const char *name;
    const char *document;
    bool hasInfo;
    const char *title;
  } cases[] = {
      {"file", "plain.zr", kFigureOnly, true, "plain.zr"}, // the title falls back to the file name
      {"text", "", kFigureOnly, false, ""},
      {"text", "", "title \"Named\"\nfigure \"F\"\n", true, "Named"},
      {"text", "", "version {@2.0\n@}\nfigure \"F\"\n", true, ""},
      {"text", "", "help {@Some help.\n@}\nfigure \"F\"\n", true, ""},
      {"file", "described.zr", kDescribed, true, "Orbit"},
  };
  for (const auto &c : cases) {
    const int32_t id = QByteArray(c.how) == "file"
                           ? s.c->opener()->openFile(writeFile(c.name, c.document))
                           : s.c->opener()->loadDocumentText(QString::fromUtf8(c.name), QString::fromUtf8(c.document), false);
    ASSERT_GT(id, 0) << c.document;
    FigureWindow *w = windowOf(id);
    ASSERT_NE(w, nullptr) << c.document;
    EXPECT_EQ(s.c->documents()->hasZRFileInfo(id), c.hasInfo) << c.document;
    EXPECT_EQ(w->infoAction()->isEnabled(), c.hasInfo) << c.document;
    EXPECT_EQ(w->infoSheet()->titleField()->text(), QString::fromUtf8(c.title)) << c.document;
    w->showZRFileInfo(0);
    EXPECT_EQ(w->infoSheet()->isVisible(), c.hasInfo) << c.document;
    w->close(); // the sheet ends with its window
  }
}

TEST_F(InfoSheetTest, VersionAndHelpAreFormattedAndTheirLinksFollowTheRule) {
  const int32_t id = s.c->opener()->openFile(writeFile("described.zr", kDescribed));
  FigureWindow *w = windowOf(id);
  ASSERT_NE(w, nullptr);
  InfoSheet *sheet = w->infoSheet();
  w->showZRFileInfo(InfoSheet::kHelpTab);
  ASSERT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->tabs()->currentIndex(), 1);
  EXPECT_EQ(sheet->versionView()->toPlainText().trimmed(), QStringLiteral("1.2 beta"));
  EXPECT_TRUE(sheet->versionView()->toHtml().contains(QStringLiteral("font-weight:700")));
  const QString help = sheet->helpView()->toPlainText();
  EXPECT_TRUE(help.contains(QStringLiteral("See the sine, the web page and a file."))) << help.toStdString();
  // The picture names a local file: it is not read.
  const QVariant pulled = sheet->helpView()->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(picture()));
  EXPECT_LE(qvariant_cast<QImage>(pulled).width(), 1);
  const QVariant pulledByName = sheet->helpView()->document()->resource(QTextDocument::ImageResource, QUrl(picture()));
  EXPECT_LE(qvariant_cast<QImage>(pulledByName).width(), 1) << pulledByName.typeName();
  // Links: help runs in the command window (in gray); the web page goes to the user's browser;
  // the file is not opened.
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  for (const char *link : {"help:sin", "https://example.org/doc", "file:///etc/hostname"})
    Q_EMIT sheet->helpView()->anchorClicked(QUrl(QString::fromUtf8(link)));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  EXPECT_EQ(catcher.urls, QStringList{QStringLiteral("https://example.org/doc")});
  EXPECT_TRUE(s.text().contains(QStringLiteral("help sin\n"))) << s.text().toStdString();
  // The tab: the about tag chooses the first, the toolbar keeps the one last shown.
  sheet->accept();
  w->showZRFileInfo(InfoSheet::kAboutTab);
  EXPECT_EQ(sheet->tabs()->currentIndex(), 0);
  sheet->tabs()->setCurrentIndex(1);
  sheet->accept();
  w->showZRFileInfo(0);
  EXPECT_EQ(sheet->tabs()->currentIndex(), 1);
  w->close();
  EXPECT_FALSE(s.c->documents()->instanceIds().contains(id));
}

TEST_F(InfoSheetTest, TheSheetIsRefilledWhenTheDocumentIsReloaded) {
  const QString path = writeFile("changing.zr", kDescribed);
  int32_t id = s.c->opener()->openFile(path);
  FigureWindow *w = windowOf(id);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->infoSheet()->titleField()->text(), QStringLiteral("Orbit"));
  writeFile("changing.zr", kFigureOnly);
  w->figView()->reload();
  EXPECT_EQ(w->infoSheet()->titleField()->text(), QStringLiteral("changing.zr"));
  EXPECT_TRUE(w->infoSheet()->versionView()->toPlainText().isEmpty());
}

} // namespace

#include "info_sheet_test.moc"
