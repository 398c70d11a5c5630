// The run-time dialog panel: tags of the push buttons in list order, "End" answering 0,
// refused kinds ending the call before anything is shown, the pen's placement of controls on
// lines (line breaks, skipped kinds leaving no gap) and the text of labels shown as it is.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

#include "shell/ui/runtime_dialog.h"

namespace {

// A record's kind and its UTF-16 text; the text is null for kinds that carry none.
struct Spec {
  int32_t kind;
  const char16_t *text;
};

// Records over the texts (kept alive by the caller's literals).
std::vector<RuntimeDialogControl> records(std::initializer_list<Spec> specs) {
  std::vector<RuntimeDialogControl> out;
  for (const Spec &s : specs) {
    // Length in UTF-16 units up to the terminating zero; a null text gives length 0. The record
    // keeps the pointer, not a copy.
    uint32_t n = 0;
    while (s.text != nullptr && s.text[n] != 0) ++n;
    out.push_back({s.kind, 0, reinterpret_cast<const uint16_t *>(s.text), n, 0});
  }
  return out;
}

// Runs the panel; `whileShown` sees it and must close it.
int32_t run(const std::vector<RuntimeDialogControl> &controls, int32_t *result,
            const std::function<void(QDialog *)> &whileShown) {
  RuntimeDialog d;
  bool shown = false;
  // The zero timer fires inside the modal loop of `runWithControls`, so the active modal widget is
  // the panel. `whileShown` must close it, or the call does not return.
  QTimer::singleShot(0, [&] {
    QDialog *panel = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    shown = panel != nullptr && panel == d.dialog();
    if (panel != nullptr) whileShown(panel);
  });
  const int32_t rc = d.runWithControls(controls.data(), static_cast<int32_t>(controls.size()), result);
  // `shown` is checked only on success, since a refused call returns before any panel appears.
  if (rc == 0) {
    EXPECT_TRUE(shown);
  }
  return rc;
}

// Returns the first push button whose text matches, or null.
QPushButton *button(QDialog *panel, const QString &title) {
  for (QPushButton *b : panel->findChildren<QPushButton *>())
    if (b->text() == title) return b;
  return nullptr;
}

// A control's frame in the panel's upward coordinates: (left, bottom).
QPoint penOf(const QWidget *w) { return QPoint(w->x(), 200 - w->y() - w->height()); }

// A count of 0 or -3 gives a 300×200 panel holding only End. In the upward coordinates of `penOf`,
// End sits at (10, 10).
TEST(RuntimeDialogTest, EndAloneAnswersZero) {
  for (int32_t count : {0, -3}) {
    int32_t result = 99;
    RuntimeDialog d;
    QTimer::singleShot(0, [&] {
      QDialog *panel = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      ASSERT_NE(panel, nullptr);
      EXPECT_EQ(panel->findChildren<QPushButton *>().size(), 1);
      EXPECT_EQ(panel->size(), QSize(300, 200));
      QPushButton *end = button(panel, QStringLiteral("End"));
      ASSERT_NE(end, nullptr);
      EXPECT_EQ(penOf(end), QPoint(10, 10));
      QTest::mouseClick(end, Qt::LeftButton);
    });
    // Clicking End returns 0 and writes 0 over the 99 in `result`.
    EXPECT_EQ(d.runWithControls(nullptr, count, &result), 0);
    EXPECT_EQ(result, 0);
  }
}

// Tags count only push buttons, in list order: the label, check box and line break take none, so
// One, Two and Three get 1, 2 and 3, and End answers 0. Each title is clicked in a new panel.
TEST(RuntimeDialogTest, PushButtonsAreTaggedInListOrder) {
  const auto controls = records({{kDialogLabel, u"Pick:"}, {kDialogPushButton, u"One"}, {kDialogCheckBox, nullptr},
                                 {kDialogPushButton, u"Two"}, {kDialogLineBreak, nullptr},
                                 {kDialogLabel, u"or"}, {kDialogPushButton, u"Three"}});
  for (const auto &[title, expected] : {std::pair{u"One", 1}, {u"Two", 2}, {u"Three", 3}, {u"End", 0}}) {
    int32_t result = -7;
    const QString name = QString::fromUtf16(title);
    ASSERT_EQ(run(controls, &result,
                  [&](QDialog *panel) {
                    // The tag is held as the button's "tag" property.
                    EXPECT_EQ(button(panel, QStringLiteral("Two"))->property("tag").toInt(), 2);
                    QTest::mouseClick(button(panel, name), Qt::LeftButton);
                  }),
              0);
    EXPECT_EQ(result, expected) << name.toStdString();
  }
}

TEST(RuntimeDialogTest, EscapeAnswersAsEnd) {
  int32_t result = -7;
  ASSERT_EQ(run(records({{kDialogPushButton, u"Go"}}), &result,
                [](QDialog *panel) { QTest::keyClick(panel, Qt::Key_Escape); }),
            0);
  EXPECT_EQ(result, 0);
}

TEST(RuntimeDialogTest, RefusedKindsEndTheCallBeforeAnythingIsShown) {
  // A repeating probe, not a single shot, keeps checking while the call runs. It closes any modal
  // widget it finds, so a panel shown by mistake cannot hang the test.
  for (int32_t kind : {2, 5, 6, 7}) {
    int32_t result = 42;
    const auto controls = records({{kDialogLabel, u"a"}, {kDialogPushButton, u"b"}, {kind, u"c"}});
    RuntimeDialog d;
    bool shown = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (QApplication::activeModalWidget() != nullptr) {
        shown = true;
        QApplication::activeModalWidget()->close();
      }
    });
    probe.start(0);
    // The count 3 covers the three records. `result` must keep its 42, since a refused call writes
    // nothing.
    EXPECT_EQ(d.runWithControls(controls.data(), 3, &result), kRuntimeDialogRefused) << kind;
    // Stopped before `probe` and `d` go out of scope.
    probe.stop();
    EXPECT_FALSE(shown);
    EXPECT_EQ(result, 42);
  }
}

// The pen starts at (16, 168) and each control advances it by its width. A line break moves it to
// x 16 and 32 lower: 168 to 136 for B, then two breaks give 136 − 32 − 32 = 72.
TEST(RuntimeDialogTest, ControlsFollowThePenOnLines) {
  const auto controls =
      records({{kDialogLabel, u"Width"}, {kDialogPushButton, u"A"}, {9, u"skipped"}, {-1, u"skipped"},
               {kDialogCheckBox, nullptr}, {kDialogLineBreak, nullptr}, {kDialogPushButton, u"B"},
               {kDialogLineBreak, nullptr}, {kDialogLineBreak, nullptr}, {kDialogLabel, u"<b>not bold</b>"}});
  int32_t result = -1;
  ASSERT_EQ(run(controls, &result,
                [](QDialog *panel) {
                  const QList<QLabel *> labels = panel->findChildren<QLabel *>();
                  // The test relies on `findChildren` listing the labels in the order they were
                  // made: "Width" first.
                  ASSERT_EQ(labels.size(), 2);
                  const QLabel *width = labels[0], *plain = labels[1];
                  const QPushButton *a = button(panel, QStringLiteral("A")), *b = button(panel, QStringLiteral("B"));
                  const QList<QCheckBox *> boxes = panel->findChildren<QCheckBox *>();
                  ASSERT_EQ(boxes.size(), 1);
                  EXPECT_EQ(penOf(width), QPoint(16, 168));
                  EXPECT_EQ(penOf(a), QPoint(16 + width->width(), 168));
                  // The kinds 9 and -1 leave no gap; the check box sits 2 points lower.
                  EXPECT_EQ(penOf(boxes[0]), QPoint(16 + width->width() + a->width(), 166));
                  EXPECT_EQ(penOf(b), QPoint(16, 136));
                  // Two line breaks leave an empty line.
                  EXPECT_EQ(penOf(plain), QPoint(16, 72));
                  EXPECT_EQ(plain->text(), QStringLiteral("<b>not bold</b>"));
                  // Markup is not interpreted: the label keeps its tags as plain text.
                  EXPECT_EQ(plain->textFormat(), Qt::PlainText);
                  QTest::mouseClick(button(panel, QStringLiteral("B")), Qt::LeftButton);
                }),
            0);
  // B is the second push button after A, so its tag is 2.
  EXPECT_EQ(result, 2);
}

} // namespace
