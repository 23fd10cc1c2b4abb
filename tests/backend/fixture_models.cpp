/*
 * Generates the test models on demand and hands out their paths. Each public model function keeps
 * its path in a local static, so a process goes through the check for the file once per model;
 * between processes, a lock on the model folder lets one write while the rest wait. The scripted
 * variants share their token chains and differ in the common settings, and the random ones differ
 * in output length alone. A file is reused by its name, without a look at its content, so two
 * different specifications must never share a name.
 */
#include "fixture_models.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/file_lock.h"
#include "test_model.h"

namespace quorl::test {
namespace {

using testmodels::ModelCommon;

std::filesystem::path model_path(const std::string& name) {
  return std::filesystem::path(QUORL_BACKEND_MODELS) / (name + ".gguf");
}

// Test programs run side by side: one writes a model while the others wait for it.
std::optional<FileLock> lock_models() {
  // The folder has to exist before the lock file can be created in it; one that is already there
  // is no error.
  std::filesystem::create_directories(QUORL_BACKEND_MODELS);
  auto lock = FileLock::acquire(std::filesystem::path(QUORL_BACKEND_MODELS) / ".lock");
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

// Writes the file unless an earlier test (of this run) already did.
template <typename Write>
std::filesystem::path ensure(const std::string& name, Write write) {
  auto path = model_path(name);
  // Held until the function returns, so that the check and the write are one step. Otherwise
  // another process could find a half-written file and load it.
  const std::optional<FileLock> lock = lock_models();
  if (!std::filesystem::exists(path)) {
    const auto written = write(path);
    // The failure is recorded without ending the test: the path is still returned and the test
    // runs on into its load.
    if (!written) ADD_FAILURE() << "cannot write test model " << name << ": " << written.error();
  }
  return path;
}

std::filesystem::path scripted(const std::string& name, ModelCommon common) {
  return ensure(name, [&](const std::filesystem::path& path) {
    // The last token alone picks the next one, so a token that came twice in the reply would have
    // two successors. The two tokens named here are those that the chain gets as its start and
    // end.
    auto reply = testmodels::spell_with_distinct_tokens(kScriptedReply, {"Ċ", "<|im_end|>"});
    // The type is spelled out because all returns of a lambda without a declared type must agree.
    if (!reply) return std::expected<void, std::string>(std::unexpected(reply.error()));
    std::vector<std::string> reply_chain{"Ċ"};
    reply_chain.insert(reply_chain.end(), reply->begin(), reply->end());
    reply_chain.push_back("<|im_end|>");
    // In this spelling Ġ is a space, Ċ a line feed, and Ã and © are the bytes C3 and A9 of é. The
    // loop chain closes on Ġping, whose successor Ġpong is already set, so it never reaches an end
    // marker.
    testmodels::ScriptedModelSpec spec{{reply_chain,
                                        {"Ġquiet", "<|im_end|>"},
                                        {"Ġloop", "Ġping", "Ġpong", "Ġping"},
                                        {"Ġsplit", "Ã", "©", "<|im_end|>"},
                                        {"Ġshow", "<|im_start|>", "Ġmarker", "<|im_end|>"}},
                                       std::move(common)};
    return testmodels::write_scripted_model(path, spec);
  });
}

}  // namespace

const std::filesystem::path& scripted_model() {
  static const auto path = scripted("scripted", {});
  return path;
}

const std::filesystem::path& chatml_template_model() {
  static const auto path = [] {
    ModelCommon common;
    auto tmpl = testmodels::vocab_chat_template();
    if (!tmpl) ADD_FAILURE() << tmpl.error();
    common.chat_template = tmpl.value_or("");
    return scripted("scripted-chatml", common);
  }();
  return path;
}

const std::filesystem::path& unknown_template_model() {
  static const auto path = [] {
    ModelCommon common;
    common.chat_template = "{{ messages | speak_like_a_pirate }}";
    return scripted("scripted-unknown-template", common);
  }();
  return path;
}

const std::filesystem::path& noncausal_model() {
  static const auto path = [] {
    ModelCommon common;
    common.causal_attention = false;
    return scripted("scripted-noncausal", common);
  }();
  return path;
}

const std::filesystem::path& rank_pooling_model() {
  static const auto path = [] {
    ModelCommon common;
    common.pooling = testmodels::Pooling::Rank;
    return scripted("scripted-rank", common);
  }();
  return path;
}

const std::filesystem::path& duplicate_token_model() {
  static const auto path = [] {
    ModelCommon common;
    common.damage = testmodels::Damage::DuplicateToken;
    return scripted("scripted-duplicate-token", common);
  }();
  return path;
}

const std::filesystem::path& negative_epsilon_model() {
  static const auto path = [] {
    ModelCommon common;
    common.damage = testmodels::Damage::NegativeNormEpsilon;
    return scripted("scripted-negative-epsilon", common);
  }();
  return path;
}

// The common base of the random models: a test compares the short output with the head of the full
// one, which works only while everything but the output length is the same.
testmodels::RandomModelSpec random_mean_spec() {
  testmodels::RandomModelSpec spec;
  spec.type = testmodels::WeightType::F16;
  spec.common.pooling = testmodels::Pooling::Mean;
  return spec;
}

const std::filesystem::path& random_model() {
  static const auto path = ensure("random-mean", [](const std::filesystem::path& p) {
    return testmodels::write_random_model(p, random_mean_spec());
  });
  return path;
}

std::filesystem::path random_with_output_length(std::uint32_t length) {
  // The length is part of the name, giving random-mean-out4 and random-mean-out128; under one name
  // the first file written would serve for both.
  return ensure("random-mean-out" + std::to_string(length),
                [length](const std::filesystem::path& p) {
                  auto spec = random_mean_spec();
                  spec.common.embedding_length_out = length;
                  return testmodels::write_random_model(p, spec);
                });
}

const std::filesystem::path& short_output_model() {
  static const auto path = random_with_output_length(4);
  return path;
}

const std::filesystem::path& long_output_model() {
  static const auto path = random_with_output_length(128);
  return path;
}

}  // namespace quorl::test
