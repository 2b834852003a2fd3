# Writes the SHA-256 of the toolkit archive as the program's built-in digest.
# Inputs: ARCHIVE, OUTPUT.
file(SHA256 ${ARCHIVE} digest)
file(WRITE ${OUTPUT}.tmp "// Generated from the toolkit archive; do not edit.\n#include \"toolkit/toolkit.hpp\"\n\nnamespace qv::toolkit {\nconst char* const kArchiveSha256 = \"${digest}\";\n}  // namespace qv::toolkit\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
