find_package(Threads REQUIRED)
if(WIN32)
  # The Windows build takes every library from scripts/setup-windows' folders.
  include(${CMAKE_CURRENT_LIST_DIR}/QuorlWindowsDependencies.cmake)
  return()
endif()
find_package(OpenMP REQUIRED COMPONENTS C CXX)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(PkgConfig REQUIRED)

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(quorl_asio INTERFACE)
target_include_directories(quorl_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(quorl_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(quorl_asio INTERFACE Threads::Threads)

# llama.cpp, built statically by scripts/setup.
if(NOT EXISTS "${QUORL_LLAMA_DIR}/.complete")
  message(FATAL_ERROR "llama.cpp not found in ${QUORL_LLAMA_DIR}: run scripts/setup")
endif()
add_library(quorl_llama INTERFACE)
target_include_directories(quorl_llama SYSTEM INTERFACE "${QUORL_LLAMA_DIR}/include")
target_link_libraries(quorl_llama INTERFACE
  "${QUORL_LLAMA_DIR}/lib/libllama.a"
  "${QUORL_LLAMA_DIR}/lib/libggml.a"
  "${QUORL_LLAMA_DIR}/lib/libggml-cpu.a"
  "${QUORL_LLAMA_DIR}/lib/libggml-base.a"
  OpenMP::OpenMP_CXX Threads::Threads dl m)
set(QUORL_LLAMA_SOURCE "${QUORL_LLAMA_DIR}/src")
set(QUORL_LLAMA_BENCH "${QUORL_LLAMA_DIR}/bin/llama-bench")

pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(QUORL_STB REQUIRED IMPORTED_TARGET stb)
set(QUORL_IMGUI_BACKENDS_DIR "/usr/share/doc/libimgui-dev/examples/backends"
    CACHE PATH "Dear ImGui's backend sources")
set(QUORL_IMGUI_BACKENDS_INCLUDE_DIR "/usr/include/imgui/backends")
find_package(OpenGL REQUIRED)

if(QUORL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QUORL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# cpp-httplib for the test servers and the local marketplace. Debian builds it as a library:
# its users need its feature macros, which come with the pkg-config target.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
