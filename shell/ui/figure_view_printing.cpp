// The figure view's copy and print. The figure is drawn once onto a PDF page (in memory for a
// copy; for a print to a file, into a new file beside the one chosen), stoppable by the user's
// cancel as any drawing is. The complete page is then written out in a child process
// (PdfWriteOut), the shell free meanwhile: the copy reaches the clipboard, and the new file
// replaces the one chosen, only once the page is written whole. The user's cancel in the figure's
// window (Escape, Ctrl+.), closing the window, Quit, and a new copy or print of the figure stop
// the write-out as the cancel stops the drawing: the clipboard keeps what it held, the file
// chosen is left as it was, nothing is left beside it, and the message line says so at once.
// A print on a printer is the printer's job: drawn on its page, then sent as the printer does.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QRandomGenerator>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "shell/ui/figure_view.h"
#include "shell/ui/pdf_write_out.h"
#include "shell/ui/ui.h"

namespace {

const char *const kCopyStopped = QT_TRANSLATE_NOOP("FigureView", "Copy stopped: the clipboard holds what it held.");

// A new, empty file beside path (in its folder, named after it, hidden), made with the folder's
// usual permissions: its name, or empty when none can be made there.
QString newFileBeside(const QString &path) {
  const QFileInfo target(path);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString name = target.dir().filePath(QStringLiteral(".%1.%2.part")
                                                   .arg(target.fileName())
                                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    QFile file(name);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return name;
    if (!file.exists()) break; // the folder refuses it
  }
  return QString();
}

// Moves the file `from` over `to` (both in one folder: a rename, which replaces `to` whole or not
// at all).
bool replaceFile(const QString &from, const QString &to) {
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                          std::filesystem::path(QFile::encodeName(to).toStdString()), error);
  return !error;
}

// What the message line says of a print to a file stopped before its page was written whole.
QString printStopped(bool existed, const QString &name) {
  return existed ? FigureView::tr("Printing stopped: %1 is left as it was.").arg(name)
                 : FigureView::tr("Printing stopped: no file was written.");
}

} // namespace

void FigureView::copy() {
  stopCopying(); // a new copy takes the place of one still written out
  // The image is the one the view shows, drawn (whole) when it is not current; the PDF is
  // drawn once. The user's cancel stops either: then the clipboard keeps what it held.
  bool whole = true;
  if (!imageCurrent() || stopped_) {
    imageValid_ = false;
    whole = renderImage();
  }
  // One PDF page of the view's size (a drawing unit is a point).
  auto page = std::make_unique<PdfPage>();
  if (whole) {
    QPdfWriter &writer = page->writer();
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("ZR"));
    const QPageSize size(QSizeF(width(), height()), QPageSize::Point, QString(), QPageSize::ExactMatch);
    writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    whole = page->begin();
    if (whole) {
      page->painter()->fillRect(QRectF(0, 0, width(), height()), Qt::white);
      whole = drawStoppable(page->painter());
    }
  }
  if (!whole) {
    showMessage(tr(kCopyStopped));
    return; // the page dropped unwritten
  }
  const QImage image = image_;
  copyOut_->start(std::move(page), [this, image](bool written, const QByteArray &pdf) {
    showWritingOut();
    if (!written) {
      showMessage(tr("Cannot copy the figure: the clipboard holds what it held."));
      return;
    }
    auto *data = new QMimeData;
    data->setData(QStringLiteral("application/pdf"), pdf);
    data->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(data);
  });
  showWritingOut();
}

void FigureView::print() {
  // On the printer that Page Setup set up.
  QPrinter *printer = controller_->printer();
  QPrintDialog dialog(printer, this);
  dialog.setWindowTitle(tr("Print Figure"));
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // The figure's window has the keys again (Escape, Quit) while it is printed, also where no
  // window manager gives them back when the dialog goes.
  window()->activateWindow();
  if (accepted) printTo(printer);
}

bool FigureView::printPage(QPainter *painter, QPrinter *printer) {
  // Fitted to the page's printable area (the device's size), in both directions; in grey when
  // the printer prints so.
  const QPaintDevice *page = painter->device();
  const double scale = std::min(static_cast<double>(page->width()) / std::max(1, width()),
                                static_cast<double>(page->height()) / std::max(1, height()));
  painter->scale(scale, scale);
  painterView_.grayscale = printer->colorMode() == QPrinter::GrayScale;
  const bool whole = drawStoppable(painter);
  painterView_.grayscale = false;
  return whole;
}

bool FigureView::printTo(QPrinter *printer) {
  stopPrinting(); // a new print takes the place of one still written out
  const QString target = printer->outputFileName();
  if (target.isEmpty()) {
    QPainter painter;
    if (!painter.begin(printer)) return false;
    if (printPage(&painter, printer)) return true;
    printer->abort(); // a printer that can drop the job drops it
    showMessage(tr("Printing stopped: what was drawn until then may be printed."));
    return false;
  }
  // A file: printed into a new file beside it, which replaces it only once the page is written
  // whole, so that a print stopped or failed leaves the file chosen as it was. Through a link,
  // the file linked to is printed to, as it would be written.
  const QFileInfo chosen(target);
  const QString file = chosen.isSymLink() ? chosen.symLinkTarget() : target;
  const QFileInfo existing(file);
  const bool existed = existing.exists();
  const QString part = existed && !existing.isWritable() ? QString() : newFileBeside(file);
  if (part.isEmpty()) {
    showMessage(tr("Cannot print to file %1").arg(target));
    return false;
  }
  auto page = std::make_unique<PdfPage>(part);
  bool began = false, whole = false;
  if (page->opened()) {
    // A PDF file as the printer would write it: on its page, at its resolution, in its colours.
    QPdfWriter &writer = page->writer();
    writer.setPageLayout(printer->pageLayout());
    writer.setResolution(printer->resolution());
    writer.setPdfVersion(printer->pdfVersion());
    writer.setTitle(printer->docName());
    writer.setCreator(printer->creator());
    began = page->begin();
    if (began) whole = printPage(page->painter(), printer);
  }
  if (!whole) {
    page.reset(); // dropped unwritten
    QFile::remove(part);
    showMessage(began ? printStopped(existed, chosen.fileName()) : tr("Cannot print to file %1").arg(target));
    return false;
  }
  printPart_ = part;
  printStoppedMessage_ = printStopped(existed, chosen.fileName());
  const QFileDevice::Permissions permissions = existing.permissions();
  printOut_->start(std::move(page), [=, this](bool written, const QByteArray &) {
    showWritingOut();
    if (written) {
      if (existed) QFile::setPermissions(part, permissions);
      if (replaceFile(part, file)) return;
    }
    QFile::remove(part);
    showMessage(tr("Cannot print to file %1").arg(target));
  });
  showWritingOut();
  return true;
}

bool FigureView::writingOut() const { return printOut_->running() || copyOut_->running(); }

bool FigureView::stopWritingOut() {
  const bool print = stopPrinting();
  const bool copy = stopCopying();
  return print || copy;
}

bool FigureView::stopPrinting() {
  if (!printOut_->running()) return false;
  printOut_->stop();
  QFile::remove(printPart_);
  showMessage(printStoppedMessage_);
  showWritingOut();
  return true;
}

bool FigureView::stopCopying() {
  if (!copyOut_->running()) return false;
  copyOut_->stop();
  showMessage(tr(kCopyStopped));
  showWritingOut();
  return true;
}

void FigureView::showWritingOut() {
  if (!progress_) return;
  const bool on = writingOut();
  if (on) progress_->setRange(0, 0); // busy, animated by the event loop
  progress_->setVisible(on);
}
