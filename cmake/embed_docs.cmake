# Turns the built-in help documents (DOCS/<lang>/<file>) into one C++ source
# with a table of (lang/file, bytes). Usage: cmake -DDOCS=dir -DOUTPUT=file.cpp -P embed_docs.cmake
include(${CMAKE_CURRENT_LIST_DIR}/embed_table.cmake)
embed_table("${DOCS}" "" FALSE "${DOCS}/*.md" "${DOCS}/*.json")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${DOCS}; do not edit.\n#include \"docs/builtin.hpp\"\nnamespace qv::docs {\nnamespace {\n${ARRAYS}}\nconst std::vector<BuiltinFile>& builtin_files() {\n  static const std::vector<BuiltinFile> table = {\n${ENTRIES}  };\n  return table;\n}\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
