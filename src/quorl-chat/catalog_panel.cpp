/*
 * Draws the model list with its filter and records what the user asks for in the frame's requests
 * instead of acting on it. The app's state is only read; the filter text is edited in place. A
 * catalogue that is still loading, failed or empty ends the panel early, so the filter and rows
 * appear only when there are entries. A row click and Enter in the filter both end up in the same
 * pick.
 */
#include "quorl-chat/catalog_panel.h"

#include <imgui.h>

#include <cfloat>

#include "quorl-app/catalog_match.h"
#include "quorl-ui/layout.h"
#include "quorl-ui/scroll_area.h"
#include "quorl-chat/theme.h"
#include "quorl-ui/widgets.h"

namespace quorl {

std::optional<std::string> single_catalog_match(const std::vector<std::string>& catalog,
                                                const std::string& key) {
  CatalogCursor cursor{catalog, key};
  const std::string* first = next_catalog_match(cursor);
  // The second search only tells whether another match exists: with two matches, as with none,
  // there is no pick.
  if (first == nullptr || next_catalog_match(cursor) != nullptr) return std::nullopt;
  return *first;
}

void catalog_panel(ChatWindow& window, FrameRequests& requests) {
  const ChatApp& app = window.app();
  // Taken before the field is drawn, so the rows follow an edit one frame later.
  const std::string key = catalog_filter_key(window.state.catalog_filter);
  const std::optional<std::string> selected = app.loaded_model;
  const bool busy = app.loading || app.generating;

  label("MODELS", TextLook{.size = 12.0f, .color = TEXT_FAINT, .strong = true});
  add_space(3.0f);
  label("Click to load \u00b7 filter + Enter", TextLook{.size = 11.5f, .color = TEXT_FAINT});
  add_space(10.0f);

  if (!app.catalog_loaded) {
    label("loading\u2026", TextLook{.color = TEXT_MUTED});
    return;
  }
  if (app.catalog_error) {
    label("couldn't load catalog", TextLook{.size = 12.5f, .color = DANGER});
    label(*app.catalog_error, TextLook{.size = 10.5f, .color = TEXT_FAINT});
    add_space(6.0f);
    if (button("Retry")) requests.refresh = true;
    return;
  }
  if (app.catalog.empty()) {
    label("no models", TextLook{.color = TEXT_MUTED});
    if (button("Refresh")) requests.refresh = true;
    return;
  }

  const TextFieldResponse filter =
      text_field("filter", window.state.catalog_filter,
                 TextFieldOptions{.hint = "Filter models\u2026", .width = available_width()});
  add_space(8.0f);
  // While a model loads or an answer is generated, Enter picks nothing, in line with the disabled
  // rows.
  if (!busy && filter.lost_focus && enter_pressed()) {
    // The key of the text as it stands after this frame's editing.
    if (auto only = single_catalog_match(app.catalog, catalog_filter_key(window.state.catalog_filter))) {
      requests.pick = std::move(only);
    }
  }
  scroll_area("models", ScrollAreaOptions{},
              [&] { catalog_rows(app.catalog, key, selected, busy, requests.pick); });
}

void catalog_rows(const std::vector<std::string>& catalog, const std::string& key,
                  const std::optional<std::string>& selected, bool busy,
                  std::optional<std::string>& pick) {
  const TextLook look{.size = 13.0f, .family = FontFamily::Monospace, .wrap = false};
  bool any = false;
  // The flag does not change during the loop, so this call and its EndDisabled stay paired.
  if (busy) ImGui::BeginDisabled();
  for (const std::string& entry : catalog) {
    if (!catalog_entry_matches(entry, key)) continue;
    any = true;
    const bool is_selected = selected && *selected == entry;
    // The row call must stand before the busy test: the other way round, short-circuiting would
    // skip drawing and leave the list blank while busy.
    if (selectable(entry, is_selected, look, available_width()) && !busy) pick = entry;
  }
  if (busy) ImGui::EndDisabled();
  if (!any) label("no matches", TextLook{.size = 12.0f, .color = TEXT_FAINT});
}

}  // namespace quorl
