// A PDF page and its write-out in a child process (see the header).
//
// The child is a copy of the whole shell made by fork: it ends the painter (the page compressed
// and written to the file, or into memory), flushes, and leaves with _exit. It touches nothing
// else: no event loop, no display connection, no destructors, no exit handlers. Down the pipe it
// sends the PDF of a page in memory, then an end mark (the PDF's size and a letter) once the
// page is written whole: what arrives without the mark is a page that failed. The pipe's end
// tells the shell that the child has ended (only the child holds its writing end); the shell
// then collects the child (whatever its status: the mark has said it all, also where the
// children's statuses cannot be had).
#include "shell/ui/pdf_write_out.h"

#include <QBuffer>
#include <QFile>
#include <QPaintEngine>
#include <QPdfWriter>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();
#endif

namespace {

// A PDF writer whose page can be dropped unwritten: the painter ended without the engine's end,
// which writes the page; the engine's state goes with the writer.
class DroppablePdfWriter : public QPdfWriter {
public:
  using QPdfWriter::QPdfWriter;
  void drop(QPainter *painter) {
    painter->paintEngine()->setActive(false);
    painter->end();
    painters = 0; // no painter is left on the device
  }
};

bool writeAll(int fd, const QByteArray &bytes) {
  const char *at = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    left -= n;
  }
  return true;
}

// Under the address sanitizer (the test build), the blocks that the drawing freed wait in its
// quarantine until a large block, such as the page, is freed: recycled after the fork, they would
// touch again every one of their pages, each then shared with the child (copied, or at least
// faulted in anew), and the shell would stall for a second or more when the page goes. They are
// recycled before, while their pages are the shell's alone.
void recycleFreedBlocks() {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_purge_allocator();
#endif
}

// Waits for the child to end and collects it.
void reap(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// The end mark follows the PDF sent down the pipe (none for a page written to its file): the
// PDF's size, then this letter.
constexpr char kWritten = 'W';

QByteArray endMark(qint64 size) {
  QByteArray mark(reinterpret_cast<const char *>(&size), sizeof size);
  mark.append(kWritten);
  return mark;
}

// Whether what came down the pipe ends with the end mark of what came before it; the mark is
// taken off.
bool takeEndMark(QByteArray *received) {
  const qsizetype markSize = static_cast<qsizetype>(sizeof(qint64)) + 1;
  if (received->size() < markSize) return false;
  const qint64 size = received->size() - markSize;
  if (received->right(markSize) != endMark(size)) return false;
  received->truncate(size);
  return true;
}

// The child's whole life: the page written out, the PDF in memory and the end mark sent.
[[noreturn]] void writeOutInChild(PdfPage *page, int to, pid_t shell) {
#ifdef __linux__
  ::prctl(PR_SET_PDEATHSIG, SIGKILL); // the shell gone, nobody waits for the page
#endif
  if (::getppid() != shell) ::_exit(2);
  const bool written = page->end() && writeAll(to, page->bytes()) && writeAll(to, endMark(page->bytes().size()));
  ::_exit(written ? 0 : 1);
}

} // namespace

// ---- The page ------------------------------------------------------------------------------------

PdfPage::PdfPage(const QString &path) {
  if (path.isEmpty()) {
    auto buffer = std::make_unique<QBuffer>(&bytes_);
    buffer->open(QIODevice::WriteOnly);
    device_ = std::move(buffer);
  } else {
    auto file = std::make_unique<QFile>(path);
    file->open(QIODevice::WriteOnly);
    device_ = std::move(file);
  }
  writer_ = std::make_unique<DroppablePdfWriter>(device_.get());
}

PdfPage::~PdfPage() {
  if (painter_.isActive()) drop();
}

bool PdfPage::opened() const { return device_->isOpen(); }

QPdfWriter &PdfPage::writer() { return *writer_; }

bool PdfPage::begin() { return opened() && painter_.begin(writer_.get()); }

bool PdfPage::end() {
  const bool ended = painter_.end();
  return ended && flush();
}

void PdfPage::drop() { static_cast<DroppablePdfWriter *>(writer_.get())->drop(&painter_); }

bool PdfPage::flush() {
  auto *file = qobject_cast<QFile *>(device_.get());
  return file == nullptr || (file->flush() && file->error() == QFileDevice::NoError);
}

void PdfPage::detach() {
  auto *file = qobject_cast<QFile *>(device_.get());
  const int fd = file != nullptr ? file->handle() : -1;
  if (fd < 0) return;
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0) return;
  ::dup2(nowhere, fd);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::close(nowhere);
}

// ---- The write-out -------------------------------------------------------------------------------

PdfWriteOut::PdfWriteOut() = default;

PdfWriteOut::~PdfWriteOut() { stop(); }

void PdfWriteOut::start(std::unique_ptr<PdfPage> page, Done done) {
  stop();
  int pipe[2];
  if (page->flush() && ::pipe2(pipe, O_CLOEXEC) == 0) {
    const pid_t shell = ::getpid();
    recycleFreedBlocks();
    const pid_t child = ::fork();
    if (child == 0) writeOutInChild(page.get(), pipe[1], shell);
    ::close(pipe[1]);
    if (child > 0) {
      page->detach();
      page_ = std::move(page);
      done_ = std::move(done);
      child_ = child;
      from_ = pipe[0];
      ::fcntl(from_, F_SETFL, ::fcntl(from_, F_GETFL) | O_NONBLOCK);
      notifier_ = std::make_unique<QSocketNotifier>(from_, QSocketNotifier::Read);
      connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { collect(); });
      return;
    }
    ::close(pipe[0]);
  }
  // No child: written out here, at once.
  const bool written = page->end();
  const QByteArray pdf = page->bytes();
  page.reset();
  done(written, pdf);
}

void PdfWriteOut::collect() {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(from_, chunk, sizeof chunk);
    if (n > 0) {
      received_.append(chunk, n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return; // more to come
    if (n < 0) ::kill(child_, SIGKILL); // the pipe failed: the page cannot arrive whole
    break;
  }
  reap(child_);
  finish(takeEndMark(&received_));
}

void PdfWriteOut::finish(bool written) {
  // The notifier stays, disabled, until the next start (this runs inside its signal).
  notifier_->setEnabled(false);
  ::close(from_);
  from_ = -1;
  child_ = -1;
  retire();
  const Done done = std::move(done_);
  done_ = nullptr;
  const QByteArray pdf = std::move(received_);
  received_.clear();
  done(written, pdf);
}

void PdfWriteOut::stop() {
  if (!running()) return;
  notifier_.reset();
  ::kill(child_, SIGKILL);
  reap(child_);
  ::close(from_);
  from_ = -1;
  child_ = -1;
  retire();
  done_ = nullptr;
  received_.clear();
}

void PdfWriteOut::retire() {
  retired_ = std::move(page_);
  QTimer::singleShot(0, this, [this] { retired_.reset(); });
}
