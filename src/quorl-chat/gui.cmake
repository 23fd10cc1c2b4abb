# The window half of quorl-chat-lib: the embedded fonts, and Dear ImGui with its GLFW and OpenGL 3
# backends.
set(QUORL_FONT_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH "Folder holding the DejaVu fonts")
set(QUORL_CJK_FONT "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc" CACHE FILEPATH
    "The font for Chinese, Japanese and Korean text (WenQuanYi Micro Hei)")
set(QUORL_EMOJI_FONT "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf" CACHE FILEPATH
    "The font for emoji and symbols (Symbola)")

set(quorl_font_sources)
foreach(font "${QUORL_FONT_DIR}/DejaVuSans.ttf|dejavu_sans"
             "${QUORL_FONT_DIR}/DejaVuSansMono.ttf|dejavu_sans_mono" "${QUORL_CJK_FONT}|cjk_font"
             "${QUORL_EMOJI_FONT}|emoji_font")
  string(REPLACE "|" ";" parts ${font})
  list(GET parts 0 file)
  list(GET parts 1 symbol)
  get_filename_component(file_name ${file} NAME)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DNAME=${symbol}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_font.cmake
    DEPENDS ${file} ${CMAKE_CURRENT_SOURCE_DIR}/embed_font.cmake
    COMMENT "Embedding ${file_name}"
    VERBATIM)
  list(APPEND quorl_font_sources ${out})
endforeach()

target_sources(quorl-chat-lib PRIVATE ${quorl_font_sources})
target_link_libraries(quorl-chat-lib PUBLIC quorl_imgui)
