// The document information sheet and the figure window's items that show it: the toolbar's
// "Info" and the Window menu's "Document Information...", enabled when the document has a
// title (or a file name), a version text or a help text.
#include "shell/ui/info_sheet.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "shell/ui/command_window.h"
#include "shell/ui/figure_view.h"
#include "shell/ui/figure_window.h"
#include "shell/ui/ui.h"

DocumentTextView::DocumentTextView(QWidget *parent) : QTextBrowser(parent) {
  // With both off, a click on a link only emits anchorClicked; the browser neither navigates nor
  // opens the link itself.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
}

// Every name is answered with NoResource for the asked type, and the URL is never looked at, so
// HTML in a document's text cannot pull in an image, style sheet or file.
QVariant DocumentTextView::loadResource(int type, const QUrl &) { return NoResource(type); }

InfoSheet::InfoSheet(Controller *controller, QWidget *parent) : QDialog(parent), controller_(controller) {
  setObjectName(QStringLiteral("infoSheet"));
  setWindowTitle(tr("Document Information"));
  // Window-modal: only the figure window that owns the sheet is blocked, not the rest of the
  // application.
  setWindowModality(Qt::WindowModal);
  resize(460, 380);
  QVBoxLayout *layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("zrFileAboutTabView"));
  QWidget *about = new QWidget(tabs_);
  QVBoxLayout *a = new QVBoxLayout(about);
  title_ = new QLabel(about);
  title_->setObjectName(QStringLiteral("zrFileTitleTextField"));
  title_->setTextFormat(Qt::PlainText); // the document's text, shown as it is
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  version_ = new DocumentTextView(about);
  version_->setObjectName(QStringLiteral("zrFileAboutTextView"));
  a->addWidget(title_);
  a->addWidget(version_, 1);
  help_ = new DocumentTextView(tabs_);
  help_->setObjectName(QStringLiteral("zrFileHelpTextView"));
  tabs_->addTab(about, tr("About"));
  tabs_->addTab(help_, tr("Help"));
  layout->addWidget(tabs_);
  QDialogButtonBox *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("zrFileAboutOKButton"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  // The version and help views hand their links to the same controller routine, so both follow one
  // rule.
  for (DocumentTextView *v : {version_, help_})
    connect(v, &QTextBrowser::anchorClicked, controller_, [this](const QUrl &url) {
      controller_->openLink(url.toString(QUrl::FullyEncoded));
    });
}

// The title, version and help are read for id_, which setInstanceId must set first. The HTML is
// made at the engine's default font size.
void InfoSheet::setZRFileInfo() {
  EngineDocuments *docs = controller_->documents();
  const int32_t size = controller_->engine()->defaultFontSize();
  title_->setText(docs->title(id_));
  // Both views are cleared before the new texts go in. An empty text then leaves its tab empty
  // instead of showing the previous document's text.
  version_->clear();
  help_->clear();
  const QString version = docs->htmlVersion(id_, size), help = docs->htmlHelp(id_, size);
  if (!version.isEmpty()) version_->textCursor().insertHtml(version);
  if (!help.isEmpty()) help_->textCursor().insertHtml(help);
  version_->moveCursor(QTextCursor::Start);
  help_->moveCursor(QTextCursor::Start);
}

// Tag 1 picks index 0 and tag 2 picks the last tab. Any other tag, such as the 0 the figure window
// passes, keeps the tab last shown. open() returns at once and does not wait for the sheet to
// close.
void InfoSheet::showZRFileInfo(int tag) {
  if (tag == kAboutTab) tabs_->setCurrentIndex(0);
  else if (tag == kHelpTab) tabs_->setCurrentIndex(tabs_->count() - 1);
  open();
}

// Each figure window makes one sheet here. The toolbar's Info and the menu's item both reach it
// through showZRFileInfo.
void FigureWindow::buildInfoItems(QMenu *menu) {
  info_ = new InfoSheet(controller_, this);
  infoAction_ = new QAction(tr("Info"), this);
  infoAction_->setObjectName(QStringLiteral("info"));
  infoAction_->setToolTip(tr("Show the document's title, version and help"));
  // After the current event, so that the toolbar's button is released first.
  connect(infoAction_, &QAction::triggered, this, [this] {
    // Both the toolbar and the menu pass 0, which matches neither tab tag, so the sheet reopens on
    // whichever tab was last shown.
    QTimer::singleShot(0, this, [this] { showZRFileInfo(0); });
  });
  toolbar_->addSeparator();
  toolbar_->addAction(infoAction_);
  menu->addSeparator();
  QAction *item = menu->addAction(tr("Document Information..."), this, [this] { showZRFileInfo(0); });
  item->setObjectName(QStringLiteral("showZRFileInfo"));
  // The item's state is checked each time the menu opens, because the document's info can change
  // after the menu was built.
  connect(menu, &QMenu::aboutToShow, this, [this, item] { item->setEnabled(hasZRFileInfo()); });
}

bool FigureWindow::hasZRFileInfo() const { return documents()->hasZRFileInfo(instanceId()); }

// The id is set before the fill, because setZRFileInfo reads it. Only the toolbar action is
// updated here; the menu item is checked when its menu opens.
void FigureWindow::setZRFileInfo() {
  info_->setInstanceId(instanceId());
  info_->setZRFileInfo();
  infoAction_->setEnabled(hasZRFileInfo());
}

// A document with no title, version or help shows nothing, even if an enabled item was triggered.
void FigureWindow::showZRFileInfo(int tag) {
  if (!hasZRFileInfo()) return;
  info_->showZRFileInfo(tag);
}
