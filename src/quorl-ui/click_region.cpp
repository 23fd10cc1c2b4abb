#include "quorl-ui/click_region.h"

#include "quorl-ui/keyboard_focus.h"

namespace quorl {

ImGuiID region_id(std::uint64_t key) {
  // A fixed seed, not the window's id stack, so the identity does not depend on where the
  // region is drawn.
  return ImHashData(&key, sizeof key, 0x51a3c0deu);
}

RegionResponse click_region(ImGuiID id, const ImRect& rect,
                            const std::function<void()>& context_menu) {
  RegionResponse response;
  // ImGui keeps an item active (pressed, focused) only while something claims its identity in
  // every frame; its own widgets do that through the id stack, a chosen identity must say so.
  ImGui::KeepAliveID(id);
  focus_stop(id, rect);
  if (!ImGui::ItemAdd(rect, id)) return response;
  bool held = false;
  response.clicked = ImGui::ButtonBehavior(rect, id, &response.hovered, &held);
  response.clicked = response.clicked || activated_by_enter(id);
  focus_outline(rect, id);
  if (context_menu) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 8.0f));
    if (ImGui::BeginPopupContextItem(nullptr, ImGuiPopupFlags_MouseButtonRight)) {
      ImGui::PopStyleVar();
      context_menu();
      ImGui::EndPopup();
    } else {
      ImGui::PopStyleVar();
    }
  }
  return response;
}

}  // namespace quorl
