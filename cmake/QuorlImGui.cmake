# Dear ImGui for both systems, compiled here from Debian's imgui source package (scripts/setup
# puts it in the dependency cache) with one configuration: 32-bit ImWchar, so that characters
# beyond U+FFFF can be held; the FreeType font builder, which loads colour glyphs; the GLFW and
# OpenGL 3 backends and imgui_stdlib. Its users see the same ImWchar through the PUBLIC definitions.
#   quorl_imgui(FREETYPE_TARGET GLFW_TARGET GL_TARGET)
function(quorl_imgui freetype glfw gl)
  quorl_cached_dependency(imgui imgui)
  set(src "${imgui}/src")
  add_library(quorl_imgui STATIC
    ${src}/imgui.cpp ${src}/imgui_draw.cpp ${src}/imgui_tables.cpp ${src}/imgui_widgets.cpp
    ${src}/imgui_demo.cpp ${src}/misc/cpp/imgui_stdlib.cpp ${src}/misc/freetype/imgui_freetype.cpp
    ${src}/backends/imgui_impl_glfw.cpp ${src}/backends/imgui_impl_opengl3.cpp)
  target_include_directories(quorl_imgui SYSTEM PUBLIC ${src} ${src}/backends ${src}/misc/cpp
                                                       ${src}/misc/freetype)
  target_compile_definitions(quorl_imgui PUBLIC IMGUI_USE_WCHAR32 IMGUI_ENABLE_FREETYPE)
  # Third-party code: built as it is, without the project's warnings.
  target_compile_options(quorl_imgui PRIVATE -w)
  target_link_libraries(quorl_imgui PUBLIC ${freetype} ${glfw} ${gl} ${CMAKE_DL_LIBS})
  message(STATUS "Dear ImGui: ${imgui_VERSION}")
endfunction()
