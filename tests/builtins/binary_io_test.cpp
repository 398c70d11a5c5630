// Binary I/O: the precision table and its decoder, the bytes fwrite hands to a stream in either
// byte order, and fread from a stream: sizes, partial reads, the end of the stream and the room
// rules, with the arguments left in place on every error.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/binary_io.h"
#include "builtins/builtins.h"
#include "tests/runtime/hook_fixture.h"

namespace {

// ---- The table and the decoder ------------------------------------------------------------------

TEST(PrecisionTable, RowsInTableOrder) {
  // The 12 base names in table order; the loop below expects the table to hold them three times:
  // plain, then with ";l", then with ";b".
  const char *base[12] = {"int8",   "int16",  "int32", "int64", "uint8",  "uint16",
                          "uint32", "uint64", "char",  "uchar", "single", "double"};
  // Row i takes base name i % 12 and its suffix from its block: rows 0-11 plain, 12-23 ";l", 24-35
  // ";b". For example, row 25 must be "int16;b".
  for (int i = 0; i < 36; ++i) {
    const std::string name = std::string(base[i % 12]) + (i < 12 ? "" : i < 24 ? ";l" : ";b");
    EXPECT_EQ(name, precList[i].name) << i;
    // Only the ";b" block sets bigEndian, and only for sizes of 2 or more. So "int8;b", "uint8;b",
    // "char;b" and "uchar;b" keep 0. The size compared here is the table's own.
    EXPECT_EQ(precList[i].bigEndian, i >= 24 && precList[i].size >= 2 ? 1 : 0) << name;
  }
  // The row after the 36 named rows has an empty name and marks the end of the table.
  EXPECT_EQ(precList[36].name[0], 0);
  // Row 9 is "uchar" in the plain block: one byte, unsigned and marked as a character type.
  const KRNPrecision &uchar = precList[9];
  EXPECT_EQ(uchar.size, 1u);
  EXPECT_EQ(uchar.isUnsigned, 1);
  EXPECT_EQ(uchar.isChar, 1);
  // Row 10, "single", is a 4-byte float flagged signed.
  const KRNPrecision &single = precList[10];
  EXPECT_EQ(single.size, 4u);
  EXPECT_EQ(single.isFloat, 1);
  EXPECT_EQ(single.isUnsigned, 0);
}

// The expected size and flags are compared only when rc is 0, so the defaulted members let an
// error row give just its text and code.
struct DecodeCase {
  const char *text;
  int32_t rc;
  uint32_t size = 0;
  uint8_t isUnsigned = 0, bigEndian = 0, keep = 0;
};

class Decode : public EngineTest {};

TEST_F(Decode, NamesSuffixesAndKeepType) {
  // A leading '*' sets keep and a ";b" suffix sets bigEndian, except on the one-byte "char;b".
  // Names are case-sensitive, and trailing spaces, a bare or doubled '*' and a repeated suffix are
  // all refused. The longer "*uint16;b;bb" gets KRNErrObjectTooLarge rather than
  // KRNErrUnknownOption.
  const DecodeCase cases[] = {
      {"uint16;b", 0, 2, 1, 1, 0}, {"*int64;l", 0, 8, 0, 0, 1}, {"char;b", 0, 1, 0, 0, 0},
      {"*double;b", 0, 8, 0, 1, 1}, {"Int8", KRNErrUnknownOption},
      {"", KRNErrUnknownOption},      {"int8 ", KRNErrUnknownOption},
      {"*", KRNErrUnknownOption},     {"**int8", KRNErrUnknownOption},
      {"*uint16;b;b", KRNErrUnknownOption}, {"*uint16;b;bb", KRNErrObjectTooLarge},
  };
  for (const DecodeCase &c : cases) {
    SCOPED_TRACE(c.text);
    pushText(ctx, c.text);
    uint32_t size = 0;
    // Each output starts at 9, which no expected flag equals, so a compared output must have been
    // written by the decoder.
    uint8_t u = 9, big = 9, ch = 9, fl = 9, keep = 9;
    // ASSERT stops the loop on a wrong code, before the outputs of a failed decode are read.
    ASSERT_EQ(DecodePrecisionString(ctx, &size, &u, &big, &ch, &fl, &keep), c.rc);
    EXPECT_EQ(stackDepth(ctx), 1); // the string stays
    if (c.rc == 0) {
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(u, c.isUnsigned);
      EXPECT_EQ(big, c.bigEndian);
      EXPECT_EQ(keep, c.keep);
    }
    // Dropping the string keeps each case starting from an empty stack, which the depth check of 1
    // relies on.
    KRN_RemoveObjects(ctx, 0, 1);
  }
  // Without a keep-type output a '*' is no part of any name; a number is no string.
  pushText(ctx, "*int8");
  uint32_t size = 0;
  uint8_t u, big, fl;
  // Both the char and the keep outputs are null here, and the decoder still answers for every
  // other output.
  EXPECT_EQ(DecodePrecisionString(ctx, &size, &u, &big, nullptr, &fl, nullptr), KRNErrUnknownOption);
  pushMatrix(ctx, 1, 1, {8});
  // The number sits above the "*int8" that the previous failing call left in place, and it is
  // refused by type before any name is looked at.
  EXPECT_EQ(DecodePrecisionString(ctx, &size, &u, &big, nullptr, &fl, nullptr), KRNErrWrongType);
}

// ---- Streams ------------------------------------------------------------------------------------

// A "+read" hook on stream 9 that hands out its bytes in chunks of at most `chunk`, answers "no
// data yet" once when asked at stallAt, and counts the binary-read control codes.
struct ByteSource {
  // The whole stream content, handed out from index `at` onward.
  std::string bytes;
  // The index of the next byte to hand out. It also shows how much a call consumed; a zero-size
  // fread must leave it at 0.
  size_t at = 0;
  // The most bytes one read call delivers; 1 << 30 leaves any request effectively unlimited.
  size_t chunk = 1 << 30;
  // The `at` position at which the next call answers KRNNoDataYet; it is reset to npos after
  // firing, so it stalls only once.
  size_t stallAt = std::string::npos;
  // Counts control code 7 calls on fd 9; each fread is expected to make exactly one.
  int binaryReads = 0;
};

// A read call on fd 9 delivers from `at`. The stall is checked before the end, so a stall set at
// the end still answers "no data yet". KRNErrEof comes only when nothing is left at the start of a
// call. With "ABCD" and chunk 2, the calls give "AB", then "CD", then EOF.
int32_t byteRead(KRNContext *, int32_t fd, uint8_t *buf, int32_t len, int32_t *nread, void *ud) {
  ByteSource *s = static_cast<ByteSource *>(ud);
  // Other descriptors pass on to the next hook, so only stream 9 is simulated.
  if (fd != 9) return KRNHookPassOn;
  *nread = 0;
  if (s->at == s->stallAt) {
    s->stallAt = std::string::npos;
    return KRNNoDataYet;
  }
  if (s->at >= s->bytes.size()) return KRNErrEof;
  // The copy stops at the smallest of the request, the bytes left and chunk; a short delivery
  // still returns 0.
  while (*nread < len && s->at < s->bytes.size() && static_cast<size_t>(*nread) < s->chunk)
    buf[(*nread)++] = static_cast<uint8_t>(s->bytes[s->at++]);
  return 0;
}

// Answers 0 to every control code on fd 9, but counts only code 7.
int32_t countControl(KRNContext *, int32_t fd, int32_t code, int32_t *, void *ud) {
  if (fd != 9) return KRNHookPassOn;
  if (code == 7) ++static_cast<ByteSource *>(ud)->binaryReads;
  return 0;
}

// The log records only fd 9 writes, as "9:<bytes>|" per write. Both hooks share src as user data,
// so tests steer reads by editing src.
class BinaryStreams : public HookTest {
protected:
  WriteLog log;
  ByteSource src;

  void SetUp() override {
    log.onlyFd = 9;
    addWriter(&log);
    addTable({hookRecord("+read", KRNHookFunction(byteRead), &src, 0),
              hookRecord("+iocontrol", KRNHookFunction(countControl), &src, 0)});
  }
  // fread(9 [, size [, precision]]).
  int32_t fread(std::initializer_list<double> size, bool withSize, const char *precision,
                int32_t nargout = 1) {
    pushMatrix(ctx, 1, 1, {9});
    // An empty size list pushes a 0x0 matrix (size []); otherwise a 1xN row of the given values.
    if (withSize) pushMatrix(ctx, size.size() ? 1 : 0, static_cast<int>(size.size()), size);
    if (precision) pushText(ctx, precision);
    // The second argument 0 selects the stream form; the string-form test passes 1. nargin counts
    // the descriptor plus whichever optional arguments were pushed.
    return MS_fread(ctx, 0, 1 + (withSize ? 1 : 0) + (precision ? 1 : 0), nargout);
  }
};

struct WriteCase {
  std::vector<double> data;
  const char *precision;
  std::string bytes;
};

TEST_F(BinaryStreams, FwriteBytesInThePrecisionsOrder) {
  // The "uint16" and "uint16;b" rows write the same values with each byte pair reversed, so a bare
  // name writes the low byte first. A null precision is traced as uint8.
  const WriteCase cases[] = {
      {{1, 256}, "uint16", std::string("\x01\x00\x00\x01", 4)},
      {{1, 256}, "uint16;b", std::string("\x00\x01\x01\x00", 4)},
      {{300, -1, 3.9, -3.9}, nullptr, std::string("\x2c\xff\x03\xfd", 4)},
      {{-2}, "int32;b", std::string("\xff\xff\xff\xfe", 4)},
      {{1}, "double;b", std::string("\x3f\xf0\0\0\0\0\0\0", 8)},
      {{1}, "single", std::string("\0\0\x80\x3f", 4)},
      {{-1}, "uint64;l", std::string(8, '\xff')},
  };
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.precision ? c.precision : "(uint8)");
    log.text.clear();
    pushMatrix(ctx, 1, 1, {9});
    double *re = nullptr;
    // A 1xN matrix is filled in place so that data of any length can be written.
    ASSERT_EQ(KRN_PushMatrix(ctx, 1, static_cast<int32_t>(c.data.size()), &re, nullptr), 0);
    std::copy(c.data.begin(), c.data.end(), re);
    if (c.precision) pushText(ctx, c.precision);
    // 'f' writes to the stream; nargin is 3 with a precision and 2 without.
    ASSERT_EQ(MS_fwrite(ctx, 'f', c.precision ? 3 : 2), 0);
    // Exactly one write per call: a second write would add another "9:...|" record.
    EXPECT_EQ(log.text, "9:" + c.bytes + "|");
    ASSERT_EQ(stackDepth(ctx), 1);
    double n = 0;
    EXPECT_EQ(KRN_PopReal(ctx, &n), 0);
    // The count is elements, not bytes: "double;b" writes 8 bytes and still returns 1.
    EXPECT_EQ(n, static_cast<double>(c.data.size()));
  }
}

TEST_F(BinaryStreams, FwriteErrorsLeaveTheArguments) {
  // The writer hook now answers KRNErrReadWrite, so fwrite fails after the arguments have been
  // read.
  log.answer = KRNErrReadWrite;
  pushMatrix(ctx, 1, 1, {9});
  pushMatrix(ctx, 1, 1, {65});
  // Both tops are captured, so the check covers the data area as well as the object count.
  const uint32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
  EXPECT_EQ(MS_fwrite(ctx, 'f', 2), KRNErrReadWrite);
  EXPECT_EQ(ctx->descTop, descTop);
  EXPECT_EQ(ctx->dataTop, dataTop);
  // "int12" is no precision, so it is refused while the stack holds fd, 65 and the text.
  pushText(ctx, "int12");
  EXPECT_EQ(MS_fwrite(ctx, 'f', 3), KRNErrUnknownOption);
  // 'x' selects no form; it gets KRNErrIllegal with the same three arguments still present.
  EXPECT_EQ(MS_fwrite(ctx, 'x', 3), KRNErrIllegal);
  EXPECT_EQ(stackDepth(ctx), 3);
}

TEST_F(BinaryStreams, FreadShapesAndByteOrder) {
  src.bytes = std::string("\x00\x01\x00\x02\x00\x03\x00", 7);
  // Size [Inf 1] reads to the end into a column; nargout 2 asks for the element count as well.
  ASSERT_EQ(fread({INFINITY, 1}, true, "uint16;b", 2), 0);
  ASSERT_EQ(stackDepth(ctx), 2);
  int32_t m = 0, n = 0;
  double *re = nullptr;
  // The data is on top (index 0) and the count below it (index 1).
  ASSERT_EQ(KRN_GetMatrix(ctx, 0, &m, &n, &re, nullptr), 0);
  EXPECT_EQ(m, 3); // the odd last byte makes no element
  EXPECT_EQ(n, 1);
  // Each pair is read high byte first because of ";b".
  EXPECT_EQ(std::vector<double>(re, re + 3), (std::vector<double>{1, 2, 3}));
  double count = 0;
  EXPECT_EQ(KRN_GetReal(ctx, 1, &count), 0);
  EXPECT_EQ(count, 3);
  // The whole fread makes one control-code-7 call, with a single unlimited read behind it.
  EXPECT_EQ(src.binaryReads, 1);
}

TEST_F(BinaryStreams, FreadKeepsTypeAndTakesWhatHasArrived) {
  src.bytes = "ABCD";
  src.chunk = 2;
  // With size [] the result holds only the first two-byte delivery, not all four bytes.
  ASSERT_EQ(fread({}, true, "*char"), 0); // two bytes arrive
  EXPECT_EQ(popStringValue(ctx), "AB");
  // `at` is now 2, so the next read call answers KRNNoDataYet.
  src.stallAt = 2; // then none yet: an empty result, not an error
  ASSERT_EQ(fread({}, true, "*char", 2), 0);
  EXPECT_EQ(popStringValue(ctx), "");
  double count = -1;
  EXPECT_EQ(KRN_PopReal(ctx, &count), 0);
  EXPECT_EQ(count, 0);
  // After the stall the read gets "CD"; one int16 forms from 'C' as high byte and 'D' as low byte,
  // and keep-type returns it as int16.
  ASSERT_EQ(fread({2}, true, "*int16;b"), 0);
  int32_t ndims = 0, dims[2] = {}, numel = 0, elsize = 0;
  uint8_t isUnsigned = 9;
  void *data = nullptr;
  ASSERT_EQ(KRN_GetIntArray(ctx, 0, &ndims, dims, &numel, &elsize, &isUnsigned, &data), 0);
  EXPECT_EQ(numel, 1); // asked for 2, one arrived
  EXPECT_EQ(elsize, 2);
  EXPECT_EQ(isUnsigned, 0);
  EXPECT_EQ(static_cast<int16_t *>(data)[0], 0x4344);
  // Depth 0 here shows that the nargout-1 calls pushed no count and every value has been taken.
  KRN_RemoveObjects(ctx, 0, 1);
  EXPECT_EQ(stackDepth(ctx), 0);
}

TEST_F(BinaryStreams, FreadErrorsLeaveTheArguments) {
  const uint32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
  // With an empty stream the first read hits EOF, and the three arguments stay.
  ASSERT_EQ(fread({}, true, "uint8"), KRNErrEof); // an empty stream
  EXPECT_EQ(stackDepth(ctx), 3);
  KRN_RemoveObjects(ctx, 0, 3);
  // A 1x3 size is refused; the descriptor and size stay.
  EXPECT_EQ(fread({1, 2, 3}, true, nullptr), KRNErrBadSize);
  KRN_RemoveObjects(ctx, 0, 2);
  // Three outputs exceed what fread gives; the one argument stays.
  EXPECT_EQ(fread({}, false, nullptr, 3), KRNErrTooManyArgout);
  KRN_RemoveObjects(ctx, 0, 1);
  // With the arguments removed, both tops are back at the start, so the failed calls kept nothing
  // extra.
  EXPECT_EQ(ctx->descTop, descTop);
  EXPECT_EQ(ctx->dataTop, dataTop);

  // A size with no element reads nothing and gives [] with the count 0.
  src.bytes = "xyz";
  // The size [0 5] has no element, so no read call is made, as `at` staying at 0 shows.
  ASSERT_EQ(fread({0, 5}, true, nullptr, 2), 0);
  // Word 1 of the top value's descriptor is 0.
  EXPECT_EQ(descriptor(ctx, 0)[1], 0u);
  EXPECT_EQ(src.at, 0u);
  KRN_RemoveObjects(ctx, 0, 2);

  // Everything that fills the whole free space is too much.
  src.bytes.assign(1 << 20, 'a');
  leaveFreeUnits(ctx, 64);
  const uint32_t fullDesc = ctx->descTop;
  pushMatrix(ctx, 1, 1, {9});
  // With no size, fread reads everything; it must fail with KRNErrDataOverflow.
  EXPECT_EQ(MS_fread(ctx, 0, 1, 1), KRNErrDataOverflow);
  // The only growth of descTop since fullDesc is the descriptor argument's, so the failed read
  // left nothing behind.
  EXPECT_EQ(ctx->descTop, fullDesc + 3);
}

TEST_F(BinaryStreams, StringFormsRoundTrip) {
  // swrite / sread through int16 big-endian, and bwrite of a char array.
  pushMatrix(ctx, 1, 3, {-1, 300, 7});
  pushText(ctx, "int16;b");
  // The 's' form replaces both arguments with the bytes as a string: -1, 300 and 7, high byte
  // first.
  ASSERT_EQ(MS_fwrite(ctx, 's', 2), 0);
  ASSERT_EQ(stackDepth(ctx), 1);
  EXPECT_EQ(stringAt(ctx), std::string("\xff\xff\x01\x2c\x00\x07", 6));
  // sread takes the string, an empty size and a keep-type precision; MS_fread's 1 selects the
  // string form, with nargin 3.
  pushMatrix(ctx, 0, 0, {});
  pushText(ctx, "*int16;b");
  ASSERT_EQ(MS_fread(ctx, 1, 3, 1), 0);
  int32_t numel = 0;
  void *data = nullptr;
  // Null outputs are passed for the dimensions, element size and sign, which are not checked here.
  ASSERT_EQ(KRN_GetIntArray(ctx, 0, nullptr, nullptr, &numel, nullptr, nullptr, &data), 0);
  ASSERT_EQ(numel, 3);
  const int16_t *v = static_cast<int16_t *>(data);
  EXPECT_EQ(std::vector<int16_t>(v, v + 3), (std::vector<int16_t>{-1, 300, 7}));
  KRN_RemoveObjects(ctx, 0, 1);

  pushText(ctx, "AB");
  // The 'b' form turns the char array into a byte array of its codes, two elements for "AB".
  ASSERT_EQ(MS_fwrite(ctx, 'b', 1), 0);
  ASSERT_EQ(KRN_GetIntArray(ctx, 0, nullptr, nullptr, &numel, nullptr, nullptr, &data), 0);
  EXPECT_EQ(numel, 2);
  EXPECT_EQ(std::memcmp(data, "AB", 2), 0);
  pushInts<int16_t>(ctx, {1, 1}, false, {5});
  // The int16 sits above the bwrite result and is the only argument.
  EXPECT_EQ(MS_fread(ctx, 1, 1, 1), KRNErrWrongType); // only 1-byte integers are bytes
}

} // namespace
