// Pulls one model from a marketplace into a fresh store and reports the wall time: the pull half
// of the comparison that run.sh makes against curl.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "quorl-core/model_store.h"
#include "quorl-registry/pull.h"
#include "quorl-registry/registry_client.h"
#include "quorl-registry/runtime.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: quorl-bench-pull BASE_URL STORE_DIR MODEL\n");
    return 2;
  }
  std::filesystem::remove_all(argv[2]);
  auto store = quorl::open_model_store(argv[2]);
  auto name = quorl::parse_model_name(argv[3]);
  auto client = quorl::registry_client_new(argv[1], "bench-token");
  if (!store || !name || !client) {
    std::fprintf(stderr, "cannot set up the store, the name or the client\n");
    return 1;
  }
  asio::io_context context;
  auto channel = quorl::make_progress_channel(context.get_executor());
  auto started = std::chrono::steady_clock::now();
  auto result = quorl::runtime::block_on(
      context, quorl::pull_model(*client, 60, *store, *name, channel.first));
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!result) {
    std::fprintf(stderr, "pull failed: %s\n",
                 quorl::registry_error_display(result.error()).c_str());
    return 1;
  }
  std::printf("pull: %.3f s\n", seconds);
  return 0;
}
