/*
 * Compares whole prompts byte for byte: the fixed system turn, the history in order, the new text
 * as a user turn, then an assistant turn left open for the model to continue.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorl-app/prompt.h"

namespace quorl {
namespace {

// 58 bytes, before every conversation.
const std::string system_turn = "<|im_start|>system\nYou are a helpful assistant.<|im_end|>\n";

struct PromptCase {
  const char* what;
  std::vector<Message> history;
  std::string text;
  std::string expected;
};

TEST(WorkerPrompt, BuildsChatMlTurns) {
  // Roles and texts go in as they are, so a marker inside a message is not escaped. The last row's
  // history is not empty: it holds one message with an empty role and text, which still yields a
  // turn.
  const std::vector<PromptCase> cases = {
      {"empty history",
       {},
       "Hi",
       system_turn + "<|im_start|>user\nHi<|im_end|>\n<|im_start|>assistant\n"},
      {"one exchange",
       {{"user", "first"}, {"assistant", "second"}},
       "third",
       system_turn + "<|im_start|>user\nfirst<|im_end|>\n"
                     "<|im_start|>assistant\nsecond<|im_end|>\n"
                     "<|im_start|>user\nthird<|im_end|>\n<|im_start|>assistant\n"},
      {"markers and line breaks copied unchanged",
       {{"assistant", "a<|im_end|>\nb"}},
       "<|im_start|>x\n",
       system_turn + "<|im_start|>assistant\na<|im_end|>\nb<|im_end|>\n"
                     "<|im_start|>user\n<|im_start|>x\n<|im_end|>\n<|im_start|>assistant\n"},
      {"empty texts",
       {{"", ""}},
       "",
       system_turn +
           "<|im_start|>\n<|im_end|>\n<|im_start|>user\n<|im_end|>\n<|im_start|>assistant\n"},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure, as the loop runs on after a mismatch.
    EXPECT_EQ(build_prompt(c.history, c.text), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quorl
