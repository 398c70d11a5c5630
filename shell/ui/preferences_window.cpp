// The preferences window, built in code: tabs of controls named after the settings they edit.
// The window works on the caller's settings record: updatePanel copies it into the controls,
// getPanelValues copies the controls back (with the clamps of the settings model), and the
// caller's slots apply and store it.
#include "shell/ui/preferences_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Whole-MiB numbers in the memory fields become byte counts in the record, clamped by
// MemMinFromMiB and MemMaxFromMiB. Search path entries are split into list rows when the panel is
// filled and joined back from the trimmed row texts. The three working fonts (command, source,
// figure) are kept apart from the record; setFont writes a chosen font into the record straight
// away, while every other control reaches it only through getPanelValues, which apply and ok call.
// kMiB is 2^20 bytes.
constexpr double kMiB = 1048576.0;

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text) {
  QCheckBox *c = new QCheckBox(text, parent);
  c->setObjectName(QString::fromUtf8(name));
  return c;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text) {
  QPushButton *b = new QPushButton(text, parent);
  b->setObjectName(QString::fromUtf8(name));
  // With auto-default off, this button does not become the dialog's default when it has focus, so
  // pressing Enter in a field does not press it.
  b->setAutoDefault(false);
  return b;
}

// A MiB field's number; NaN when it holds none (the clamps then give the smallest size).
double mibOf(const QLineEdit *field) {
  bool ok = false;
  // The C locale takes '.' as the decimal point whatever the user's locale, so "1,5" fails and
  // gives NaN; spaces around the number are allowed.
  const double x = QLocale::c().toDouble(field->text().trimmed(), &ok);
  return ok ? x : std::nan("");
}

// The cast truncates toward zero: 3145728 bytes shows as 3, and 1572864 (1.5 MiB) shows as 1, so
// fractions of a MiB are not shown.
QString mibText(int32_t bytes) { return QString::number(static_cast<int64_t>(bytes / kMiB)); }

} // namespace

QFont FontOfChoice(const FontChoice &choice, bool fixedPitch) {
  // The base font is the system's fixed-pitch font or the application font, and it is set to 10 pt
  // even when no choice was stored.
  QFont font = fixedPitch ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
  font.setPointSize(10);
  if (choice.set && !choice.name.isEmpty()) {
    font.setFamily(choice.name);
    // A stored size of zero or less keeps the 10 pt default.
    if (choice.size > 0) font.setPointSize(choice.size);
  }
  return font;
}

FontChoice ChoiceOfFont(const QFont &font) {
  FontChoice c;
  c.name = font.family();
  const double points = font.pointSizeF();
  // Sizes outside 0 to 1000 are stored as 0, which FontOfChoice reads back as 10 pt; for example,
  // a pixel-sized font reports -1 points. Fractions are truncated, so 10.5 pt becomes 10.
  c.size = points > 0 && points < 1000 ? static_cast<int32_t>(points) : 0;
  c.set = true;
  return c;
}

PreferencesWindow::PreferencesWindow(Preferences *prefs, ShellPanels *panels, QWidget *parent)
    : QDialog(parent), prefs_(prefs), panels_(panels) {
  setObjectName(QStringLiteral("preferencesWindow"));
  setWindowTitle(tr("Preferences"));
  // The font is replaced only when the dialog is accepted; on cancel the font is left as it was
  // and false makes setFont return without touching anything.
  chooseFont_ = [this](QFont *font, const QString &title) {
    bool accepted = false;
    const QFont chosen = QFontDialog::getFont(&accepted, *font, this, title);
    if (accepted) *font = chosen;
    return accepted;
  };
  // build must come first: updatePanel writes into the controls that build creates.
  build();
  updatePanel();
}

void PreferencesWindow::build() {
  QVBoxLayout *top = new QVBoxLayout(this);
  QTabWidget *tabs = new QTabWidget(this);
  top->addWidget(tabs);

  // Start-up: memory, search path, start-up command.
  QWidget *general = new QWidget(tabs);
  QVBoxLayout *g = new QVBoxLayout(general);
  QFormLayout *memory = new QFormLayout();
  minMem_ = new QLineEdit(general);
  minMem_->setObjectName(QStringLiteral("minMem"));
  maxMem_ = new QLineEdit(general);
  maxMem_->setObjectName(QStringLiteral("maxMem"));
  memory->addRow(tr("Initial memory (MB, from the next start):"), minMem_);
  memory->addRow(tr("Largest memory (MB):"), maxMem_);
  g->addLayout(memory);
  g->addWidget(new QLabel(tr("Search path (folders, in order):"), general));
  paths_ = new QListWidget(general);
  paths_->setObjectName(QStringLiteral("pathTableView"));
  // Several rows can be selected so that deletePath can remove them together; rows are edited in
  // place by double click or the edit key.
  paths_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  paths_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  g->addWidget(paths_);
  QHBoxLayout *pathButtons = new QHBoxLayout();
  QPushButton *add = button(general, "addPath", tr("Add Folder..."));
  QPushButton *remove = button(general, "deletePath", tr("Remove"));
  connect(add, &QPushButton::clicked, this, &PreferencesWindow::addPath);
  connect(remove, &QPushButton::clicked, this, &PreferencesWindow::deletePath);
  pathButtons->addWidget(add);
  pathButtons->addWidget(remove);
  pathButtons->addStretch();
  g->addLayout(pathButtons);
  pathApp_ = checkBox(general, "pathApp", tr("Also search the application's own folders"));
  g->addWidget(pathApp_);
  g->addWidget(new QLabel(tr("Start-up command:"), general));
  startup_ = new QPlainTextEdit(general);
  startup_->setObjectName(QStringLiteral("startupCmd"));
  startup_->setMaximumHeight(80);
  g->addWidget(startup_);
  tabs->addTab(general, tr("Start-up"));

  // Command window and figures: fonts and switches.
  QWidget *looks = new QWidget(tabs);
  QFormLayout *l = new QFormLayout(looks);
  auto fontRow = [&](const char *name, const char *buttonName, int32_t which, QLabel **label) {
    QWidget *row = new QWidget(looks);
    QHBoxLayout *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    *label = new QLabel(row);
    (*label)->setObjectName(QString::fromUtf8(name));
    (*label)->setTextFormat(Qt::PlainText);
    QPushButton *b = button(row, buttonName, tr("Change..."));
    b->setProperty("tag", which);
    // which is captured by value, so each button opens the chooser for its own font.
    connect(b, &QPushButton::clicked, this, [this, which] { setFont(which); });
    h->addWidget(*label, 1);
    h->addWidget(b);
    return row;
  };
  // fontRow stores the label through its last argument, so cmdFontName_ and figFontName_ exist
  // before setFontNames uses them.
  l->addRow(tr("Command window font:"), fontRow("cmdFontField", "setCmdFont", kCommandFont, &cmdFontName_));
  cmdUseColors_ = checkBox(looks, "cmdUseColors", tr("Colour errors red and the shell's commands gray"));
  l->addRow(QString(), cmdUseColors_);
  l->addRow(tr("Figure font:"), fontRow("figFontField", "setFigFont", kFigureFont, &figFontName_));
  thickLines_ = checkBox(looks, "thickLines", tr("Draw figures with thick lines"));
  figHilight_ = checkBox(looks, "figHilight", tr("Highlight interactive figure elements"));
  l->addRow(QString(), thickLines_);
  l->addRow(QString(), figHilight_);
  tabs->addTab(looks, tr("Appearance"));

  // Advanced: compiler and documents.
  QWidget *advanced = new QWidget(tabs);
  QVBoxLayout *a = new QVBoxLayout(advanced);
  optimization_ = checkBox(advanced, "optimization", tr("Compile with optimisation"));
  discardAssert_ = checkBox(advanced, "discardAssert", tr("Compile without assertions"));
  ignorePrivate_ = checkBox(advanced, "ignorePrivate", tr("Ignore the private attribute of library functions"));
  zrWarnings_ = checkBox(advanced, "zrWarnings", tr("Check documents when they are opened"));
  dragRateLimit_ = checkBox(advanced, "mouseDragRateLimit", tr("Limit the rate of mouse drags (0.04 s)"));
  for (QCheckBox *c : {optimization_, discardAssert_, ignorePrivate_, zrWarnings_, dragRateLimit_}) a->addWidget(c);
  a->addStretch();
  tabs->addTab(advanced, tr("Advanced"));

  QDialogButtonBox *buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
  buttons->button(QDialogButtonBox::Apply)->setObjectName(QStringLiteral("apply"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
  connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &PreferencesWindow::ok);
  connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &PreferencesWindow::apply);
  connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::reject);
  top->addWidget(buttons);
}

void PreferencesWindow::addPathRow(const QString &entry) {
  QListWidgetItem *item = new QListWidgetItem(entry, paths_);
  // The row is kept whatever its text, so JoinSearchPath writes URL entries back unchanged.
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  // URL entries stay on the path but are never read.
  if (IsUrlPathEntry(entry)) {
    item->setForeground(Qt::gray);
    item->setToolTip(tr("Libraries are never fetched from a URL: this entry is skipped."));
  }
}

void PreferencesWindow::updatePanel() {
  minMem_->setText(mibText(prefs_->minMem));
  maxMem_->setText(mibText(prefs_->maxMem));
  // Clearing first keeps repeated calls from adding the rows a second time.
  paths_->clear();
  for (const QString &entry : SplitSearchPath(prefs_->paths)) addPathRow(entry);
  pathApp_->setChecked(prefs_->pathApp);
  startup_->setPlainText(prefs_->startupCmd);
  cmdFont_ = FontOfChoice(prefs_->cmdFont, true);
  // The source font is loaded too, although setFontNames shows only the command and figure fonts.
  srcFont_ = FontOfChoice(prefs_->srcFont, true);
  figFont_ = FontOfChoice(prefs_->figFont, false);
  setFontNames();
  cmdUseColors_->setChecked(prefs_->cmdUseColors);
  thickLines_->setChecked(prefs_->thickLines);
  figHilight_->setChecked(prefs_->figHilight);
  optimization_->setChecked(prefs_->optimization);
  discardAssert_->setChecked(prefs_->discardAssert);
  ignorePrivate_->setChecked(prefs_->ignorePrivate);
  zrWarnings_->setChecked(prefs_->zrWarnings);
  dragRateLimit_->setChecked(prefs_->mouseDragRateLimit);
}

void PreferencesWindow::getPanelValues() {
  // The minimum is taken first and its field is rewritten with the clamped value, so the user sees
  // what was kept. The maximum is then clamped against that new minimum. An empty or non-numeric
  // field gives NaN, which the clamps turn into the smallest size.
  prefs_->minMem = MemMinFromMiB(mibOf(minMem_));
  minMem_->setText(mibText(prefs_->minMem));
  prefs_->maxMem = MemMaxFromMiB(mibOf(maxMem_), prefs_->minMem);
  maxMem_->setText(mibText(prefs_->maxMem));
  QStringList entries;
  // Spaces around an edited entry are dropped before the entries are joined.
  for (int i = 0; i < paths_->count(); ++i) entries << paths_->item(i)->text().trimmed();
  prefs_->paths = JoinSearchPath(entries);
  prefs_->pathApp = pathApp_->isChecked();
  prefs_->startupCmd = startup_->toPlainText();
  prefs_->cmdUseColors = cmdUseColors_->isChecked();
  prefs_->thickLines = thickLines_->isChecked();
  prefs_->figHilight = figHilight_->isChecked();
  prefs_->optimization = optimization_->isChecked();
  prefs_->discardAssert = discardAssert_->isChecked();
  prefs_->ignorePrivate = ignorePrivate_->isChecked();
  prefs_->zrWarnings = zrWarnings_->isChecked();
  prefs_->mouseDragRateLimit = dragRateLimit_->isChecked();
}

void PreferencesWindow::apply() {
  getPanelValues();
  // The record already holds the control values when applied is emitted, so the receiving slots
  // see the new settings.
  Q_EMIT applied();
}

void PreferencesWindow::ok() {
  // apply runs before storeRequested, so what is stored is what was just applied. Cancel only
  // rejects the dialog: control values never reach the record, but fonts chosen through setFont
  // are already in it.
  apply();
  Q_EMIT storeRequested();
  close();
}

void PreferencesWindow::addPath() {
  // A null panels_ gives an empty folder and an early return, so the alert below is only reached
  // when panels_ is set.
  const QString folder = panels_ != nullptr ? panels_->chooseFolder(tr("Add")) : QString();
  if (folder.isEmpty()) return;
  // A rejected folder is not added; the alert explains why.
  if (!IsAcceptablePathEntry(folder)) {
    panels_->alert(tr("Cannot add the folder"),
                   tr("The folder %1 holds \";\", which separates the entries of the search path.")
                       .arg(folder));
    return;
  }
  addPathRow(folder);
}

void PreferencesWindow::deletePath() {
  const QList<QListWidgetItem *> selected = paths_->selectedItems();
  if (selected.isEmpty()) {
    // With nothing selected, the only response is a beep.
    QApplication::beep();
    return;
  }
  QList<int> rows;
  for (QListWidgetItem *item : selected) rows << paths_->row(item);
  std::sort(rows.begin(), rows.end());
  // Rows are taken from the highest down, so each removal leaves the lower rows in place. For rows
  // 1 and 3, row 3 goes first; taking row 1 first would move the other row to 2. The unique_ptr
  // deletes each taken item.
  for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
    const std::unique_ptr<QListWidgetItem> taken(paths_->takeItem(*it)); // out of the list, it is ours
  }
}

QFont &PreferencesWindow::fontOf(int32_t which) {
  // Any value other than the command or source constant selects the figure font.
  return which == kCommandFont ? cmdFont_ : which == kSourceFont ? srcFont_ : figFont_;
}

void PreferencesWindow::setFont(int32_t which) {
  // Out-of-range values are ignored before fontOf can fall through to the figure font.
  if (which < kCommandFont || which > kFigureFont) return;
  QFont font = fontOf(which);
  if (!chooseFont_(&font, which == kCommandFont ? tr("Command Window Font") : tr("Figure Font")))
    return;
  // The font reaches the record here, before Apply or Ok.
  fontOf(which) = font;
  FontChoice choice = ChoiceOfFont(font);
  if (which == kCommandFont) {
    prefs_->cmdFont = choice;
    // Only a change of the command font sets this flag.
    prefs_->cmdFontHasChanged = true;
  } else if (which == kSourceFont) {
    prefs_->srcFont = choice;
  } else {
    prefs_->figFont = choice;
  }
  setFontNames();
}

QString PreferencesWindow::fontName(const QFont &font) {
  // A precision of 15 with 'g' drops trailing zeros: 10 pt shows as "10pt" and 10.5 pt as
  // "10.5pt", after the family name.
  return QStringLiteral("%1 %2pt").arg(font.family(), QString::number(font.pointSizeF(), 'g', 15));
}

void PreferencesWindow::setFontNames() {
  cmdFontName_->setText(fontName(cmdFont_));
  figFontName_->setText(fontName(figFont_));
}
