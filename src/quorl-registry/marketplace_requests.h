// The marketplace API's requests and the reading of their answers. These run on the calling
// thread (RegistryClient runs them on the blocking pool).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "quorl-core/digest.h"
#include "quorl-core/model_name.h"
#include "quorl-registry/http_client.h"
#include "quorl-registry/registry_api.h"
#include "quorl-registry/registry_client.h"

namespace quorl {

// {"name":"host/namespace/model","tag":"tag"}, compact.
std::string resolution_body(const ModelName& name);

// POST base_url/v1/resolve with the bearer token and the JSON body.
http::HttpRequest resolution_request(const RegistryClient& client, const ModelName& name);
// GET base_url/v1/resolve/{job_id} with the bearer token; the job id goes in as one
// percent-encoded path segment (url_path_segment), so it cannot name another path of the host.
http::HttpRequest job_poll_request(const RegistryClient& client, std::string_view job_id);

// Whether the answer to a resolution or poll with this status has a body worth reading (401, 403
// and 404 are decided by the status alone).
bool resolve_answer_reads_body(int status);

// Sends a resolution or poll request and reads its answer.
std::expected<ResolveOutcome, RegistryError> send_resolve_request(const RegistryClient& client,
                                                                  const http::HttpRequest& request);

// Decides by the status: 200 Ready (or "ready response missing manifest"), 202 Pending with the
// defaults "", "queued" and 2 s, 401/403 "unauthorized ({status})", 404 NotFound, 451
// LicenseRefused with the message, anything else Marketplace with the message alone.
std::expected<ResolveOutcome, RegistryError> read_resolve_response(const http::HttpAnswer& answer);

// The `message` of a WireError body, else the whole body as text (invalid UTF-8 replaced), or the
// HTTP client's error text when the body could not be read (or was too large to hold). A message
// longer than 200 characters is cut there and ends with "…".
std::string read_error_message(const http::HttpAnswer& answer);

// GET base_url/v1/blobs/sha256:{hex}/url with the bearer token; the minted URL, unchanged.
std::expected<std::string, RegistryError> mint_blob_url(const RegistryClient& client,
                                                        const Digest& digest);

// GET of a download URL without the token, with "Range: bytes={offset}-" when the offset is above
// 0. A 2xx answer's body streams into the sink; any other answer's body is not read. Gives the
// answer's head, whatever its status. A body that goes past the blob's `size` (its bytes from the
// offset on) ends at its first byte too many with the HTTP client's TooLarge error.
std::expected<http::HttpHead, RegistryError> request_blob(const RegistryClient& client,
                                                          const std::string& url,
                                                          std::uint64_t offset, std::uint64_t size,
                                                          BlobSink& sink);

// The download of a blob: its own URL or a minted one; after a 403 or 410 one fresh URL is
// minted and tried once more; a final status outside 2xx is "blob download failed: {status}". The
// body may not be longer than the descriptor's size.
std::expected<void, RegistryError> download_blob(const RegistryClient& client,
                                                 const RemoteDescriptor& descriptor,
                                                 std::uint64_t offset, BlobSink& sink);

}  // namespace quorl
