// Proxies of the HTTP client, taken from the environment when the client is built.
#pragma once

#include <string>
#include <string_view>

namespace quorl::http {

struct ProxySettings {
  std::string http;      // for http:// URLs
  std::string https;     // for https:// URLs
  std::string all;       // for either, when the scheme's own is empty
  std::string no_proxy;  // comma-separated hosts, domains or address ranges that go direct

  // Reads http_proxy / HTTP_PROXY, https_proxy / HTTPS_PROXY, all_proxy / ALL_PROXY and
  // no_proxy / NO_PROXY; the lower-case name wins when both are set, an empty value counts as
  // unset. HTTP_PROXY is ignored inside a CGI request (REQUEST_METHOD set), where a client's
  // "Proxy:" header would arrive under that name.
  static ProxySettings from_environment();

  // The proxy for a URL of this scheme ("http" or "https"), or the empty text to go direct.
  std::string proxy_for(std::string_view scheme) const;
};

}  // namespace quorl::http
