// The desktop shell's command history over the shared store. The block is owned here; the
// store's functions keep its invariants (host/command_history.cpp).
#include "shell/core/command_history.h"

#include <algorithm>

#include "host/command_history.h"

namespace {

// Turns a store entry into a QString. A null text or a length under 1 gives an empty string, and
// so does a length of 1, since the NUL is the only byte.
QString entryText(const char *text, int32_t length) {
  if (text == nullptr || length < 1) return QString();
  return QString::fromUtf8(text, length - 1); // the length counts the NUL
}

// The write callback that dump hands to HistDump. data is the QByteArray passed beside it, each
// piece is appended whole, and 0 reports success.
int32_t appendBytes(const char *bytes, int32_t length, void *data) {
  static_cast<QByteArray *>(data)->append(bytes, length);
  return 0;
}

// The read cursor that restore hands to HistRestore. It holds the stored bytes and the number of
// them already given out.
struct Reader {
  const QByteArray *bytes;
  qsizetype position;
};

// The read callback of HistRestore. It copies at most maximum of the bytes not yet given out and
// advances position. For 10 bytes and a maximum of 4 the counts are 4, 4, 2 and then 0 once the
// end is reached.
int32_t readBytes(char *buffer, int32_t maximum, int32_t *count, void *data) {
  Reader *r = static_cast<Reader *>(data);
  qsizetype n = r->bytes->size() - r->position;
  if (n > maximum) n = maximum;
  std::copy(r->bytes->constData() + r->position, r->bytes->constData() + r->position + n, buffer);
  r->position += n;
  *count = static_cast<int32_t>(n);
  return 0;
}

} // namespace

// The vector is sized once here to words 32-bit words, and HistInit lays the store out inside it.
// Nothing in this file resizes block_ afterwards.
CommandHistory::CommandHistory(int32_t words) : block_(static_cast<size_t>(words)) {
  HistInit(block_.data(), words);
}

// An empty command never reaches the store; it only sends browsing home. Any other command goes as
// UTF-8 with the NUL counted in the length, matching the length - 1 in entryText.
void CommandHistory::put(const QString &command) {
  if (command.isEmpty()) {
    HistHome(block_.data());
    return;
  }
  const QByteArray bytes = command.toUtf8();
  HistPut(block_.data(), bytes.constData(), static_cast<int32_t>(bytes.size()) + 1);
}

// An empty typed text goes as a null text of length 0, any other as its UTF-8 bytes with the NUL
// counted. A null text after HistUp returns false and leaves *entry as it was.
bool CommandHistory::previousSavingCurrent(const QString &typed, QString *entry) {
  const QByteArray bytes = typed.toUtf8();
  const char *text = bytes.isEmpty() ? nullptr : bytes.constData();
  int32_t length = bytes.isEmpty() ? 0 : static_cast<int32_t>(bytes.size()) + 1;
  HistUp(block_.data(), &text, &length);
  if (text == nullptr) return false;
  *entry = entryText(text, length);
  return true;
}

bool CommandHistory::next(QString *entry) {
  const char *text = nullptr;
  int32_t length = 0;
  HistDown(block_.data(), &text, &length);
  if (text == nullptr) return false;
  *entry = entryText(text, length);
  return true;
}

QString CommandHistory::get(int32_t index) const {
  const char *text = nullptr;
  int32_t length = 0;
  HistGet(block_.data(), index, &text, &length);
  return entryText(text, length);
}

int32_t CommandHistory::count() const { return HistCount(block_.data()); }
void CommandHistory::home() { HistHome(block_.data()); }
void CommandHistory::reset() { HistReset(block_.data()); }

QByteArray CommandHistory::dump(int32_t maxEntries) const {
  QByteArray stored;
  HistDump(block_.data(), maxEntries, appendBytes, &stored);
  return stored;
}

// The reader points into stored, which outlives the whole HistRestore call, and it starts at the
// first byte.
void CommandHistory::restore(const QByteArray &stored) {
  Reader reader{&stored, 0};
  HistRestore(block_.data(), readBytes, &reader);
}
