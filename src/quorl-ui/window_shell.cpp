#include "quorl-ui/window_shell.h"

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

// GLFW brings the OpenGL 1.1 header (glViewport, glClear), with what Windows needs before it.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorl-ui/fonts.h"
#include "quorl-ui/frame_pacer.h"

namespace quorl {
namespace {

// The last error GLFW reported, for the user.
std::string& glfw_error_text() {
  static std::string text;
  return text;
}

void on_glfw_error(int code, const char* description) {
  glfw_error_text() = description != nullptr ? description : "GLFW error " + std::to_string(code);
}

std::string with_reason(const std::string& what) {
  const std::string& reason = glfw_error_text();
  return reason.empty() ? what : what + ": " + reason;
}

// The shortest time between two frames while frames keep coming.
constexpr double kMinFrameSeconds = 1.0 / 60.0;

// Whether the window system delivered input since the last frame.
bool& input_arrived() {
  static bool arrived = false;
  return arrived;
}

// Key presses and releases that arrive between two frames: ImGui reads key states once per frame,
// so a release that follows its press before a frame saw it waits for the next frame.
struct KeyEvents {
  std::vector<int> pressed_since_frame;
  std::vector<std::array<int, 4>> deferred_releases;
};

KeyEvents& key_events() {
  static KeyEvents events;
  return events;
}

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
  input_arrived() = true;
  KeyEvents& events = key_events();
  auto& pressed = events.pressed_since_frame;
  if (action == GLFW_RELEASE && std::find(pressed.begin(), pressed.end(), key) != pressed.end()) {
    events.deferred_releases.push_back({key, scancode, action, mods});
    return;
  }
  if (action == GLFW_PRESS) pressed.push_back(key);
  ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
}

// Hands the held-back releases to ImGui once a frame has seen their presses; true when there
// were any, so that another frame sees them.
bool release_deferred_keys(GLFWwindow* window) {
  KeyEvents& events = key_events();
  events.pressed_since_frame.clear();
  auto releases = std::move(events.deferred_releases);
  events.deferred_releases.clear();
  for (const auto& r : releases) ImGui_ImplGlfw_KeyCallback(window, r[0], r[1], r[2], r[3]);
  return !releases.empty();
}

// Input that ImGui's backend handles: noted here, then passed on by the backend, which chains
// the callbacks installed before it.
void note_mouse_button(GLFWwindow*, int, int, int) { input_arrived() = true; }
void note_scroll(GLFWwindow*, double, double) { input_arrived() = true; }
void note_char(GLFWwindow*, unsigned int) { input_arrived() = true; }
void note_focus(GLFWwindow*, int) { input_arrived() = true; }
void note_cursor_enter(GLFWwindow*, int) { input_arrived() = true; }
void note_cursor_pos(GLFWwindow*, double, double) { input_arrived() = true; }
void note_size(GLFWwindow*, int, int) { input_arrived() = true; }
void note_refresh(GLFWwindow*) { input_arrived() = true; }

void note_input_of(GLFWwindow* window) {
  glfwSetMouseButtonCallback(window, note_mouse_button);
  glfwSetScrollCallback(window, note_scroll);
  glfwSetCharCallback(window, note_char);
  glfwSetWindowFocusCallback(window, note_focus);
  glfwSetCursorEnterCallback(window, note_cursor_enter);
  glfwSetCursorPosCallback(window, note_cursor_pos);
  glfwSetFramebufferSizeCallback(window, note_size);
  glfwSetWindowRefreshCallback(window, note_refresh);
}

// The pointer's shape as ImGui asks for it, given to the window only when it changes: on Windows
// each setting has GLFW ask the system which window lies under the pointer (a hit-test message to
// the window), which ImGui's backend did in every frame.
class PointerShape {
 public:
  PointerShape() {
    // Shapes that GLFW 3.3 lacks take the arrow.
    const std::pair<ImGuiMouseCursor, int> standard[] = {
        {ImGuiMouseCursor_Arrow, GLFW_ARROW_CURSOR},
        {ImGuiMouseCursor_TextInput, GLFW_IBEAM_CURSOR},
        {ImGuiMouseCursor_ResizeNS, GLFW_VRESIZE_CURSOR},
        {ImGuiMouseCursor_ResizeEW, GLFW_HRESIZE_CURSOR},
        {ImGuiMouseCursor_Hand, GLFW_HAND_CURSOR},
    };
    for (const auto& [shape, glfw_shape] : standard)
      cursors_[shape] = glfwCreateStandardCursor(glfw_shape);
  }
  ~PointerShape() {
    for (GLFWcursor* cursor : cursors_) {
      if (cursor != nullptr) glfwDestroyCursor(cursor);
    }
  }
  PointerShape(const PointerShape&) = delete;
  PointerShape& operator=(const PointerShape&) = delete;

  // Shows the shape that the frame just ended asked for.
  void show(GLFWwindow* window) {
    const ImGuiMouseCursor shape = ImGui::GetMouseCursor();
    if (shape == shown_) return;
    shown_ = shape;
    if (shape == ImGuiMouseCursor_None) {
      glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
      return;
    }
    GLFWcursor* cursor = shape >= 0 && shape < ImGuiMouseCursor_COUNT ? cursors_[shape] : nullptr;
    glfwSetCursor(window, cursor != nullptr ? cursor : cursors_[ImGuiMouseCursor_Arrow]);
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
  }

 private:
  std::array<GLFWcursor*, ImGuiMouseCursor_COUNT> cursors_{};
  // None shown yet: the first frame sets one.
  ImGuiMouseCursor shown_ = ImGuiMouseCursor_COUNT;
};

// The font atlas's texture with one byte per pixel, read as white of that byte's alpha. The
// OpenGL 3 backend would upload the atlas as RGBA in the first frame: four times the bytes (some
// 30 MiB for the window's fonts) and the time to convert and copy them.
class FontTexture {
 public:
  // Makes the backend's device objects around a one-pixel stand-in for its own font texture, then
  // this texture from the atlas, whose pixels it frees.
  explicit FontTexture(ImFontAtlas& atlas) {
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas stand_in;
    stand_in.TexWidth = stand_in.TexHeight = 1;
    stand_in.TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(sizeof(unsigned int)));
    *stand_in.TexPixelsRGBA32 = 0xFFFFFFFFu;
    io.Fonts = &stand_in;
    made_ = ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    io.Fonts = &atlas;
    if (!made_) return;

    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    constexpr GLint kR8 = 0x8229;  // OpenGL 3 names that the OpenGL 1.1 header lacks
    constexpr GLenum kTextureSwizzleRgba = 0x8E46;
    constexpr GLint kWhiteWithAlpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteriv(GL_TEXTURE_2D, kTextureSwizzleRgba, kWhiteWithAlpha);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, kR8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture_)));
    // The texture holds the pixels now.
    atlas.ClearTexData();
  }
  ~FontTexture() {
    if (texture_ != 0) glDeleteTextures(1, &texture_);
  }
  FontTexture(const FontTexture&) = delete;
  FontTexture& operator=(const FontTexture&) = delete;

  bool made() const { return made_; }

 private:
  bool made_ = false;
  GLuint texture_ = 0;
};

class Glfw {
 public:
  Glfw() : ok_(glfwInit() == GLFW_TRUE) {}
  ~Glfw() {
    if (ok_) glfwTerminate();
  }
  Glfw(const Glfw&) = delete;
  Glfw& operator=(const Glfw&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace

std::expected<void, std::string> run_window(const std::string& app_name,
                                            const WindowOptions& options, AppCreator creator) {
  // The fonts are rasterised while the window system starts, before any ImGui context exists
  // (see build_window_fonts).
  std::future<std::unique_ptr<ImFontAtlas>> fonts;
  if (ImGui::GetCurrentContext() == nullptr) {
    fonts = std::async(std::launch::async, [] { return build_window_fonts(); });
  }

  glfw_error_text().clear();
  glfwSetErrorCallback(on_glfw_error);
  Glfw glfw;
  if (!glfw.ok()) return std::unexpected(with_reason("cannot initialise the window system"));

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, app_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_name.c_str());
  GLFWwindow* window = glfwCreateWindow(static_cast<int>(options.inner_width),
                                        static_cast<int>(options.inner_height),
                                        options.title.c_str(), nullptr, nullptr);
  if (window == nullptr)
    return std::unexpected(with_reason("cannot open a window with OpenGL 3.3"));
  if (options.min_inner_width > 0.0f || options.min_inner_height > 0.0f) {
    glfwSetWindowSizeLimits(window, static_cast<int>(options.min_inner_width),
                            static_cast<int>(options.min_inner_height), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  auto repaint = std::make_shared<RepaintSignal>([] { glfwPostEmptyEvent(); });
  {
    UiContext ui(repaint, fonts.valid() ? fonts.get() : nullptr);
    ui.make_current();
    note_input_of(window);
    if (!ImGui_ImplGlfw_InitForOpenGL(window, true)) {
      glfwDestroyWindow(window);
      return std::unexpected(std::string("cannot set up the window's input"));
    }
    glfwSetKeyCallback(window, on_key);
    // The shell sets the pointer's shape itself, only when it changes.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    PointerShape pointer;
    const bool renderer = ImGui_ImplOpenGL3_Init("#version 330 core");
    std::optional<FontTexture> font_texture;
    if (renderer) font_texture.emplace(*ImGui::GetIO().Fonts);
    if (!font_texture || !font_texture->made()) {
      font_texture.reset();
      if (renderer) ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplGlfw_Shutdown();
      glfwDestroyWindow(window);
      return std::unexpected(std::string("cannot set up OpenGL 3 rendering"));
    }

    CreationContext creation{ui};
    std::unique_ptr<WindowApp> app = creator(creation);

    FramePacer pacer;
    double last_frame = 0.0;
    while (!glfwWindowShouldClose(window)) {
      if (!pacer.frame_due() && !repaint->pending()) {
        glfwWaitEvents();
      } else {
        const double wait = kMinFrameSeconds - (glfwGetTime() - last_frame);
        if (wait > 0.0) {
          glfwWaitEventsTimeout(wait);
        } else {
          glfwPollEvents();
        }
      }
      if (std::exchange(input_arrived(), false)) pacer.input_arrived();
      if (repaint->take()) pacer.repaint_requested();
      if (glfwWindowShouldClose(window)) break;
      // A wake-up that brought no input and no repaint request draws nothing: the window system
      // wakes the loop for its own messages too (Wine, for one, polls whether the pointer has
      // left the window with a timer message every tenth of a second).
      if (!pacer.frame_due()) continue;
      last_frame = glfwGetTime();

      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      ImGui::NewFrame();
      ui.begin_layout();
      if (app) app->update(ui);
      ImGui::Render();
      pointer.show(window);
      if (release_deferred_keys(window)) pacer.input_arrived();
      pacer.frame_drawn(draw_fingerprint(ImGui::GetDrawData()), toolkit_settling());

      int width = 0;
      int height = 0;
      glfwGetFramebufferSize(window, &width, &height);
      glViewport(0, 0, width, height);
      glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      glfwSwapBuffers(window);
    }

    app.reset();
    // The worker thread may outlive the window and still ask for repaints.
    repaint->stop_waking();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
  }
  glfwDestroyWindow(window);
  return {};
}

}  // namespace quorl
