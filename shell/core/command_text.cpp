// Help links, the look-for field and dialog answers: the only places where text from markup,
// the user's search text or a dialog reaches the engine's command line or buffers.
#include "shell/core/command_text.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <cstring>

namespace {

// C0 controls, DEL and the C1 range U+0080 to U+009F all count. Tab and line feed are below 0x20,
// so they refuse a command too.
bool hasControlCharacter(const QString &text) {
  for (QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0)) return true;
  return false;
}

bool isAsciiAlphanumeric(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// Letters and digits here are ASCII only, so a topic holding an accented letter is passed quoted.
bool isPlainTopic(const QString &topic) {
  if (topic.isEmpty()) return false;
  for (QChar c : topic)
    if (!isAsciiAlphanumeric(c) && c != u'_' && c != u'.' && c != u':') return false;
  return true;
}

// Doubles every quote inside the text and wraps it in quotes, so it's becomes 'it''s'.
QString quoted(QString text) { return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\''; }

} // namespace

QString HelpCommandForLink(const QString &link, bool *isHelp) {
  *isHelp = link.startsWith(QStringLiteral("help:"));
  if (!*isHelp) return QString();
  // Percent escapes are decoded before the checks, so an escaped control character such as %0A is
  // refused as well.
  QString topic = QUrl::fromPercentEncoding(link.mid(5).toUtf8());
  if (topic.isEmpty() || hasControlCharacter(topic)) return QString();
  if (topic == QStringLiteral("oror")) return QStringLiteral("help '||'");
  // This runs after the control check and before the plain-name check, so "help:a__b" gives "help
  // a::b" unquoted.
  topic.replace(QStringLiteral("__"), QStringLiteral("::"));
  return QStringLiteral("help ") + (isPlainTopic(topic) ? topic : quoted(topic));
}

QString LookforCommand(const QString &text) {
  if (text.isEmpty() || hasControlCharacter(text)) return QString();
  // A single character that is not an ASCII letter or digit quotes the whole text: "max value"
  // gives lookfor('max value').
  for (QChar c : text)
    if (!isAsciiAlphanumeric(c)) return QStringLiteral("lookfor(") + quoted(text) + u')';
  return QStringLiteral("lookfor ") + text;
}

QString SandboxedCommand(const QString &code) {
  // Each line is quoted on its own, with the CR of a CRLF end dropped. "a\r\nb" gives sandbox(['a'
  // char(10) 'b']), while a single line gives sandbox('a').
  QStringList lines = code.split(u'\n');
  for (QString &line : lines) {
    if (line.endsWith(u'\r')) line.chop(1);
    line = quoted(line);
  }
  const QString text = lines.size() == 1 ? lines.constFirst() : u'[' + lines.join(QStringLiteral(" char(10) ")) + u']';
  return QStringLiteral("sandbox(") + text + u')';
}

int32_t CopyDialogAnswer(const QByteArray &utf8, char *buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  // n is the smaller of the text's length and size - 1, so the NUL always fits.
  int32_t n = utf8.size() < size - 1 ? static_cast<int32_t>(utf8.size()) : size - 1;
  // Back to the start of a character when the cut falls inside one.
  if (n < utf8.size())
    while (n > 0 && (static_cast<uint8_t>(utf8[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, utf8.constData(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}
