# Warnings and the optional sanitised build for the project's own targets.
add_library(quorl_options INTERFACE)
target_compile_options(quorl_options INTERFACE -Wall -Wextra -Wpedantic)
if(QUORL_SANITIZE)
  target_compile_options(quorl_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined)
  target_link_options(quorl_options INTERFACE -fsanitize=address,undefined)
endif()

# quorl_library(NAME DEPS ...): every .cpp in src/NAME, headers included as "NAME/file.h".
function(quorl_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC quorl_options ${ARG_DEPS})
endfunction()

# quorl_test_program(TARGET LABEL label SOURCES ... DEPS ... [PROPERTIES ...]): a GoogleTest
# program whose tests are registered with CTest under the label. Sources default to every .cpp of
# the calling folder; a source named *_windows_test.cpp is built only for Windows, one named
# *_posix_test.cpp only elsewhere. Tests see QUORL_TEST_SOURCE_DIR, QUORL_TEST_BINARY_DIR and QUORL_LLAMA_SOURCE.
function(quorl_test_program target)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  # Tests of one system's own behaviour: *_windows_test.cpp on Windows, *_posix_test.cpp elsewhere.
  if(WIN32)
    list(FILTER ARG_SOURCES EXCLUDE REGEX "_posix_test\\.cpp$")
  else()
    list(FILTER ARG_SOURCES EXCLUDE REGEX "_windows_test\\.cpp$")
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests
                                               ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE quorl_options ${ARG_DEPS} quorl-test-support
                                          GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    QUORL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    QUORL_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    QUORL_LLAMA_SOURCE="${QUORL_LLAMA_SOURCE}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS ${ARG_LABEL} ${ARG_PROPERTIES})
endfunction()

# quorl_chat_with_marketplace(TARGET URL): a copy of the quorl-chat program whose built-in
# marketplace is URL, for tests that run the real program against a local server. Its settings sit
# in a namespace of their own behind the alias quorl::settings, so main.cpp compiles unchanged and
# no entity of the real settings is defined twice.
function(quorl_chat_with_marketplace target url)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-settings)
  string(MAKE_C_IDENTIFIER "${target}_settings" ns)
  file(WRITE ${dir}/quorl/settings.h.tmp
"// Built-in settings of ${target}, a test copy of quorl-chat.
#pragma once

namespace quorl::${ns} {
inline constexpr const char* marketplace_url = \"${url}\";
inline constexpr const char* registry_host = \"${QUORL_REGISTRY_HOST}\";
inline constexpr const char* login_page = \"${QUORL_LOGIN_PAGE}\";
}  // namespace quorl::${ns}

namespace quorl {
namespace settings = ${ns};
}  // namespace quorl
")
  configure_file(${dir}/quorl/settings.h.tmp ${dir}/quorl/settings.h COPYONLY)
  add_executable(${target} WIN32 ${PROJECT_SOURCE_DIR}/src/quorl-chat/main.cpp)
  target_include_directories(${target} BEFORE PRIVATE ${dir})
  target_link_libraries(${target} PRIVATE quorl-chat-lib)
endfunction()

# quorl_test_port(VAR OFFSET): a loopback port for a test that needs a fixed one, different for
# each build folder, so that test runs of two builds on one machine do not meet on one port. The
# ports lie in 20000-29999, below the range from which Linux picks the local port of an outgoing
# connection (32768-60999 by default): a connection made while the suite runs cannot take one.
function(quorl_test_port var offset)
  string(MD5 hash "${PROJECT_BINARY_DIR}")
  string(SUBSTRING "${hash}" 0 4 prefix)
  math(EXPR port "20000 + (0x${prefix} % 1000) * 10 + ${offset}")
  set(${var} ${port} PARENT_SCOPE)
endfunction()

# quorl_add_subfolders(): every folder beside the calling CMakeLists.txt that has its own.
function(quorl_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${entry} AND EXISTS ${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()
