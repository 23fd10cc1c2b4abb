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
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC quorl_options ${ARG_DEPS})
endfunction()

# quorl_tests(DIR LABEL DEPS ...): one GoogleTest program of every *_test.cpp in tests/DIR.
function(quorl_tests dir label)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target quorl-${dir}-tests)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE quorl_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    QUORL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${dir}"
    QUORL_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    QUORL_LLAMA_SOURCE="${QUORL_LLAMA_SOURCE}")
  gtest_discover_tests(${target} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 120)
endfunction()
