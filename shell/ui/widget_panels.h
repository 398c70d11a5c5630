// The modal panels of the desktop shell on Qt's dialogs. Every text from documents, code or
// users is shown as plain text, never as rich text or a format.
#pragma once

#include <QCoreApplication>

#include "shell/core/core.h"

class QWidget;

class WidgetPanels : public ShellPanels {
  Q_DECLARE_TR_FUNCTIONS(WidgetPanels)

public:
  explicit WidgetPanels(QWidget *parent) : parent_(parent) {}
  bool askText(const QString &title, const QString &prompt, QString *answer) override;
  bool message(const QString &title, const QString &text, bool withCancel) override;
  QString openFile(const QString &title) override;
  QString saveFile(const QString &title, const QString &name) override;
  QString openDocument(const QString &title, const QList<PanelPlace> &places) override;
  void alert(const QString &title, const QString &text) override;
  bool confirm(const QString &title, const QString &text, const QString &accept) override;
  QString chooseFolder(const QString &accept) override;

private:
  QWidget *parent_;
};
