// Test fixture of the library's extension tables: a machine with a base workspace and the
// integer and introspection tables registered, command lines run as the command host runs
// them, and the text written to stream 1 read back exactly.
#pragma once

#include <string>

#include "builtins/extension_functions.h"
#include "vm/engine_functions.h"
#include "tests/vm/vm_fixture.h"

class ExtensionTest : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, KRNIntegerFunctionTable(), 0), 0);
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, KRNIntrospectionFunctionTable(), 0), 0);
    ASSERT_EQ(KRN_CreateBaseWorkspace(ctx), 0);
  }

  // Runs one command line; returns the last status.
  int32_t run(const std::string &line) {
    log.text.clear();
    int32_t rc = KRN_EvalCmdLineCommand(ctx, line.data(), static_cast<int32_t>(line.size()), 1);
    for (int limit = 100000; rc == KRNNotFinished && limit > 0; --limit) rc = KRN_Execute(ctx, 1);
    return rc;
  }

  // Everything written to the stream since the last run, writes joined.
  std::string stream(int fd = 1) const {
    std::string out;
    const std::string tag = std::to_string(fd) + ":";
    for (size_t at = 0; at < log.text.size();) {
      const size_t colon = log.text.find(':', at);
      size_t end = log.text.find('|', colon);
      // A write may itself hold '|': the next record starts with a digit and ':'.
      while (end != std::string::npos && end + 1 < log.text.size() &&
             !(std::isdigit(static_cast<unsigned char>(log.text[end + 1])) &&
               log.text.find(':', end + 1) == end + 2))
        end = log.text.find('|', end + 1);
      if (end == std::string::npos) end = log.text.size();
      if (log.text.compare(at, tag.size(), tag) == 0) out += log.text.substr(colon + 1, end - colon - 1);
      at = end + 1;
    }
    return out;
  }

  // Runs the line and returns stream 1; a failing status is reported.
  std::string output(const std::string &line) {
    const int32_t rc = run(line);
    EXPECT_EQ(rc, 0) << line << " " << log.text;
    return stream(1);
  }
};
