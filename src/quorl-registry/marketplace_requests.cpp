/*
 * Builds the marketplace's requests, sends them through the client's HTTP handle and turns the
 * answers into outcomes or errors. Resolutions and job polls share one path: the status decides
 * whether the body is read, and the same status then decides the outcome. A blob download takes
 * the descriptor's URL or mints one, then streams the body through a size-limiting sink into the
 * caller's. HTTP client errors become marketplace errors carrying the client's display text.
 */
#include "quorl-registry/marketplace_requests.h"

#include "quorl-json/writer.h"
#include "quorl-registry/http_status.h"
#include "quorl-registry/manifest_conversion.h"
#include "quorl-registry/url_path_segment.h"
#include "quorl-platform/utf8.h"
#include "quorl-platform/utf8_lossy.h"
#include "quorl-registry/wire_records.h"

namespace quorl {

namespace {

// The last field marks the header sensitive, so the HTTP client does not send the token on after a
// redirect to another origin.
http::HttpHeader bearer(const RegistryClient& client) {
  return http::HttpHeader{"Authorization", "Bearer " + client.token, true};
}

RegistryError http_failure(const http::HttpError& error) {
  return RegistryError::marketplace(http::http_error_display(error));
}

RegistryError decoding_failure() {
  return http_failure(http::HttpError{http::HttpErrorKind::Decode, std::nullopt});
}

bool is_success(int status) { return status >= 200 && status <= 299; }

// An error answer's text becomes part of a status line: a long one is cut to its start.
constexpr std::size_t kMessageCharacters = 200;

std::string message_excerpt(std::string text) {
  // The view points into text, so it is copied before text goes away. Equal sizes mean nothing was
  // cut; a message of 250 characters becomes its first 200 and the ellipsis.
  std::string_view kept = utf8_prefix(text, kMessageCharacters);
  if (kept.size() == text.size()) {
    return text;
  }
  std::string excerpt(kept);
  excerpt += "\u2026";
  return excerpt;
}

// Hands a 2xx body to the blob sink, at most `limit` bytes of it, and leaves every other body
// unread. One byte past the limit ends the transfer.
class BlobBodySink final : public http::HttpBodySink {
 public:
  BlobBodySink(BlobSink& sink, std::uint64_t limit) : sink_(sink), left_(limit) {}
  bool accept(const http::HttpHead& head) override { return is_success(head.status); }
  bool write(const char* data, std::size_t size) override {
    // Checked before subtracting, because left_ is unsigned and would wrap. A piece that crosses
    // the limit is refused whole: with a limit of 10, a piece of 6 leaves 4, and a following piece
    // of 5 is not passed on, so the inner sink has received 6 bytes.
    if (size > left_) {
      too_large_ = true;
      return false;
    }
    left_ -= size;
    return sink_.write(data, size);
  }
  // Tells a stop at the limit from one where the inner sink returned false; both reach the HTTP
  // client as the same false from write.
  bool too_large() const { return too_large_; }

 private:
  BlobSink& sink_;
  std::uint64_t left_;
  bool too_large_ = false;
};

}  // namespace

std::string resolution_body(const ModelName& name) {
  json::Writer writer(json::Layout::Compact);
  writer.begin_object();
  writer.key("name");
  writer.string(name.host + "/" + name.namespace_ + "/" + name.model);
  writer.key("tag");
  writer.string(name.tag);
  writer.end_object();
  return std::move(writer).take();
}

http::HttpRequest resolution_request(const RegistryClient& client, const ModelName& name) {
  http::HttpRequest request;
  request.method = "POST";
  request.url = client.base_url + "/v1/resolve";
  request.headers = {bearer(client), {"Content-Type", "application/json", false}};
  request.body = resolution_body(name);
  return request;
}

http::HttpRequest job_poll_request(const RegistryClient& client, std::string_view job_id) {
  http::HttpRequest request;
  request.url = client.base_url + "/v1/resolve/" + url_path_segment(job_id);
  request.headers = {bearer(client)};
  return request;
}

// Must agree with read_resolve_response: a status refused here has an empty body there, so its
// branch may not read it. 451 and server errors do have theirs read, because their message comes
// from it.
bool resolve_answer_reads_body(int status) {
  return status != 401 && status != 403 && status != 404;
}

std::expected<ResolveOutcome, RegistryError> send_resolve_request(
    const RegistryClient& client, const http::HttpRequest& request) {
  auto answer = client.http->fetch(request, resolve_answer_reads_body);
  if (!answer) {
    return std::unexpected(http_failure(answer.error()));
  }
  return read_resolve_response(*answer);
}

std::expected<ResolveOutcome, RegistryError> read_resolve_response(const http::HttpAnswer& answer) {
  const int status = answer.head.status;
  if (status == 200 || status == 202) {
    // The head can arrive while the body fails, so the body's own error is checked before it is
    // parsed.
    if (!answer.body) {
      return std::unexpected(http_failure(answer.body.error()));
    }
    auto wire = deserialize_wire_resolve(*answer.body);
    if (!wire) {
      return std::unexpected(decoding_failure());
    }
    if (status == 202) {
      // Defaults replace absent fields only. A retry_after of 0 stays 0, which pull_model takes as
      // polling again without a wait.
      return ResolveOutcome{ResolveOutcome::Pending{wire->job_id.value_or(""),
                                                    wire->stage.value_or("queued"),
                                                    wire->retry_after.value_or(2)}};
    }
    if (!wire->manifest) {
      return std::unexpected(RegistryError::marketplace("ready response missing manifest"));
    }
    auto manifest = manifest_from_wire(std::move(*wire->manifest));
    if (!manifest) {
      return std::unexpected(std::move(manifest.error()));
    }
    return ResolveOutcome{ResolveOutcome::Ready{std::move(*manifest)}};
  }
  if (status == 401 || status == 403) {
    return std::unexpected(
        RegistryError::marketplace("unauthorized (" + http::http_status_text(status) + ")"));
  }
  if (status == 404) {
    return ResolveOutcome{ResolveOutcome::NotFound{}};
  }
  if (status == 451) {
    return ResolveOutcome{ResolveOutcome::LicenseRefused{read_error_message(answer)}};
  }
  return std::unexpected(RegistryError::marketplace(read_error_message(answer)));
}

std::string read_error_message(const http::HttpAnswer& answer) {
  if (!answer.body) {
    return http::http_error_display(answer.body.error());
  }
  // Invalid bytes are replaced before parsing, so the JSON reader and the plain-text fallback work
  // on the same valid UTF-8.
  std::string text = utf8_lossy(*answer.body);
  auto wire = deserialize_wire_error(text);
  if (wire) {
    return message_excerpt(std::move(wire->error.message));
  }
  return message_excerpt(std::move(text));
}

std::expected<std::string, RegistryError> mint_blob_url(const RegistryClient& client,
                                                        const Digest& digest) {
  http::HttpRequest request;
  request.url = client.base_url + "/v1/blobs/" + digest_display(digest) + "/url";
  request.headers = {bearer(client)};
  auto answer = client.http->fetch(request, is_success);
  if (!answer) {
    return std::unexpected(http_failure(answer.error()));
  }
  // The status comes before the body: fetch leaves the body of an answer outside 2xx unread and
  // empty, and decoding that would hide the real status.
  if (!is_success(answer->head.status)) {
    return std::unexpected(RegistryError::marketplace("minting blob URL failed: " +
                                                      http::http_status_text(answer->head.status)));
  }
  if (!answer->body) {
    return std::unexpected(http_failure(answer->body.error()));
  }
  auto wire = deserialize_wire_mint_url(*answer->body);
  if (!wire) {
    return std::unexpected(decoding_failure());
  }
  return std::move(wire->url);
}

std::expected<http::HttpHead, RegistryError> request_blob(const RegistryClient& client,
                                                          const std::string& url,
                                                          std::uint64_t offset, std::uint64_t size,
                                                          BlobSink& sink) {
  http::HttpRequest request;
  request.url = url;
  if (offset > 0) {
    request.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-", false});
  }
  // The limit is what remains after the offset: size 100 and offset 40 allow 60 bytes. An offset
  // at or past the size allows 0 instead of wrapping the unsigned difference, so any non-empty
  // piece is then too large.
  BlobBodySink body(sink, size > offset ? size - offset : 0);
  auto head = client.http->send(request, body);
  if (!head) {
    http::HttpError error = head.error();
    // The HTTP client reports a write that returned false as a body error, so the kind is
    // corrected here; the URL in the error is kept.
    if (body.too_large()) {
      error.kind = http::HttpErrorKind::TooLarge;
    }
    return std::unexpected(http_failure(error));
  }
  return std::move(*head);
}

std::expected<void, RegistryError> download_blob(const RegistryClient& client,
                                                 const RemoteDescriptor& descriptor,
                                                 std::uint64_t offset, BlobSink& sink) {
  std::string url = descriptor.url;
  if (url.empty()) {
    auto minted = mint_blob_url(client, descriptor.digest);
    if (!minted) {
      return std::unexpected(std::move(minted.error()));
    }
    url = std::move(*minted);
  }
  auto head = request_blob(client, url, offset, descriptor.size, sink);
  if (!head) {
    return std::unexpected(std::move(head.error()));
  }
  // The refused answer's body was not read, so the sink has received nothing and the second
  // request can start at the same offset.
  if (head->status == 403 || head->status == 410) {
    // The URL may have expired: one fresh one, once.
    auto minted = mint_blob_url(client, descriptor.digest);
    if (!minted) {
      return std::unexpected(std::move(minted.error()));
    }
    // This head replaces the first one. A second 403 or 410 is not retried but falls to the status
    // check below.
    head = request_blob(client, *minted, offset, descriptor.size, sink);
    if (!head) {
      return std::unexpected(std::move(head.error()));
    }
  }
  if (!is_success(head->status)) {
    return std::unexpected(RegistryError::marketplace("blob download failed: " +
                                                      http::http_status_text(head->status)));
  }
  return {};
}

}  // namespace quorl
