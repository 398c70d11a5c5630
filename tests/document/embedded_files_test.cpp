// Embedded files read through the engine's file functions: text mode with its line ends, base64
// mode with its padding and seeks, the 32 streams, the errors of efopen, and the owner of a
// stream (it reads the document that opened it, and closes with it).
#include "document_fixture.h"
#include "runtime/streams.h"

namespace {

const std::string kDocument = "title \"Files\"\n"
                              "embeddedfile \"lines\" {@one\r\ntwo\rthree\n@}\n"
                              "embeddedfile \"abc\" {@QUJD\n@}\n"
                              "embeddedfile \"ab\" {@QUI=\n@}\n"
                              "embeddedfile \"\" {@empty name\n@}\n";

struct EmbeddedFileTest : ::testing::Test {
  DocBlock b;
  ZRContext *&ctx = b.ctx;
  int32_t id = -1;

  void SetUp() override {
    ASSERT_EQ(b.create(1 << 20), 0);
    ASSERT_EQ(b.load(kDocument, &id), 0) << b.err;
    ctx->currentFigure = id;
  }
  // What a command line of the document's instance writes (stream 1, then stream 2 after "|").
  std::string run(const std::string &text) { return b.command(text); }
};

TEST_F(EmbeddedFileTest, TextModeReadsLinesWithLineFeeds) {
  EXPECT_EQ(run("fd = efopen('lines'); a = fgetl(fd); t = ftell(fd); b = fgetl(fd); c = fgetl(fd);"
                "fprintf('%s|%s|%s|%d\\n', a, b, c, t); fclose(fd);"),
            "one|two|three|4\n");
  // Whole bytes: CR LF and CR become LF.
  EXPECT_EQ(run("fd = efopen('lines', 'text'); x = fread(fd); fprintf('%d ', x); fclose(fd);"),
            "111 110 101 10 116 119 111 10 116 104 114 101 101 10 ");
}

TEST_F(EmbeddedFileTest, Base64ModeDecodes) {
  EXPECT_EQ(run("fd = efopen('abc', 'base64'); disp(char(fread(fd)')); fclose(fd);"), "ABC\n");
  EXPECT_EQ(run("fd = efopen('ab', 'base64'); x = fread(fd); fprintf('%d\\n', numel(x)); fclose(fd);"), "2\n");
  // Seeking past the end ends the stream; tell gives the decoded length.
  EXPECT_EQ(run("fd = efopen('abc', 'base64'); try fseek(fd, 10, 'eof'); catch disp('end'); end;"
                "fprintf('%d\\n', ftell(fd)); fclose(fd);"),
            "end\n3\n");
  // A seek from the beginning decodes again and skips.
  EXPECT_EQ(run("fd = efopen('abc', 'base64'); fseek(fd, 1, 'bof'); disp(char(fread(fd)')); fclose(fd);"), "BC\n");
}

TEST_F(EmbeddedFileTest, OpeningErrors) {
  EXPECT_NE(run("efopen('lines', 'Text')").find("Unknown option"), std::string::npos);
  EXPECT_NE(run("efopen('none')").find("File not found"), std::string::npos);
  EXPECT_EQ(run("fd = efopen(''); disp(fgetl(fd)); fclose(fd);"), "empty name\n");
  // Console code has no document.
  ctx->currentFigure = 0;
  EXPECT_NE(run("efopen('lines')").find("Bad context"), std::string::npos);
}

TEST_F(EmbeddedFileTest, ThirtyTwoStreamsAtMost) {
  EXPECT_EQ(run("for i = 1:32, efopen('abc'); end; disp('32');"), "32\n");
  EXPECT_NE(run("efopen('abc')").find("Too many open files"), std::string::npos);
  EXPECT_EQ(run("fclose('all'); fd = efopen('abc'); disp('again');"), "again\n");
}

TEST_F(EmbeddedFileTest, StreamsAreNotWritable) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  // Before the first efopen no stream number belongs to the embedded files.
  for (int32_t fd : {-1, 7, 30})
    EXPECT_EQ(KRN_Write(krn, fd, reinterpret_cast<const uint8_t *>("x"), 1), KRNHookPassOn) << fd;
  EXPECT_EQ(run("fd = efopen('abc'); fprintf('%d\\n', fd >= 1024);"), "1\n");
  EXPECT_NE(run("fprintf(fd, 'x')").find("Read/write error"), std::string::npos);
}

TEST_F(EmbeddedFileTest, AStreamReadsTheDocumentThatOpenedItAndClosesWithIt) {
  int32_t other = -1;
  ASSERT_EQ(b.load("title \"Other\"\nembeddedfile \"abc\" {@other text\n@}\n", &other, "other.zr"), 0) << b.err;
  ASSERT_EQ(run("fd = efopen('abc');"), "");
  // Read from the other document's instance: still the opener's file.
  ctx->currentFigure = other;
  EXPECT_EQ(run("disp(fgetl(1024));"), "QUJD\n");
  ctx->currentFigure = id;
  ASSERT_EQ(run("fd = efopen('abc');"), "");
  ASSERT_EQ(ZR_TerminateZRFile(&ctx, id), 0);
  ctx->currentFigure = other;
  EXPECT_NE(run("fread(1025)").find("Bad file ID"), std::string::npos);
}

} // namespace
