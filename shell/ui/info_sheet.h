// The document information sheet of a figure window: the document's title, its version text
// (first tab) and its help text (last tab), written in wiki markup and shown as formatted text.
// Links in them follow the command window's rule: "help:" runs help in the command window, web
// and mail links open in the user's programs, nothing else is followed, and no text can pull in
// a file. The sheet is filled when the document is loaded, reloaded or changes language, not
// each time it is shown.
#pragma once

#include <QDialog>
#include <QTextBrowser>

#include <cstdint>

class Controller;
class QLabel;
class QTabWidget;

// A formatted text of a document: links are reported, never followed, and resources are never
// loaded.
class DocumentTextView : public QTextBrowser {
  Q_OBJECT
public:
  explicit DocumentTextView(QWidget *parent = nullptr);
  QVariant loadResource(int type, const QUrl &name) override;
};

class InfoSheet : public QDialog {
  Q_OBJECT
public:
  // The tags of the senders that choose a tab.
  static constexpr int kAboutTab = 1;
  static constexpr int kHelpTab = 2;

  InfoSheet(Controller *controller, QWidget *parent);
  // The instance whose texts are shown.
  void setInstanceId(int32_t id) { id_ = id; }
  // Filled again from the document.
  void setZRFileInfo();
  // Shown over the window: tag 1 the first tab, 2 the last, any other the tab last shown.
  void showZRFileInfo(int tag);

  QTabWidget *tabs() const { return tabs_; }
  QLabel *titleField() const { return title_; }
  DocumentTextView *versionView() const { return version_; }
  DocumentTextView *helpView() const { return help_; }

private:
  Controller *controller_;
  int32_t id_ = -1;
  QTabWidget *tabs_;
  QLabel *title_;
  DocumentTextView *version_, *help_;
};
