// The history drawer's table: one row per stored command, oldest first; a command of several
// lines shows in one row, its line ends written as " \n ".
#pragma once

#include <QAbstractTableModel>

#include "shell/core/core.h"

class HistorySource : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit HistorySource(CommandHistory *history, QObject *parent = nullptr)
      : QAbstractTableModel(parent), history_(history) {}

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  // The rows read again from the history.
  void reload();

private:
  CommandHistory *history_;
};
