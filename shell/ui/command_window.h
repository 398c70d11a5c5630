// The command window's text: all output so far, then the command being typed. Characters before
// the command start are output and cannot be changed (keys, paste, cut, drops and the context
// menu all respect it); the keys of the command line (Return, Escape, the arrows, Home, End) are
// handed to the controller. Links in rich output are reported when clicked.
#pragma once

#include <QTextEdit>

#include "shell/core/core.h"

class CommandWindow : public QTextEdit, public ConsoleSink {
  Q_OBJECT
public:
  explicit CommandWindow(QWidget *parent = nullptr);

  // Where the command being typed starts (a character position); everything before is output.
  int commandStart() const { return commandStart_; }
  QString command() const;
  // Replaces the command with text (or nothing); the caret goes to its end.
  void setCommand(const QString &text);
  void clearCommand();
  void moveCaretToEnd();
  void setUseColours(bool on) { useColours_ = on; }

  // ConsoleSink: output appended at the end; the command start moves after it.
  void writeText(const QString &text, ConsoleColour colour) override;
  void writeHtml(const QString &html) override;
  void clear() override;

  // The colours of the three kinds of output.
  static QColor colourOf(ConsoleColour colour);

Q_SIGNALS:
  void returnPressed();
  void escapePressed();
  void historyUp();
  void historyDown();
  void cancelKey(); // Ctrl+.
  void linkClicked(const QString &link);

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void inputMethodEvent(QInputMethodEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  bool canInsertFromMimeData(const QMimeData *source) const override;
  void insertFromMimeData(const QMimeData *source) override;
  QVariant loadResource(int type, const QUrl &name) override;

private:
  // Whether an edit of the range [from, to) may happen (it lies in the command).
  bool editable(int from) const;
  bool editKeyAllowed(QKeyEvent *event) const;
  void afterOutput();

  int commandStart_ = 0;
  bool useColours_ = true;
  QString pressedAnchor_;
};
