// Opening documents and scripts, and the documents opened lately. A document file (.zr, .zrd)
// opens in a figure window of its own (or an alert says why it cannot); any other file runs as
// a script in the command window. The Open panel has buttons for the example documents and the
// library the shell ships. Every opened file is noted for File > Open Recent (in every window,
// filled when it is shown, newest first; a file that is gone is taken out of the list when
// chosen). Documents are also loaded from text (code fragments) and reloaded into the same
// instance id.
//
// Kept true: a reload runs the new document's code under the sandbox mode of the old one, from
// loading on (a data file's own text runs sandboxed whatever that mode); the default sandbox mode
// comes back afterwards.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class Controller;
class QMenu;
class QWidget;

class DocumentOpener : public QObject {
  Q_OBJECT
public:
  explicit DocumentOpener(Controller *controller);

  // A document file in its window (noted as a recent document): its new instance id, or -1
  // after an alert.
  int32_t openFile(const QString &path);
  // A file as the command line gives it: a document in its window, any other file run as a
  // script in the command window (given at start: in place of the prompt, Controller::runScript).
  void openPath(const QString &path, bool givenAtStart = false);
  // Loads a document from text under a name, without a file (in the sandbox when asked), and
  // makes its window; the new instance id, or -1 (nothing is reported).
  int32_t loadDocumentText(const QString &name, const QString &text, bool sandboxed);
  // Reloads a document into the same instance id (under the sandbox mode it had): from a file,
  // from its view's paths, from source text. 0, or the loader's status (the old document stays).
  int32_t reloadZRFile(int32_t *id, const QString &path);
  int32_t reloadZRFile(int32_t *id);
  int32_t reloadZRSource(int32_t *id, const QString &source);
  // The items of every window's File menu that open: Open..., Open Recent (filled when it is
  // shown), Open Example Document.
  void addOpenActions(QMenu *file);

public Q_SLOTS:
  // File > Open...: the Open panel, with buttons for the example documents and the library.
  void open();
  // File > Open Example Document.
  void openDemo();
  void openRecent(const QString &path);
  void clearRecentDocuments();

private:
  QMenu *makeRecentMenu(QWidget *parent);
  void fillRecentMenu(QMenu *menu);
  void noteRecentDocument(const QString &path);
  // Loads a document through load (under the sandbox mode of the one with that id) and gives it
  // that id in place of the old one: 0, or load's status (the old document stays).
  int32_t replaceDocument(int32_t *id, const std::function<int32_t(int32_t *newId)> &load);

  Controller *controller_;
};
