// The data folder on Windows under a user whose name is outside the ANSI code page: every file of
// the program is made and read there through the wide-character API.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "quorl-app/conversations.h"
#include "quorl-app/data_dir.h"
#include "quorl-app/token.h"
#include "quorl-core/blob_store.h"
#include "quorl-core/manifest_store.h"
#include "quorl-core/model_name.h"
#include "quorl-core/model_resolution.h"
#include "quorl-core/model_store.h"
#include "quorl-platform/data_protection.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

// Takes the token, the conversations and the model store in turn through one folder, writing each
// and reading it back.
TEST(DataFolder, HoldsEveryFileUnderANonAsciiUserFolder) {
  ScratchDir root;
  const fs::path local = root.path() / fs::path(u8"users") / fs::path(u8"Zo\u00EB \u0141ukasz") /
                         "AppData" / "Local";
  // u8string() yields char8_t, hence the cast to pass the same bytes on as a std::string. The
  // temporary lives until the end of the statement, long enough to be copied.
  ScopedEnv env{"LOCALAPPDATA", std::string(reinterpret_cast<const char*>(local.u8string().c_str()))};
  EXPECT_EQ(data_dir(), local / "quorl");

  ASSERT_TRUE(save_token("zo\u00EB-token").has_value());
  EXPECT_TRUE(fs::is_regular_file(local / "quorl" / "token"));
  // Without a program folder there is no token.txt to find, so the text must come from the saved
  // file.
  EXPECT_EQ(find_token(std::nullopt, data_dir()), "zo\u00EB-token");

  Conversation chat = Conversation::make("tiny:latest");
  chat.messages.push_back({"user", "cze\u015B\u0107"});
  // No folder is passed here or to the load, so both must settle on the same default.
  save_conversations({chat});
  const auto loaded = load_conversations();
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ(loaded->front(), chat);

  auto store = open_model_store(data_dir() / "models");
  ASSERT_TRUE(store) << store_error_display(store.error());
  const std::string weights = "GGUF weights";
  const auto digest = blob_store_put_bytes(store->blob_store, std::as_bytes(std::span(weights)),
                                           std::nullopt);
  ASSERT_TRUE(digest) << store_error_display(digest.error());
  const auto name = parse_model_name("tiny");
  ASSERT_TRUE(name);
  // Config and model layer share one blob, so a single digest and size serve for both.
  const Manifest manifest{1, Descriptor{"application/vnd.quorl.config", *digest, weights.size()},
                          {Descriptor{"application/vnd.quorl.model", *digest, weights.size()}}, {}};
  ASSERT_TRUE(store_write_manifest(*store, *name, manifest));
  const auto resolved = resolve_model(*store, *name);
  ASSERT_TRUE(resolved) << store_error_display(resolved.error());
  // Compares the files themselves, so two spellings of one path count as equal.
  EXPECT_TRUE(fs::equivalent(resolved->model_path, blob_path(store->blob_store, *digest)));
  auto opened = open_blob(store->blob_store, *digest);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened->read_to_end(), weights);
}

}  // namespace
}  // namespace quorl
