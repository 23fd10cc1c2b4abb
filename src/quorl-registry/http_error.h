// Errors of the HTTP client: a kind, and the URL of the request when the client knows it.
#pragma once

#include <optional>
#include <string>

namespace quorl::http {

enum class HttpErrorKind {
  Builder,   // the client or the request could not be built (bad URL, unusable settings)
  Request,   // the request could not be sent or its answer head did not arrive
  Body,      // the answer body could not be read to its end
  Decode,    // the answer body could not be decoded (content encoding, expected record)
  Redirect,  // a redirect could not be followed (too many, unsupported scheme, bad location)
  TooLarge,  // the answer body went past the size its reader allows
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Request;
  std::optional<std::string> url;

  bool operator==(const HttpError&) const = default;
};

// The kind's text, then " for url (URL)" when the error carries a URL, e.g.
// "error sending request for url (http://127.0.0.1:8080/v1/models)". The underlying cause is
// deliberately not part of the text.
std::string http_error_display(const HttpError& error);

}  // namespace quorl::http
