// A marketplace on 127.0.0.1 for tests and the demo: it serves the catalogue (GET /v1/models),
// resolves the models it holds (POST /v1/resolve, 200 with a manifest, 404 otherwise), mints
// download URLs on itself (GET /v1/blobs/sha256:<hex>/url) and serves the blobs
// (GET /blobs/sha256-<hex>). Every request it gets is recorded. It can also play a hostile
// marketplace whose resolution answers are gzip bombs, or whose catalogue is any text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorl::tools {

// One layer of a model: its media type and its bytes, given in memory or as a file to serve.
struct MarketplaceLayer {
  std::string media_type;
  std::string bytes;           // used when `file` is empty
  std::filesystem::path file;  // served from disk when set

  static MarketplaceLayer from_bytes(std::string media_type, std::string bytes) {
    return {std::move(media_type), std::move(bytes), {}};
  }
  static MarketplaceLayer from_file(std::string media_type, std::filesystem::path file) {
    return {std::move(media_type), {}, std::move(file)};
  }
};

struct MarketplaceModel {
  std::string name;  // as the catalogue lists it: "library/llama3", "acme/coder" ("llama3" alone
                     // is taken as "library/llama3")
  std::string tag;
  std::vector<MarketplaceLayer> layers;
};

struct MarketplaceOptions {
  int port = 0;  // 0: an ephemeral port
  // When set, the resolution and minting requests must carry "Bearer {token}" or get 401.
  std::optional<std::string> token;
  // Put each blob's download URL into the manifest instead of leaving it to be minted.
  bool direct_urls = false;
  // When above 0, every resolution is answered 200 with a gzip body that decodes to this many
  // spaces (about a thousandth of that on the wire).
  std::uint64_t gzip_bomb = 0;
  // When set, every catalogue request is answered with these bytes, in place of the listing of
  // the models held (a hostile catalogue, say): gzip-compressed unless `catalog_plain`.
  std::optional<std::string> catalog;
  bool catalog_plain = false;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (ASCII case ignored), or nullptr.
  const std::string* header(std::string_view name) const;
};

class LocalMarketplace {
 public:
  // Hashes every layer (files are read once), builds each model's manifest and starts listening.
  // Fails with a message when a file cannot be read or the port cannot be bound.
  static std::expected<std::unique_ptr<LocalMarketplace>, std::string> start(
      std::vector<MarketplaceModel> models, MarketplaceOptions options = {});

  LocalMarketplace(const LocalMarketplace&) = delete;
  LocalMarketplace& operator=(const LocalMarketplace&) = delete;
  ~LocalMarketplace();  // stops listening and waits for the server thread

  int port() const;
  std::string base_url() const;  // "http://127.0.0.1:{port}"

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

  struct State;

 private:
  explicit LocalMarketplace(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The digest text ("sha256:" and 64 hex digits) of these bytes.
std::string marketplace_digest(std::string_view bytes);

// A gzip stream that decodes to `count` spaces.
std::string gzip_of_spaces(std::uint64_t count);

// A gzip stream of these bytes.
std::string gzip_of(std::string_view bytes);

}  // namespace quorl::tools
