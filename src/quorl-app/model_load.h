// Loading a model on the worker: pull it from the marketplace into the store, then into llama.cpp.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include <asio/io_context.hpp>

#include "quorl-backend-llamacpp/llama_cpp_backend.h"
#include "quorl-backend-llamacpp/loaded_model.h"
#include "quorl-app/wake_up.h"
#include "quorl-app/worker_messages.h"

namespace quorl {

// Loads with the built-in marketplace URL and the store under data_dir().
std::expected<std::unique_ptr<LoadedModel>, std::string> load_model(
    asio::io_context& io, const LlamaCppBackend& backend, const std::string& token,
    const std::string& name, const EventSender& events, const WakeUp& wake);

// The model store and the marketplace client are made afresh for the call. Sends
// "Pulling {} from the marketplace…", the pull's progress and "Loading {} into llama.cpp…" as
// Status events on the way; every failure comes back as its display text. The weight file's
// check is remembered in the data folder's model-checks.json by the file's digest, and is given
// up (failing the load) once `give_up` is requested.
std::expected<std::unique_ptr<LoadedModel>, std::string> load_model(
    asio::io_context& io, const LlamaCppBackend& backend, const std::string& token,
    const std::string& name, const EventSender& events, const WakeUp& wake,
    const std::string& marketplace_url, const std::filesystem::path& data_folder,
    std::stop_token give_up = {});

}  // namespace quorl
