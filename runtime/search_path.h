// The search path for library sources and help files, the search that turns a file name into
// candidate paths and asks the host to read each in turn, and the "+readlib" hook that serves
// the library reader (the language's `path` and `fopen`: builtins/path_functions.cpp).
//
// The path is one ";"-separated text shared by every engine of the process (it is not in a
// context). Entries are directories, or templates with the codes %f (name, "." and suffix), %b
// (name), %s ("." and suffix) and %% ("%"). The engine opens no file: the host's read callback
// reads a candidate or answers 300, and it alone decides what a candidate with a URL scheme
// means (the hosts of this system read local files only and answer 300 for remote schemes).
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
// asked. isURL is 1 when path begins with a URL scheme (two or more letters and a colon).
typedef int32_t (*KRNReadFileCB)(const char *path, int32_t isURL, uint8_t *buffer, int32_t bufSize,
                                 int32_t *len);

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

// Tries the caller's directory, then each path entry, until readCB reads a candidate.
int32_t ReadFile(const char *name, const char *suffix, const char *callerPath, char *candidate,
                 KRNReadFileCB readCB, uint8_t *buffer, int32_t bufSize, int32_t *len,
                 uint8_t *isURL);
// The "+readlib" hook; its user data is the host's KRNReadFileCB.
int32_t KRNShSuppReadLibraryCallback(KRNContext *ctx, const char *name, const char *suffix,
                                     const char *callerPath, uint8_t *buffer, int32_t bufSize,
                                     int32_t *len, int32_t *flag, uint8_t *isURL, void *readCB);
// The path of the first candidate readCB finds, in a buffer that the next call overwrites; null
// when none.
const char *KRNPathWhich(KRNContext *ctx, const char *name, const char *suffix, KRNReadFileCB readCB);
