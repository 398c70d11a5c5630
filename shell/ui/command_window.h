// The command window's text: all output so far, then the command being typed. Characters before
// the command start are output and cannot be changed (keys, paste, cut, drops and the context
// menu all respect it); the keys of the command line (Return, Escape, the arrows, Home, End) are
// handled here or reported to the command window (MainWindow) that holds the text. Links in rich
// output are reported when clicked.
#pragma once

#include <QTextEdit>

#include "shell/core/core.h"

// What rich text gets for every resource it asks for (images, style sheets): nothing of a file.
// The answer is an empty value of the kind asked for (a blank image for pictures), never a null
// one, since on a null answer Qt reads a file of that name itself.
QVariant NoResource(int type);

class CommandWindow : public QTextEdit, public ConsoleSink {
  Q_OBJECT
public:
  explicit CommandWindow(QWidget *parent = nullptr);

  // Where the command being typed starts (a character position); everything before is output.
  int commandStart() const { return commandStart_; }
  QString command() const;
  // Whether the command starts its line (no output stands before it on the line).
  bool commandStartsLine() const;
  // Replaces the command with text (or nothing); the caret goes to its end.
  void setCommand(const QString &text);
  void clearCommand();
  void moveCaretToEnd();
  void setUseColours(bool on) { useColours_ = on; }
  // The prompt just written starts at position from: output that comes before the next command
  // (from figures, documents, engine threads) goes above the prompt line, so that the prompt and
  // what is typed after it stay together at the end. endPrompt: a command runs, its output goes
  // at the end again.
  void markPrompt(int from);
  void endPrompt() {
    promptStart_ = -1;
    lineEndAdded_ = false;
  }
  // Takes away the prompt just written when it starts its line and nothing is typed after it
  // (a script given at start runs in its place): true when it was taken away.
  bool dropPrompt();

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
  void keepCommandInView();
  void afterOutput();
  // Where output goes: the end, or above the prompt line (the cursor's place; the command start
  // follows what was inserted before it).
  QTextCursor outputCursor() const;
  void afterOutputAbove(int before);

  int commandStart_ = 0;
  int promptStart_ = -1; // where the prompt line starts while no command runs, -1 otherwise
  // The line end just above the prompt was added by the window to end output there that did not
  // end its line (a line end written next is taken as that line's own).
  bool lineEndAdded_ = false;
  bool useColours_ = true;
  QString pressedAnchor_;
};
