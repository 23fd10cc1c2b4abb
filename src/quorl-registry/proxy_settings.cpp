#include "quorl-registry/proxy_settings.h"

#include "quorl-platform/environment.h"

namespace quorl::http {

namespace {

std::string env_value(const char* name) {
  return environment_text(name).value_or(std::string());
}

std::string first_set(const char* lower, const char* upper) {
  std::string value = env_value(lower);
  if (value.empty() && upper != nullptr) {
    value = env_value(upper);
  }
  return value;
}

}  // namespace

ProxySettings ProxySettings::from_environment() {
  bool in_cgi = !env_value("REQUEST_METHOD").empty();
  ProxySettings settings;
  // Under CGI a request header "Proxy:" arrives as HTTP_PROXY, so only the lower-case name counts;
  // where names ignore letter case the two are one variable and neither can be trusted there.
  if (!in_cgi) {
    settings.http = first_set("http_proxy", "HTTP_PROXY");
  } else if (!environment_names_ignore_case) {
    settings.http = first_set("http_proxy", nullptr);
  }
  settings.https = first_set("https_proxy", "HTTPS_PROXY");
  settings.all = first_set("all_proxy", "ALL_PROXY");
  settings.no_proxy = first_set("no_proxy", "NO_PROXY");
  return settings;
}

std::string ProxySettings::proxy_for(std::string_view scheme) const {
  const std::string& own = scheme == "https" ? https : http;
  return own.empty() ? all : own;
}

}  // namespace quorl::http
