#!/usr/bin/env bash
# The window benchmarks: the frame and font-atlas figures (quorl-ui-bench), then the time from
# launch to the end of the first frame of the real window against a bare ImGui program's, each
# the median of seven starts under Xvfb with Mesa's software OpenGL. Goals: the window's first
# frame at most 2 times the bare program's, and under 1 s.
#   bench/ui/run.sh [BUILD_DIR] [RUNNER...]    (default: build-bench; a runner such as wine64
#                                               runs quorl-ui-bench only)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build-bench}"
shift || true
runner=("$@")
exe=""
((${#runner[@]})) && exe=.exe
"${runner[@]}" "$build/bench/ui/quorl-ui-bench$exe" ${QUORL_UI_BENCH_ARGS:-}
if ((${#runner[@]})); then exit 0; fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "first frame: skipped, Xvfb is not installed"
  exit 0
fi

work="$(mktemp -d)"
xvfb=
cleanup() {
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" LIBGL_ALWAYS_SOFTWARE=1 LOCALAPPDATA="$work/data"

# The median of seven starts of program $1, in milliseconds.
first_frame() {
  local times=()
  for _ in $(seq 1 7); do
    times+=("$(QUORL_BENCH_LAUNCHED_NS="$(date +%s%N)" "$1" | awk '/first frame after/ {print $4}')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}
bare=$(first_frame "$build/bench/ui/quorl-ui-first-frame-bare")
window=$(first_frame "$build/bench/ui/quorl-ui-first-frame")
echo
echo "first frame (median of 7 starts): bare ImGui program $bare ms, QUORL Chat $window ms"
awk -v b="$bare" -v w="$window" 'BEGIN {
  printf "QUORL Chat against the bare program: %.2fx (goals: at most 2x, and under 1000 ms) %s\n",
         w / b, (w <= 2 * b && w < 1000) ? "met" : "NOT MET" }'
