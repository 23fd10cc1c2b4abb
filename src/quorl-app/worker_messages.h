// The messages between the GUI thread and the engine worker, and the two channels that carry them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quorl-platform/channel.h"
#include "quorl-app/conversations.h"

namespace quorl {

// Set by the Stop button, cleared before each generation; every Generate carries a share.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// From the GUI to the worker.
struct WorkerCommand {
  struct FetchCatalog {};
  struct LoadModel {
    std::string token;  // the marketplace token exactly as the GUI holds it
    std::string name;   // the model reference to load
  };
  struct Generate {
    std::vector<Message> history;  // the conversation's turns before the new text
    std::string prompt;            // the new user text
    StopFlag stop;
    // The sampler's seed. A retry carries a fresh one, so that it draws another answer; absent,
    // the engine's own rule holds (seed 0: the same history gives the same answer).
    std::optional<std::uint32_t> seed = std::nullopt;
  };

  using Variant = std::variant<FetchCatalog, LoadModel, Generate>;

  template <typename Alternative>
  requires std::is_constructible_v<Variant, Alternative&&> WorkerCommand(Alternative&& alternative)
      : value(std::forward<Alternative>(alternative)) {}

  Variant value;
};

// From the worker to the GUI.
struct WorkerEvent {
  struct Catalog {
    std::vector<std::string> entries;  // sorted catalogue entries
    bool operator==(const Catalog&) const = default;
  };
  struct CatalogError {
    std::string text;
    bool operator==(const CatalogError&) const = default;
  };
  struct Status {
    std::string text;
    bool operator==(const Status&) const = default;
  };
  struct ModelLoaded {
    std::string name;  // the name of the LoadModel command whose model is now held
    bool operator==(const ModelLoaded&) const = default;
  };
  struct Token {
    std::string piece;
    bool operator==(const Token&) const = default;
  };
  struct Done {
    bool operator==(const Done&) const = default;
  };
  struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
  };

  using Variant = std::variant<Catalog, CatalogError, Status, ModelLoaded, Token, Done, Error>;

  template <typename Alternative>
  requires std::is_constructible_v<Variant, Alternative&&> WorkerEvent(Alternative&& alternative)
      : value(std::forward<Alternative>(alternative)) {}

  bool operator==(const WorkerEvent&) const = default;

  Variant value;
};

using CommandSender = Sender<WorkerCommand>;
using CommandReceiver = Receiver<WorkerCommand>;
using EventSender = Sender<WorkerEvent>;
using EventReceiver = Receiver<WorkerEvent>;

}  // namespace quorl
