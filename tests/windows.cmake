# The tests as a Windows program, run under Wine: one GoogleTest exe with
# every unit test, the service tests that run on Windows, and the
# Windows-only tests (*_windows_test.cpp). What Wine lacks is listed in
# support/wine_gaps.hpp, the one place that says so.
file(GLOB QV_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unit/*.cpp)
file(GLOB_RECURSE QV_WINDOWS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_windows_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp)
# The service tests whose fixtures Windows can run. The others stand in for
# tools with shell scripts, use process groups and signals, or serve TLS with
# OpenSSL; their Windows counterparts are the *_windows_test.cpp files.
set(QV_WINDOWS_SERVICE_TESTS
  verify_cli_test.cpp   # the diagnosis command through the program itself
  user_files_test.cpp   # user files and config.toml under a home named in Chinese
)
list(TRANSFORM QV_WINDOWS_SERVICE_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/it/)
set(QV_WINDOWS_SUPPORT support/sandbox.cpp support/sandbox_windows.cpp support/capture.cpp support/wine_gaps.cpp
    support/unicode_home.cpp)
list(TRANSFORM QV_WINDOWS_SUPPORT PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)

add_executable(quillmarsh_tests ${QV_TEST_SOURCES} ${QV_WINDOWS_TESTS} ${QV_WINDOWS_SERVICE_TESTS}
               ${QV_WINDOWS_SUPPORT})
target_include_directories(quillmarsh_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quillmarsh_tests PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,quillmarsh_core>"
                      GTest::gmock GTest::gtest_main GTest::gtest PkgConfig::HTTPLIB)
# Wine shows the build machine's / as drive Z:.
target_compile_definitions(quillmarsh_tests PRIVATE
  QV_BINARY="Z:$<TARGET_FILE:quillmarsh-onboarding>"
  QV_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}")
add_dependencies(quillmarsh_tests quillmarsh-onboarding)
# All of them in one process; CTest puts Wine (the toolchain's emulator) in front.
add_test(NAME Windows.AllUnderWine COMMAND quillmarsh_tests --gtest_brief=1)
set_tests_properties(Windows.AllUnderWine PROPERTIES TIMEOUT 900)

# Edge is not in Wine: a stand-in browser (a Unix script, which Wine starts as a
# Unix program) takes its place for the test of the Start-menu start.
find_program(QV_TEST_NODE node REQUIRED)
set(QV_STAND_IN_EDGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/stand-in-edge)
file(MAKE_DIRECTORY ${QV_STAND_IN_EDGE_DIR})
file(CONFIGURE OUTPUT ${QV_STAND_IN_EDGE_DIR}/msedge.exe CONTENT
"#!/bin/sh\nexec '${QV_TEST_NODE}' '${CMAKE_SOURCE_DIR}/tests/support/stand-in-browser.mjs' '${QV_STAND_IN_EDGE_DIR}/record' 1500 \"$@\"\n")
file(CHMOD ${QV_STAND_IN_EDGE_DIR}/msedge.exe PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
string(REPLACE "/" "\\\\" QV_STAND_IN_EDGE_WINDOWS "Z:${QV_STAND_IN_EDGE_DIR}")
target_compile_definitions(quillmarsh_tests PRIVATE
  QV_STAND_IN_EDGE="${QV_STAND_IN_EDGE_WINDOWS}\\\\msedge.exe"
  QV_STAND_IN_EDGE_RECORD="${QV_STAND_IN_EDGE_WINDOWS}\\\\record")
