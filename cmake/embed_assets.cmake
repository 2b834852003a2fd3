# Turns every file below DIST into one C++ source with a table of
# (path, bytes, digest). Usage: cmake -DDIST=dir -DOUTPUT=file.cpp -P embed_assets.cmake
include(${CMAKE_CURRENT_LIST_DIR}/embed_table.cmake)
embed_table("${DIST}" "/" TRUE "${DIST}/*")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${DIST}; do not edit.\n#include \"shell/assets.hpp\"\nnamespace qv::shell {\nnamespace {\n${ARRAYS}}\nconst std::vector<Asset>& embedded_assets() {\n  static const std::vector<Asset> table = {\n${ENTRIES}  };\n  return table;\n}\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
