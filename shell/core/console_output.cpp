// Console output: per-stream UTF-8 decoding and the held-back text of buffered output.
//
// Held-back text always belongs to one stream (heldStream_): output of another stream first
// writes it in its own colour, so no text takes the colour of the chunk that flushes it.
#include "shell/core/console_output.h"

namespace {

// The byte count of a character whose first byte is lead (0 when lead starts none).
int32_t sequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether byte may follow the bytes already pending (the second byte's narrower ranges exclude
// overlong forms, surrogates and code points above U+10FFFF).
bool continues(const uint8_t *pending, int32_t count, uint8_t byte) {
  if (byte < 0x80 || byte > 0xBF) return false;
  if (count != 1) return true;
  switch (pending[0]) {
  case 0xE0: return byte >= 0xA0;
  case 0xED: return byte <= 0x9F;
  case 0xF0: return byte >= 0x90;
  case 0xF4: return byte <= 0x8F;
  default: return true;
  }
}

void appendCodePoint(QString *out, uint32_t cp) {
  if (cp >= 0x10000) {
    out->append(QChar(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10))));
    out->append(QChar(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))));
  } else {
    out->append(QChar(static_cast<char16_t>(cp)));
  }
}

} // namespace

void Utf8StreamDecoder::emitPending(QString *out) {
  for (int32_t i = 0; i < pendingCount; ++i) out->append(QChar(static_cast<char16_t>(pending[i])));
  pendingCount = 0;
  needed = 0;
}

QString Utf8StreamDecoder::decode(const uint8_t *bytes, int32_t length) {
  QString out;
  out.reserve(length);
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    if (pendingCount > 0) {
      if (continues(pending, pendingCount, b)) {
        pending[pendingCount++] = b;
        if (--needed == 0) {
          uint32_t cp = pending[0] & (0xFF >> (pendingCount + 1));
          for (int32_t k = 1; k < pendingCount; ++k) cp = (cp << 6) | (pending[k] & 0x3F);
          appendCodePoint(&out, cp);
          pendingCount = 0;
        }
        continue;
      }
      emitPending(&out); // not UTF-8: its bytes as Latin-1; b starts afresh
    }
    const int32_t n = sequenceLength(b);
    if (n == 1 || n == 0) {
      out.append(QChar(static_cast<char16_t>(b)));
    } else {
      pending[0] = b;
      pendingCount = 1;
      needed = n - 1;
    }
  }
  return out;
}

QString Utf8StreamDecoder::flush() {
  QString out;
  emitPending(&out);
  return out;
}

void ConsoleOutput::send(const QString &text, ConsoleColour colour) {
  if (errorCapture_ != nullptr && colour == ConsoleColour::Error) {
    errorCapture_->append(text);
    if (!errorShown_) return;
  }
  if (sink_ != nullptr && !text.isEmpty()) sink_->writeText(text, colour);
}

void ConsoleOutput::flushHeld() {
  if (held_.isEmpty()) return;
  const QString text = held_;
  held_.clear();
  send(text, colourOf(heldStream_));
}

int32_t ConsoleOutput::write(int32_t fd, const uint8_t *bytes, int32_t length) {
  if (fd < 1 || fd > 3) return 301;
  if (length <= 0) return 0;
  const QString text = decoders_[fd].decode(bytes, length);
  if (text.isEmpty()) return 0; // the start of a character: it waits for its end
  if (!held_.isEmpty() && heldStream_ != fd) flushHeld();
  const ConsoleColour colour = colourOf(fd);
  if (depth_ > 0 && text.size() < kHoldLimit) {
    if (held_.size() + text.size() > kHoldLimit) flushHeld();
    held_ += text;
    heldStream_ = fd;
    return 0;
  }
  if (held_.isEmpty()) {
    send(text, colour);
  } else if (held_.size() + text.size() > kHoldLimit) {
    flushHeld();
    send(text, colour);
  } else {
    held_ += text;
    flushHeld();
  }
  return 0;
}

void ConsoleOutput::writeHtml(const QString &html) {
  flushHeld();
  if (sink_ != nullptr && !html.isEmpty()) sink_->writeHtml(html);
}

void ConsoleOutput::writeText(const QString &text, ConsoleColour colour) {
  flushHeld();
  send(text, colour);
}

void ConsoleOutput::clear() {
  held_.clear();
  for (Utf8StreamDecoder &d : decoders_) d.flush();
  if (sink_ != nullptr) sink_->clear();
}

void ConsoleOutput::bufferingOff() {
  if (depth_ == 0) return;
  if (--depth_ == 0) flushHeld();
}

void ConsoleOutput::endOfCall() {
  for (int32_t fd = 1; fd <= 3; ++fd) {
    const QString rest = decoders_[fd].flush();
    if (rest.isEmpty()) continue;
    if (depth_ > 0) { // still buffering: the bytes join the held text of their stream
      if (!held_.isEmpty() && heldStream_ != fd) flushHeld();
      held_ += rest;
      heldStream_ = fd;
    } else {
      writeText(rest, colourOf(fd));
    }
  }
}
