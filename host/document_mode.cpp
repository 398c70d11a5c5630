// Documents in the terminal host: a document file or a data file given on the command line is
// read by the document engine into an instance of its own, whose figure is then made (init
// handlers, data block, draw handlers) as a figure window's first drawing would make it. The
// figure is not shown: the host installs the empty drawing callbacks.
//
// Errors of code are shown by the engine as they happen; the document engine's own errors
// (reading the file, a remake that fails) are shown here with their texts.
#include "host/document_mode.h"

#include <cstring>

#include <sys/stat.h>

#include "host/figure_output.h"
#include "host/local_files.h"
#include "runtime/frames.h"
#include "runtime/streams.h"

namespace {

// Shows a document engine's error (with the line the reader recorded); the engine's own errors
// were shown when they happened.
void showError(EngineHost *host, int32_t rc) {
  if (rc >= 10000) KRN_DisplayErrorMessage(host->ctx, rc, 1);
}

} // namespace

bool IsDocumentFileName(const char *path) { return HostNameEndsWith(path, ".zr") || HostLeadsToDataFile(path); }

const char *DocumentFileRefusal(const char *path) {
  struct stat st {};
  if (::stat(path, &st) != 0 || S_ISREG(st.st_mode)) return nullptr;
  return S_ISDIR(st.st_mode) ? "Is a directory" : "It is not a plain file.";
}

int32_t OpenDocumentFile(EngineHost *host, const char *path, const std::string &contents, int32_t *id) {
  *id = -1;
  uint8_t created = 0, dataFile = 0;
  const int32_t length = contents.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(contents.size());
  KRN_ResetErrorInfo(host->ctx);
  if (HostLeadsToDataFile(path)) ZR_MarkNextFileAsData(host->zr); // a link to a data file: sandboxed
  int32_t rc = ZR_LoadFileFromData(&host->zr, id, &created, path, -1, path, contents.data(), length, 1, &dataFile,
                                   nullptr, nullptr);
  host->ctx = ZR_GetKRNPtr(host->zr);
  if (rc != 0) {
    *id = -1;
    showError(host, rc);
    return rc;
  }
  if (*id < 0) return 0; // a library of functions: nothing to make
  if (host->figures != nullptr) FigureOutputSetArea(host->figures, &host->zr, *id); // made at its file's size
  KRN_ResetErrorInfo(host->ctx);
  rc = ZR_MakeSubPlots(&host->zr, *id);
  host->ctx = ZR_GetKRNPtr(host->zr);
  if (rc == ZRHandlerBusy) rc = 0; // a handler cancelled: nothing to report
  if (rc != 0) showError(host, rc);
  return rc;
}

int32_t CloseDocument(EngineHost *host, int32_t id) {
  KRN_ResetErrorInfo(host->ctx);
  int32_t rc = ZR_TerminateZRFile(&host->zr, id);
  host->ctx = ZR_GetKRNPtr(host->zr);
  if (rc == ZRHandlerBusy) rc = 0; // a handler cancelled: nothing to report
  if (rc != 0) showError(host, rc);
  return rc;
}
