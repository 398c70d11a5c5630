// The preferences window: edits the user's settings (engine memory, search path, start-up
// command, fonts, colours, figure and advanced switches). Apply hands the values to the running
// system; OK applies them, stores them and closes; closing otherwise stores nothing. Memory
// fields are in MiB and show the clamped value once read (0.5 shows 8, 2000 shows 1000).
#pragma once

#include <QDialog>
#include <QFont>

#include <functional>

#include "shell/core/core.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

// The fonts the window edits, by the tags of their buttons.
enum PreferenceFont : int32_t { kCommandFont = 1, kSourceFont = 2, kFigureFont = 3 };

class PreferencesWindow : public QDialog {
  Q_OBJECT
public:
  // Chooses a font starting from the given one; false when cancelled.
  using FontChooser = std::function<bool(QFont *font, const QString &title)>;

  // Edits prefs (the running system's settings, kept by the caller); panels choose folders.
  PreferencesWindow(Preferences *prefs, ShellPanels *panels, QWidget *parent = nullptr);
  void setFontChooser(FontChooser chooser) { chooseFont_ = std::move(chooser); }

  // The controls shown again from the settings (before each showing).
  void updatePanel();
  // The controls read back into the settings, with the memory clamps shown in their fields.
  void getPanelValues();
  void apply();
  void ok();
  void addPath();
  void deletePath();
  void setFont(int32_t which);
  // A font as its field shows it: its family, a blank, its size and "pt" ("Mono 12.5pt").
  static QString fontName(const QFont &font);

Q_SIGNALS:
  // The settings were read from the window: the running system takes them.
  void applied();
  // OK: the settings are to be stored.
  void storeRequested();

private:
  void build();
  void setFontNames();
  QFont &fontOf(int32_t which);
  void addPathRow(const QString &entry);

  Preferences *prefs_;
  ShellPanels *panels_;
  FontChooser chooseFont_;
  QFont cmdFont_, srcFont_, figFont_;
  QLineEdit *minMem_ = nullptr, *maxMem_ = nullptr;
  QListWidget *paths_ = nullptr;
  QCheckBox *pathApp_ = nullptr;
  QPlainTextEdit *startup_ = nullptr;
  QLabel *cmdFontName_ = nullptr, *figFontName_ = nullptr;
  QCheckBox *cmdUseColors_ = nullptr, *thickLines_ = nullptr, *figHilight_ = nullptr;
  QCheckBox *optimization_ = nullptr, *discardAssert_ = nullptr, *ignorePrivate_ = nullptr;
  QCheckBox *zrWarnings_ = nullptr, *dragRateLimit_ = nullptr;
};

// The font of a stored choice: the given default (the user's fixed-pitch or general font at 10
// points) unless a family, and then a size, were stored.
QFont FontOfChoice(const FontChoice &choice, bool fixedPitch);
// The choice stored for a font: its family and its size truncated to whole points.
FontChoice ChoiceOfFont(const QFont &font);
