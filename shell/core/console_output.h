// Engine output on its way to the command window: each stream's bytes decoded as UTF-8 with
// their own state (a character split over two writes comes out whole; bytes that are not UTF-8
// even when joined are shown as Latin-1), the output buffering that the engine turns on and off
// around long prints (held-back text of one stream, written in pieces of at most 8192
// characters), and the colour of each stream.
#pragma once

#include <QString>

#include <cstdint>

// The colour of a piece of plain output: the default text colour, the error colour (stream 2),
// the gray of commands the shell runs on the user's behalf.
enum class ConsoleColour : uint8_t { Default, Error, Echo };

// Where console output ends up: the command window, or a test's recorder.
class ConsoleSink {
public:
  virtual ~ConsoleSink() = default;
  virtual void writeText(const QString &text, ConsoleColour colour) = 0;
  virtual void writeHtml(const QString &html) = 0;
  virtual void clear() = 0;
};

// Incremental UTF-8 decoding of one stream. Kept true between calls: pending holds the first
// bytes (at most three) of a character whose last bytes have not come yet.
class Utf8StreamDecoder {
public:
  // The characters that bytes complete; an unfinished character waits for the next call.
  QString decode(const uint8_t *bytes, int32_t length);
  // The waiting bytes, as Latin-1 (no more bytes will complete them).
  QString flush();

private:
  void emitPending(QString *out);
  uint8_t pending[4] = {};
  int32_t pendingCount = 0;
  int32_t needed = 0; // bytes the pending character still needs
};

class ConsoleOutput {
public:
  static constexpr int32_t kHoldLimit = 8192;

  void setSink(ConsoleSink *sink) { sink_ = sink; }
  ConsoleSink *sink() const { return sink_; }

  // Plain output of stream 1, 2 or 3: 0 when taken, 301 (pass on) for other streams.
  int32_t write(int32_t fd, const uint8_t *bytes, int32_t length);
  // Rich text (converted markup): held-back text goes first, then the HTML.
  void writeHtml(const QString &html);
  // Text the shell itself writes (line ends, echoes): after held-back text.
  void writeText(const QString &text, ConsoleColour colour);
  // clc: held-back text and waiting bytes are dropped and the window emptied.
  void clear();

  // While set, the text of the error stream (and errors the shell writes) is also appended to
  // *errors (null: no longer); without shown, it goes there alone.
  void setErrorCapture(QString *errors, bool shown = true) {
    errorCapture_ = errors;
    errorShown_ = shown || errors == nullptr;
  }
  QString *errorCapture() const { return errorCapture_; }

  // Output buffering; an end without a start does nothing.
  void bufferingOn() { ++depth_; }
  void bufferingOff();
  int32_t bufferingDepth() const { return depth_; }
  // After an engine call: bytes still waiting for the rest of a character are shown as Latin-1.
  void endOfCall();
  const QString &heldText() const { return held_; }

private:
  static ConsoleColour colourOf(int32_t fd) { return fd == 2 ? ConsoleColour::Error : ConsoleColour::Default; }
  void flushHeld();
  void send(const QString &text, ConsoleColour colour);

  ConsoleSink *sink_ = nullptr;
  QString *errorCapture_ = nullptr;
  bool errorShown_ = true;
  Utf8StreamDecoder decoders_[4];
  QString held_;
  int32_t heldStream_ = 0;
  int32_t depth_ = 0;
};
