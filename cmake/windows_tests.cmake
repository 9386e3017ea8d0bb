# The Windows build: the platform modules with Windows branches whose
# dependencies have a mingw-w64 build, and their tests as one program that
# runs under Wine. Configured with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# (see dev.sh); the Linux build never reads this file.
#
# Kept out because Debian has no mingw-w64 build of what they need: ICU (the
# text module and everything that lower-cases or decodes text), SQLite (the
# app database, storage, set-up), libcurl and OpenSSL (the S3 uploader), GLib
# and GIO (the Linux trash, reveal and single instance), WebKitGTK (the GUI).

add_compile_options(-Wall -Wextra)
# GCC 12 reports a false overlap in std::string concatenation when optimising.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

add_library(vantorel_windows STATIC
  src/lib/paths.cpp
  src/platform/core/app_data_folder.cpp
  src/platform/core/file_association.cpp
  src/platform/core/os_files.cpp
  src/platform/core/process.cpp
  src/platform/core/process_windows.cpp
  src/platform/core/reveal.cpp
  src/platform/core/secret_store.cpp
  src/platform/core/single_instance_message.cpp
  src/platform/core/single_instance_windows.cpp
  src/platform/core/trash.cpp
  src/platform/core/win_text.cpp)
target_include_directories(vantorel_windows PUBLIC src)
target_compile_definitions(vantorel_windows PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(vantorel_windows PUBLIC shell32 advapi32)

# GoogleTest from Debian's source package, built by the cross compiler.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR}/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The small program the tests start (see its opening comment for what it
# does).
add_executable(win_probe tests/windows/win_probe.cpp)
target_link_options(win_probe PRIVATE -municode)
target_link_libraries(win_probe PRIVATE vantorel_windows)

file(GLOB WINDOWS_TESTS CONFIGURE_DEPENDS tests/windows/*_test.cpp)
add_executable(windows_test ${WINDOWS_TESTS} tests/windows/win_support.cpp)
target_include_directories(windows_test PRIVATE tests/windows)
target_link_libraries(windows_test PRIVATE vantorel_windows gtest gtest_main)
target_compile_definitions(windows_test PRIVATE WIN_PROBE="$<TARGET_FILE_NAME:win_probe>")
add_dependencies(windows_test win_probe)
set_target_properties(windows_test win_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

enable_testing()
include(GoogleTest)
# Listed when ctest runs, under Wine like the tests themselves. Wine's
# credential store loses credentials or hangs while other programs run in the
# same prefix, so the tests of the secret store run alone. (RUN_SERIAL is a
# test property: it belongs in PROPERTIES, where the other keywords do not end
# the list before it.)
gtest_discover_tests(windows_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "-WindowsSecrets.*"
  PROPERTIES TIMEOUT 300 LABELS windows WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
gtest_discover_tests(windows_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "WindowsSecrets.*"
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} PROPERTIES TIMEOUT 300 LABELS windows RUN_SERIAL TRUE)
