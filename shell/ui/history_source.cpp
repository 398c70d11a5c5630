// The history drawer's rows, read from the command history on every request (the store keeps
// at most 256 entries). Rows cannot be edited.
#include "shell/ui/history_source.h"

int HistorySource::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : history_->count();
}

int HistorySource::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 1; }

QVariant HistorySource::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return QVariant();
  QString text = history_->get(index.row());
  if (role == Qt::DisplayRole) text.replace(u'\n', QStringLiteral(" \\n "));
  return text;
}

Qt::ItemFlags HistorySource::flags(const QModelIndex &index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void HistorySource::reload() {
  beginResetModel();
  endResetModel();
}
