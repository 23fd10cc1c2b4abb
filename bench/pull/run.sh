#!/usr/bin/env bash
# Pull benchmark, in two parts, each under /usr/bin/time -v:
#   bomb: a pull against a hostile marketplace whose resolution answer is 1 MiB of gzip that
#         decodes to 1 GiB of spaces; the pull must fail with "response body too large" and its
#         peak resident memory stay small (goal <= 64 MiB).
#   blob: a 2 GiB blob from a loopback marketplace into a fresh store, against `curl -s -o FILE`
#         of the same URL (goals: pull wall time <= 1.15 x curl's, peak RSS <= 64 MiB).
#   bench/pull/run.sh [BUILD_DIR] [bomb|blob ...]     (default: build, both parts)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
shift || true
parts=("$@")
((${#parts[@]})) || parts=(bomb blob)
cmake --build "$build" -j8 --target quorl-bench-pull quorl-local-marketplace >/dev/null

work="$build/bench-pull"
mkdir -p "$work"
server=
stop_server() {
  if [[ -n "$server" ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
  fi
}
trap stop_server EXIT

start_marketplace() {  # arguments for quorl-local-marketplace; sets $server and $base
  "$build/tools/marketplace/quorl-local-marketplace" --port 0 "$@" >"$work/marketplace.out" &
  server=$!
  for _ in $(seq 1 600); do
    grep -q listening "$work/marketplace.out" 2>/dev/null && break
    sleep 0.1
  done
  base=$(awk '/listening on/ {print $3}' "$work/marketplace.out")
  echo "marketplace at $base"
}

figures() {  # label, time -v output
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$2")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$2")
  echo "$1: wall $wall, peak RSS ${rss} KiB"
}
seconds() {  # h:mm:ss or m:ss.xx to seconds
  awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }' <<<"$1"
}
peak_mib() {  # time -v output
  echo $(($(awk -F': ' '/Maximum resident set size/ {print $2}' "$1") / 1024))
}

bomb() {
  start_marketplace --gzip-bomb $((1024 * 1024 * 1024))
  rm -rf "$work/store"
  local status=0
  /usr/bin/time -v "$build/bench/pull/quorl-bench-pull" "$base" "$work/store" bench:latest \
    >"$work/bomb.out" 2>"$work/bomb.time" || status=$?
  stop_server
  local said
  said=$(grep -m1 'pull failed' "$work/bomb.time" || true)
  echo "gzip bomb: ${said:-pull did not fail (exit $status)}"
  figures "quorl pull against the gzip bomb" "$work/bomb.time"
  local verdict=met
  [[ "$said" == *"response body too large"* && $(peak_mib "$work/bomb.time") -le 64 ]] ||
    verdict="NOT met"
  echo "gzip bomb: pull peak RSS $(peak_mib "$work/bomb.time") MiB (goal <= 64, error named): $verdict"
  rm -rf "$work/store"
}

blob() {
  local blob="$work/blob-2GiB.bin"
  local size=$((2 * 1024 * 1024 * 1024))
  if [[ ! -f "$blob" || $(stat -c %s "$blob") -ne $size ]]; then
    echo "making $blob"
    head -c "$size" /dev/urandom >"$blob"
  fi
  start_marketplace --model bench:latest=application/vnd.quorl.model:"$blob"
  local digest url
  digest=$(sha256sum "$blob" | cut -d' ' -f1)
  url="$base/blobs/sha256-$digest"

  # Warm the page cache so both runs read the blob from memory.
  cat "$blob" >/dev/null

  # Each run starts with no dirty pages of the other's output left to write back.
  rm -rf "$work/curl.out" "$work/store"
  sync
  /usr/bin/time -v curl -s -o "$work/curl.out" "$url" 2>"$work/curl.time"
  rm -f "$work/curl.out"
  sync
  /usr/bin/time -v "$build/bench/pull/quorl-bench-pull" "$base" "$work/store" bench:latest \
    2>"$work/pull.time"
  stop_server

  figures "curl -s -o" "$work/curl.time"
  figures "quorl pull " "$work/pull.time"
  local curl_wall pull_wall ratio
  curl_wall=$(seconds "$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/curl.time")")
  pull_wall=$(seconds "$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/pull.time")")
  ratio=$(awk -v p="$pull_wall" -v c="$curl_wall" 'BEGIN { printf "%.3f", p / c }')
  echo "wall ratio pull/curl: $ratio (goal <= 1.15); pull peak RSS $(peak_mib "$work/pull.time") MiB (goal <= 64)"
  rm -rf "$work/store"
}

for part in "${parts[@]}"; do
  case "$part" in
    bomb) bomb ;;
    blob) blob ;;
    *) echo "run.sh: unknown part $part" >&2; exit 2 ;;
  esac
done
