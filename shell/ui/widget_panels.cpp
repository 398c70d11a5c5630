// Qt dialogs for the shell's panels: application-modal, run inside the engine call that asked
// (the shell lets only their own events through while code runs). The file panels are Qt's own
// dialogs (not the platform's), so that they work the same everywhere.
#include "shell/ui/widget_panels.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Builds the box with no buttons: with a title, the title is the bold main text and the text goes
// below it as informative text; without one, the window is titled "ZR" and the text alone is the
// main text. Callers own the box.
QMessageBox *plainMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text) {
  QMessageBox *box = new QMessageBox(icon, title.isEmpty() ? QStringLiteral("ZR") : title, QString(),
                                     QMessageBox::NoButton, parent);
  box->setTextFormat(Qt::PlainText);
  box->setText(title.isEmpty() ? text : title);
  if (!title.isEmpty()) box->setInformativeText(text);
  return box;
}

} // namespace

// Shows the prompt, a field and OK/Cancel; *answer is both the field's initial text and its
// result.
bool WidgetPanels::askText(const QString &title, const QString &prompt, QString *answer) {
  QDialog dialog(parent_);
  dialog.setObjectName(QStringLiteral("dialog"));
  dialog.setWindowTitle(title.isEmpty() ? QStringLiteral("ZR") : title);
  QVBoxLayout *layout = new QVBoxLayout(&dialog);
  QLabel *label = new QLabel(&dialog);
  label->setObjectName(QStringLiteral("dialogLabel"));
  label->setTextFormat(Qt::PlainText);
  label->setText(prompt);
  QLineEdit *field = new QLineEdit(*answer, &dialog);
  field->setObjectName(QStringLiteral("dialogField"));
  QDialogButtonBox *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(label);
  layout->addWidget(field);
  layout->addWidget(buttons);
  // Application-modal so that only this dialog takes input while the engine call that asked waits.
  dialog.setWindowModality(Qt::ApplicationModal);
  // *answer receives the field's text even when the dialog is cancelled; the return value alone
  // says whether OK was pressed.
  const bool accepted = dialog.exec() == QDialog::Accepted;
  *answer = field->text();
  return accepted;
}

// True only when the clicked button is OK. With withCancel false, the box has OK alone.
bool WidgetPanels::message(const QString &title, const QString &text, bool withCancel) {
  std::unique_ptr<QMessageBox> box(plainMessageBox(parent_, QMessageBox::NoIcon, title, text));
  QPushButton *ok = box->addButton(tr("OK"), QMessageBox::AcceptRole);
  if (withCancel) box->addButton(tr("Cancel"), QMessageBox::RejectRole);
  box->setDefaultButton(ok);
  box->exec();
  return box->clickedButton() == ok;
}

// An empty string when the user cancels, as Qt's getOpenFileName returns.
QString WidgetPanels::openFile(const QString &title) {
  return QFileDialog::getOpenFileName(parent_, title, QString(), QString(), nullptr,
                                      QFileDialog::DontUseNativeDialog);
}

// An existing file, filtered by default to the .zr, .zrd and .krl extensions; each place becomes a
// button that jumps the dialog to its folder.
QString WidgetPanels::openDocument(const QString &title, const QList<PanelPlace> &places) {
  QFileDialog dialog(parent_, title);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({tr("Documents and libraries (*.zr *.zrd *.krl)"), tr("All files (*)")});
  // The places' buttons, in a row of their own below the panel's fields.
  if (QGridLayout *grid = qobject_cast<QGridLayout *>(dialog.layout()); grid != nullptr && !places.isEmpty()) {
    // The row is added as a new last row of Qt's grid, spanning every column. When the dialog's
    // layout is not a grid, the place buttons are skipped.
    QHBoxLayout *row = new QHBoxLayout();
    for (const PanelPlace &place : places) {
      QPushButton *button = new QPushButton(place.label, &dialog);
      button->setObjectName(QStringLiteral("place:") + place.label);
      button->setToolTip(QDir::toNativeSeparators(place.folder));
      button->setAutoDefault(false);
      // A place whose folder does not exist shows a disabled button.
      button->setEnabled(QDir(place.folder).exists());
      // The folder is copied into the lambda because place refers into the caller's list. The
      // dialog is captured by reference, which is sound because the buttons are its children and
      // go with it.
      const QString folder = place.folder;
      QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, folder] { dialog.setDirectory(folder); });
      row->addWidget(button);
    }
    row->addStretch(1);
    grid->addLayout(row, grid->rowCount(), 0, 1, grid->columnCount());
  }
  // Empty for a cancel or for an accept with nothing selected.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

// The name is proposed as the file to save; an empty string means cancelled.
QString WidgetPanels::saveFile(const QString &title, const QString &name) {
  return QFileDialog::getSaveFileName(parent_, title, name, QString(), nullptr, QFileDialog::DontUseNativeDialog);
}

void WidgetPanels::alert(const QString &title, const QString &text) {
  std::unique_ptr<QMessageBox> box(plainMessageBox(parent_, QMessageBox::Warning, title, text));
  box->addButton(tr("OK"), QMessageBox::AcceptRole);
  box->exec();
}

// The accept button carries the caller's label and is the default, so Return confirms. A Cancel
// button is added beside it.
bool WidgetPanels::confirm(const QString &title, const QString &text, const QString &accept) {
  std::unique_ptr<QMessageBox> box(plainMessageBox(parent_, QMessageBox::Question, title, text));
  QPushButton *yes = box->addButton(accept, QMessageBox::AcceptRole);
  box->addButton(tr("Cancel"), QMessageBox::RejectRole);
  box->setDefaultButton(yes);
  box->exec();
  return box->clickedButton() == yes;
}

// The accept text serves both as the window title and as the accept button's label. Only folders
// are listed.
QString WidgetPanels::chooseFolder(const QString &accept) {
  QFileDialog dialog(parent_, accept);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setLabelText(QFileDialog::Accept, accept);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}
