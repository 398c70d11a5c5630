// Streams: the output chain with redirection and copies, line ends per hook, the string output,
// line-mode reading, control codes, the line reader and the stream built-ins.
#include <cstring>
#include <string>
#include <vector>

#include "hook_fixture.h"
#include "builtins/builtins.h"
#include "runtime/charset.h"

namespace {

// Returns 302 whatever it is given, so as a write hook it always answers with an error code;
// AnErrorAnswerEndsTheWalk expects exactly this value back from KRN_Write.
int32_t failingWrite(KRNContext *, int32_t, const uint8_t *, int32_t, void *) { return 302; }

// A length of -1 lets KRN_Write take the text up to its NUL, as the logged texts show. The
// expected result defaults to 0, the answer of a hook that took the write.
void writeText(KRNContext *ctx, int32_t fd, const char *s, int32_t expected = 0) {
  EXPECT_EQ(KRN_Write(ctx, fd, reinterpret_cast<const uint8_t *>(s), -1), expected);
}

// ---- Output chain ---------------------------------------------------------------------------------

using StreamOutput = HookTest;

// With no hook table added, streams 1 to 3 report success for a write while 4 and 7 come back as
// KRNHookPassOn. A line end on 1 succeeds too, but buffering on 1 still passes on.
TEST_F(StreamOutput, WithoutHooksConsoleStreamsAcceptAndOthersPassOn) {
  writeText(ctx, 1, "x", 0);
  writeText(ctx, 2, "x", 0);
  writeText(ctx, 3, "x", 0);
  writeText(ctx, 4, "x", KRNHookPassOn);
  writeText(ctx, 7, "x", KRNHookPassOn);
  EXPECT_EQ(KRN_WriteEol(ctx, 1), 0);
  EXPECT_EQ(KRN_WriteEol(ctx, 7), KRNHookPassOn);
  EXPECT_EQ(KRN_IOControlBuffering(ctx, 1, 1), KRNHookPassOn);
}

struct RedirectCase {
  // target1 and copy1 are handed to KRN_Redirect for stream 1, target2 and copy2 for stream 2; fd
  // is the stream then written to, and expected is the whole WriteLog text.
  int32_t target1, copy1, target2, copy2;
  int32_t fd;
  const char *expected;
};

class Redirection : public HookTest, public ::testing::WithParamInterface<RedirectCase> {};

// The WriteLog accepts every stream and records each write as "fd:text|", so expected shows every
// stream that one write reached and in what order.
TEST_P(Redirection, WriteReachesTheExpectedStreams) {
  const RedirectCase &c = GetParam();
  WriteLog log;
  addWriter(&log);
  KRN_Redirect(ctx, 1, c.target1, static_cast<uint8_t>(c.copy1));
  KRN_Redirect(ctx, 2, c.target2, static_cast<uint8_t>(c.copy2));
  writeText(ctx, c.fd, "x");
  EXPECT_EQ(log.text, c.expected);
}

// Example: {2, 0, 9, 0, 1} sends 1 to 2 and 2 to 9, yet a write to 1 logs only "2:x|", so a
// redirection is followed one step only. With both redirected to each other and both copying, the
// write still lands just once, on 1.
INSTANTIATE_TEST_SUITE_P(
    Streams, Redirection,
    ::testing::Values(RedirectCase{1, 0, 2, 0, 1, "1:x|"},        // not redirected
                      RedirectCase{2, 0, 2, 0, 1, "2:x|"},        // 1 -> 2
                      RedirectCase{2, 1, 2, 0, 1, "1:x|2:x|"},    // 1 -> 2 with copy
                      RedirectCase{2, 1, 1, 1, 1, "1:x|"},        // loop with both copies
                      RedirectCase{2, 1, 1, 0, 1, "1:x|2:x|"},    // copy to a stream not copying
                      RedirectCase{2, 0, 9, 0, 1, "2:x|"},        // one step only
                      RedirectCase{9, 1, 2, 0, 1, "1:x|9:x|"},    // copy to a file stream
                      RedirectCase{1, 0, 1, 0, 2, "1:x|"},        // 2 -> 1
                      RedirectCase{2, 0, 2, 0, 3, "3:x|"}));      // 3 never redirected

// onlyFd limits each log to one stream, so 7 and 8 reach different hooks and 9, wanted by none,
// ends as KRNHookPassOn. The prepended table is searched before the appended one.
TEST_F(StreamOutput, HooksAreAskedInTableOrderUntilOneAnswers) {
  WriteLog a, b;
  a.onlyFd = 7;
  b.onlyFd = 8;
  addWriter(&a);                       // appended
  addWriter(&b, 1, /*prepend=*/true);  // searched first
  writeText(ctx, 7, "p");
  writeText(ctx, 8, "q");
  writeText(ctx, 9, "r", KRNHookPassOn);
  EXPECT_EQ(a.text, "7:p|");
  EXPECT_EQ(b.text, "8:q|");
  // Both take stream 1 when they accept every stream: the prepended one answers.
  a.onlyFd = b.onlyFd = -1;
  writeText(ctx, 1, "s");
  EXPECT_EQ(b.text, "8:q|1:s|");
  EXPECT_EQ(a.text, "7:p|");
}

// The first record fails with 302, and the second record's log staying empty shows that the walk
// stops at the first answer that is neither success nor KRNHookPassOn.
TEST_F(StreamOutput, AnErrorAnswerEndsTheWalk) {
  WriteLog later;
  addTable({hookRecord("+write", KRNHookFunction(failingWrite)),
            hookRecord("+write", KRNHookFunction(logWrite), &later)});
  writeText(ctx, 1, "x", 302);
  EXPECT_EQ(later.text, "");
}

// A record whose function is null is passed over, and the next record in the same table still gets
// the write.
TEST_F(StreamOutput, RecordsWithoutFunctionAreSkipped) {
  WriteLog log;
  addTable({hookRecord("+write", nullptr), hookRecord("+write", KRNHookFunction(logWrite), &log)});
  writeText(ctx, 7, "x");
  EXPECT_EQ(log.text, "7:x|");
}

// The last hookRecord argument sets each record's line end: 0 gives CR, 1 gives LF and 2 gives CR
// LF. Each log passes on, so all three are asked and the call itself ends as KRNHookPassOn.
TEST_F(StreamOutput, EachRecordReceivesItsOwnLineEnd) {
  WriteLog cr, lf, crlf;
  cr.answer = lf.answer = crlf.answer = KRNHookPassOn;
  addTable({hookRecord("+write", KRNHookFunction(logWrite), &cr, 0),
            hookRecord("+write", KRNHookFunction(logWrite), &lf, 1),
            hookRecord("+write", KRNHookFunction(logWrite), &crlf, 2)});
  EXPECT_EQ(KRN_WriteEol(ctx, 1), KRNHookPassOn);
  EXPECT_EQ(cr.text, "1:\r|");
  EXPECT_EQ(lf.text, "1:\n|");
  EXPECT_EQ(crlf.text, "1:\r\n|");
}

// The default display prints 3.1416; after KRN_SetDispFormat with 'g' and 2 the same value prints
// as 3.14, so KRN_WriteReal follows the current display digits.
TEST_F(StreamOutput, WriteRealUsesTheDisplayDigits) {
  WriteLog log;
  addWriter(&log);
  EXPECT_EQ(KRN_WriteReal(ctx, 1, 3.14159265358979), 0);
  KRN_SetDispFormat(ctx, 'g', 2, 'j', 0, 24, 0);
  EXPECT_EQ(KRN_WriteReal(ctx, 1, 3.14159265358979), 0);
  EXPECT_EQ(log.text, "1:3.1416|1:3.14|");
}

struct BufferingLog {
  std::string calls;
};

// Records the stream and a "+" or "-" for the requested state, then passes on for stream 9 only
// and accepts every other stream.
int32_t logBuffering(KRNContext *, int32_t fd, int32_t on, void *ud) {
  static_cast<BufferingLog *>(ud)->calls += std::to_string(fd) + (on ? "+" : "-");
  return fd == 9 ? KRNHookPassOn : 0;
}

// The log "1+1-2-9+" traces it: buffering on for 1; after 1 is redirected to 2 with a copy,
// switching off reaches both 1 and 2; stream 9 is passed on and that answer is returned.
TEST_F(StreamOutput, BufferingFollowsRedirection) {
  BufferingLog log;
  addTable({hookRecord("+iocbuffering", KRNHookFunction(logBuffering), &log)});
  EXPECT_EQ(KRN_IOControlBuffering(ctx, 1, 1), 0);
  KRN_Redirect(ctx, 1, 2, 1);
  EXPECT_EQ(KRN_IOControlBuffering(ctx, 1, 0), 0);
  EXPECT_EQ(KRN_IOControlBuffering(ctx, 9, 1), KRNHookPassOn);
  EXPECT_EQ(log.calls, "1+1-2-9+");
}

// KRN_WriteObject sends the top value, 42, to stream 5, which lands in the string buffer, and pops
// it, so depth goes from 2 to 1 with the 7 left.
TEST_F(StreamOutput, WriteObjectDisplaysTheTopValueIntoTheStringBufferAndRemovesIt) {
  uint8_t buf[64] = {0};
  int32_t len = 0;
  KRN_SetStringOutput(ctx, buf, sizeof buf, &len);
  KRN_PushReal(ctx, 7);
  KRN_PushReal(ctx, 42);
  EXPECT_EQ(KRN_WriteObject(ctx, 5), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  // One blank, then the number right-aligned in digits + 5 columns (default: 4 digits).
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), len), "        42\n");
  // Removes the string output before the test ends, because buf is a local array.
  KRN_SetStringOutput(ctx, nullptr, 0, nullptr);
}

// ---- String output --------------------------------------------------------------------------------

TEST_F(StreamOutput, StringOutputFillsToCapacityAndRefusesMore) {
  // The buffer is 8 bytes but only 6 are granted as capacity, so buf[6] shows whether anything was
  // written past that capacity.
  uint8_t buf[8] = {0};
  int32_t length = 0;
  writeText(ctx, 5, "ignored"); // no buffer installed: success, nothing kept
  // "abc", a line end and "de" fill the 6 bytes exactly; the line end on stream 5 is stored as a
  // single LF.
  EXPECT_EQ(KRN_SetStringOutput(ctx, buf, 6, &length), 0);
  writeText(ctx, 5, "abc");
  EXPECT_EQ(KRN_WriteEol(ctx, 5), 0);
  writeText(ctx, 5, "de");
  EXPECT_EQ(length, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 6), "abc\nde");
  // Once the buffer is full, both text and line ends fail with KRNErrDataOverflow and the length
  // stays 6.
  writeText(ctx, 5, "f", KRNErrDataOverflow);
  EXPECT_EQ(KRN_WriteEol(ctx, 5), KRNErrDataOverflow);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(buf[6], 0); // nothing past the capacity, no NUL written
  // Buffering control on stream 5 succeeds while the string output is installed, and after it is
  // removed, writes to 5 succeed again and keep nothing.
  EXPECT_EQ(KRN_IOControlBuffering(ctx, 5, 1), 0);
  EXPECT_EQ(KRN_SetStringOutput(ctx, nullptr, 0, nullptr), 0);
  writeText(ctx, 5, "g");
}

// Each block starts where the previous one ended: 3 streams from 1024 make the next start 1027,
// one more makes it 1028, and a request for 0 still returns that next start.
TEST_F(StreamOutput, FdBlocksAreFreshAndGrow) {
  EXPECT_EQ(KRN_GetNewFdBlock(ctx, 3), 1024);
  EXPECT_EQ(KRN_GetNewFdBlock(ctx, 1), 1027);
  EXPECT_EQ(KRN_GetNewFdBlock(ctx, 0), 1028);
}

// ---- Input ------------------------------------------------------------------------------------------

// A hook that hands out its text one call at a time (whole or byte-wise), then end of file.
struct Source {
  // Text still to deliver; at is the index of the next byte to hand out.
  std::string text;
  size_t at = 0;
  // The only stream this source answers; reads on any other stream pass on.
  int32_t fd = 7;
  bool stallOnce = false; // deliver 0 bytes once at position stallAt
  size_t stallAt = 0;
};

// Passes on other streams, zeroes the count, and can deliver 0 bytes with success once at stallAt.
// Past the end it answers KRNErrEof; otherwise it copies up to len bytes in one call, so the
// engine's requested length decides whether reading is byte-wise.
int32_t sourceRead(KRNContext *, int32_t fd, uint8_t *buf, int32_t len, int32_t *nread, void *ud) {
  Source *s = static_cast<Source *>(ud);
  if (fd != s->fd) return KRNHookPassOn;
  *nread = 0;
  if (s->stallOnce && s->at == s->stallAt) {
    s->stallOnce = false;
    return 0;
  }
  if (s->at >= s->text.size()) return KRNErrEof;
  while (*nread < len && s->at < s->text.size()) buf[(*nread)++] = static_cast<uint8_t>(s->text[s->at++]);
  return 0;
}

class StreamInput : public HookTest {
protected:
  Source src;
  // The flag is the record's line flag: StreamInput tests use 0 for engine line splitting and 1
  // for a hook that takes whole-line reads itself.
  void addSource(uint8_t lineFlag) {
    addTable({hookRecord("+read", KRNHookFunction(sourceRead), &src, lineFlag)});
  }
  // Reads in line mode (the 1 argument). n starts at -1 and a count of 0 or less gives an empty
  // string, so a failed read returns "". len must not exceed the 64-byte local buffer.
  std::string readLine(int32_t expectedRc, int32_t len = 64) {
    uint8_t buf[64];
    int32_t n = -1;
    EXPECT_EQ(KRN_Read(ctx, src.fd, buf, len, 1, &n), expectedRc);
    return std::string(reinterpret_cast<char *>(buf), n > 0 ? n : 0);
  }
};

// Lines are split at CR or LF, and a CR is stored as LF, so "ab\r" comes back as "ab\n"; the text
// after the last line end is a line of its own, and then end of file follows.
TEST_F(StreamInput, LineModeReadsByteWiseUpToTheLineEnd) {
  addSource(0);
  src.text = "ab\rcd\nef";
  EXPECT_EQ(readLine(0), "ab\n"); // CR stored as LF
  EXPECT_EQ(readLine(0), "cd\n");
  EXPECT_EQ(readLine(0), "ef"); // last line without line end
  EXPECT_EQ(readLine(KRNErrEof), "");
}

// With room for 4 bytes and no line end among them, those 4 bytes are returned as a line; the
// rest, "ef\n", comes with the next read.
TEST_F(StreamInput, FullBufferWithoutLineEndIsALine) {
  addSource(0);
  src.text = "abcdef\n";
  EXPECT_EQ(readLine(0, 4), "abcd");
  EXPECT_EQ(readLine(0, 4), "ef\n");
}

// The source hands out 'a', then stalls at position 1, so the line read returns KRNNoDataYet with
// the one byte already read counted in n.
TEST_F(StreamInput, NoDataYetGives502) {
  addSource(0);
  src.text = "abc\n";
  src.stallOnce = true;
  src.stallAt = 1;
  uint8_t buf[16];
  int32_t n = 0;
  EXPECT_EQ(KRN_Read(ctx, 7, buf, 16, 1, &n), KRNNoDataYet);
  EXPECT_EQ(n, 1);
}

// With line flag 1 the hook receives the whole 64-byte request once and delivers all 7 bytes, so
// both lines come back from one read.
TEST_F(StreamInput, LineHooksAndWholeReadsAreCalledOnce) {
  addSource(1);
  src.text = "abc\ndef";
  EXPECT_EQ(readLine(0), "abc\ndef");
}

// Stream 0 answers end of file without any hook, while 9 passes on; adding a source on 7 changes
// neither, and 9 also passes on when not in line mode.
TEST_F(StreamInput, StreamsNoHookTakes) {
  uint8_t buf[4];
  int32_t n = 0;
  EXPECT_EQ(KRN_Read(ctx, 0, buf, 4, 1, &n), KRNErrEof);
  EXPECT_EQ(KRN_Read(ctx, 9, buf, 4, 1, &n), KRNHookPassOn);
  addSource(0);
  EXPECT_EQ(KRN_Read(ctx, 0, buf, 4, 1, &n), KRNErrEof);
  EXPECT_EQ(KRN_Read(ctx, 9, buf, 4, 0, &n), KRNHookPassOn);
}

// ---- Line reader and fgets ---------------------------------------------------------------------------

TEST_F(StreamInput, FGetSWidensAndDropsTheLineEnd) {
  // FGetS widens each byte into a 16-bit unit; with the third argument 0 the LF is kept, so "ab\n"
  // gives 3 units ending in '\n'.
  addSource(0);
  src.text = "ab\nc";
  uint16_t buf[16];
  int32_t count = 0;
  EXPECT_EQ(FGetS(ctx, 7, 0, buf, 0, 16, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[2], '\n');
  // With the third argument 1 the line end is dropped, so "c" gives one unit; at end of file the
  // call still succeeds with a count of 0.
  EXPECT_EQ(FGetS(ctx, 7, 1, buf, 0, 16, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(FGetS(ctx, 7, 1, buf, 0, 16, &count), 0); // end of file: an empty line
  EXPECT_EQ(count, 0);
}

// After KRN_SetMultibyteEncoding with 'u', the 5 bytes are decoded to 3 units, each two-byte
// sequence becoming the single unit 0xE9.
TEST_F(StreamInput, FGetSDecodesMultibyteText) {
  addSource(0);
  KRN_SetMultibyteEncoding(ctx, 'u');
  src.text = "\xC3\xA9t\xC3\xA9\n";
  uint16_t buf[16];
  int32_t count = 0;
  EXPECT_EQ(FGetS(ctx, 7, 1, buf, 0, 16, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(buf[0], 0xE9);
  EXPECT_EQ(buf[1], 't');
  EXPECT_EQ(buf[2], 0xE9);
}

// The stall falls between the two bytes of the first character. The count returned with
// KRNNoDataYet is passed back as the start position, and the second call still produces 0xE9 in
// buf[0], so the partial character survives between the calls.
TEST_F(StreamInput, FGetSResumesAfterNoDataYet) {
  addSource(0);
  KRN_SetMultibyteEncoding(ctx, 'u');
  src.text = "\xC3\xA9x\n";
  src.stallOnce = true;
  src.stallAt = 1; // in the middle of the two-byte character
  uint16_t buf[16];
  int32_t count = 0;
  EXPECT_EQ(FGetS(ctx, 7, 0, buf, 0, 16, &count), KRNNoDataYet);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(FGetS(ctx, 7, 0, buf, count, 16, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(buf[0], 0xE9);
  EXPECT_EQ(buf[1], 'x');
  EXPECT_EQ(buf[2], '\n');
}

// MS_fgets replaces the stream number on the stack with the line; its last argument 0 keeps the LF
// and 1 drops it. At end of file it pushes an empty char array with the descriptor checked here.
TEST_F(StreamInput, FgetsKeepsAndFgetlDropsTheLineEnd) {
  addSource(0);
  src.text = "ab\nab\n";
  KRN_PushReal(ctx, 7);
  ASSERT_EQ(MS_fgets(ctx, 1, 0), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(popStringValue(ctx), "ab\n");
  KRN_PushReal(ctx, 7);
  ASSERT_EQ(MS_fgets(ctx, 1, 1), 0);
  EXPECT_EQ(popStringValue(ctx), "ab");
  KRN_PushReal(ctx, 7);
  ASSERT_EQ(MS_fgets(ctx, 1, 1), 0); // end of file
  EXPECT_EQ(descriptor(ctx, 0), (std::array<uint32_t, 3>{KRNFlagBinary, 2, KRNTagChar}));
  EXPECT_EQ(popStringValue(ctx), "");
}

// A maximum of 2.9 characters gives "ab", so the count is cut to a whole number; both arguments
// are consumed and only the line is left.
TEST_F(StreamInput, FgetsLimitsTheLineToMaxChars) {
  addSource(0);
  src.text = "abcdef\n";
  KRN_PushReal(ctx, 7);
  KRN_PushReal(ctx, 2.9);
  ASSERT_EQ(MS_fgets(ctx, 2, 0), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(popStringValue(ctx), "ab");
}

// On KRNNoDataYet, MS_fgets leaves three entries on the stack so that the next call with the same
// arguments resumes; that call then returns the whole "abc" with only the result left.
TEST_F(StreamInput, FgetsKeepsItsPartialLineAcrossARetry) {
  addSource(0);
  src.text = "abc\n";
  src.stallOnce = true;
  src.stallAt = 2;
  KRN_PushReal(ctx, 7);
  ASSERT_EQ(MS_fgets(ctx, 1, 1), KRNNoDataYet);
  EXPECT_EQ(stackDepth(ctx), 3); // argument, reservation, marker
  ASSERT_EQ(MS_fgets(ctx, 1, 1), 0);
  EXPECT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(popStringValue(ctx), "abc");
}

// A text in place of the stream number is refused with KRNErrWrongArgTypes and the argument stays
// on the stack.
TEST_F(StreamInput, FgetsRejectsANonNumericStream) {
  pushText(ctx, "x");
  EXPECT_EQ(MS_fgets(ctx, 1, 0), KRNErrWrongArgTypes);
  EXPECT_EQ(stackDepth(ctx), 1);
}

// ---- Control, close and their built-ins ---------------------------------------------------------------

struct ControlLog {
  // Each control or close call is appended here as "fd:code:arg|" or "close fd|".
  std::string calls;
  // Returned by every control call, so a test can make the hook fail.
  int32_t answer = 0;
  // Written through the arg pointer on every control call, as the hook's out value.
  int32_t out = 0;
};

// Logs the incoming arg before overwriting it with out, so the log shows what the engine passed
// in, not what it got back.
int32_t logControl(KRNContext *, int32_t fd, int32_t code, int32_t *arg, void *ud) {
  ControlLog *c = static_cast<ControlLog *>(ud);
  c->calls += std::to_string(fd) + ":" + std::to_string(code) + ":" + std::to_string(*arg) + "|";
  *arg = c->out;
  return c->answer;
}

int32_t logClose(KRNContext *, int32_t fd, void *ud) {
  static_cast<ControlLog *>(ud)->calls += "close " + std::to_string(fd) + "|";
  return 0;
}

class StreamControl : public HookTest {
protected:
  ControlLog log;
  // Both hooks share one log, so control and close calls appear in a single sequence in the order
  // they were made.
  void SetUp() override {
    addTable({hookRecord("+iocontrol", KRNHookFunction(logControl), &log),
              hookRecord("+fclose", KRNHookFunction(logClose), &log)});
  }
};

// The log shows the codes used: 4 for tell, 0 for the end-of-file test and 3 for seek from the end
// with -3. An out value of 42 reaches position as is, but atEnd becomes 1, not 42.
TEST_F(StreamControl, AnswersReachTheOutParameters) {
  int32_t position = 0;
  uint8_t atEnd = 9;
  log.out = 42;
  EXPECT_EQ(KRN_IOControl(ctx, 7, KRNIOTell, 0, &position, nullptr), 0);
  EXPECT_EQ(position, 42);
  EXPECT_EQ(KRN_IOControl(ctx, 7, KRNIOEof, 0, nullptr, &atEnd), 0);
  EXPECT_EQ(atEnd, 1);
  EXPECT_EQ(KRN_IOControl(ctx, 7, KRNIOSeekEnd, -3, nullptr, nullptr), 0);
  EXPECT_EQ(log.calls, "7:4:0|7:0:0|7:3:-3|");
}

// A separate EngineBlock has none of the fixture's hooks, so both control and close pass on there.
TEST_F(StreamControl, WithoutHooksControlAndCloseAnswer301) {
  EngineBlock bare;
  EXPECT_EQ(KRN_IOControl(bare.ctx, 1, KRNIOFlush, 0, nullptr, nullptr), KRNHookPassOn);
  EXPECT_EQ(KRN_FClose(bare.ctx, 1), KRNHookPassOn);
}

// No origin or "bof" seeks with code 1, "cur" with 2 and "e" with 3, always at offset 5 on stream
// 7; "x" and an empty text fail with KRNErrUnknownOption before any hook is called.
TEST_F(StreamControl, FseekOrigins) {
  struct Case {
    const char *origin;
    int32_t rc;
    const char *calls;
  } cases[] = {
      {nullptr, 0, "7:1:5|"}, {"bof", 0, "7:1:5|"}, {"cur", 0, "7:2:5|"},
      {"e", 0, "7:3:5|"},     {"x", KRNErrUnknownOption, ""}, {"", KRNErrUnknownOption, ""},
  };
  for (const Case &c : cases) {
    log.calls.clear();
    KRN_PushReal(ctx, 7);
    KRN_PushReal(ctx, 5);
    if (c.origin) pushText(ctx, c.origin);
    const int32_t nargin = c.origin ? 3 : 2;
    EXPECT_EQ(MS_fseek(ctx, nargin, 1), c.rc) << (c.origin ? c.origin : "(none)");
    EXPECT_EQ(log.calls, c.calls);
    // Clears whatever the case left on the stack, so the next case starts from an empty stack.
    KRN_RemoveObjects(ctx, 0, stackDepth(ctx));
  }
}

// When the hook answers KRNErrReadWrite, MS_fseek called with 1 and MS_ftell both succeed and push
// -1. MS_fseek called with 0 while the hook answers KRNErrBadSeek returns that error itself.
TEST_F(StreamControl, FseekAndFtellReportMissingPositionsAsMinusOne) {
  log.answer = KRNErrReadWrite;
  KRN_PushReal(ctx, 7);
  KRN_PushReal(ctx, 5);
  ASSERT_EQ(MS_fseek(ctx, 2, 1), 0);
  double x = 0;
  ASSERT_EQ(KRN_PopReal(ctx, &x), 0);
  EXPECT_EQ(x, -1);
  KRN_PushReal(ctx, 7);
  ASSERT_EQ(MS_ftell(ctx), 0);
  ASSERT_EQ(KRN_PopReal(ctx, &x), 0);
  EXPECT_EQ(x, -1);
  log.answer = KRNErrBadSeek;
  KRN_PushReal(ctx, 7);
  KRN_PushReal(ctx, 5);
  EXPECT_EQ(MS_fseek(ctx, 2, 0), KRNErrBadSeek);
}

// The hook's out value 1 comes back as a logical scalar rather than a real.
TEST_F(StreamControl, FeofPushesALogicalScalar) {
  log.out = 1;
  KRN_PushReal(ctx, 7);
  ASSERT_EQ(MS_feof(ctx), 0);
  EXPECT_EQ(KRN_IsLogicalArray(ctx, 0), 1);
  uint8_t b = 0;
  ASSERT_EQ(KRN_PopBoolean(ctx, &b), 0);
  EXPECT_EQ(b, 1);
}

// A number closes that stream, while "all" closes with -1. The match is exact and case-sensitive,
// so "ALL" and "allx" are unknown options, and 1.5 is refused as a wrong argument type.
TEST_F(StreamControl, FcloseTakesANumberOrAll) {
  KRN_PushReal(ctx, 1025);
  EXPECT_EQ(MS_fclose(ctx), 0);
  pushText(ctx, "all");
  EXPECT_EQ(MS_fclose(ctx), 0);
  EXPECT_EQ(log.calls, "close 1025|close -1|");
  EXPECT_EQ(stackDepth(ctx), 0);
  pushText(ctx, "ALL");
  EXPECT_EQ(MS_fclose(ctx), KRNErrUnknownOption);
  pushText(ctx, "allx");
  EXPECT_EQ(MS_fclose(ctx), KRNErrUnknownOption);
  KRN_PushReal(ctx, 1.5);
  EXPECT_EQ(MS_fclose(ctx), KRNErrWrongArgTypes);
}

// With no argument, MS_clc sends control code 6 to stream 1; with the argument 2 it sends the same
// code to stream 2, and the stack ends empty.
TEST_F(StreamControl, ClcClearsStreamOneByDefault) {
  EXPECT_EQ(MS_clc(ctx, 0), 0);
  KRN_PushReal(ctx, 2);
  EXPECT_EQ(MS_clc(ctx, 1), 0);
  EXPECT_EQ(log.calls, "1:6:0|2:6:0|");
  EXPECT_EQ(stackDepth(ctx), 0);
}

// ---- redirect --------------------------------------------------------------------------------------

using RedirectBuiltin = HookTest;

// With no arguments both streams are listed, one line each, in pieces written one at a time to
// stream 1; unredirected, each stream's target is itself.
TEST_F(RedirectBuiltin, ListsBothStreamsInTheInitialState) {
  WriteLog log;
  addWriter(&log);
  ASSERT_EQ(MS_redirect(ctx, 0, 0), 0);
  EXPECT_EQ(log.text, "1:stdout|1: (fd=|1:1|1:) -> fd=|1:1|1:\n|"
                      "1:stderr|1: (fd=|1:2|1:) -> fd=|1:2|1:\n|");
}

// Three arguments set stream 2's target to 9 and its copy flag. Asked for a result, MS_redirect
// returns a 2-by-2 matrix stored by column, {1, 0, 9, 1}: one column per stream, target above copy
// flag.
TEST_F(RedirectBuiltin, SetsAndReportsTargetAndCopy) {
  WriteLog log;
  addWriter(&log, 1);
  KRN_PushReal(ctx, 2);
  KRN_PushReal(ctx, 9);
  KRN_PushBoolean(ctx, 1);
  ASSERT_EQ(MS_redirect(ctx, 3, -1), 0);
  EXPECT_EQ(stackDepth(ctx), 1); // the void result
  EXPECT_EQ(ctx->stream2Target, 9);
  EXPECT_EQ(ctx->stream2Copy, 1);
  KRN_RemoveObjects(ctx, 0, 1);
  ASSERT_EQ(MS_redirect(ctx, 0, 1), 0);
  int32_t m = 0, n = 0;
  double *re = nullptr;
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, nullptr), 0);
  ASSERT_EQ(m, 2);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(std::vector<double>(re, re + 4), (std::vector<double>{1, 0, 9, 1}));
  KRN_RemoveObjects(ctx, 0, 1);
  log.text.clear();
  KRN_PushReal(ctx, 2);
  // With only the stream number, the report covers stream 2 alone and adds " copy" because its
  // copy flag is set.
  ASSERT_EQ(MS_redirect(ctx, 1, 0), 0);
  EXPECT_EQ(log.text, "1:stderr|1: (fd=|1:2|1:) -> fd=|1:9|1: copy|1:\n|");
}

// With 2 already redirected to 1, asking for 1 to go to 2 fails with a negative code and leaves
// stream 1's target at 1; the code maps to the error id and text checked below.
TEST_F(RedirectBuiltin, RefusesAStdoutStderrLoop) {
  addErrorTable();
  KRN_Redirect(ctx, 2, 1, 0);
  KRN_PushReal(ctx, 1);
  KRN_PushReal(ctx, 2);
  const int32_t code = MS_redirect(ctx, 2, 0);
  ASSERT_LT(code, 0);
  EXPECT_EQ(ctx->stream1Target, 1);
  ASSERT_EQ(PushErrorId(ctx, code), 0);
  EXPECT_EQ(popStringValue(ctx), "KRN:redirectLoop");
  KRNActivateErrorMessage(ctx);
  int32_t len = 0;
  EXPECT_STREQ(KRNActiveErrorText(ctx, &len), "stdout <-> stderr redirection loop");
}

// Only streams 1 and 2 can be redirected; stream 3 in the built-in and 4 in KRN_Redirect both pass
// on.
TEST_F(RedirectBuiltin, OnlyStreamsOneAndTwo) {
  KRN_PushReal(ctx, 3);
  EXPECT_EQ(MS_redirect(ctx, 1, 0), KRNHookPassOn);
  EXPECT_EQ(KRN_Redirect(ctx, 4, 1, 0), KRNHookPassOn);
}

} // namespace
