// Helpers of the shell tests: a console sink that records what reaches it, and panels that
// answer from a script and record what they were asked.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "shell/core/core.h"

struct RecordingSink : ConsoleSink {
  struct Piece {
    QString text;
    ConsoleColour colour;
    bool html;
  };
  std::vector<Piece> pieces;
  int clears = 0;
  void writeText(const QString &text, ConsoleColour colour) override { pieces.push_back({text, colour, false}); }
  void writeHtml(const QString &html) override { pieces.push_back({html, ConsoleColour::Default, true}); }
  void clear() override {
    pieces.clear();
    ++clears;
  }
  QString text() const {
    QString all;
    for (const Piece &p : pieces)
      if (!p.html) all += p.text;
    return all;
  }
  QString textOf(ConsoleColour colour) const {
    QString all;
    for (const Piece &p : pieces)
      if (!p.html && p.colour == colour) all += p.text;
    return all;
  }
};

struct ScriptedPanels : ShellPanels {
  // Answers: the file path (empty: cancel), the typed text and acceptance of the next dialogs.
  QString fileAnswer;
  QString textAnswer;
  bool accept = true;
  QStringList asked; // "kind|title|text" per panel shown
  std::function<void()> whileOpen; // runs while a file panel is shown
  bool askText(const QString &title, const QString &prompt, QString *answer) override {
    asked << QStringLiteral("ask|%1|%2|%3").arg(title, prompt, *answer);
    *answer = textAnswer;
    return accept;
  }
  bool message(const QString &title, const QString &text, bool withCancel) override {
    asked << QStringLiteral("message|%1|%2|%3").arg(title, text, withCancel ? "cancel" : "ok");
    return accept;
  }
  QString openFile(const QString &title) override {
    asked << QStringLiteral("open|%1").arg(title);
    if (whileOpen) whileOpen();
    return fileAnswer;
  }
  QString saveFile(const QString &title, const QString &name) override {
    asked << QStringLiteral("save|%1|%2").arg(title, name);
    return fileAnswer;
  }
  void alert(const QString &title, const QString &text) override { asked << QStringLiteral("alert|%1|%2").arg(title, text); }
  bool confirm(const QString &title, const QString &text, const QString &button) override {
    asked << QStringLiteral("confirm|%1|%2|%3").arg(title, text, button);
    return accept;
  }
};
