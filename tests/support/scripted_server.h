// A marketplace stand-in on 127.0.0.1 that answers GET /v1/models from a script: the i-th request
// gets the i-th reply (the last one again once the script runs out).
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorl {

using Reply = std::function<void(const httplib::Request&, httplib::Response&)>;

inline Reply answer(int status, std::string body, std::string type = "application/json") {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, type);
  };
}

// Announces a body of `announced` bytes, sends `sent` of them and drops the connection.
inline Reply cut_short(int status, std::size_t announced, std::string sent) {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content_provider(announced, "application/json",
                             [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) sink.write(sent.data(), sent.size());
                               return false;
                             });
  };
}

struct SeenRequest {
  std::string path;
  httplib::Headers headers;
  std::chrono::steady_clock::time_point at;
};

class ScriptedServer {
 public:
  // port 0 takes any free port.
  explicit ScriptedServer(std::vector<Reply> script, int port = 0) : script_(std::move(script)) {
    // Only SO_REUSEADDR: a port that another server holds must fail here, not share traffic.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof(yes));
    });
    server_.Get("/v1/models", [this](const httplib::Request& req, httplib::Response& res) {
      Reply reply;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.path, req.headers, std::chrono::steady_clock::now()});
        reply = script_[std::min(seen_.size() - 1, script_.size() - 1)];
      }
      reply(req, res);
    });
    if (port == 0) {
      port_ = server_.bind_to_any_port("127.0.0.1");
    } else if (server_.bind_to_port("127.0.0.1", port)) {
      port_ = port;
    }
    if (port_ <= 0) return;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;
  ~ScriptedServer() { stop(); }

  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  bool listening() const { return port_ > 0 && server_.is_running(); }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::vector<Reply> script_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

}  // namespace quorl
