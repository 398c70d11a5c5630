// Figure files of the terminal host: the options that choose them, the drawing library loaded on
// first use (beside the installed program in ../lib/zr, else where the build made it), and each
// figure drawn into a canvas and written whole: into a temporary file in the same directory,
// then renamed over the old one, so that a reader never sees half a figure.
#include "host/figure_output.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/document.h"
#include "graphics/qt/qt_figure_canvas.h"
#include "host/interrupt.h"
#include "host/local_files.h"

namespace {

constexpr const char kLibraryName[] = "libzr_qt_figures.so";

// Reads a whole number of 1 to kFigureLargestSide at *text, moving past it.
bool readSide(const char **text, int32_t *side) {
  const char *p = *text;
  int64_t value = 0;
  if (*p < '0' || *p > '9') return false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > kFigureLargestSide) return false;
  }
  if (value < 1) return false;
  *side = static_cast<int32_t>(value);
  *text = p;
  return true;
}

// The places the library is looked for: beside the installed program, then the build's copy.
std::string installedLibrary() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::string();
  std::string path(exe, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash) + "/../lib/zr/" + kLibraryName;
}

bool loadLibrary(FigureOutput *out) {
  if (out->functions != nullptr) return true;
  if (out->unavailable) return false;
  std::string tried;
  std::string candidates[2] = {installedLibrary(), std::string()};
#ifdef ZR_QT_FIGURES_LIBRARY
  candidates[1] = ZR_QT_FIGURES_LIBRARY;
#endif
  for (const std::string &path : candidates) {
    if (path.empty() || access(path.c_str(), R_OK) != 0) continue;
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char *why = dlerror();
      tried = why != nullptr ? why : path;
      continue;
    }
    using Entry = const ZRQtFigureFunctions *(*)();
    auto entry = reinterpret_cast<Entry>(dlsym(library, ZR_QT_FIGURE_ENTRY));
    if (entry != nullptr) {
      out->library = library;
      out->functions = entry();
      return true;
    }
    tried = path + ": no figure functions";
    dlclose(library);
  }
  out->unavailable = true;
  if (tried.empty()) tried = std::string("the figure library ") + kLibraryName + " was not found";
  std::fprintf(out->err, "zr: figures cannot be written: %s\n", tried.c_str());
  return false;
}

// The canvas's record, margins as the files have them.
// A long drawing stops at the user's cancel, which stays pending for the command loop to report.
int32_t cancelPending(void *) { return HostCancelPending() ? 1 : 0; }

ZRDrawCallbacks fileCallbacks(const FigureOutput *out) {
  ZRDrawCallbacks callbacks = *out->functions->callbacks();
  callbacks.leftMarginCh = out->leftMarginCh;
  callbacks.rightMarginCh = out->rightMarginCh;
  callbacks.drawCancelled = cancelPending;
  return callbacks;
}

// Installs the layout record (the canvas's numbers, no functions) once the library is loaded.
void installLayout(FigureOutput *out, ZRContext *ctx) {
  if (!loadLibrary(out)) return;
  const ZRDrawCallbacks callbacks = fileCallbacks(out);
  out->layout = nullPlotCB;
  out->layout.leftMarginCh = callbacks.leftMarginCh;
  out->layout.rightMarginCh = callbacks.rightMarginCh;
  out->layout.topMarginCh = callbacks.topMarginCh;
  out->layout.bottomMarginCh = callbacks.bottomMarginCh;
  out->layout.sizeScaleX = callbacks.sizeScaleX;
  out->layout.sizeScaleY = callbacks.sizeScaleY;
  out->layout.gridX = callbacks.gridX;
  out->layout.gridY = callbacks.gridY;
  out->layout.yAxisUp = callbacks.yAxisUp;
  ZR_SetPlotCallbacks(ctx, &out->layout);
}

// What drawInstance draws: an instance of the document context.
struct InstanceFigure {
  ZRContext **pctx;
  int32_t id;
};

// As a figure view draws: with the canvas's record installed, a drawing area that is not the
// canvas's is set to it (y upward) and a document's figure is made again for it (the console's
// plots are made by its commands); the characters are measured in the canvas's font; then
// every subplot is drawn. The record installed before is installed again.
void drawInstance(const ZRDrawCallbacks *cb, void *ud, double width, double height, void *data) {
  const InstanceFigure *figure = static_cast<InstanceFigure *>(data);
  ZRContext **pctx = figure->pctx;
  const ZRDrawCallbacks *savedCb = (*pctx)->drawCallbacks;
  void *savedUd = (*pctx)->drawUserData;
  ZR_SetPlotCallbacks(*pctx, cb);
  ZR_SetPlotUserData(*pctx, ud);
  const ZRInstance *in = ZRGetInstance(*pctx, figure->id);
  const ZRRect area{0, width, height, 0};
  if (in != nullptr && std::memcmp(&in->drawingArea, &area, sizeof area) != 0) {
    ZR_SetDrawingArea(pctx, figure->id, area.x0, area.x1, area.y0, area.y1);
    if (figure->id != 0) ZR_MakeSubPlots(pctx, figure->id); // its errors were shown as they came
  }
  ZR_UpdateCharSize(*pctx, figure->id);
  ZR_DrawSubPlots(*pctx, figure->id);
  ZR_SetPlotCallbacks(*pctx, savedCb);
  ZR_SetPlotUserData(*pctx, savedUd);
}

} // namespace

bool ParseFigureSize(const char *text, int32_t *width, int32_t *height) {
  int32_t w = 0, h = 0;
  if (text == nullptr || !readSide(&text, &w) || (*text != 'x' && *text != 'X')) return false;
  ++text;
  if (!readSide(&text, &h) || *text != 0) return false;
  *width = w;
  *height = h;
  return true;
}

bool ParseFigureFormat(const char *text, int32_t *format) {
  if (text == nullptr) return false;
  if (std::strcmp(text, "png") == 0) *format = ZRFigurePNG;
  else if (std::strcmp(text, "pdf") == 0) *format = ZRFigurePDF;
  else return false;
  return true;
}

int32_t CheckFigureDirectory(const char *dir) {
  struct stat st;
  if (stat(dir, &st) != 0) {
    if (errno != ENOENT) return errno;
    if (const int32_t rc = HostMakeDirectories(dir, 0777); rc != 0) return rc;
    if (stat(dir, &st) != 0) return errno;
  }
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (access(dir, W_OK | X_OK) != 0) return errno;
  return 0;
}

std::string FigureFileName(const FigureOutput *out, int32_t instance, int32_t figure) {
  return std::to_string(instance) + "-" + std::to_string(figure) + (out->format == ZRFigurePDF ? ".pdf" : ".png");
}

int32_t FigureOutputWrite(FigureOutput *out, int32_t instance, int32_t figure, FigureDrawFn draw, void *data) {
  if (out->dir.empty() || !loadLibrary(out)) return 1;
  const ZRQtFigureFunctions *f = out->functions;
  const std::string path = out->dir + "/" + FigureFileName(out, instance, figure);
  ZRQtFigureCanvas *canvas = nullptr;
  if (f->begin(&canvas, out->format, out->width, out->height, out->lineWidth, out->fontSize) != 0) {
    std::fprintf(out->err, "zr: cannot draw figure %s: no canvas of %dx%d\n", path.c_str(), out->width, out->height);
    return 1;
  }
  ZRDrawCallbacks callbacks = fileCallbacks(out); // installed only while draw runs
  draw(&callbacks, f->userData(canvas), out->width, out->height, data);
  if (HostCancelPending()) { // cut short: the old file stays
    f->release(canvas);
    if (!out->halted) out->haltedFile = FigureFileName(out, instance, figure);
    out->halted = true;
    return 1;
  }
  const char *bytes = nullptr;
  int64_t size = 0;
  int32_t status = 0;
  if (f->finish(canvas, &bytes, &size) != 0) {
    std::fprintf(out->err, "zr: cannot encode figure %s\n", path.c_str());
    status = 1;
  } else if (int32_t err = HostWriteFileWhole(path, bytes, size); err != 0) {
    std::fprintf(out->err, "zr: cannot write figure %s: %s\n", path.c_str(), std::strerror(err));
    status = 1;
  }
  f->release(canvas);
  return status;
}

void FigureOutputClose(FigureOutput *out) {
  if (out->functions != nullptr) out->functions->stopGui();
}

bool FigureOutputLoaded(const FigureOutput *out) { return out->functions != nullptr; }

int32_t FigureNumber(FigureOutput *out, int32_t instance) {
  for (const auto &[id, figure] : out->figures)
    if (id == instance) return figure;
  int32_t next = 1;
  for (const auto &entry : out->figures) next = std::max(next, entry.second + 1);
  const int32_t figure = instance == 0 ? 0 : next;
  out->figures.emplace_back(instance, figure);
  return figure;
}

void FigureOutputSetArea(FigureOutput *out, ZRContext **pctx, int32_t id) {
  installLayout(out, *pctx);
  ZR_SetDrawingArea(pctx, id, 0, out->width, out->height, 0);
}

int32_t FigureOutputWriteInstance(FigureOutput *out, ZRContext **pctx, int32_t id) {
  if (ZRGetInstance(*pctx, id) == nullptr) return 1;
  // From the first figure written on, layouts are made for the files.
  if ((*pctx)->drawCallbacks != &out->layout) installLayout(out, *pctx);
  InstanceFigure figure{pctx, id};
  return FigureOutputWrite(out, id, FigureNumber(out, id), drawInstance, &figure);
}

int32_t FigureOutputWriteChanged(FigureOutput *out, ZRContext **pctx, bool currentChanged) {
  if (out->dir.empty()) return 0;
  const int32_t current = ZR_GetCurrentFigure(*pctx, nullptr);
  std::vector<int32_t> ids(static_cast<size_t>(ZR_GetNumberOfInstances(*pctx)));
  ZR_GetInstanceIDs(*pctx, ids.data());
  int32_t failures = 0;
  for (int32_t id : ids)
    if (!out->halted && ((currentChanged && id == current) || ZR_ShouldMakeSubplots(*pctx, id)))
      failures += FigureOutputWriteInstance(out, pctx, id);
  return failures;
}
