// The window's look: the palette, `apply_theme` (visuals, widget states, spacing and text
// styles), the accent button and the check mark.
#pragma once

#include <imgui.h>

#include <string_view>

#include "quorl-ui/style.h"

namespace quorl {

class UiContext;

inline constexpr Color ACCENT = Color::hex(0x34D4B0);
inline constexpr Color ON_ACCENT = Color::hex(0x04110D);
inline constexpr Color TEXT = Color::hex(0xE9EDF1);
inline constexpr Color TEXT_MUTED = Color::hex(0x9AA6B2);
inline constexpr Color TEXT_FAINT = Color::hex(0x6B7682);
inline constexpr Color DANGER = Color::hex(0xF87171);
inline constexpr Color USER_CAPTION = Color::hex(0x67E8F9);
inline constexpr Color SURFACE = Color::hex(0x12171D);
inline constexpr Color PANEL = Color::hex(0x0F1318);
inline constexpr Color BORDER = Color::hex(0x1D242C);
inline constexpr Color BACKGROUND = Color::hex(0x0A0C0F);
inline constexpr Color FIELD_BG = Color::hex(0x06080B);

// Installs the look on the context: its style, and ImGui's style to match.
void apply_theme(UiContext& ui);

// A button whose caption is strong text in ON_ACCENT on an ACCENT fill. Returns the click.
bool accent_button(std::string_view caption);

// Paints the check mark into a new 13 x 13 cell that reacts to nothing.
void paint_check_mark(Color color);

// The three points of the check mark in a cell whose top-left corner is `origin`.
struct CheckMarkPoints {
  ImVec2 start, corner, end;
};
CheckMarkPoints check_mark_points(ImVec2 origin);

}  // namespace quorl
