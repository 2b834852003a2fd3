# Concatenates the Mozilla root certificates that Debian's ca-certificates
# package installs, in sorted file-name order, into one PEM bundle.
# Usage: cmake -DROOTS_DIR=dir -DOUTPUT=file.pem -P concat_roots.cmake
file(GLOB certs "${ROOTS_DIR}/*.crt")
list(SORT certs)
if(NOT certs)
  message(FATAL_ERROR "no root certificates in ${ROOTS_DIR} (install ca-certificates)")
endif()
set(bundle "")
foreach(cert IN LISTS certs)
  file(READ "${cert}" pem)
  if(NOT pem MATCHES "\n$")
    string(APPEND pem "\n")
  endif()
  string(APPEND bundle "${pem}")
endforeach()
file(WRITE "${OUTPUT}" "${bundle}")
