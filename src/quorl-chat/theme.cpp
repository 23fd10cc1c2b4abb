/*
 * Defines the window's colours, spacing and text sizes and installs them in two places.
 * `apply_theme` builds a new Style, stores it in the UI context, then copies it into ImGui's own
 * style, so that widgets drawn by either side match. The copy reads the stored style, so the order
 * matters. The rest paints the accent button and the check mark from the same palette.
 */
#include "quorl-chat/theme.h"

#include "quorl-ui/ui_context.h"
#include "quorl-ui/widgets.h"

namespace quorl {
namespace {

constexpr float kCheckCell = 13.0f;

// Starts from the dark defaults, so a field not assigned here keeps its value from there. Idle
// widgets share the window's fill and stand out by border and text; hovering turns the border to
// the accent, and pressing fills the whole widget with it.
Visuals themed_visuals() {
  Visuals v = Visuals::dark();
  v.override_text_color = TEXT;
  v.window_fill = SURFACE;
  v.window_stroke = {1.0f, BORDER};
  v.window_rounding = 14.0f;
  v.extreme_bg = FIELD_BG;
  v.selection_bg = ACCENT.with_alpha(90);
  v.selection_stroke = {1.0f, ACCENT};

  v.noninteractive.bg_fill = SURFACE;
  v.noninteractive.weak_bg_fill = SURFACE;
  v.noninteractive.bg_stroke = {1.0f, BORDER};
  v.noninteractive.fg_stroke = {1.0f, TEXT_MUTED};
  v.inactive.bg_fill = SURFACE;
  v.inactive.weak_bg_fill = SURFACE;
  v.inactive.bg_stroke = {1.0f, BORDER};
  v.inactive.fg_stroke = {1.0f, TEXT};
  v.hovered.bg_fill = PANEL;
  v.hovered.weak_bg_fill = PANEL;
  v.hovered.bg_stroke = {1.0f, ACCENT};
  v.hovered.fg_stroke = {1.0f, TEXT};
  v.active.bg_fill = ACCENT;
  v.active.weak_bg_fill = ACCENT;
  v.active.bg_stroke = {1.0f, ACCENT};
  v.active.fg_stroke = {1.0f, ON_ACCENT};
  // Goes through pointers so that the rounding lands in `v` itself; a list of values would hold
  // copies.
  for (WidgetVisuals* state : {&v.noninteractive, &v.inactive, &v.hovered, &v.active}) {
    state->rounding = 9.0f;
  }
  return v;
}

// Mirrors the style into ImGui's, for the widgets that ImGui draws itself.
void mirror_into_imgui(const Style& style, ImGuiStyle& im) {
  const Visuals& v = style.visuals;
  // Resets every ImGui colour first, so that those not assigned below have a dark value whatever
  // was there before.
  ImGui::StyleColorsDark(&im);
  im.WindowPadding = style.spacing.window_margin;
  im.ItemSpacing = style.spacing.item_spacing;
  // `apply_theme` does not set `field_padding`, so this passes on the value the context's style
  // already had.
  im.FramePadding = style.spacing.field_padding;
  im.WindowRounding = v.window_rounding;
  im.WindowBorderSize = v.window_stroke.width;
  im.ChildRounding = 0.0f;
  im.PopupRounding = v.inactive.rounding;
  im.PopupBorderSize = v.window_stroke.width;
  im.FrameRounding = v.inactive.rounding;
  im.GrabRounding = v.inactive.rounding;
  im.ScrollbarRounding = v.inactive.rounding;
  im.WindowTitleAlign = ImVec2(0.5f, 0.5f);
  im.DisabledAlpha = 0.5f;

  ImVec4* c = im.Colors;
  c[ImGuiCol_Text] = v.text_color().vec4();
  c[ImGuiCol_TextDisabled] = v.noninteractive.fg_stroke.color.vec4();
  c[ImGuiCol_WindowBg] = v.window_fill.vec4();
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = v.window_fill.vec4();
  c[ImGuiCol_Border] = v.window_stroke.color.vec4();
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = v.inactive.bg_fill.vec4();
  c[ImGuiCol_FrameBgHovered] = v.hovered.bg_fill.vec4();
  c[ImGuiCol_FrameBgActive] = v.active.bg_fill.vec4();
  c[ImGuiCol_TitleBg] = v.window_fill.vec4();
  c[ImGuiCol_TitleBgActive] = v.window_fill.vec4();
  c[ImGuiCol_TitleBgCollapsed] = v.window_fill.vec4();
  c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  // The grab uses the border colour because the idle fill is the same SURFACE as the window,
  // against which it would not show.
  c[ImGuiCol_ScrollbarGrab] = v.inactive.bg_stroke.color.vec4();
  c[ImGuiCol_ScrollbarGrabHovered] = v.noninteractive.fg_stroke.color.vec4();
  c[ImGuiCol_ScrollbarGrabActive] = v.active.bg_fill.vec4();
  c[ImGuiCol_CheckMark] = v.selection_stroke.color.vec4();
  c[ImGuiCol_SliderGrab] = v.active.bg_fill.vec4();
  c[ImGuiCol_SliderGrabActive] = v.active.bg_fill.vec4();
  c[ImGuiCol_Button] = v.inactive.weak_bg_fill.vec4();
  c[ImGuiCol_ButtonHovered] = v.hovered.weak_bg_fill.vec4();
  c[ImGuiCol_ButtonActive] = v.active.weak_bg_fill.vec4();
  c[ImGuiCol_Header] = v.selection_bg.vec4();
  c[ImGuiCol_HeaderHovered] = v.hovered.bg_fill.vec4();
  c[ImGuiCol_HeaderActive] = v.active.bg_fill.vec4();
  c[ImGuiCol_Separator] = v.noninteractive.bg_stroke.color.vec4();
  c[ImGuiCol_TextSelectedBg] = v.selection_bg.vec4();
  c[ImGuiCol_NavHighlight] = v.selection_stroke.color.vec4();
  // Black at 35% opacity, which darkens what lies behind a modal window without hiding it.
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.35f);
}

}  // namespace

void apply_theme(UiContext& ui) {
  // The visuals first, replacing the old ones whole; then the style that holds them.
  Style style = ui.style;
  style.visuals = themed_visuals();
  style.spacing.window_margin = ImVec2(16.0f, 16.0f);
  style.spacing.item_spacing = ImVec2(8.0f, 8.0f);
  style.spacing.button_padding = ImVec2(13.0f, 7.0f);
  style.text_styles = {
      {TextStyle::Heading, FontId{22.0f, FontFamily::Proportional}},
      {TextStyle::Body, FontId{15.0f, FontFamily::Proportional}},
      {TextStyle::Button, FontId{15.0f, FontFamily::Proportional}},
      {TextStyle::Monospace, FontId{13.5f, FontFamily::Monospace}},
      {TextStyle::Small, FontId{12.0f, FontFamily::Proportional}},
  };
  ui.style = std::move(style);

  // GetStyle and GetIO act on ImGui's current context, which need not be this one. It is switched
  // for the copy and put back afterwards, so the caller's context stays current; an early return
  // in between would leave the wrong one set.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ui.imgui());
  mirror_into_imgui(ui.style, ImGui::GetStyle());
  ImGuiIO& io = ImGui::GetIO();
  // ImGui's own widgets get the same 15-point size as the Body style. If there is no such font,
  // the default font stays as it was.
  if (ImFont* body = window_font(FontFamily::Proportional, 15.0f)) io.FontDefault = body;
  ImGui::SetCurrentContext(previous);
}

bool accent_button(std::string_view caption) {
  // Only the caption and fill are set; the rest of the look keeps its defaults.
  ButtonLook look;
  look.caption.color = ON_ACCENT;
  look.caption.strong = true;
  look.fill = ACCENT;
  return button(caption, look);
}

// The points are fractions of the cell, and y grows downwards, so `corner` is the lowest. For an
// origin of (100, 50), `start` is (102.08, 57.02), `corner` (105.46, 60.14) and `end` (110.92,
// 53.38).
CheckMarkPoints check_mark_points(ImVec2 origin) {
  auto at = [&](float fx, float fy) {
    return ImVec2(origin.x + fx * kCheckCell, origin.y + fy * kCheckCell);
  };
  return CheckMarkPoints{at(0.16f, 0.54f), at(0.42f, 0.78f), at(0.84f, 0.26f)};
}

void paint_check_mark(Color color) {
  // The cell is reserved first, since its position in the layout decides where the mark goes.
  const ImRect cell = fixed_cell(ImVec2(kCheckCell, kCheckCell));
  const CheckMarkPoints p = check_mark_points(cell.Min);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 col = ImGui::GetColorU32(color.vec4());
  draw->AddLine(p.start, p.corner, col, 2.0f);
  draw->AddLine(p.corner, p.end, col, 2.0f);
}

}  // namespace quorl
