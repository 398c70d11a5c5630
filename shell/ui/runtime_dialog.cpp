// The run-time dialog panel. Positions are kept as a pen in the panel's own coordinates with y
// growing upwards from the bottom edge (the pen starts at 16, 168; a line break goes back to
// x = 16 and 32 points down); each control's frame is placed with its bottom-left corner at
// the pen and converted to Qt's top-left coordinates once its size is known.
#include "shell/ui/runtime_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace {

constexpr int kPanelWidth = 300;
constexpr int kPanelHeight = 200;
constexpr int kPenLeft = 16;
constexpr int kPenTop = 168;
constexpr int kLineHeight = 32;
constexpr int kControlWidth = 32;
constexpr int kControlHeight = 18;

bool refused(int32_t kind) { return kind == 2 || (kind >= 5 && kind <= 7); }

QString textOf(const RuntimeDialogControl &c) {
  if (c.text == nullptr || c.length == 0) return QString();
  const qsizetype n = c.length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<qsizetype>(c.length);
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(c.text), n);
}

// Sizes the widget to its contents (at least the initial frame's height) and puts its
// bottom-left corner at (x, y) of the panel (y upwards); answers its width.
int place(QWidget *w, int x, int y) {
  w->resize(kControlWidth, kControlHeight);
  w->adjustSize();
  w->move(x, kPanelHeight - y - w->height());
  return w->width();
}

QPushButton *pushButton(QDialog *panel, const QString &title, int32_t tag) {
  QPushButton *b = new QPushButton(title, panel);
  b->setAutoDefault(false);
  b->setProperty("tag", tag);
  QObject::connect(b, &QPushButton::clicked, panel, [panel, tag] { panel->done(tag); });
  return b;
}

} // namespace

int32_t RuntimeDialog::runWithControls(const RuntimeDialogControl *controls, int32_t count, int32_t *result) {
  if (controls == nullptr || count < 0) count = 0;
  for (int32_t i = 0; i < count; ++i)
    if (refused(controls[i].kind)) return kRuntimeDialogRefused;

  QDialog panel;
  panel.setObjectName(QStringLiteral("dialog"));
  panel.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  panel.setFixedSize(kPanelWidth, kPanelHeight);
  int x = kPenLeft, y = kPenTop;
  int32_t tag = 1;
  for (int32_t i = 0; i < count; ++i) {
    const RuntimeDialogControl &c = controls[i];
    switch (c.kind) {
    case kDialogLabel: {
      QLabel *label = new QLabel(&panel);
      label->setTextFormat(Qt::PlainText);
      label->setTextInteractionFlags(Qt::NoTextInteraction);
      label->setText(textOf(c));
      x += place(label, x, y);
      break;
    }
    case kDialogLineBreak:
      x = kPenLeft;
      y -= kLineHeight;
      break;
    case kDialogPushButton:
      x += place(pushButton(&panel, textOf(c), tag++), x, y);
      break;
    case kDialogCheckBox:
      x += place(new QCheckBox(&panel), x, y - 2);
      break;
    default: break; // other kinds leave nothing
    }
  }
  QPushButton *end = pushButton(&panel, tr("End"), 0);
  end->setObjectName(QStringLiteral("End"));
  place(end, 10, 10);

  dialog_ = &panel;
  const int code = panel.exec();
  dialog_ = nullptr;
  if (result != nullptr) *result = code;
  return 0;
}
