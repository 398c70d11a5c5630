// The documentation window of the Help menu (see the header).
#include "shell/ui/help_window.h"

#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/ui/info_sheet.h"
#include "shell/ui/ui.h"

// The Qt::Window flag makes the help a window of its own, not a child widget of its parent.
HelpWindow::HelpWindow(Controller *controller, QWidget *parent) : QWidget(parent, Qt::Window), controller_(controller) {
  setObjectName(QStringLiteral("helpWindow"));
  setWindowTitle(tr("ZR Help"));
  resize(620, 560);
  QVBoxLayout *layout = new QVBoxLayout(this);
  note_ = new QLabel(this);
  note_->setWordWrap(true);
  note_->setTextFormat(Qt::PlainText);
  note_->setText(tr("The functions and operators that have help. Click a name to show its help in the command "
                    "window; there, help NAME does the same and lookfor WORD lists the names whose summary holds "
                    "a word."));
  index_ = new DocumentTextView(this);
  index_->setObjectName(QStringLiteral("helpIndexView"));
  layout->addWidget(note_);
  layout->addWidget(index_, 1);
  // A clicked link first brings the command window to the front, then goes to the controller as
  // the fully encoded URL text.
  connect(index_, &DocumentTextView::anchorClicked, controller_, [this](const QUrl &url) {
    controller_->window()->bringToFront();
    controller_->openLink(url.toString(QUrl::FullyEncoded));
  });
}

void HelpWindow::fill() {
  const QString html = controller_->engine()->helpIndexHtml();
  // An empty index means the engine gave none. The index already shown is kept, and the note is
  // written only when the view is still empty.
  if (html.isEmpty()) {
    if (index_->document()->isEmpty())
      index_->setPlainText(tr("The index of the help is shown once the code that runs in the command window "
                              "has ended."));
    return;
  }
  // The old index is cleared before the new HTML goes in at the cursor. The view then returns to
  // the start, so it opens at the top and not where the insert ended.
  index_->clear();
  index_->textCursor().insertHtml(html);
  index_->moveCursor(QTextCursor::Start);
}
