# Turns a text file into a C++ source that defines it as a character array:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=identifier -P embed_text.cmake
# The text is written as a raw string literal, so it must not contain the delimiter ")text".
file(READ "${INPUT}" content)
string(FIND "${content}" ")text\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )text\"")
endif()
file(WRITE "${OUTPUT}"
  "// Generated from bootstrap text by embed_text.cmake: do not edit.\n"
  "#include \"lisp/lisp.h\"\n\n"
  "namespace ovk {\n\n"
  "const char ${NAME}[] = R\"text(${content})text\";\n"
  "const i32 ${NAME}Length = static_cast<i32>(sizeof ${NAME} - 1);\n\n"
  "}  // namespace ovk\n")
