// The code-fragment browser: the library of ready-made fragments (one tree file of folders and
// fragments, read once at start-up) shown as an outline. A double click on a folder opens or
// closes it (exactly once); on a fragment it hands the fragment's label, data type, text and
// trust to whoever listens (the controller runs it or opens it as a document).
//
// Kept true: the items of the tree file are read once, in document order, with their labels;
// a fragment's text is fetched from the file's bytes again when it is chosen. Every failure to
// read or parse the file leaves an empty outline and no message.
#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "text/fragment_tree.h"

class QTreeView;

// The data types of fragments, by index: run as a command (0, 1) or opened as a document (2, 3).
enum FragmentType : int32_t { kFragmentKrn = 0, kFragmentGraphics = 1, kFragmentZRFile = 2, kFragmentZRScript = 3 };
extern const char *const kFragmentTypes[]; // "krn", "graphics", "zrfile", "zrscript", null

struct CodeFragment {
  QString label;
  int32_t type = -1; // index in the type list
  QString text;
  bool untrusted = false;
};
Q_DECLARE_METATYPE(CodeFragment)

// The outline's model: one node per item of the tree file (the root is the invalid index).
class FragmentTree : public QAbstractItemModel {
  Q_OBJECT
public:
  // Reads and parses the file at path with the given NULL-terminated type list; the work buffer
  // starts at 1024 bytes and doubles while an element or text does not fit, up to 16384.
  FragmentTree(const QString &path, const char *const *types, QObject *parent = nullptr);
  ~FragmentTree() override;

  int32_t itemCount() const { return static_cast<int32_t>(items_.size()); }
  int32_t workBufferBytes() const { return bufferBytes_; }
  bool isFolder(const QModelIndex &index) const;
  // The fragment of an index, its text fetched from the file; false for a folder, or when its
  // label or text cannot be fetched.
  bool fragment(const QModelIndex &index, CodeFragment *out);

  QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex &child) const override;
  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
  void load(const QString &path);
  static void newItem(int32_t item, const uint16_t *label, int32_t length, void *client);
  int32_t itemOf(const QModelIndex &index) const;

  const char *const *types_;
  QByteArray text_;              // the whole file, read by the reader
  std::vector<uint16_t> buffer_; // the reader's work buffer
  int32_t bufferBytes_ = 0;
  XMLCFTParser reader_{};
  std::vector<XMLCFTItem> items_;
  std::vector<int32_t> rows_;    // each item's row among its siblings
  QStringList labels_;           // each item's label; a null string when it had none
};

// The browser's window: the outline of the fragment library.
class FragmentBrowser : public QMainWindow {
  Q_OBJECT
public:
  FragmentBrowser(const QString &path, QWidget *parent = nullptr);
  FragmentTree *tree() const { return tree_; }
  QTreeView *view() const { return view_; }
  // What a double click on the item does: toggles a folder, reports a fragment.
  void doubleClick(const QModelIndex &index);

Q_SIGNALS:
  void fragmentChosen(const CodeFragment &fragment);

private:
  FragmentTree *tree_;
  QTreeView *view_;
};

// The fragment library of the application: share/zr/tidbits.xml beside the program when it is
// installed, else the one of the source tree it was built from.
QString FragmentLibraryPath();
