// Documents in the terminal host: `zr doc.zr` opens a document and makes its figure, `zr
// data.zrd` opens a data file with the document it names.
#pragma once

#include <cstdint>
#include <string>

#include "host/engine_host.h"

// Whether a file is opened as a document (suffix ".zr") or a data file (".zrd", or a link
// that leads to one), the suffix in any case, rather than run as a script: what a data file
// holds never runs with full rights.
bool IsDocumentFileName(const char *path);

// Why a document or data file cannot be opened, told before it is read: one that is there but is
// no plain file (a device would never end, a named pipe wait for a writer), a folder; null when
// it may be read.
const char *DocumentFileRefusal(const char *path);

// Opens the contents of the file at path (a document or a data file) into a new instance, then
// makes its figure: init handlers, the data block, the draw handlers. Errors are shown on
// stream 2 with their texts. Returns 0, or the error that stopped it; *id receives the instance
// (-1 when none was made).
int32_t OpenDocumentFile(EngineHost *host, const char *path, const std::string &contents, int32_t *id);

// Closes the document's instance as the host quits: its terminate handlers run, then the
// instance and its document are removed. Errors are shown as by OpenDocumentFile; returns 0 or
// the handlers' error.
int32_t CloseDocument(EngineHost *host, int32_t id);
