// The command window. Output is appended through the ConsoleSink side and moves the command
// start to the end of the text (complete lines of plain output do not wrap; markup and the
// command line do); every way of editing checks that the edit starts at or after
// the command start. Undo is off, so that no undo step can take output back.
#include "shell/ui/command_window.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>

#include <memory>

CommandWindow::CommandWindow(QWidget *parent) : QTextEdit(parent) {
  setObjectName(QStringLiteral("output"));
  setUndoRedoEnabled(false);
  setAcceptRichText(false);
  setAcceptDrops(false);
  setLineWrapMode(QTextEdit::WidgetWidth);
}

QColor CommandWindow::colourOf(ConsoleColour colour) {
  switch (colour) {
  case ConsoleColour::Error: return QColor(Qt::red);
  case ConsoleColour::Echo: return QColor(Qt::gray);
  case ConsoleColour::Default: break;
  }
  return QColor(Qt::black);
}

QString CommandWindow::command() const {
  QTextCursor c(document());
  c.setPosition(commandStart_);
  c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  // The document's paragraph separators are line ends in the command.
  return c.selectedText().replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
}

bool CommandWindow::commandStartsLine() const {
  QTextCursor c(document());
  c.setPosition(commandStart_);
  return c.atBlockStart();
}

void CommandWindow::setCommand(const QString &text) {
  QTextCursor c(document());
  c.setPosition(commandStart_);
  c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  QTextCharFormat f;
  if (useColours_) f.setForeground(colourOf(ConsoleColour::Default));
  c.insertText(text, f);
  setTextCursor(c);
  ensureCursorVisible();
  keepCommandInView();
}

void CommandWindow::clearCommand() { setCommand(QString()); }

void CommandWindow::moveCaretToEnd() {
  QTextCursor c = textCursor();
  c.movePosition(QTextCursor::End);
  setTextCursor(c);
  ensureCursorVisible();
  keepCommandInView();
}

void CommandWindow::keepCommandInView() {
  // The command wraps at the window's width: a caret at its right edge needs no sideways
  // scroll (which output lines wider than the window make possible).
  QScrollBar *sideways = horizontalScrollBar();
  const QTextCursor c = textCursor();
  if (sideways->value() == 0 || c.position() < commandStart_ || c.block().blockFormat().nonBreakableLines()) return;
  if (cursorRect().right() + sideways->value() <= viewport()->width()) sideways->setValue(0);
}

void CommandWindow::afterOutput() {
  commandStart_ = document()->characterCount() - 1;
  QTextCharFormat f;
  if (useColours_) f.setForeground(colourOf(ConsoleColour::Default));
  if (!textCursor().hasSelection()) moveCaretToEnd();
  setCurrentCharFormat(f);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CommandWindow::markPrompt(int from) {
  promptStart_ = from >= 0 && from <= commandStart_ ? from : -1;
  lineEndAdded_ = false;
}

bool CommandWindow::dropPrompt() {
  if (promptStart_ < 0 || commandStart_ != document()->characterCount() - 1) return false;
  QTextCursor c(document());
  c.setPosition(promptStart_);
  if (!c.atBlockStart()) return false;
  c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  promptStart_ = -1;
  afterOutput();
  return true;
}

QTextCursor CommandWindow::outputCursor() const {
  QTextCursor c(document());
  if (promptStart_ >= 0) c.setPosition(promptStart_);
  else c.movePosition(QTextCursor::End);
  return c;
}

// Output inserted above the prompt ends its line, so that the prompt keeps the start of its own.
void CommandWindow::afterOutputAbove(int before) {
  QTextCursor c(document());
  c.setPosition(promptStart_ + (document()->characterCount() - before));
  lineEndAdded_ = !c.atBlockStart();
  if (lineEndAdded_) c.insertText(QStringLiteral("\n"));
  const int added = document()->characterCount() - before;
  promptStart_ += added;
  commandStart_ += added;
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CommandWindow::writeText(const QString &given, ConsoleColour colour) {
  // Above the prompt, a line end that follows output whose line the window has ended already is
  // that line's own: a line and its line end written apart make no empty line.
  const bool lineEnded = promptStart_ >= 0 && lineEndAdded_ && given.startsWith(u'\n');
  const QString text = lineEnded ? given.mid(1) : given;
  if (lineEnded) {
    lineEndAdded_ = false;
    if (text.isEmpty()) return;
  }
  QTextCursor c = outputCursor();
  const int before = document()->characterCount();
  QTextCharFormat f;
  if (useColours_) f.setForeground(colourOf(colour));
  // Lines of plain output that are complete stay whole, as a terminal's columns do: the rows of
  // a matrix wider than the window stay rows (the window scrolls sideways). The line still open
  // (the prompt with the command typed after it) wraps. The paragraphs that the text's line ends
  // make take the format of the one they split.
  QTextBlockFormat lines = c.blockFormat();
  lines.setNonBreakableLines(true);
  c.setBlockFormat(lines);
  c.insertText(text, f);
  lines.setNonBreakableLines(false);
  c.setBlockFormat(lines);
  if (promptStart_ >= 0) afterOutputAbove(before);
  else afterOutput();
}

void CommandWindow::writeHtml(const QString &html) {
  QTextCursor c = outputCursor();
  const int before = document()->characterCount();
  c.insertHtml(html);
  if (promptStart_ >= 0) {
    afterOutputAbove(before);
    return;
  }
  // Plain output goes on in a plain paragraph of its own.
  c.movePosition(QTextCursor::End);
  if (!c.block().text().isEmpty()) c.insertBlock(QTextBlockFormat(), QTextCharFormat());
  else c.setBlockFormat(QTextBlockFormat());
  afterOutput();
}

void CommandWindow::clear() {
  QTextEdit::clear();
  commandStart_ = 0;
  promptStart_ = -1;
}

bool CommandWindow::editable(int from) const { return from >= commandStart_; }

bool CommandWindow::editKeyAllowed(QKeyEvent *e) const {
  const QTextCursor c = textCursor();
  const int from = c.hasSelection() ? c.selectionStart() : c.position();
  const bool deletesBack = e->key() == Qt::Key_Backspace || e->matches(QKeySequence::DeleteStartOfWord);
  const bool edits = deletesBack || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Paste) ||
                     e->matches(QKeySequence::Delete) || e->matches(QKeySequence::DeleteEndOfWord) ||
                     e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine) ||
                     (!e->text().isEmpty() && !(e->modifiers() & Qt::ControlModifier));
  if (!edits) return true;
  if (deletesBack && !c.hasSelection()) {
    QTextCursor t = c;
    t.movePosition(e->key() == Qt::Key_Backspace && !(e->modifiers() & Qt::ControlModifier)
                       ? QTextCursor::PreviousCharacter
                       : QTextCursor::PreviousWord,
                   QTextCursor::KeepAnchor);
    return t.selectionStart() >= commandStart_ && t.hasSelection();
  }
  return editable(from);
}

void CommandWindow::keyPressEvent(QKeyEvent *e) {
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  switch (e->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    if (mods == Qt::NoModifier) {
      Q_EMIT returnPressed();
      return;
    }
    break;
  case Qt::Key_Escape:
    Q_EMIT escapePressed();
    return;
  case Qt::Key_Up:
    if (mods == Qt::NoModifier) {
      Q_EMIT historyUp();
      return;
    }
    break;
  case Qt::Key_Down:
    if (mods == Qt::NoModifier) {
      Q_EMIT historyDown();
      return;
    }
    break;
  case Qt::Key_Left:
    if (mods == Qt::NoModifier && !textCursor().hasSelection() && textCursor().position() == commandStart_) return;
    break;
  case Qt::Key_Home:
    if (mods == Qt::NoModifier) {
      QTextCursor c = textCursor();
      c.setPosition(commandStart_);
      setTextCursor(c);
      return;
    }
    break;
  case Qt::Key_End:
    if (mods == Qt::NoModifier) {
      moveCaretToEnd();
      return;
    }
    break;
  case Qt::Key_Period:
    if (mods == Qt::ControlModifier) {
      Q_EMIT cancelKey();
      return;
    }
    break;
  default: break;
  }
  if (!editKeyAllowed(e)) return; // an edit of the output: nothing changes
  QTextEdit::keyPressEvent(e);
  keepCommandInView();
}

void CommandWindow::inputMethodEvent(QInputMethodEvent *e) {
  const QTextCursor c = textCursor();
  if (!editable(c.hasSelection() ? c.selectionStart() : c.position())) return;
  QTextEdit::inputMethodEvent(e);
}

void CommandWindow::mousePressEvent(QMouseEvent *e) {
  pressedAnchor_ = anchorAt(e->pos());
  QTextEdit::mousePressEvent(e);
}

void CommandWindow::mouseReleaseEvent(QMouseEvent *e) {
  QTextEdit::mouseReleaseEvent(e);
  const QString anchor = anchorAt(e->pos());
  if (e->button() == Qt::LeftButton && !anchor.isEmpty() && anchor == pressedAnchor_ && !textCursor().hasSelection())
    Q_EMIT linkClicked(anchor);
  pressedAnchor_.clear();
}

void CommandWindow::contextMenuEvent(QContextMenuEvent *e) {
  const std::unique_ptr<QMenu> menu(createStandardContextMenu(e->pos()));
  const QTextCursor c = textCursor();
  const bool canEdit = editable(c.hasSelection() ? c.selectionStart() : c.position());
  for (QAction *a : menu->actions()) {
    const QString name = a->objectName();
    if (name == QLatin1String("edit-cut") || name == QLatin1String("edit-paste") ||
        name == QLatin1String("edit-delete"))
      a->setEnabled(a->isEnabled() && canEdit);
  }
  menu->exec(e->globalPos());
}

bool CommandWindow::canInsertFromMimeData(const QMimeData *source) const { return source->hasText(); }

void CommandWindow::insertFromMimeData(const QMimeData *source) {
  const QTextCursor c = textCursor();
  if (!source->hasText() || !editable(c.hasSelection() ? c.selectionStart() : c.position())) return;
  QTextCursor t = textCursor();
  QTextCharFormat f;
  if (useColours_) f.setForeground(colourOf(ConsoleColour::Default));
  t.insertText(source->text(), f); // always as plain text
  setTextCursor(t);
}

QVariant NoResource(int type) {
  if (type != QTextDocument::ImageResource) return QVariant(QByteArray());
  QImage blank(1, 1, QImage::Format_ARGB32);
  blank.fill(Qt::transparent);
  return QVariant(blank);
}

QVariant CommandWindow::loadResource(int type, const QUrl &) {
  return NoResource(type); // rich output never loads files or other resources
}
