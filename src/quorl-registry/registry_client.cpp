/*
 * Puts the marketplace's blocking HTTP calls behind awaitable operations. The coroutine builds a
 * request, a blocking-pool job sends it while the coroutine is suspended, and the job's nested
 * result is flattened into one expected value. Resolution and job polling differ only in how the
 * request is built; both send it the same way. The client, the arguments and the sink are
 * borrowed, so they must outlive the await.
 */
#include "quorl-registry/registry_client.h"

#include "quorl-registry/marketplace_requests.h"
#include "quorl-registry/runtime.h"
#include "quorl/settings.h"

namespace quorl {

namespace {

// A request that could not run to its end on the pool fails like any other marketplace request.
template <class T>
std::expected<T, RegistryError> flatten(
    runtime::TaskResult<std::expected<T, RegistryError>> result) {
  // The outer layer says whether the job ran, the inner one what the marketplace call gave. A job
  // numbered 3 that is dropped unrun becomes a Marketplace error reading "task 3 was cancelled".
  if (!result) {
    return std::unexpected(
        RegistryError::marketplace(runtime::task_failure_display(result.error())));
  }
  return std::move(*result);
}

}  // namespace

asio::awaitable<std::expected<ResolveOutcome, RegistryError>> RegistryClient::resolve(
    const ModelName& name) {
  http::HttpRequest request = resolution_request(*this, name);
  // The job holds a reference to `request`, which lives in this coroutine's frame until the job's
  // completion resumes it.
  co_return flatten(co_await runtime::spawn_blocking(
      [this, &request] { return send_resolve_request(*this, request); }));
}

asio::awaitable<std::expected<ResolveOutcome, RegistryError>> RegistryClient::poll_job(
    const std::string& job_id) {
  http::HttpRequest request = job_poll_request(*this, job_id);
  co_return flatten(co_await runtime::spawn_blocking(
      [this, &request] { return send_resolve_request(*this, request); }));
}

asio::awaitable<std::expected<void, RegistryError>> RegistryClient::fetch_blob(
    const RemoteDescriptor& descriptor, std::uint64_t offset, BlobSink& sink) {
  co_return flatten(co_await runtime::spawn_blocking([this, &descriptor, offset, &sink] {
    return download_blob(*this, descriptor, offset, sink);
  }));
}

std::expected<RegistryClient, RegistryError> registry_client_new(std::string_view base_url,
                                                                 std::string_view token,
                                                                 http::HttpClientOptions options) {
  auto http = http::HttpClient::create(std::move(options));
  if (!http) {
    return std::unexpected(RegistryError::marketplace(http::http_error_display(http.error())));
  }
  // Testing for empty first matters because back() on an empty view is undefined: "a//" becomes
  // "a", and "/" becomes "".
  while (!base_url.empty() && base_url.back() == '/') {
    base_url.remove_suffix(1);
  }
  return RegistryClient(std::string(base_url), std::string(token), std::move(*http));
}

std::expected<RegistryClient, RegistryError> registry_client_new(std::string_view base_url,
                                                                 std::string_view token) {
  return registry_client_new(base_url, token, http::HttpClientOptions{});
}

std::expected<RegistryClient, RegistryError> registry_client_new(std::string_view token) {
  return registry_client_new(settings::marketplace_url, token);
}

}  // namespace quorl
