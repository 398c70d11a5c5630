// The system's documentation, from the Help menu: the index of the help (every function and
// operator that has help, with its one-line summary), shown formatted as the information sheet
// shows a document's help. A name's link shows its help in the command window; other links
// follow the command window's rule. The index is made from the engine's help each time the
// window is opened, so that libraries added to the search path show too.
#pragma once

#include <QWidget>

class Controller;
class DocumentTextView;
class QLabel;

class HelpWindow : public QWidget {
  Q_OBJECT
public:
  HelpWindow(Controller *controller, QWidget *parent);
  // Fills the index anew; while code runs the index shown before stays (or a note says when it
  // can be shown).
  void fill();
  DocumentTextView *index() const { return index_; }

private:
  Controller *controller_;
  QLabel *note_;
  DocumentTextView *index_;
};
