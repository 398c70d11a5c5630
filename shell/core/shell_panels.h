// The modal panels that running code and the shell ask the user through: an input dialog, a
// message, the open and save panels of getfile and putfile, alerts and questions. The desktop
// shell answers with Qt dialogs; tests answer with a script of their own.
#pragma once

#include <QList>
#include <QString>

// A folder that a panel offers a button for.
struct PanelPlace {
  QString label;
  QString folder;
};

class ShellPanels {
public:
  virtual ~ShellPanels() = default;
  // An input dialog: *answer holds the default answer and receives the typed one; true when
  // accepted.
  virtual bool askText(const QString &title, const QString &prompt, QString *answer) = 0;
  // A message with "OK" (and "Cancel" when withCancel); true for "OK".
  virtual bool message(const QString &title, const QString &text, bool withCancel) = 0;
  // The open panel of an existing file and the save panel (name proposed): the chosen path, or
  // an empty text when cancelled.
  virtual QString openFile(const QString &title) = 0;
  virtual QString saveFile(const QString &title, const QString &name) = 0;
  // The Open panel of documents, with a button for each place that shows its folder; by
  // default the open panel of a file.
  virtual QString openDocument(const QString &title, const QList<PanelPlace> &places) {
    (void)places;
    return openFile(title);
  }
  // An alert with "OK".
  virtual void alert(const QString &title, const QString &text) = 0;
  // A question: true when the user chose the button named accept.
  virtual bool confirm(const QString &title, const QString &text, const QString &accept) = 0;
  // A folder chosen by the user (the button named accept confirms), or an empty text when
  // cancelled.
  virtual QString chooseFolder(const QString &accept) { (void)accept; return QString(); }
};
