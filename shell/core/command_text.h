// Commands that the shell writes on the user's behalf from text it did not type itself (help
// links of markup output, the look-for field) and the copy of a dialog's answer into the
// engine's buffer. Such text never becomes code: a topic is passed unquoted only when it is a
// plain name, otherwise as a quoted string with its quotes doubled; control characters refuse
// the command.
#pragma once

#include <QString>

#include <cstdint>

// The help command of a link target ("help:" and a topic with percent escapes): "help '||'"
// for the topic "oror", "help TOPIC" when the whole topic is letters, digits, "_", "." or ":",
// else "help 'TOPIC'" with quotes doubled; "__" becomes "::" in the topic. Empty (and *isHelp
// false) when the link is not a help link; empty with *isHelp true when it is refused.
QString HelpCommandForLink(const QString &link, bool *isHelp);

// The look-for command of the search field's text: "lookfor TEXT" when it is letters and
// digits only, else "lookfor('TEXT')" with quotes doubled; empty for an empty text or one
// holding control characters.
QString LookforCommand(const QString &text);

// The command that runs code in the sandbox: sandbox('...') with the code as one string (quotes
// doubled; lines joined by char(10)), so that nothing of the code is read as the command's own.
QString SandboxedCommand(const QString &code);

// Copies the UTF-8 text into the buffer of size bytes: at most size - 1 bytes, cut before a
// character that does not fit whole, then a NUL; nothing for size 0 or less. Returns the number
// of text bytes copied.
int32_t CopyDialogAnswer(const QByteArray &utf8, char *buffer, int32_t size);
