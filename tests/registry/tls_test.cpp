// TLS: a server whose certificate no system authority signed is refused before any request.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "quorl-registry/http_client.h"

namespace quorl::http {
namespace {

TEST(TlsTest, ASelfSignedCertificateIsRefused) {
  std::filesystem::path dir = std::filesystem::path(QUORL_TEST_BINARY_DIR) / "tls";
  std::filesystem::create_directories(dir);
  std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    GTEST_SKIP() << "openssl cannot make a test certificate";
  }
  httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  ASSERT_TRUE(server.is_valid());
  std::atomic<bool> answered = false;
  server.Get("/x", [&](const httplib::Request&, httplib::Response& res) {
    answered = true;
    res.set_content("secret", "text/plain");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/x";
  HttpRequest request;
  request.url = url;
  auto answer = (*HttpClient::create())->fetch(request);
  server.stop();
  thread.join();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(http_error_display(answer.error()), "error sending request for url (" + url + ")");
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace quorl::http
