// Figure files of the terminal host: the size and format options, the directory check, figures
// drawn through the loaded library and written whole (PNG of the size asked for, PDF), clear
// failures when the directory goes away, Qt loaded only by the first figure written, and the
// figures of a document context written when they changed, and only then.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "graphics/qt/qt_figure_canvas.h"
#include "host/figure_output.h"
#include "host/interrupt.h"
#include "tests/document/document_fixture.h"
#include "vm/vm.h"

namespace {

TEST(FigureOptions, Sizes) {
  const struct {
    const char *text;
    bool ok;
    int32_t w, h;
  } cases[] = {
      {"640x480", true, 640, 480}, {"1x1", true, 1, 1},       {"8192X8192", true, 8192, 8192},
      {"8193x10", false, 0, 0},    {"10x8193", false, 0, 0},  {"0x10", false, 0, 0},
      {"10x0", false, 0, 0},       {"10x", false, 0, 0},      {"x10", false, 0, 0},
      {"10x10x", false, 0, 0},     {"-5x10", false, 0, 0},    {"10 x 10", false, 0, 0},
      {"", false, 0, 0},           {"99999999999999999999x1", false, 0, 0}, {"640*480", false, 0, 0},
  };
  for (const auto &c : cases) {
    int32_t w = -1, h = -1;
    EXPECT_EQ(ParseFigureSize(c.text, &w, &h), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(w, c.w) << c.text;
      EXPECT_EQ(h, c.h) << c.text;
    } else {
      EXPECT_EQ(w, -1) << c.text; // nothing is written for a bad size
    }
  }
}

TEST(FigureOptions, Formats) {
  int32_t format = -1;
  EXPECT_TRUE(ParseFigureFormat("pdf", &format));
  EXPECT_EQ(format, ZRFigurePDF);
  EXPECT_TRUE(ParseFigureFormat("png", &format));
  EXPECT_EQ(format, ZRFigurePNG);
  for (const char *bad : {"svg", "", "pngx", "pd"}) EXPECT_FALSE(ParseFigureFormat(bad, &format)) << bad;
  EXPECT_EQ(format, ZRFigurePNG);
}

std::string makeTempDir() {
  char name[] = "/tmp/zr-figures-XXXXXX";
  const char *dir = mkdtemp(name);
  return dir != nullptr ? dir : "";
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int countEntries(const std::string &dir) {
  int n = 0;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

bool qtMapped() {
  const std::string maps = readFile("/proc/self/maps");
  return maps.find("libQt6Gui") != std::string::npos;
}

uint32_t bigEndian(const std::string &s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// A line across the figure and a text, drawn as the document engine would.
void drawSomething(const ZRDrawCallbacks *cb, void *ud, double width, double height, void *data) {
  ++*static_cast<int *>(data);
  const double x[2] = {0, width}, y[2] = {0, height};
  const ZRDrawAttr a{4 | 16, 0, 0, 0};
  cb->drawLines(x, y, 2, &a, ud);
  cb->drawText(width / 2, height / 2, "figure", 6, 0, nullptr, ud);
}

// Runs a plot command into the console's figure of the document context: its result.
int32_t plotInTheConsole(DocBlock &b, const std::string &command) {
  ZRContext *ctx = b.ctx;
  ZROpenPlotInstance(ctx, 0, 1);
  ZRAttachSubplotToPlotInstance(ctx, 0);
  double *data = ZRGetPlotStreamData(ctx);
  if (ZRNewPlot(data, ctx->streamCapacity, &ctx->streamUsed, 0) != 1) return -1;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  int32_t rc = KRN_EvalCmdLineCommand(krn, command.data(), static_cast<int32_t>(command.size()), 0);
  while (rc == KRNNotFinished) rc = KRN_Execute(krn, 0);
  ZRClosePlotInstance(b.ctx);
  return rc;
}

class FigureFiles : public ::testing::Test {
protected:
  static void TearDownTestSuite() { FigureOutputClose(&output); }
  static FigureOutput output;
};
FigureOutput FigureFiles::output;

TEST_F(FigureFiles, DirectoryCheck) {
  const std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(CheckFigureDirectory(dir.c_str()), 0);
  EXPECT_EQ(CheckFigureDirectory((dir + "/missing/deeper").c_str()), 0); // made with its parent
  struct stat st;
  EXPECT_TRUE(stat((dir + "/missing/deeper").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  std::ofstream(dir + "/file") << "x";
  EXPECT_EQ(CheckFigureDirectory((dir + "/file").c_str()), ENOTDIR);
  EXPECT_EQ(CheckFigureDirectory((dir + "/file/below").c_str()), ENOTDIR);
  unlink((dir + "/file").c_str());
  rmdir((dir + "/missing/deeper").c_str());
  rmdir((dir + "/missing").c_str());
  rmdir(dir.c_str());
}

// Runs first of the drawing cases: the library and Qt come in with the first figure written.
TEST_F(FigureFiles, PngAndPdfOfTheSizeAskedFor) {
  const std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_FALSE(qtMapped());
  EXPECT_FALSE(FigureOutputLoaded(&output));
  // Qt would take the user's locale for the C library; the host's numbers must not change.
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  setenv("LC_ALL", "C.UTF-8", 1);
  output.dir = dir;
  int draws = 0;
  output.format = ZRFigurePNG;
  ASSERT_EQ(FigureOutputWrite(&output, 0, 1, drawSomething, &draws), 0);
  EXPECT_TRUE(FigureOutputLoaded(&output));
  EXPECT_TRUE(qtMapped());
  unsetenv("LC_ALL");
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale);
  output.width = 300;
  output.height = 200;
  ASSERT_EQ(FigureOutputWrite(&output, 2, 3, drawSomething, &draws), 0);
  output.format = ZRFigurePDF;
  ASSERT_EQ(FigureOutputWrite(&output, 2, 3, drawSomething, &draws), 0);
  EXPECT_EQ(draws, 3);

  const std::string first = readFile(dir + "/0-1.png"), second = readFile(dir + "/2-3.png");
  const std::string pdf = readFile(dir + "/2-3.pdf");
  ASSERT_GT(first.size(), 24u);
  ASSERT_GT(second.size(), 24u);
  EXPECT_EQ(first.substr(1, 3), "PNG");
  EXPECT_EQ(bigEndian(first, 16), 640u); // the image header: width, height
  EXPECT_EQ(bigEndian(first, 20), 480u);
  EXPECT_EQ(bigEndian(second, 16), 300u);
  EXPECT_EQ(bigEndian(second, 20), 200u);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("/MediaBox [0 0 300"), std::string::npos);
  EXPECT_EQ(countEntries(dir), 3); // no temporary file is left behind
  struct stat st;
  ASSERT_EQ(stat((dir + "/0-1.png").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IRUSR, 0u);
  for (const char *name : {"/0-1.png", "/2-3.png", "/2-3.pdf"}) unlink((dir + name).c_str());
  rmdir(dir.c_str());
  output.width = kFigureDefaultWidth;
  output.height = kFigureDefaultHeight;
  output.format = ZRFigurePNG;
}

TEST_F(FigureFiles, ADirectoryThatWentAwayIsToldClearly) {
  const std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  rmdir(dir.c_str());
  char *text = nullptr;
  size_t length = 0;
  std::FILE *err = open_memstream(&text, &length);
  output.dir = dir;
  output.err = err;
  int draws = 0;
  EXPECT_EQ(FigureOutputWrite(&output, 0, 1, drawSomething, &draws), 1);
  std::fclose(err);
  output.err = stderr;
  const std::string message(text, length);
  std::free(text);
  EXPECT_EQ(message, "zr: cannot write figure " + dir + "/0-1.png: No such file or directory\n");
}

std::string pngSize(const std::string &png) {
  return png.size() < 24 ? "none" : std::to_string(bigEndian(png, 16)) + "x" + std::to_string(bigEndian(png, 20));
}

// A console figure drawn by plot(1:10), a document instance with nothing drawn: each written when
// it changed, and only then.
TEST_F(FigureFiles, ChangedFiguresOfTheDocumentContext) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 21), 0);
  ZRContext *&ctx = b.ctx;
  ASSERT_EQ(plotInTheConsole(b, "plot(1:10);"), 0) << b.err;
  int32_t doc = -1;
  ASSERT_EQ(ZRNewInstance(ctx, &doc), 0);

  const std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  output.dir.clear();
  FigureOutputWriteChanged(&output, &ctx, true); // no figure output: nothing
  output.dir = dir;
  FigureOutputWriteChanged(&output, &ctx, false); // nothing changed
  EXPECT_EQ(countEntries(dir), 0);

  FigureOutputWriteChanged(&output, &ctx, true); // the console figure
  const std::string console = readFile(dir + "/0-0.png");
  EXPECT_EQ(pngSize(console), "640x480");
  EXPECT_EQ(countEntries(dir), 1);
  // From the first figure on, layouts are made for the files: the canvas's numbers (y upward, its
  // grid steps) are installed without its drawing functions.
  ASSERT_EQ(ctx->drawCallbacks, &output.layout);
  EXPECT_EQ(ctx->drawCallbacks->drawLines, nullptr);
  EXPECT_EQ(ctx->drawCallbacks->yAxisUp, 1);
  EXPECT_EQ(ctx->drawCallbacks->gridX, 8.0);
  unlink((dir + "/0-0.png").c_str());

  ZRGetInstance(ctx, doc)->redrawRequested = 1;
  FigureOutputWriteChanged(&output, &ctx, false); // the document only
  const std::string name = "/" + std::to_string(doc) + "-1.png";
  const std::string blank = readFile(dir + name);
  EXPECT_EQ(pngSize(blank), "640x480");
  EXPECT_EQ(countEntries(dir), 1);
  EXPECT_GT(console.size(), blank.size() + 1000); // the plot's axes, labels and line were drawn
  unlink((dir + name).c_str());
  FigureOutputWriteChanged(&output, &ctx, false); // drawn: the request is gone
  EXPECT_EQ(countEntries(dir), 0);
  rmdir(dir.c_str());
  output.figures.clear();
}

// A cancel while a figure is drawn stops it: the old file stays, and the command loop is told;
// once the cancel is cleared the figure is written.
TEST_F(FigureFiles, ACancelStopsTheDrawingAndTheOldFileStays) {
  DocBlock b;
  ASSERT_EQ(b.create(1 << 22), 0);
  ZRContext *&ctx = b.ctx;
  ASSERT_EQ(plotInTheConsole(b, "surf(magic(8));"), 0) << b.err;
  const std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  output.dir = dir;
  HostRequestCancel();
  EXPECT_EQ(FigureOutputWriteChanged(&output, &ctx, true), 1);
  EXPECT_TRUE(output.halted);
  EXPECT_EQ(countEntries(dir), 0);
  output.halted = false;
  HostClearCancel();
  EXPECT_EQ(FigureOutputWriteChanged(&output, &ctx, true), 0);
  EXPECT_EQ(pngSize(readFile(dir + "/0-0.png")), "640x480");
  unlink((dir + "/0-0.png").c_str());
  rmdir(dir.c_str());
  output.figures.clear();
}

TEST(FigureNames, InstanceAndFigureWithTheFormat) {
  FigureOutput out;
  EXPECT_EQ(FigureFileName(&out, 0, 1), "0-1.png");
  out.format = ZRFigurePDF;
  EXPECT_EQ(FigureFileName(&out, 12, 3), "12-3.pdf");
  // The console's figure is 0; the others are numbered as they first come.
  EXPECT_EQ(FigureNumber(&out, 5), 1);
  EXPECT_EQ(FigureNumber(&out, 0), 0);
  EXPECT_EQ(FigureNumber(&out, 3), 2);
  EXPECT_EQ(FigureNumber(&out, 5), 1);
}

} // namespace
