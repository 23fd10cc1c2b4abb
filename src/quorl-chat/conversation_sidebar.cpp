/*
 * Draws the list of chats and turns clicks into entries of a FrameRequests, leaving the list
 * itself untouched. The header stays above the scroll area, in which conversation_rows draws a box
 * for each chat and then lays a click region over it for selecting and for the context menu. The
 * header and the details line hold one text at the left and one part at the right end, so their
 * parts are measured before they are placed.
 */
#include "quorl-chat/conversation_sidebar.h"

#include <algorithm>
#include <string>

#include "quorl-ui/click_region.h"
#include "quorl-ui/box.h"
#include "quorl-ui/layout.h"
#include "quorl-ui/scroll_area.h"
#include "quorl-chat/theme.h"
#include "quorl-ui/widgets.h"

namespace quorl {
namespace {

const TextLook kHeaderLook{.size = 12.0f, .color = TEXT_FAINT, .strong = true, .wrap = false};
const TextLook kModelLook{
    .size = 10.5f, .color = ACCENT, .family = FontFamily::Monospace, .wrap = false};
const TextLook kAgeLook{.size = 10.5f, .color = TEXT_FAINT, .wrap = false};

}  // namespace

void conversation_sidebar(const std::vector<Conversation>& conversations, std::uint64_t current,
                          FrameRequests& requests) {
  sidebar_header(requests);
  add_space(10.0f);
  scroll_area("conversations", ScrollAreaOptions{.stick_to_bottom = false},
              [&] { conversation_rows(conversations, current, requests); });
}

void sidebar_header(FrameRequests& requests) {
  // The taller of the caption and the button sets the row's height, so that neither sticks out.
  const float height = std::max(label_size("CHATS", kHeaderLook).y, button_size("+ New").y);
  Row row(height);
  row.item(label_size("CHATS", kHeaderLook).y);
  label("CHATS", kHeaderLook);
  RightToLeft run(row.right(), row.top(), height);
  // Reserves the button's place by its caption, which must therefore stay the same as the one in
  // sidebar_new_chat_button.
  run.item(button_size("+ New"));
  sidebar_new_chat_button(requests);
  row.end();
}

void sidebar_new_chat_button(FrameRequests& requests) {
  if (accent_button("+ New")) requests.new_chat = true;
}

void conversation_rows(const std::vector<Conversation>& conversations, std::uint64_t current,
                       FrameRequests& requests) {
  for (const Conversation& conversation : conversations) {
    const bool is_current = conversation.id == current;
    BoxLook look;
    look.fill = is_current ? SURFACE : PANEL;
    look.stroke = Stroke{1.0f, is_current ? ACCENT : BORDER};
    look.rounding = 9.0f;
    look.inner = Margin{11.0f, 11.0f, 9.0f, 9.0f};
    look.fill_width = true;
    // The box comes first: its rectangle depends on the body's height and is what the click region
    // then covers.
    const ImRect rect = box(look, [&] { conversation_row_body(conversation); });
    // Identified by the chat's id and not by its position, so an open menu stays with its chat
    // when rows above it come or go.
    const RegionResponse response = click_region(region_id(conversation.id), rect, [&] {
      conversation_row_context_menu(conversation, requests);
    });
    // Only the id is noted. Changing the list here could invalidate the reference that the loop is
    // using.
    if (response.clicked) requests.select = conversation.id;
    add_space(7.0f);
  }
}

void conversation_row_body(const Conversation& conversation) {
  label(conversation.title, TextLook{.size = 13.5f, .color = TEXT});
  add_space(2.0f);
  conversation_row_details(conversation);
}

void conversation_row_details(const Conversation& conversation) {
  // Both cases yield a temporary string, which the const reference keeps alive until the function
  // ends.
  const std::string& model =
      conversation.model.empty() ? std::string("no model") : conversation.model;
  const std::string age = time_ago(conversation.created);
  const float height = std::max(label_size(model, kModelLook).y, label_size(age, kAgeLook).y);
  Row row(height);
  row.item(label_size(model, kModelLook).y);
  {
    // The model gives way to the age at the right end of the line.
    ImGui::PushClipRect(
        ImVec2(ImGui::GetCursorScreenPos().x - 1.0f, row.top()),
        ImVec2(row.right() - label_size(age, kAgeLook).x - ImGui::GetStyle().ItemSpacing.x,
               row.top() + height),
        true);
    // With the row's right edge at 220, an age 40 wide and a spacing of 8, the name is cut at x =
    // 172.
    label(model, kModelLook);
    // Has to come before the age is drawn, since that lies beyond the clip's right edge.
    ImGui::PopClipRect();
  }
  RightToLeft run(row.right(), row.top(), height);
  run.item(label_size(age, kAgeLook));
  conversation_row_age_label(conversation);
  row.end();
}

void conversation_row_age_label(const Conversation& conversation) {
  label(time_ago(conversation.created), kAgeLook);
}

void conversation_row_context_menu(const Conversation& conversation, FrameRequests& requests) {
  if (button("Delete chat")) {
    requests.remove = conversation.id;
    // Closes the menu along with the request, so it does not stay open for a chat that is about to
    // go.
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace quorl
