// The code-fragment browser. The model's nodes are the reader's items: a QModelIndex carries
// its item index as internal id, so the same item always has the same identity; the root is
// the invalid index (the reader's parent -1). Labels are kept from the one parse that fills
// the items (the reader hands each label to the new-item callback); a fragment's text is asked
// of the reader when the fragment is chosen.
#include "shell/ui/fragment_browser.h"

#include <QFile>
#include <QTreeView>

#include "shell/ui/ui.h"

namespace {

constexpr int32_t kFirstBufferBytes = 1024;
constexpr int32_t kLastBufferBytes = 16384;

QString unitsToString(const uint16_t *units, int32_t length) {
  if (units == nullptr || length <= 0) return QString(QLatin1String(""));
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(units), length);
}

} // namespace

const char *const kFragmentTypes[] = {"krn", "graphics", "zrfile", "zrscript", nullptr};

FragmentTree::FragmentTree(const QString &path, const char *const *types, QObject *parent)
    : QAbstractItemModel(parent), types_(types) {
  load(path);
}

FragmentTree::~FragmentTree() = default;

void FragmentTree::newItem(int32_t item, const uint16_t *label, int32_t length, void *client) {
  FragmentTree *t = static_cast<FragmentTree *>(client);
  if (item < 0 || item >= t->labels_.size()) return;
  QString &l = t->labels_[item];
  if (l.isNull()) l = QString(QLatin1String(""));
  l += unitsToString(label, length);
}

void FragmentTree::load(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > INT32_MAX) return;
  text_ = file.readAll();
  const int32_t length = static_cast<int32_t>(text_.size());
  // A counting parse, with a work buffer doubled while an element or a text does not fit.
  int32_t count = 0;
  for (bufferBytes_ = kFirstBufferBytes;; bufferBytes_ *= 2) {
    buffer_.assign(static_cast<size_t>(bufferBytes_ / 2), 0);
    XMLCFTParserInit(&reader_, text_.constData(), length, buffer_.data(), bufferBytes_);
    XMLCFTSetDataTypes(&reader_, types_);
    const int32_t rc = XMLCFTParseXML(&reader_, 0, nullptr, 0, &count);
    if (rc == XMLSAX_OK) break;
    if (rc != XMLSAX_BUFFER_TOO_SMALL || bufferBytes_ >= kLastBufferBytes) return;
  }
  // The items, with their labels.
  items_.assign(static_cast<size_t>(count), XMLCFTItem{});
  labels_ = QStringList();
  for (int32_t i = 0; i < count; ++i) labels_ << QString();
  XMLCFTSetNewItemCB(&reader_, &FragmentTree::newItem, this);
  const int32_t rc = XMLCFTParseXML(&reader_, 0, items_.data(), count, &count);
  XMLCFTSetNewItemCB(&reader_, nullptr, nullptr);
  if (rc != XMLSAX_OK || count != itemCount()) {
    items_.clear();
    labels_.clear();
    XMLCFTParserInit(&reader_, nullptr, 0, nullptr, 0);
    return;
  }
  // Each item's row among the children of its parent (document order).
  std::vector<int32_t> seen(items_.size() + 1, 0); // per parent, shifted by one for the top level
  rows_.assign(items_.size(), 0);
  for (size_t i = 0; i < items_.size(); ++i) {
    const int32_t p = items_[i].parent;
    const size_t slot = p >= 0 && p < itemCount() ? static_cast<size_t>(p) + 1 : 0;
    rows_[i] = seen[slot]++;
  }
}

int32_t FragmentTree::itemOf(const QModelIndex &index) const {
  if (!index.isValid()) return -1;
  const quintptr id = index.internalId();
  return id < items_.size() ? static_cast<int32_t>(id) : -1;
}

bool FragmentTree::isFolder(const QModelIndex &index) const {
  const int32_t i = itemOf(index);
  return i >= 0 && items_[static_cast<size_t>(i)].childCount >= 0;
}

bool FragmentTree::fragment(const QModelIndex &index, CodeFragment *out) {
  const int32_t i = itemOf(index);
  if (i < 0 || items_[static_cast<size_t>(i)].childCount >= 0) return false;
  const uint16_t *units = nullptr;
  int32_t n = 0;
  if (XMLCFTGetLabel(&reader_, i, &units, &n) != 0) return false;
  out->label = unitsToString(units, n);
  if (XMLCFTGetData(&reader_, i, &units, &n) != 0) return false;
  out->text = unitsToString(units, n);
  out->type = items_[static_cast<size_t>(i)].type;
  out->untrusted = items_[static_cast<size_t>(i)].untrusted != 0;
  return true;
}

QModelIndex FragmentTree::index(int row, int column, const QModelIndex &parent) const {
  if (column != 0 || row < 0 || items_.empty()) return QModelIndex();
  const int32_t p = parent.isValid() ? itemOf(parent) : -1;
  if (parent.isValid() && p < 0) return QModelIndex();
  const int32_t child = XMLCFTGetChild(&reader_, p, row);
  return child >= 0 ? createIndex(row, 0, static_cast<quintptr>(child)) : QModelIndex();
}

QModelIndex FragmentTree::parent(const QModelIndex &child) const {
  const int32_t i = itemOf(child);
  if (i < 0) return QModelIndex();
  const int32_t p = items_[static_cast<size_t>(i)].parent;
  if (p < 0 || p >= itemCount()) return QModelIndex();
  return createIndex(rows_[static_cast<size_t>(p)], 0, static_cast<quintptr>(p));
}

int FragmentTree::rowCount(const QModelIndex &parent) const {
  if (items_.empty()) return 0;
  if (!parent.isValid()) return reader_.topLevelCount;
  const int32_t i = itemOf(parent);
  return i >= 0 && items_[static_cast<size_t>(i)].childCount > 0 ? items_[static_cast<size_t>(i)].childCount : 0;
}

int FragmentTree::columnCount(const QModelIndex &) const { return 1; }

bool FragmentTree::hasChildren(const QModelIndex &parent) const {
  if (!parent.isValid()) return true;
  return isFolder(parent); // an empty folder can still be opened (to nothing)
}

QVariant FragmentTree::data(const QModelIndex &index, int role) const {
  const int32_t i = itemOf(index);
  if (i < 0 || role != Qt::DisplayRole) return QVariant();
  const QString &label = labels_[i];
  return label.isNull() ? QStringLiteral("???") : label;
}

Qt::ItemFlags FragmentTree::flags(const QModelIndex &index) const {
  return itemOf(index) >= 0 ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

FragmentBrowser::FragmentBrowser(const QString &path, QWidget *parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("codeFragWindow"));
  setWindowTitle(tr("Code Fragments"));
  resize(300, 420);
  tree_ = new FragmentTree(path, kFragmentTypes, this);
  view_ = new QTreeView(this);
  view_->setObjectName(QStringLiteral("codeFraglView"));
  view_->setModel(tree_);
  view_->setHeaderHidden(true);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setUniformRowHeights(true);
  // The view would toggle a folder on a double click too: it is done here once.
  view_->setExpandsOnDoubleClick(false);
  connect(view_, &QTreeView::doubleClicked, this, &FragmentBrowser::doubleClick);
  setCentralWidget(view_);
}

void FragmentBrowser::doubleClick(const QModelIndex &index) {
  if (!index.isValid()) return;
  if (tree_->isFolder(index)) {
    view_->setExpanded(index, !view_->isExpanded(index));
    return;
  }
  CodeFragment f;
  if (tree_->fragment(index, &f)) Q_EMIT fragmentChosen(f);
}

QString FragmentLibraryPath() { return ShellResourcePath(QStringLiteral("tidbits.xml")); }
