// The marketplace HTTP client: the one implementation of RegistryApi.
#pragma once

#include <asio.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "quorl-registry/http_client.h"
#include "quorl-registry/registry_api.h"

namespace quorl {

class RegistryClient final : public RegistryApi {
 public:
  RegistryClient(std::string base_url, std::string token, http::HttpClientHandle http)
      : base_url(std::move(base_url)), token(std::move(token)), http(std::move(http)) {}

  // Each runs its requests on the runtime's blocking pool.
  asio::awaitable<std::expected<ResolveOutcome, RegistryError>> resolve(
      const ModelName& name) override;
  asio::awaitable<std::expected<ResolveOutcome, RegistryError>> poll_job(
      const std::string& job_id) override;
  asio::awaitable<std::expected<void, RegistryError>> fetch_blob(const RemoteDescriptor& descriptor,
                                                                 std::uint64_t offset,
                                                                 BlobSink& sink) override;

  std::string base_url;         // every trailing "/" removed
  std::string token;            // exactly as given; sent as "Bearer {}" to the marketplace API only
  http::HttpClientHandle http;  // carries every request of this client
};

// A client of the marketplace at `base_url` (every trailing "/" removed, nothing else changed)
// with the token as given. Fails only when the HTTP client cannot be built.
std::expected<RegistryClient, RegistryError> registry_client_new(std::string_view base_url,
                                                                 std::string_view token);

// The same with the HTTP client's time limits chosen by the caller (tests use short ones).
std::expected<RegistryClient, RegistryError> registry_client_new(std::string_view base_url,
                                                                 std::string_view token,
                                                                 http::HttpClientOptions options);

// A client of the built-in marketplace (quorl::settings::marketplace_url).
std::expected<RegistryClient, RegistryError> registry_client_new(std::string_view token);

}  // namespace quorl
