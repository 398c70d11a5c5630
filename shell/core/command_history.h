// The command history of the desktop shell: the shared history store (host/command_history.h)
// in one block of 8192 words, with the texts as QStrings, and its stored form as bytes for the
// user's settings ("History").
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class CommandHistory {
public:
  explicit CommandHistory(int32_t words = 8192);

  // Stores a command (empty ones and repeats of the newest are not stored).
  void put(const QString &command);
  // The older entry, the command being typed stored first when browsing starts; false when the
  // history is empty.
  bool previousSavingCurrent(const QString &typed, QString *entry);
  // The newer entry; false when the history is empty.
  bool next(QString *entry);
  // Entry index, 0 the oldest; empty outside the history.
  QString get(int32_t index) const;
  int32_t count() const;
  void home();
  void reset();

  // The newest maxEntries entries in the stored form; the history rebuilt from it.
  QByteArray dump(int32_t maxEntries) const;
  void restore(const QByteArray &stored);

private:
  std::vector<uint32_t> block_;
};
