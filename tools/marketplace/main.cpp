// quorl-local-marketplace: serves models from local files as the marketplace API on 127.0.0.1.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "local_marketplace.h"
#include "stop_request.h"

namespace {

constexpr const char* kHelp =
    R"(Usage: quorl-local-marketplace [--port N] [--token TOKEN] [--direct-urls] [--gzip-bomb SIZE]
                              [--catalog-file FILE [--plain-catalog]]
                              --model NAME:TAG=MEDIA_TYPE:FILE[,MEDIA_TYPE:FILE...] ...

Serves the given models on http://127.0.0.1:N as the marketplace API (catalogue, resolution,
download-URL minting, blob downloads) until it gets SIGINT or SIGTERM.

  --port N         port to listen on (default 0: any free port)
  --token TOKEN    answer 401 to resolution and minting requests without "Bearer TOKEN"
  --direct-urls    put download URLs into manifests instead of leaving them to be minted
  --gzip-bomb SIZE answer every resolution with a gzip body that decodes to SIZE spaces
  --catalog-file FILE
                   answer every catalogue request with the bytes of FILE, gzip-compressed
  --plain-catalog  send the bytes of --catalog-file as they are
  --model SPEC     a model: its name (e.g. library/llama3 or llama3, acme/coder), its tag, and
                   its layers, each a media type and the file holding its bytes; repeatable

Once listening it prints "listening on http://127.0.0.1:PORT" on a line of its own.

Example:
  quorl-local-marketplace --port 17631 \
    --model tiny:latest=application/vnd.quorl.model:/tmp/tiny.gguf,application/vnd.quorl.template:/tmp/chat.txt
)";

// Takes NAME:TAG=TYPE:FILE[,TYPE:FILE...]. "tiny:latest=text/a:/tmp/a,text/b:/tmp/b" gives name
// "tiny", tag "latest" and two file layers. On false the model may be half filled and must be
// dropped, as `main` does.
bool parse_model(std::string_view spec, quorl::tools::MarketplaceModel* model) {
  std::size_t equals = spec.find('=');
  if (equals == std::string_view::npos) {
    return false;
  }
  std::string_view reference = spec.substr(0, equals);
  // The last colon separates the tag, so the name itself may contain colons. An empty name or tag
  // is refused.
  std::size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == reference.size()) {
    return false;
  }
  model->name = std::string(reference.substr(0, colon));
  model->tag = std::string(reference.substr(colon + 1));
  std::string_view layers = spec.substr(equals + 1);
  while (!layers.empty()) {
    std::size_t comma = layers.find(',');
    // Without a comma `substr` takes the whole rest, which is then the last layer.
    std::string_view layer = layers.substr(0, comma);
    // The first colon ends the media type, so a path may contain colons, such as one with a drive
    // letter. It cannot contain a comma, which starts the next layer.
    std::size_t split = layer.find(':');
    if (split == std::string_view::npos || split == 0 || split + 1 == layer.size()) {
      return false;
    }
    model->layers.push_back(quorl::tools::MarketplaceLayer::from_file(
        std::string(layer.substr(0, split)), std::string(layer.substr(split + 1))));
    layers = comma == std::string_view::npos ? std::string_view() : layers.substr(comma + 1);
  }
  // A spec with nothing after the equals sign reaches this point without a layer and is refused.
  return !model->layers.empty();
}

}  // namespace

// Exits with 2 for bad arguments, with 1 when the server cannot start, and with 0 after help or a
// stop request.
int main(int argc, char** argv) {
  quorl::tools::MarketplaceOptions options;
  std::vector<quorl::tools::MarketplaceModel> models;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Advances `i`, so the loop does not see the value as an option of its own. It must be called
    // once per option. The next argument is taken whatever it looks like, and nullptr means there
    // is none.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    }
    if (arg == "--direct-urls") {
      options.direct_urls = true;
    } else if (arg == "--plain-catalog") {
      options.catalog_plain = true;
    } else if (arg == "--port") {
      const char* port = value();
      if (port == nullptr) {
        std::cerr << "--port needs a number\n" << kHelp;
        return 2;
      }
      options.port = std::atoi(port);
    } else if (arg == "--gzip-bomb") {
      const char* bytes = value();
      if (bytes == nullptr) {
        std::cerr << "--gzip-bomb needs a number of bytes\n" << kHelp;
        return 2;
      }
      options.gzip_bomb = std::strtoull(bytes, nullptr, 10);
    } else if (arg == "--catalog-file") {
      const char* file = value();
      std::ifstream in(file == nullptr ? "" : file, std::ios::binary);
      if (!in) {
        std::cerr << "--catalog-file needs a readable file\n" << kHelp;
        return 2;
      }
      // Read once, in binary, so later changes to the file do not reach the running server.
      options.catalog = std::string(std::istreambuf_iterator<char>(in), {});
    } else if (arg == "--token") {
      const char* token = value();
      if (token == nullptr) {
        std::cerr << "--token needs a value\n" << kHelp;
        return 2;
      }
      options.token = token;
    } else if (arg == "--model") {
      const char* spec = value();
      quorl::tools::MarketplaceModel model;
      // The null check has to come first, since a string view cannot be made from a null pointer.
      if (spec == nullptr || !parse_model(spec, &model)) {
        std::cerr << "--model needs NAME:TAG=MEDIA_TYPE:FILE[,MEDIA_TYPE:FILE...]\n" << kHelp;
        return 2;
      }
      models.push_back(std::move(model));
    } else {
      std::cerr << "unknown argument: " << arg << "\n" << kHelp;
      return 2;
    }
  }

  // Hold the stop requests before the server's threads start, then wait for one here.
  quorl::hold_stop_requests();

  // A layer file that cannot be read is reported here, not while arguments are parsed, because
  // `start` is what opens and hashes the files.
  auto marketplace = quorl::tools::LocalMarketplace::start(std::move(models), options);
  if (!marketplace) {
    std::cerr << "quorl-local-marketplace: " << marketplace.error() << "\n";
    return 1;
  }
  // `endl` flushes, so a program reading this output through a pipe gets the line at once. With
  // port 0 this is how it learns the port really in use.
  std::cout << "listening on " << (*marketplace)->base_url() << std::endl;
  // The main thread sleeps here while the server thread works. Returning destroys `marketplace`,
  // which stops the server and joins its thread.
  quorl::wait_for_stop_request();
  return 0;
}
