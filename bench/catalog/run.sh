#!/usr/bin/env bash
# The program against hostile catalogues served on 127.0.0.1 by the local marketplace, each of
# them small on the wire and huge once every entry were built (a long name once per tag):
#   long-name  a name of 100,000 characters with 10,000 empty tags, 130 KB sent as it is
#   gzip-name  a name of 1,000,000 characters with 100,000 empty tags, 1.3 MB sent as 1,477 bytes
#              of gzip
#   plain      a catalogue of 2 entries, for comparison
# For each: `diag-catalog` under /usr/bin/time -v (peak RSS, the report's first line and size),
# and the window under Xvfb (peak RSS from VmHWM once the catalogue has had time to arrive, and
# whether the window still runs). Goals: the report says "ERR: catalogue entry too long: ..." for
# the hostile ones, and neither the diagnostic nor the window grows by more than a few MiB beyond
# the plain catalogue's figure.
#   bench/catalog/run.sh [BUILD_DIR]     (the window runs on an Xvfb display of its own)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
cmake --build "$build" -j"${QUORL_JOBS:-$(nproc)}" --target quorl-chat-catalog-bench quorl-local-marketplace \
  >/dev/null
program="$build/bench/catalog/quorl-chat-catalog-bench"
port=$(cat "$build/bench/catalog/port")

work="$build/bench-catalog"
rm -rf "$work"
mkdir -p "$work"
server=
xvfb=
stop() {
  [[ -n "$server" ]] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
  server=
}
trap 'stop; [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true' EXIT

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
def one_model(name_length, tags):
    return ('{"data":[{"name":"' + 'a' * name_length + '","tags":[' +
            ','.join(['""'] * tags) + ']}]}')
open(f"{work}/long-name.json", "w").write(one_model(100_000, 10_000))
open(f"{work}/gzip-name.json", "w").write(one_model(1_000_000, 100_000))
open(f"{work}/plain.json", "w").write(
    '{"data":[{"name":"library/llama3","tags":["8b","latest"]}]}')
PY

serve() {  # catalogue file, extra arguments
  "$build/tools/marketplace/quorl-local-marketplace" --port "$port" --catalog-file "$@" \
    >"$work/marketplace.out" &
  server=$!
  for _ in $(seq 1 100); do
    grep -q listening "$work/marketplace.out" 2>/dev/null && return
    sleep 0.1
  done
  echo "the local marketplace did not start" >&2
  exit 1
}

if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  display=":$(cat "$work/display")"
fi

for name in plain long-name gzip-name; do
  case "$name" in
    gzip-name) serve "$work/$name.json" ;;
    *) serve "$work/$name.json" --plain-catalog ;;
  esac
  report="$work/$name.report"
  /usr/bin/time -v "$program" diag-catalog "$report" 2>"$work/$name.time"
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$name.time")
  printf '%-9s diag-catalog: peak RSS %s KiB, report %s bytes: %s\n' "$name" "$rss" \
    "$(stat -c %s "$report")" "$(head -c 100 "$report" | head -1)"

  if [[ -n "$xvfb" ]]; then
    data="$work/$name-data"
    mkdir -p "$data"
    DISPLAY="$display" LOCALAPPDATA="$data" XDG_CONFIG_HOME="$data/config" \
      QUORL_MARKETPLACE_TOKEN=bench "$program" >"$work/$name.window.out" 2>&1 &
    window=$!
    sleep 8
    if kill -0 "$window" 2>/dev/null; then
      hwm=$(awk '/VmHWM/ {print $2}' "/proc/$window/status")
      kill "$window"
      wait "$window" 2>/dev/null || true
      printf '%-9s window: still running after 8 s, peak RSS %s KiB\n' "$name" "$hwm"
    else
      status=0
      wait "$window" || status=$?
      printf '%-9s window: ENDED with exit status %s\n' "$name" "$status"
    fi
  fi
  stop
done
