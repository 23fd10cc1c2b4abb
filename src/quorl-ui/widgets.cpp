/*
 * Draws the window's widgets with ImGui, taking colours, fonts and spacing from the current UI
 * context's style. Labels, buttons and selectables measure their text in a font resolved from a
 * TextLook, reserve that room in the layout, then draw. Buttons and selectables share one path for
 * identity, clipping and clicks, and pick their visuals from the resulting state. Text fields and
 * checkboxes leave the work to ImGui under temporarily pushed styles, which are popped again
 * before returning. Clickable widgets also report their id and box to the keyboard focus code.
 */
#include "quorl-ui/widgets.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>

#include "quorl-ui/box.h"
#include "quorl-ui/keyboard_focus.h"
#include "quorl-ui/layout.h"
#include "quorl-ui/ui_context.h"
#include "quorl-ui/wrapped_text.h"

namespace quorl {
namespace {

// A colour as ImGui draws it, under the current global alpha (which disabled widgets lower).
ImU32 draw_color(Color color) { return ImGui::GetColorU32(color.vec4()); }

// Reads the flag that ImGui's BeginDisabled sets for the items that follow, so it must be asked
// inside the same disabled scope as the widget.
bool item_disabled() {
  return (ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
}

// The order of the tests is the precedence: a button held under the pointer is also hovered, yet
// draws as active, and a disabled one ignores both.
const WidgetVisuals& state_visuals(const Visuals& visuals, bool disabled, bool hovered, bool held) {
  if (disabled) return visuals.noninteractive;
  if (held) return visuals.active;
  if (hovered) return visuals.hovered;
  return visuals.inactive;
}

// The expansion grows only what is painted. The item's own rectangle, and with it the layout and
// the clickable area, stays the same from state to state.
void draw_widget_box(const ImRect& rect, const WidgetVisuals& state, Color fill) {
  ImRect r = rect;
  r.Expand(state.expansion);
  paint_rect(ImGui::GetWindowDrawList(), r, fill, state.bg_stroke, state.rounding);
}

// Measures at the font's own size, whichever font ImGui has current. A wrap width that is not
// positive means no wrapping. The end pointer is passed because a string_view need not end in a
// null.
ImVec2 text_size(ImFont* font, std::string_view text, float wrap_width = -1.0f) {
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap_width, text.data(),
                             text.data() + text.size());
}

}  // namespace

// Starts from a text style, then lets the look override size and family. Monospace without a size
// takes the Monospace style and ignores `fallback`; Monospace with size 20 starts from `fallback`,
// then has both its size and its family replaced. ImGui's current font stands in when no window
// font is found.
ImFont* look_font(const TextLook& look, TextStyle fallback) {
  const Style& style = current_ui().style;
  FontId id = style.font_of(look.family == FontFamily::Monospace && look.size == 0.0f
                                ? TextStyleName{TextStyle::Monospace}
                                : TextStyleName{fallback});
  if (look.size > 0.0f) id.size = look.size;
  if (look.family == FontFamily::Monospace) id.family = FontFamily::Monospace;
  ImFont* font = window_font(id.family, id.size);
  return font != nullptr ? font : ImGui::GetFont();
}

// An explicit colour beats `strong`, which beats `weak`.
Color look_color(const TextLook& look) {
  const Visuals& visuals = current_ui().style.visuals;
  if (look.color) return *look.color;
  if (look.strong) return visuals.strong_text_color();
  if (look.weak) return visuals.weak_text_color();
  return visuals.text_color();
}

ImVec2 label_size(std::string_view text, const TextLook& look) {
  return text_size(look_font(look), text);
}

namespace {

// A label that wraps at the layout's right edge, as one item; only its lines in sight are drawn,
// each `align` of the way across the room it leaves (0 left, 0.5 centred).
void wrapped_label(std::string_view text, const TextLook& look, float align) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  // The baseline offset lines the text up with taller, padded items already placed on the same
  // row.
  const ImVec2 pos(window->DC.CursorPos.x,
                   window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
  // Keeps the wrap width positive when the cursor already stands at or past the right edge.
  const float room = std::max(1.0f, layout_right() - pos.x);
  // One scratch layout for every label: its lines keep their room from label to label.
  static thread_local WrappedText lines;
  lines.wrap(look_font(look), room, text);
  ImVec2 size = lines.size();
  // An aligned label claims the whole room, since its lines are placed within that width; a
  // left-aligned one claims only its widest line.
  if (align > 0.0f) size.x = room;
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  // The room is reserved before the clip test, so a label scrolled out of sight still takes its
  // place in the layout.
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(bb, 0)) return;
  lines.draw(window->DrawList, pos, draw_color(look_color(look)), text, room, align);
}

}  // namespace

void label(std::string_view text, const TextLook& look) {
  if (!look.wrap) {
    // TextUnformatted takes its font and colour from ImGui's stacks, so both are pushed around it
    // and popped straight after.
    ImGui::PushFont(look_font(look));
    ImGui::PushStyleColor(ImGuiCol_Text, look_color(look).vec4());
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    return;
  }
  wrapped_label(text, look, 0.0f);
}

// Wraps even when `look.wrap` is false, because that flag is read only in `label`.
void centered_label(std::string_view text, const TextLook& look) {
  wrapped_label(text, look, 0.5f);
}

namespace {

// A clickable item of `size` at the cursor, identified by its text; nothing when it is clipped.
struct ClickableItem {
  ImRect bb;
  ImGuiID id;
  bool hovered;
  bool held;
  bool pressed;
};

std::optional<ClickableItem> clickable_item(ImGuiWindow* window, std::string_view text,
                                            ImVec2 size) {
  // The id comes from the text and the window's id stack, so two items with the same text in one
  // scope need a different id pushed around each.
  const ImGuiID id = window->GetID(text.data(), text.data() + text.size());
  const ImVec2 pos = window->DC.CursorPos;
  ClickableItem item{ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y)), id, false, false, false};
  ImGui::ItemSize(size);
  // Called ahead of the clip test, so the focus code hears of items that are scrolled out of sight
  // too.
  focus_stop(id, item.bb);
  if (!ImGui::ItemAdd(item.bb, id)) return std::nullopt;
  item.pressed = ImGui::ButtonBehavior(item.bb, id, &item.hovered, &item.held);
  // Enter counts as a press just as a click does, so callers need to look at one flag only.
  item.pressed = item.pressed || activated_by_enter(id);
  return item;
}

}  // namespace

// Uses the same font and padding as `button`, so a caller can lay out a row before drawing it. A
// caption 40 wide with a horizontal padding of 6 gives 52.
ImVec2 button_size(std::string_view caption, const ButtonLook& look) {
  const ImVec2 padding = current_ui().style.spacing.button_padding;
  ImVec2 size = text_size(look_font(look.caption, TextStyle::Button), caption);
  return ImVec2(size.x + padding.x * 2.0f, size.y + padding.y * 2.0f);
}

bool button(std::string_view caption, const ButtonLook& look) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const UiContext& ui = current_ui();
  ImFont* font = look_font(look.caption, TextStyle::Button);
  const ImVec2 size = button_size(caption, look);
  const auto item = clickable_item(window, caption, size);
  if (!item) return false;
  const auto [bb, id, hovered, held, pressed] = *item;
  const ImVec2 pos = bb.Min;
  const WidgetVisuals& state = state_visuals(ui.style.visuals, item_disabled(), hovered, held);
  draw_widget_box(bb, state, look.fill.value_or(state.weak_bg_fill));
  focus_outline(bb, id);
  // A colour or `strong` set by the caller holds in every state; otherwise the text follows the
  // state's foreground. `weak` has no effect on a button.
  const Color color = look.caption.color    ? *look.caption.color
                      : look.caption.strong ? ui.style.visuals.strong_text_color()
                                            : state.fg_stroke.color;
  const ImVec2 padding = ui.style.spacing.button_padding;
  window->DrawList->AddText(font, font->FontSize, ImVec2(pos.x + padding.x, pos.y + padding.y),
                            draw_color(color), caption.data(), caption.data() + caption.size());
  return pressed;
}

TextFieldResponse text_field(const char* id, std::string& text, const TextFieldOptions& options) {
  UiContext& ui = current_ui();
  const Visuals& visuals = ui.style.visuals;
  // This id is hashed from the bare `id`, while ImGui's input hashes it with "##" in front, so the
  // two differ. Focus requests are keyed by this one, and focus_stop below receives both.
  const ImGuiID field_id = ImGui::GetID(id);
  bool focus = options.request_focus;
  // A focus request waits while the field is disabled.
  if (auto request = ui.focus_requests.find(field_id);
      request != ui.focus_requests.end() && options.enabled) {
    // The stored value may be false, which adds no focus, but the request is used up either way.
    focus = focus || request->second;
    ui.focus_requests.erase(request);
  }
  if (!options.enabled) ImGui::BeginDisabled();
  // Offset 0 means the next widget submitted, so this has to come before the input itself.
  if (focus && options.enabled) ImGui::SetKeyboardFocusHere(0);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ui.style.spacing.field_padding);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, visuals.inactive.rounding);
  // ImGui's own border is turned off because the frame is painted by hand once the field's state
  // is known.
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  // The same fill for all three states keeps the background steady; hovering and editing show in
  // the border instead.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, visuals.extreme_bg.vec4());
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, visuals.extreme_bg.vec4());
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, visuals.extreme_bg.vec4());
  // ImGui draws the hint in the disabled text colour.
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, visuals.weak_text_color().vec4());
  // ImGui gives zero and negative widths meanings of their own, so the width is kept at 1 or more.
  ImGui::SetNextItemWidth(std::max(1.0f, options.width));
  std::string label = std::string("##") + id;
  ImGuiInputTextFlags flags = options.password ? ImGuiInputTextFlags_Password : 0;
  TextFieldResponse response;
  response.changed = ImGui::InputTextWithHint(label.c_str(), options.hint, &text, flags);
  // This and the queries below describe the last submitted item, so no other item may come between
  // them and the input.
  focus_stop(ImGui::GetItemID(), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()),
             field_id);
  response.lost_focus = ImGui::IsItemDeactivated();
  response.has_focus = ImGui::IsItemActive();
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar(3);
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  WidgetVisuals state =
      options.enabled ? (hovered ? visuals.hovered : visuals.inactive) : visuals.noninteractive;
  state.expansion = 0.0f;
  // While the field is being edited, its selection stroke wins over the hovered one.
  if (response.has_focus) state.bg_stroke = visuals.selection_stroke;
  // Painted after the input with a fully transparent fill, so that the border lies on top and the
  // text stays visible.
  paint_rect(ImGui::GetWindowDrawList(), rect, Color{0, 0, 0, 0}, state.bg_stroke, state.rounding);
  if (!options.enabled) ImGui::EndDisabled();
  return response;
}

// Passing false turns key repeat off, so holding Enter counts once. The test is not tied to any
// field; callers combine it with a field's response.
bool enter_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

bool checkbox(const char* caption, bool& value) {
  const Visuals& visuals = current_ui().style.visuals;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3.0f, 3.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, visuals.inactive.bg_stroke.width);
  ImGui::PushStyleColor(ImGuiCol_Border, visuals.inactive.bg_stroke.color.vec4());
  ImGui::PushStyleColor(ImGuiCol_FrameBg, visuals.inactive.bg_fill.vec4());
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, visuals.hovered.bg_fill.vec4());
  // Held looks the same as hovered here, unlike on a button.
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, visuals.hovered.bg_fill.vec4());
  bool changed = ImGui::Checkbox(caption, &value);
  focus_stop(ImGui::GetItemID(), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar(3);
  return changed;
}

bool selectable(std::string_view text, bool selected, const TextLook& look, float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const UiContext& ui = current_ui();
  ImFont* font = look_font(look);
  const ImVec2 padding = ui.style.spacing.button_padding;
  const ImVec2 text_extent = text_size(font, text);
  // `width` is a minimum: text 50 wide with a padding of 4 takes 58 even when `width` is 40.
  const ImVec2 size(std::max(width, text_extent.x + padding.x * 2.0f),
                    text_extent.y + padding.y * 2.0f);
  const auto item = clickable_item(window, text, size);
  if (!item) return false;
  const auto [bb, id, hovered, held, pressed] = *item;
  const ImVec2 pos = bb.Min;
  const bool disabled = item_disabled();
  const Visuals& visuals = ui.style.visuals;
  const WidgetVisuals& state = state_visuals(visuals, disabled, hovered, held);
  Color text_color = look.color.value_or(state.fg_stroke.color);
  if (selected) {
    WidgetVisuals marked = state;
    // Pointer feedback takes over the border of a selected item, while its selection fill stays.
    marked.bg_stroke = hovered || held ? state.bg_stroke : visuals.selection_stroke;
    draw_widget_box(bb, marked, visuals.selection_bg);
    if (!look.color) text_color = visuals.selection_stroke.color;
  } else if (!disabled && (hovered || held)) {
    // An unselected item has no box at rest or when disabled, only its text.
    draw_widget_box(bb, state, state.weak_bg_fill);
  }
  focus_outline(bb, id);
  window->DrawList->AddText(font, font->FontSize, ImVec2(pos.x + padding.x, pos.y + padding.y),
                            draw_color(text_color), text.data(), text.data() + text.size());
  return pressed;
}

void spinner(float size) {
  UiContext& ui = current_ui();
  const ImRect cell = fixed_cell(ImVec2(size, size));
  const ImVec2 centre = cell.GetCenter();
  // At the default size of 18 the radius is 7.5; half the 2.5 stroke adds 1.25, so the arc reaches
  // 8.75 and stays inside the cell's half width of 9.
  const float radius = size * 0.5f - 1.5f;
  // Taking the angle from the clock, at 6 radians a second, keeps the speed the same at any frame
  // rate.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PathArcTo(centre, radius, start, start + IM_PI * 1.5f, 24);
  draw->PathStroke(draw_color(ui.style.visuals.strong_text_color()), 0, 2.5f);
  // The event loop sleeps without input, so the arc would stand still if each frame did not ask
  // for the next.
  ui.request_repaint();
}

ImRect fixed_cell(ImVec2 size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  // The clip result is ignored because callers need the rectangle either way. Id 0 leaves the item
  // without an identity to click or focus.
  ImGui::ItemAdd(bb, 0);
  return bb;
}

void dot(ImVec2 cell, float radius, Color color) {
  const ImRect bb = fixed_cell(cell);
  ImGui::GetWindowDrawList()->AddCircleFilled(bb.GetCenter(), radius, draw_color(color), 20);
}

}  // namespace quorl
