# Compiles a file that holds one include, with the include directories a
# folder's library is built with, and checks the outcome against EXPECT.
#   cmake -DCXX=… -DINCLUDES="a|b|…" -DFOLDER=install -DHEADER=install/install.hpp -DEXPECT=fails|compiles -P try_include.cmake
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags)
foreach(dir ${dirs})
  list(APPEND flags "-I${dir}")
endforeach()
string(MAKE_C_IDENTIFIER "${HEADER}" stem)
set(source "${WORK_DIR}/include_${FOLDER}_${stem}.cpp")  # one file a case: cases run side by side
file(WRITE "${source}" "#include \"${HEADER}\"\n")
execute_process(COMMAND "${CXX}" -std=c++20 -fsyntax-only ${flags} "${source}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EXPECT STREQUAL "fails")
  if(status EQUAL 0)
    message(FATAL_ERROR "${HEADER} is reachable from this folder, which is below it")
  endif()
  if(NOT err MATCHES "No such file or directory|file not found")  # gcc | clang
    message(FATAL_ERROR "${HEADER} failed for another reason than not being found:\n${err}")
  endif()
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "${HEADER} does not compile from this folder:\n${err}")
endif()
