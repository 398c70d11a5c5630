// A small modal panel built at run time from a flat list of control descriptions (labels, line
// breaks, push buttons, check boxes), with a button "End" always added; it reports which button
// closed it. The panel is 300 x 200 points and is never resized: controls follow each other on
// a line without gaps, and what runs past an edge is cut off.
#pragma once

#include <QCoreApplication>

#include <cstdint>

class QDialog;

// One control description. The text (UTF-16 code units, no terminator needed) is a label's text
// or a push button's title.
struct RuntimeDialogControl {
  int32_t kind;      // RuntimeDialogKind
  int32_t reserved1; // not read
  const uint16_t *text;
  uint32_t length;   // code units in text
  int32_t reserved2; // not read
};

enum RuntimeDialogKind : int32_t {
  kDialogLabel = 0,
  kDialogLineBreak = 1,
  kDialogPushButton = 3, // tagged with its number among the push buttons, from 1
  kDialogCheckBox = 4,   // no title; its state is not reported
};

// Status of a list holding a kind that is refused (2, 5, 6 or 7): nothing is shown.
constexpr int32_t kRuntimeDialogRefused = 1000;

class RuntimeDialog {
  Q_DECLARE_TR_FUNCTIONS(RuntimeDialog)

public:
  // Builds the panel from count records (none when count <= 0 or controls is null), runs it
  // modally and stores in *result the tag of the button that closed it: 0 for "End" (and for
  // Escape), n for the n-th push button. Returns 0, or kRuntimeDialogRefused (the panel is not
  // shown and *result is not written). Kinds 8 and above, and negative kinds, are skipped.
  int32_t runWithControls(const RuntimeDialogControl *controls, int32_t count, int32_t *result);

  // The panel while it runs (null otherwise).
  QDialog *dialog() const { return dialog_; }

private:
  QDialog *dialog_ = nullptr;
};
