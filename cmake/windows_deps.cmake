# The Windows build's libraries: built once from Debian's sources by
# scripts/windows/deps into QV_WINDOWS_DEPS (static), and the header-only ones
# copied there. The same target names as the Linux build's, so the service
# list reads the same on both.
set(QV_WINDOWS_DEPS "$ENV{QV_WINDOWS_DEPS}" CACHE PATH "the folder scripts/windows/deps printed")
if(NOT EXISTS "${QV_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "QV_WINDOWS_DEPS does not hold the built libraries (run scripts/windows/deps)")
endif()
set(QV_DEPS_INCLUDE ${QV_WINDOWS_DEPS}/include)
set(QV_DEPS_LIB ${QV_WINDOWS_DEPS}/lib)

# Wide Windows APIs, no min/max macros, Windows 10 as the oldest target, and
# mingw's gmtime_r/localtime_r (thin wrappers of the _s forms).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
                        _POSIX_THREAD_SAFE_FUNCTIONS)

find_package(Threads REQUIRED)

function(qv_header_library name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${QV_DEPS_INCLUDE})
  target_compile_definitions(${name} INTERFACE ${ARGN})
endfunction()
qv_header_library(nlohmann_json::nlohmann_json)
qv_header_library(CLI11::CLI11)
qv_header_library(PkgConfig::TOMLPP)
# spdlog and fmt compiled into each user: no separate library to build.
qv_header_library(spdlog::spdlog FMT_HEADER_ONLY)
qv_header_library(PkgConfig::HTTPLIB)
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32)

function(qv_static_library name)
  cmake_parse_arguments(ARG "" "" "FILES;LIBS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${QV_DEPS_INCLUDE})
  list(TRANSFORM ARG_FILES PREPEND ${QV_DEPS_LIB}/)
  target_link_libraries(${name} INTERFACE ${ARG_FILES} ${ARG_LIBS})
endfunction()
qv_static_library(PkgConfig::RE2 FILES libre2.a LIBS Threads::Threads)
qv_static_library(PkgConfig::BROTLIDEC FILES libbrotlidec.a libbrotlicommon.a)
qv_static_library(CURL::libcurl FILES libcurl.a LIBS ws2_32 crypt32 bcrypt secur32 advapi32 iphlpapi)
target_compile_definitions(CURL::libcurl INTERFACE CURL_STATICLIB)
qv_static_library(GTest::gtest FILES libgtest.a LIBS Threads::Threads)
qv_static_library(GTest::gtest_main FILES libgtest_main.a)
qv_static_library(GTest::gmock FILES libgmock.a)

# Digests and random bytes from BCrypt; TLS is Schannel's, inside libcurl; the
# IDNA functions come from Windows' own icu.dll, loaded when first needed.
add_library(qv_crypto INTERFACE)
target_link_libraries(qv_crypto INTERFACE bcrypt)
add_library(qv_tls INTERFACE)
add_library(qv_idna INTERFACE)
