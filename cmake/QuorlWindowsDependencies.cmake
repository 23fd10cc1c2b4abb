# The Windows build's dependencies, built statically by scripts/setup-windows into the dependency
# cache, one folder per dependency and version. They stand behind the same target names as the
# Linux build's packages, so the rest of the tree links them unchanged.
set(QUORL_WIN_DEPS_DIR "${QUORL_DEPS_DIR}" CACHE PATH "Dependency cache holding the win64-* folders")

# quorl_win_dep(VAR NAME VERSION): VAR = the folder of one dependency, which must be complete.
function(quorl_win_dep var name version)
  set(dir "${QUORL_WIN_DEPS_DIR}/win64-${name}-${version}")
  if(NOT EXISTS "${dir}/.complete")
    message(FATAL_ERROR "${name} ${version} for Windows not found in ${dir}: run scripts/setup")
  endif()
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()

quorl_win_dep(win_openssl openssl 3.0.17)
quorl_win_dep(win_curl curl 7.88.1)
quorl_win_dep(win_icu icu 72.1)
quorl_win_dep(win_glfw glfw 3.3.8)
quorl_win_dep(win_libpng libpng 1.6.39)
quorl_win_dep(win_freetype freetype 2.12.1)
quorl_win_dep(win_asio asio 1.22.1)
quorl_win_dep(win_httplib httplib 0.11.4)
quorl_win_dep(win_llama llama ${QUORL_PINNED_node-llama-cpp})

# Imported targets of static libraries, with what they need from Windows.
function(quorl_win_library target file)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${file}")
  target_link_libraries(${target} INTERFACE ${ARGN})
endfunction()

find_library(QUORL_WIN_ZLIB NAMES libz.a REQUIRED)

quorl_win_library(OpenSSL::Crypto "${win_openssl}/lib/libcrypto.a" ws2_32 crypt32 user32 advapi32)
target_include_directories(OpenSSL::Crypto SYSTEM INTERFACE "${win_openssl}/include")
quorl_win_library(OpenSSL::SSL "${win_openssl}/lib/libssl.a" OpenSSL::Crypto)
set(QUORL_WIN_OPENSSL_PROGRAM "${win_openssl}/bin/openssl.exe")

quorl_win_library(CURL::libcurl "${win_curl}/lib/libcurl.a" OpenSSL::SSL OpenSSL::Crypto
                  "${QUORL_WIN_ZLIB}" bcrypt advapi32 crypt32 ws2_32)
target_include_directories(CURL::libcurl SYSTEM INTERFACE "${win_curl}/include")
target_compile_definitions(CURL::libcurl INTERFACE CURL_STATICLIB)

# ICU's common and i18n libraries with stub data: character properties and root-locale case
# mapping need no data file.
quorl_win_library(ICU::data "${win_icu}/lib/libsicudt.a")
quorl_win_library(ICU::uc "${win_icu}/lib/libsicuuc.a" ICU::data advapi32)
quorl_win_library(ICU::i18n "${win_icu}/lib/libsicuin.a" ICU::uc)
foreach(t ICU::data ICU::uc ICU::i18n)
  target_include_directories(${t} SYSTEM INTERFACE "${win_icu}/include")
  target_compile_definitions(${t} INTERFACE U_STATIC_IMPLEMENTATION)
endforeach()

add_library(quorl_asio INTERFACE)
target_include_directories(quorl_asio SYSTEM INTERFACE "${win_asio}/include")
target_compile_definitions(quorl_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                                                _WIN32_WINNT=0x0A00)
target_link_libraries(quorl_asio INTERFACE Threads::Threads ws2_32 mswsock)

add_library(quorl_llama INTERFACE)
target_include_directories(quorl_llama SYSTEM INTERFACE "${win_llama}/include")
target_link_libraries(quorl_llama INTERFACE
  "${win_llama}/lib/libllama.a" "${win_llama}/lib/ggml.a" "${win_llama}/lib/ggml-cpu.a"
  "${win_llama}/lib/ggml-base.a" Threads::Threads)
set(QUORL_LLAMA_SOURCE "${win_llama}/src")
set(QUORL_LLAMA_BENCH "${win_llama}/bin/llama-bench.exe")

# The window: GLFW, OpenGL, FreeType with libpng for colour bitmap glyphs, and Dear ImGui.
quorl_win_library(PkgConfig::GLFW "${win_glfw}/lib/libglfw3.a" gdi32)
target_include_directories(PkgConfig::GLFW SYSTEM INTERFACE "${win_glfw}/include")
add_library(OpenGL::GL INTERFACE IMPORTED)
target_link_libraries(OpenGL::GL INTERFACE opengl32)
quorl_win_library(quorl_png "${win_libpng}/lib/libpng16.a" "${QUORL_WIN_ZLIB}")
quorl_win_library(Freetype::Freetype "${win_freetype}/lib/libfreetype.a" quorl_png "${QUORL_WIN_ZLIB}")
target_include_directories(Freetype::Freetype SYSTEM INTERFACE "${win_freetype}/include/freetype2")
quorl_imgui(Freetype::Freetype PkgConfig::GLFW OpenGL::GL)

if(QUORL_BUILD_TESTS)
  quorl_win_dep(win_googletest googletest 1.12.1)
  find_package(GTest REQUIRED CONFIG PATHS "${win_googletest}" NO_DEFAULT_PATH
               CMAKE_FIND_ROOT_PATH_BOTH)
endif()
if(QUORL_BUILD_BENCH)
  quorl_win_dep(win_benchmark benchmark 1.7.1)
  find_package(benchmark REQUIRED CONFIG PATHS "${win_benchmark}" NO_DEFAULT_PATH
               CMAKE_FIND_ROOT_PATH_BOTH)
  target_link_libraries(benchmark::benchmark INTERFACE shlwapi)
endif()

# cpp-httplib, header-only here, with TLS (the TLS test's server) and gzip.
add_library(PkgConfig::CPP_HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::CPP_HTTPLIB SYSTEM INTERFACE "${win_httplib}/include")
target_compile_definitions(PkgConfig::CPP_HTTPLIB INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT
                                                            CPPHTTPLIB_ZLIB_SUPPORT)
target_link_libraries(PkgConfig::CPP_HTTPLIB INTERFACE OpenSSL::SSL OpenSSL::Crypto
                      "${QUORL_WIN_ZLIB}" ws2_32 crypt32)
