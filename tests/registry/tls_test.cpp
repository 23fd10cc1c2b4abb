// TLS: a server whose certificate no system authority signed is refused before any request.
#include <httplib.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <memory>
#include <thread>

#include "quorl-registry/http_client.h"

namespace quorl::http {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

// A certificate for 127.0.0.1 valid for a day, signed with its own key.
std::unique_ptr<X509, CertificateFree> self_signed(EVP_PKEY* key) {
  std::unique_ptr<X509, CertificateFree> certificate(X509_new());
  X509* cert = certificate.get();
  // The field counts from zero, so 2 means version 3, which extensions such as the alternative
  // name require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Starts a minute in the past, so a check within the same second can't find the certificate not
  // yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, which together with signing by its own key makes it
  // self-signed.
  X509_set_issuer_name(cert, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  // Clients match an IP address against this extension. With the address and dates in order, the
  // unknown signer is left as the reason for a refusal.
  if (X509_EXTENSION* alt = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name,
                                                 "IP:127.0.0.1")) {
    X509_add_ext(cert, alt, -1);
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_EXTENSION_free(alt);
  }
  // X509_sign returns 0 on failure; the caller then gets null and its assertion stops the test.
  if (X509_sign(cert, key, EVP_sha256()) == 0) return nullptr;
  return certificate;
}

TEST(TlsTest, ASelfSignedCertificateIsRefused) {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_RSA_gen(2048));
  ASSERT_TRUE(key);
  auto certificate = self_signed(key.get());
  ASSERT_TRUE(certificate);
  httplib::SSLServer server(certificate.get(), key.get());
  ASSERT_TRUE(server.is_valid());
  // Written on a server thread and read by the test, hence atomic.
  std::atomic<bool> answered = false;
  server.Get("/x", [&](const httplib::Request&, httplib::Response& res) {
    answered = true;
    res.set_content("secret", "text/plain");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Waits until the server accepts connections, for five seconds at most, so that the error
  // expected below doesn't come from a server that is still starting.
  while (!server.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/x";
  HttpRequest request;
  request.url = url;
  auto answer = (*HttpClient::create())->fetch(request);
  // Stops and joins before the assertions: a fatal one returns early, and destroying a thread that
  // is still joinable ends the program.
  server.stop();
  thread.join();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(http_error_display(answer.error()), "error sending request for url (" + url + ")");
  // The same text also covers plain connection failures, so this shows in addition that no request
  // got as far as the handler.
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace quorl::http
