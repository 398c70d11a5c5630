// A PDF page drawn through a painter (a print to a file, a copy), and its write-out. Ending the
// painter writes out, compressed, all that was drawn: for a large figure that takes longer than
// the drawing did. So a complete page is written out in a child process of its own, a copy of
// the shell made at that moment: the shell stays free meanwhile, and the user can stop the
// write-out at any moment, which ends the child at once. A stopped page leaves nothing but what
// was written before it (the caller removes its file).
//
// Kept true: once the child is made, the shell writes nothing more to the page's file (its handle
// on it leads nowhere; the file's offset is shared with the child) and keeps its own copy of the
// page, untouched, until the child has ended; then it drops that copy unwritten, once the event
// loop is back (freeing a large page takes a while: the user's stop is answered first). Where no
// child can be made, the page is written out in the shell, as before.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPainter>
#include <QString>

#include <functional>
#include <memory>

#include <sys/types.h>

class QIODevice;
class QPdfWriter;
class QSocketNotifier;

// A PDF page being drawn into a file or into memory: the device, the writer (set up by the
// caller before begin) and the painter begun on it. Destroyed with the painter still active, the
// page is dropped.
class PdfPage {
public:
  // Into the file at path, made empty; with an empty path, into memory.
  explicit PdfPage(const QString &path = QString());
  ~PdfPage();
  PdfPage(const PdfPage &) = delete;
  PdfPage &operator=(const PdfPage &) = delete;

  // Whether the file could be opened for writing.
  bool opened() const;
  QPdfWriter &writer();
  // Begins the painter on the writer: false when it cannot be.
  bool begin();
  QPainter *painter() { return &painter_; }
  // Ends the painter, writing the page out, and flushes the file: false on failure.
  bool end();
  // Ends the painter without writing the page: it is dropped, the file keeps what it has.
  void drop();
  // Writes what the file's buffer holds to the file: false on failure.
  bool flush();
  // From now on nothing of this copy of the page reaches the file (the child writes it).
  void detach();
  // The PDF written into memory (empty for a file).
  const QByteArray &bytes() const { return bytes_; }

private:
  QByteArray bytes_;
  std::unique_ptr<QIODevice> device_;
  std::unique_ptr<QPdfWriter> writer_;
  QPainter painter_;
};

// The write-out of one complete page, in a child process when one can be made. done(written,
// pdf) is called once the page is written out (written false when it could not be), with the
// bytes of a page in memory; never after stop. Without a child, the page is written out at
// once, inside start.
class PdfWriteOut : public QObject {
public:
  using Done = std::function<void(bool written, const QByteArray &pdf)>;
  PdfWriteOut();
  ~PdfWriteOut() override;

  // Writes the page out (one that is still being written out is stopped first). done must not
  // start another write-out on this object.
  void start(std::unique_ptr<PdfPage> page, Done done);
  bool running() const { return page_ != nullptr; }
  // Stops the write-out: the child ends at once and the page is dropped; done is not called.
  void stop();

private:
  // The child has written to the pipe, or ended.
  void collect();
  void finish(bool written);
  // The shell's copy of the page is no longer needed: dropped soon.
  void retire();

  std::unique_ptr<PdfPage> page_; // the shell's copy, until the child has ended
  std::unique_ptr<PdfPage> retired_;
  Done done_;
  pid_t child_ = -1;
  int from_ = -1; // the pipe from the child: the PDF of a page in memory, then its end
  std::unique_ptr<QSocketNotifier> notifier_;
  QByteArray received_;
};
