// The search path for library sources and help files, the search that turns a file name into
// candidate paths and asks the host to read each in turn, and the "+readlib" hook that serves
// the library reader (the language's `path` and `fopen`: builtins/path_functions.cpp).
//
// The path is one ";"-separated text shared by every engine of the process (it is not in a
// context). Entries are directories, or templates with the codes %f (name, "." and suffix), %b
// (name), %s ("." and suffix) and %% ("%"). The engine opens no file: the host's read callback
// reads a candidate or answers 300 (or why the file there cannot be read), and it alone decides
// what a candidate with a URL scheme means (the hosts of this system read local files only and
// answer 300 for remote schemes) and which texts need the sandbox.
#pragma once

#include "runtime/krn.h"

// Longest path text kept (a NUL follows it).
constexpr int32_t KRNPathCapacity = 1023;
// Candidate buffers hold a path of at most KRNCandidateMaxLength bytes and its NUL; an
// expansion that is longer is skipped, never cut to a different name.
constexpr int32_t KRNCandidateSize = 256;
constexpr int32_t KRNCandidateMaxLength = 254;

// The host's reader: reads the file at path into buffer (at most bufSize bytes, len = bytes
// read) and returns 0, or 300 when it does not exist; with a null buffer only the existence is
// asked. isURL is 1 when path begins with a URL scheme (two or more letters and a colon). Besides
// those answers a reader may give the ones below: a text read that needs the sandbox (the host
// alone decides which: one that is a data file where its name leads), and why a file that is
// there cannot be read.
typedef int32_t (*KRNReadFileCB)(const char *path, int32_t isURL, uint8_t *buffer, int32_t bufSize,
                                 int32_t *len);
constexpr int32_t KRNReadSandboxed = 320;    // read, as 0; its text compiles and runs sandboxed
constexpr int32_t KRNReadIsDirectory = 321;  // a folder is there
constexpr int32_t KRNReadNotPlainFile = 322; // a device, a named pipe or a socket is there
constexpr int32_t KRNReadDenied = 323;       // a file is there that may not be read

// Whether a reader's answer says that a file is there but cannot be read.
bool KRNIsReadRefusal(int32_t answer);
// Why no file could be read, as "cannot read NAME: " goes on: the reason of a refusal, else (no
// file there) "No such file or directory".
const char *KRNReadRefusalText(int32_t answer);

// The calling convention of "+readlib" and "+readfn" hooks; the record's user data comes last.
typedef int32_t (*KRNReadLibHookFn)(KRNContext *ctx, const char *name, const char *suffix,
                                    const char *callerPath, uint8_t *buffer, int32_t bufSize,
                                    int32_t *len, int32_t *firstLine, uint8_t *remote,
                                    void *userData);

void KRNSetPath(const char *text, int32_t len);
int32_t KRNGetPath(char *buf, int32_t size);

// 1 when the candidate begins with a URL scheme (two or more ASCII letters and a colon).
int32_t KRNIsURLPath(const char *candidate);
// 1 when the candidate names a remote location: a URL scheme other than "file".
int32_t KRNIsRemotePath(const char *candidate);

// Tries the caller's directory, then each path entry, until readCB reads a candidate (its path
// then in candidate, when given: KRNCandidateSize bytes); *remote is 1 when that candidate is a
// URL or its reader marked it as needing the sandbox. A candidate that cannot be read is passed
// over; when none can be read the answer is the refusal of the first one that is there (in that
// order), else 300.
int32_t ReadFile(const char *name, const char *suffix, const char *callerPath, char *candidate,
                 KRNReadFileCB readCB, uint8_t *buffer, int32_t bufSize, int32_t *len,
                 uint8_t *remote);
// The "+readlib" hook; its user data is the host's KRNReadFileCB. Answers as ReadFile.
int32_t KRNShSuppReadLibraryCallback(KRNContext *ctx, const char *name, const char *suffix,
                                     const char *callerPath, uint8_t *buffer, int32_t bufSize,
                                     int32_t *len, int32_t *flag, uint8_t *remote, void *readCB);
// The path of the first candidate readCB finds, in a buffer that the next call overwrites; null
// when none.
const char *KRNPathWhich(KRNContext *ctx, const char *name, const char *suffix, KRNReadFileCB readCB);
