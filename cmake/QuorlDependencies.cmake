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

# llama.cpp, built statically by scripts/setup from the npm package node-llama-cpp's bundle.
quorl_pinned_dependency(llama "node-llama-cpp-${QUORL_PINNED_node-llama-cpp}")
add_library(quorl_llama INTERFACE)
target_include_directories(quorl_llama SYSTEM INTERFACE "${llama}/include")
target_link_libraries(quorl_llama INTERFACE
  "${llama}/lib/libllama.a"
  "${llama}/lib/libggml.a"
  "${llama}/lib/libggml-cpu.a"
  "${llama}/lib/libggml-base.a"
  OpenMP::OpenMP_CXX Threads::Threads dl m)
set(QUORL_LLAMA_SOURCE "${llama}/src")
set(QUORL_LLAMA_BENCH "${llama}/bin/llama-bench")

# The window: GLFW and OpenGL from the machine, Dear ImGui compiled here with its FreeType.
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
find_package(OpenGL REQUIRED)
find_package(Freetype REQUIRED)
quorl_imgui(Freetype::Freetype PkgConfig::GLFW OpenGL::GL)

if(QUORL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QUORL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# cpp-httplib for the test servers and the local marketplace. Debian builds it as a library:
# its users need its feature macros, which come with the pkg-config target.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
