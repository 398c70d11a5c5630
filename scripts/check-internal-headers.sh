#!/usr/bin/env bash
# Checks the rule of internal headers: a header whose head comment says that it is internal (or
# private) to a folder, as in "Internal to document/reader/.", is included only by files inside
# that folder, or by one of the tests and benchmarks allowed below.
#   scripts/check-internal-headers.sh [FOLDER...]   the headers of these folders (default: document)
# Prints every include that breaks the rule and exits with status 1 when there is one.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(document)

# Tests and benchmarks that reach inside a folder, one "INCLUDER HEADER" each.
allowed=(
  "tests/document/document_fixture.h document/core/areas.h"
  "tests/document/document_fixture.h document/core/elements.h"
  "tests/document/document_fixture.h document/core/name_table.h"
  "tests/document/document_fixture.h document/core/variable_store.h"
  "tests/document/document_lexer_test.cpp document/reader/document_lexer.h"
  "tests/document/document_reader_test.cpp document/reader/document_lexer.h"
  "tests/document/document_reader_test.cpp document/reader/document_reader.h"
  "tests/document/exchange_entries_test.cpp document/handlers/exchange_text.h"
  "tests/document/variable_store_test.cpp document/core/variable_groups.h"
)

# The folder a header's head comment (its first run of // lines) keeps it in, or nothing.
scope_of() {
  awk '!/^\/\//{exit} {sub(/^\/\/ ?/, ""); printf "%s ", $0}' "$1" |
    grep -oiE '(internal|private) to [a-z0-9_/]+/' | head -n 1 | sed -E 's/.* to //' || true
}

is_allowed() {
  local pair
  for pair in "${allowed[@]}"; do [ "$pair" = "$1 $2" ] && return 0; done
  return 1
}

broken=0 checked=0
while IFS= read -r header; do
  scope=$(scope_of "$header")
  [ -n "$scope" ] || continue
  checked=$((checked + 1))
  while IFS= read -r includer; do
    case $includer in "$scope"*) continue ;; esac
    is_allowed "$includer" "$header" && continue
    echo "$includer includes $header, internal to $scope"
    broken=$((broken + 1))
  done < <(git grep -l -F "#include \"$header\"" -- '*.h' '*.cpp' '*.in' || true)
done < <(git ls-files -- "${folders[@]/%//*.h}")
echo "$checked internal headers, $broken includes from outside their folders"
[ "$broken" -eq 0 ]
