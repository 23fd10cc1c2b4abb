/*
 * Builds the one-line text of an HTTP client error: a fixed phrase chosen by the kind, with the
 * URL appended only when the error carries one.
 */
#include "quorl-registry/http_error.h"

namespace quorl::http {

namespace {

const char* kind_text(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::Builder:
      return "builder error";
    case HttpErrorKind::Request:
      return "error sending request";
    case HttpErrorKind::Body:
      return "request or response body error";
    case HttpErrorKind::Decode:
      return "error decoding response body";
    case HttpErrorKind::Redirect:
      return "error following redirect";
    case HttpErrorKind::TooLarge:
      return "response body too large";
  }
  // Reached only by a value outside the enumerators, since each named kind returns above.
  return "error sending request";
}

}  // namespace

std::string http_error_display(const HttpError& error) {
  std::string text = kind_text(error.kind);
  if (error.url) {
    text += " for url (";
    text += *error.url;
    text += ")";
  }
  return text;
}

}  // namespace quorl::http
