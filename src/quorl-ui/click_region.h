// A clickable region over a given rectangle, under an identity of the caller's choosing, with
// an optional context menu.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>

namespace quorl {

// The identity of a region keyed by `key` alone: the same in every window and every frame.
ImGuiID region_id(std::uint64_t key);

struct RegionResponse {
  bool clicked = false;
  bool hovered = false;
};

// Makes `rect` one clickable item with the identity `id`. Placed after what it covers, it takes
// the clicks on it. `context_menu`, when given, is the body of the menu that a secondary click
// opens.
RegionResponse click_region(ImGuiID id, const ImRect& rect,
                            const std::function<void()>& context_menu = {});

}  // namespace quorl
