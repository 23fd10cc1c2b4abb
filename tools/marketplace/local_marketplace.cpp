#include "local_marketplace.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "quorl-core/sha256.h"
#include "quorl-json/value.h"
#include "quorl-json/writer.h"

namespace quorl::tools {

namespace {

// Files are hashed and served, and deflate is fed, in pieces of at most 1 MiB, so a large model
// file is not loaded whole.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// The content sits in either `bytes` or `file`: an empty `file` path means the blob is in memory.
// `size` is filled in both cases, since manifests and file downloads need it.
struct StoredBlob {
  std::string media_type;
  std::string digest;  // "sha256:<hex>"
  std::uint64_t size = 0;
  std::string bytes;
  std::filesystem::path file;
};

// The digests are keys into `State::blobs`. The resolve handler looks them up with `at`, which
// throws on a missing key, so a blob must be added before the model that refers to it is held.
struct HeldModel {
  std::string name;  // namespace/model
  std::string tag;
  std::string config_digest;
  std::vector<std::string> layer_digests;
};

// Hashes the file piece by piece and counts the same bytes into `size`, so digest and size
// describe one and the same read. After an error `size` has no useful value.
std::expected<std::string, std::string> digest_of_file(const std::filesystem::path& file,
                                                       std::uint64_t* size) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::unexpected("cannot open " + file.string());
  }
  auto hash = Sha256::start();
  if (!hash) {
    return std::unexpected("cannot hash " + file.string());
  }
  std::string buffer(kReadPiece, '\0');
  *size = 0;
  // The last, short read puts the stream into a failed state but `gcount` still reports its bytes,
  // so they are hashed before the loop ends. A file of 1,500,000 bytes gives pieces of 1,048,576
  // and 451,424.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) {
      break;
    }
    (void)hash->update(buffer.data(), got);
    *size += got;
  }
  // Reaching the end of the file also leaves the stream failed, so only `bad` tells a real read
  // error from a normal end.
  if (in.bad()) {
    return std::unexpected("cannot read " + file.string());
  }
  return "sha256:" + *hash->finish_hex();
}

// Applied to models when they are taken in, not to the names that resolve requests carry.
std::string qualified(std::string name) {
  return name.find('/') == std::string::npos ? "library/" + name : name;
}

// The length check comes first because `std::equal` would otherwise read past the end of a shorter
// `b`. The casts are needed since `tolower` is undefined for negative char values.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The body has the shape {"error":{"message":"..."}}.
void write_error(httplib::Response& res, int status, std::string_view message) {
  json::Writer writer;
  writer.begin_object();
  writer.key("error");
  writer.begin_object();
  writer.key("message");
  writer.string(message);
  writer.end_object();
  writer.end_object();
  res.status = status;
  res.set_content(std::move(writer).take(), "application/json");
}

}  // namespace

// The route handlers and the server thread keep plain pointers to this object, so it lives behind
// a `unique_ptr` and its address stays the same when ownership moves.
struct LocalMarketplace::State {
  MarketplaceOptions options;
  std::string bomb;  // the gzip body of every resolution when options.gzip_bomb is set
  std::string catalog_gzip;  // the gzip body of every catalogue answer when options.catalog is set
  std::map<std::string, StoredBlob> blobs;  // by "sha256:<hex>"
  std::vector<HeldModel> models;
  httplib::Server server;
  std::thread thread;
  // Stays 0 until the bind succeeds. Download URLs are built from it through `base_url`, so it
  // must be set before requests are served.
  int port = 0;
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port); }

  // With no token configured each request passes. Otherwise the header must equal "Bearer " plus
  // the token exactly. On false the 401 is already written and the handler must just return. The
  // catalogue and blob routes do not call this.
  bool authorized(const httplib::Request& req, httplib::Response& res) const {
    if (!options.token || req.get_header_value("Authorization") == "Bearer " + *options.token) {
      return true;
    }
    write_error(res, 401, "invalid token");
    return false;
  }

  // Writes one complete object, so the caller must have just written a key or be inside an array.
  void write_descriptor(json::Writer& writer, const StoredBlob& blob) const {
    writer.begin_object();
    writer.key("media_type");
    writer.string(blob.media_type);
    writer.key("digest");
    writer.string(blob.digest);
    writer.key("size");
    writer.number(blob.size);
    if (options.direct_urls) {
      writer.key("url");
      // `substr(7)` drops the "sha256:" prefix: "sha256:ab12..." becomes "/blobs/sha256-ab12...",
      // the form the download route matches.
      writer.string(base_url() + "/blobs/sha256-" + blob.digest.substr(7));
    }
    writer.end_object();
  }

  void install_routes() {
    // Runs before a route is picked, so requests that end in a 401 or 404 are recorded too.
    // Returning `Unhandled` lets normal routing go on.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      RecordedRequest recorded{req.method, req.path, {}, req.body};
      for (const auto& [name, value] : req.headers) {
        recorded.headers.emplace_back(name, value);
      }
      // The server can run handlers on several threads at once, and the owner may read or clear
      // the log meanwhile.
      std::lock_guard lock(mutex);
      requests.push_back(std::move(recorded));
      return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get("/v1/models", [this](const httplib::Request&, httplib::Response& res) {
      if (options.catalog && options.catalog_plain) {
        res.set_content(*options.catalog, "application/json");
        return;
      }
      if (options.catalog) {
        // The body is compressed already, so the encoding has to be declared by hand.
        res.set_header("Content-Encoding", "gzip");
        // A type that the server does not compress again.
        res.set_content(catalog_gzip, "application/octet-stream");
        return;
      }
      // A vector rather than a map keeps names in the order the models were given. Models a:1,
      // b:1, a:2 are listed as a with tags 1 and 2, then b with tag 1.
      std::vector<std::pair<std::string, std::vector<std::string>>> entries;
      for (const HeldModel& model : models) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const auto& entry) { return entry.first == model.name; });
        if (it == entries.end()) {
          entries.emplace_back(model.name, std::vector<std::string>{});
          // Taken afresh, because `emplace_back` may move the elements and invalidate the old
          // iterator.
          it = entries.end() - 1;
        }
        it->second.push_back(model.tag);
      }
      json::Writer writer;
      writer.begin_object();
      writer.key("data");
      writer.begin_array();
      for (const auto& [name, tags] : entries) {
        writer.begin_object();
        writer.key("name");
        writer.string(name);
        writer.key("tags");
        writer.begin_array();
        for (const std::string& tag : tags) {
          writer.string(tag);
        }
        writer.end_array();
        writer.end_object();
      }
      writer.end_array();
      writer.end_object();
      res.set_content(std::move(writer).take(), "application/json");
    });

    server.Post("/v1/resolve", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) {
        return;
      }
      // Checked before the body is parsed, so even a malformed request or an unknown model gets
      // this 200. The token check above still applies.
      if (!bomb.empty()) {
        res.set_header("Content-Encoding", "gzip");
        // A type that the server does not compress again.
        res.set_content(bomb, "application/octet-stream");
        return;
      }
      auto body = json::parse_value(req.body);
      // Invalid JSON leaves both pointers null and so ends in the same 400 as a missing or
      // non-string field.
      const json::Value* name = body ? body->find("name") : nullptr;
      const json::Value* tag = body ? body->find("tag") : nullptr;
      if (name == nullptr || tag == nullptr || name->as_string() == nullptr ||
          tag->as_string() == nullptr) {
        write_error(res, 400, "expected {\"name\":..,\"tag\":..}");
        return;
      }
      // name is host/namespace/model; the host is not looked at.
      std::string wanted = *name->as_string();
      // Everything up to the first slash is taken as the host: "example/library/llama3" looks for
      // "library/llama3". A name sent without a host loses its namespace instead, so
      // "library/llama3" looks for "llama3" and gets a 404, as held names contain a slash.
      std::size_t slash = wanted.find('/');
      std::string local = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
      auto found = std::find_if(models.begin(), models.end(), [&](const HeldModel& model) {
        return model.name == local && model.tag == *tag->as_string();
      });
      if (found == models.end()) {
        write_error(res, 404, "model not found");
        return;
      }
      json::Writer writer;
      writer.begin_object();
      writer.key("manifest");
      writer.begin_object();
      writer.key("config");
      write_descriptor(writer, blobs.at(found->config_digest));
      writer.key("layers");
      writer.begin_array();
      // Layers keep the order in which the model was given.
      for (const std::string& digest : found->layer_digests) {
        write_descriptor(writer, blobs.at(digest));
      }
      writer.end_array();
      writer.end_object();
      writer.end_object();
      res.set_content(std::move(writer).take(), "application/json");
    });

    server.Get(R"(/v1/blobs/([^/]+)/url)",
               [this](const httplib::Request& req, httplib::Response& res) {
                 if (!authorized(req, res)) {
                   return;
                 }
                 std::string digest = req.matches[1];
                 // A digest found here is known to start with "sha256:", which the `substr(7)`
                 // below relies on.
                 if (!blobs.contains(digest)) {
                   write_error(res, 404, "blob not found");
                   return;
                 }
                 json::Writer writer;
                 writer.begin_object();
                 writer.key("url");
                 writer.string(base_url() + "/blobs/sha256-" + digest.substr(7));
                 writer.end_object();
                 res.set_content(std::move(writer).take(), "application/json");
               });

    server.Get(R"(/blobs/sha256-([0-9a-f]{64}))",
               [this](const httplib::Request& req, httplib::Response& res) {
                 // The route captures only the hex digits, so the prefix is put back to form the
                 // map key. No token is asked for here: a download URL works on its own.
                 auto found = blobs.find("sha256:" + std::string(req.matches[1]));
                 if (found == blobs.end()) {
                   write_error(res, 404, "blob not found");
                   return;
                 }
                 const StoredBlob& blob = found->second;
                 if (blob.file.empty()) {
                   res.set_content(blob.bytes, "application/octet-stream");
                   return;
                 }
                 // The server calls the provider after this handler has returned, so the stream
                 // and buffer are shared with the lambda to stay alive. Each request opens its own
                 // stream, so parallel downloads do not disturb each other's file position.
                 auto in = std::make_shared<std::ifstream>(blob.file, std::ios::binary);
                 auto buffer = std::make_shared<std::string>(kReadPiece, '\0');
                 res.set_content_provider(
                     blob.size, "application/octet-stream",
                     [in, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                       // The provider is called again and again with a growing offset, and a range
                       // request may start anywhere, so it seeks each time. A call sends at most 1
                       // MiB. Returning false, as when the file has become shorter than the size
                       // taken at start, aborts the transfer.
                       in->seekg(static_cast<std::streamoff>(offset));
                       in->read(buffer->data(),
                                static_cast<std::streamsize>(std::min(length, buffer->size())));
                       auto got = static_cast<std::size_t>(in->gcount());
                       return got > 0 && sink.write(buffer->data(), got);
                     });
               });
  }
};

// The pointer refers into this request's own `headers` and is valid only as long as they are
// unchanged.
const std::string* RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_iequal(key, name)) {
      return &value;
    }
  }
  return nullptr;
}

// Gives the same text form as `digest_of_file`, so in-memory and file blobs share one set of keys.
std::string marketplace_digest(std::string_view bytes) {
  auto hash = Sha256::start();
  (void)hash->update(bytes.data(), bytes.size());
  return "sha256:" + *hash->finish_hex();
}

namespace {

// A gzip stream of the bytes that `next` hands out piece by piece (an empty piece ends them).
template <class Next>
std::string gzip_pieces(int strategy, Next next) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // format. A failed setup yields an empty string.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, strategy) != Z_OK) {
    return {};
  }
  std::string out;
  std::string piece(64 * 1024, '\0');
  int flush = Z_NO_FLUSH;
  do {
    // The view must stay valid until the next call, since deflate reads from it throughout the
    // inner loop.
    const std::string_view input = next();
    flush = input.empty() ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    // A completely filled output buffer means deflate may have more to hand out, so it is called
    // again until space is left over. By then it has taken all the input.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(piece.data());
      stream.avail_out = static_cast<uInt>(piece.size());
      deflate(&stream, flush);
      out.append(piece.data(), piece.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  return out;
}

}  // namespace

// Hands out views of one shared buffer, so the input takes 1 MiB of memory whatever the count. For
// 2,500,000 spaces the pieces are 1,048,576, 1,048,576 and 402,848, then an empty one that ends
// the stream.
std::string gzip_of_spaces(std::uint64_t count) {
  // Run-length matching packs a run of one byte as tightly as deflate can, and quickly.
  const std::string spaces(kReadPiece, ' ');
  std::uint64_t left = count;
  return gzip_pieces(Z_RLE, [&]() {
    const std::uint64_t take = std::min<std::uint64_t>(left, spaces.size());
    left -= take;
    return std::string_view(spaces.data(), take);
  });
}

// Once `done` reaches the size, `substr` gives an empty view and the stream is finished. Empty
// input therefore still makes a valid gzip stream.
std::string gzip_of(std::string_view bytes) {
  std::size_t done = 0;
  return gzip_pieces(Z_DEFAULT_STRATEGY, [&]() {
    const std::size_t take = std::min(bytes.size() - done, kReadPiece);
    const std::string_view input = bytes.substr(done, take);
    done += take;
    return input;
  });
}

std::expected<std::unique_ptr<LocalMarketplace>, std::string> LocalMarketplace::start(
    std::vector<MarketplaceModel> models, MarketplaceOptions options) {
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  // Both gzip bodies are built once here, so a request only has to send them.
  if (state->options.gzip_bomb > 0) {
    state->bomb = gzip_of_spaces(state->options.gzip_bomb);
  }
  if (state->options.catalog && !state->options.catalog_plain) {
    state->catalog_gzip = gzip_of(*state->options.catalog);
  }
  // `emplace` keeps the blob already stored under a digest, so identical bytes are held once, with
  // the first one's media type. The digest is copied out first because the blob is moved away.
  auto add_blob = [&](StoredBlob blob) {
    std::string digest = blob.digest;
    state->blobs.emplace(digest, std::move(blob));
    return digest;
  };
  for (MarketplaceModel& model : models) {
    HeldModel held{qualified(model.name), model.tag, {}, {}};
    // For example {"model":"library/llama3:latest","format":"gguf"}. Name and tag are part of the
    // text, so different models get different config digests.
    std::string config = R"({"model":")" + held.name + ":" + held.tag + R"(","format":"gguf"})";
    held.config_digest = add_blob(StoredBlob{"application/vnd.quorl.config.v1+json",
                                             marketplace_digest(config),
                                             config.size(),
                                             config,
                                             {}});
    for (MarketplaceLayer& layer : model.layers) {
      StoredBlob blob{std::move(layer.media_type), {}, 0, {}, std::move(layer.file)};
      if (blob.file.empty()) {
        blob.bytes = std::move(layer.bytes);
        blob.size = blob.bytes.size();
        blob.digest = marketplace_digest(blob.bytes);
      } else {
        // The file is read here and again on each download, so it must stay unchanged while the
        // server runs, or the bytes sent no longer match the digest.
        auto digest = digest_of_file(blob.file, &blob.size);
        if (!digest) {
          return std::unexpected(digest.error());
        }
        blob.digest = std::move(*digest);
      }
      held.layer_digests.push_back(add_blob(std::move(blob)));
    }
    state->models.push_back(std::move(held));
  }

  state->install_routes();
  state->server.set_keep_alive_timeout(1);
  // Binding on the calling thread makes the port known before the server thread starts and lets a
  // failure be returned to the caller.
  if (state->options.port == 0) {
    state->port = state->server.bind_to_any_port("127.0.0.1");
  } else if (state->server.bind_to_port("127.0.0.1", state->options.port)) {
    state->port = state->options.port;
  }
  // Covers both failures: no free port gives a negative number, and a fixed port that cannot be
  // bound leaves the 0.
  if (state->port <= 0) {
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(state->options.port));
  }
  // The `unique_ptr` moves into the returned object below, but the state it points to stays in
  // place, so the thread can use this pointer.
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->server.listen_after_bind(); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Waits for the server to run, so a caller can connect at once and an early destructor finds a
  // running server to stop. After five seconds the object is returned regardless.
  while (!state->server.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::unique_ptr<LocalMarketplace>(new LocalMarketplace(std::move(state)));
}

LocalMarketplace::LocalMarketplace(std::unique_ptr<State> state) : state_(std::move(state)) {}

// `stop` makes the listen call return, which lets the join finish. The join has to come before the
// state is destroyed, because the thread is still using it.
LocalMarketplace::~LocalMarketplace() {
  state_->server.stop();
  if (state_->thread.joinable()) {
    state_->thread.join();
  }
}

int LocalMarketplace::port() const { return state_->port; }

std::string LocalMarketplace::base_url() const { return state_->base_url(); }

// Returns a copy made under the lock, so requests that arrive later do not alter the caller's
// list.
std::vector<RecordedRequest> LocalMarketplace::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

void LocalMarketplace::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

}  // namespace quorl::tools
