#!/usr/bin/env bash
# The real window under Xvfb with Mesa's software OpenGL, used as a person uses it (a click holds
# the button down a tenth of a second, then the pointer stays still): pick the model from the
# local marketplace's catalogue, send a message, wait for the streamed reply, check a screenshot;
# restart, find the conversation again, make a new chat and go back to the old one by clicking its
# row; check that strokes land on whole pixels in their colours; then open a 300-turn conversation
# and measure the CPU time that the idle window takes over 10 seconds (as after the reply, with the
# message field focused).
#   window_test.sh PROGRAM MARKETPLACE MAKE_TEST_MODEL PORT LLAMA_SOURCE WORK_FOLDER
# Exits 77 (skipped) when Xvfb, xdotool or ImageMagick is missing, except under CI (CI set), where
# a missing tool is a broken setup and fails the test.
# QUORL_PROGRAM_RUNNER, when set, runs the three programs (wine64 for the Windows build).
set -euo pipefail
read -r -a runner <<<"${QUORL_PROGRAM_RUNNER:-}"

program=$1 marketplace=$2 make_model=$3 port=$4 work=$6
reply="Hello from the tiny test model!"
model="tiny:latest"

for tool in Xvfb xdotool import convert identify; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    if [[ -n "${CI:-}" ]]; then
      echo "FAIL: $tool is not installed (scripts/setup installs it)"
      exit 1
    fi
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

rm -rf "$work"
mkdir -p "$work/appdata"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if ((${#runner[@]})) && [[ -n "${WINEPREFIX:-}" ]]; then
    "$(dirname "${runner[0]}")/wineserver" -k 2>/dev/null || true  # this test's own prefix
  fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do echo "--- $log"; tail -20 "$log" || true; done
  exit 1
}

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# The display first: under Wine the first program of a prefix binds its desktop to it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

"${runner[@]}" "$make_model" reply "$work/tiny.gguf" "$reply" >"$work/model.log" 2>&1 || fail "cannot make the model"

"${runner[@]}" "$marketplace" --port "$port" --model "$model=application/vnd.quorl.model:$work/tiny.gguf" \
  >"$work/marketplace.log" 2>&1 &
pids+=($!)
wait_for 20 grep -q "listening on" "$work/marketplace.log" || fail "the marketplace did not start"

export LIBGL_ALWAYS_SOFTWARE=1
export LOCALAPPDATA="$work/appdata"
export QUORL_MARKETPLACE_TOKEN="window-test-token"
conversations="$LOCALAPPDATA/quorl/conversations.json"

# Ends the running program and waits until its window is gone.
stop_program() {
  kill "$app"
  wait "$app" 2>/dev/null || true
  wait_for 20 bash -c "! kill -0 $app 2>/dev/null" || fail "the program did not end"
  wait_for 20 bash -c '! xdotool search --onlyvisible --name "^QUORL Chat$" >/dev/null 2>&1' ||
    fail "the window stayed"
}

start_program() {
  if ((${#runner[@]})); then
    # Wine gives a Windows program its own LOCALAPPDATA: cmd hands over the test's one. The
    # program's process is then found through its window.
    "$(dirname "$0")/../wine/start-with-data-folder" "${runner[@]}" "$work/start.bat" "$program" \
      "$LOCALAPPDATA" >"$work/program-$1.log" 2>&1 &
  else
    "$program" >"$work/program-$1.log" 2>&1 &
  fi
  app=$!
  pids+=("$app")
  # Generous: under Wine the first start of a program makes its prefix, slowly on a busy machine.
  wait_for 90 xdotool search --onlyvisible --name "^QUORL Chat$" >/dev/null 2>&1 ||
    fail "no window appeared"
  window=$(xdotool search --onlyvisible --name "^QUORL Chat$" | head -1)
  if ((${#runner[@]})); then
    app=$(xdotool getwindowpid "$window")
    pids+=("$app")
  fi
  # No window manager: give the window the keyboard ourselves.
  wait_for 10 xdotool windowfocus --sync "$window" 2>/dev/null || fail "cannot focus the window"
  sleep 1
}

shot() {
  import -window "$window" "$work/$1.png"
}

# A person's click at ($1, $2): move there, press, hold a tenth of a second, release, keep still.
held_click() {
  xdotool mousemove --window "$window" "$1" "$2"
  sleep 0.05
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
}

# The colour (hex, upper case) of pixel ($2, $3) of image $1.
pixel() {
  convert "$1" -crop "1x1+$2+$3" +repage -format "%[hex:p{0,0}]" info:
}

# CPU seconds (user and system) that process $1 has used so far.
cpu_seconds() {
  awk -v tck="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / tck }' "/proc/$1/stat"
}

# Counts the pixels of colour $2 (hex) in region $3 (WxH+X+Y) of image $1.
count_colour() {
  convert "$1" -crop "$3" +repage -fill black +opaque "#$2" -fill white -opaque "#$2" \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}

start_program first
shot start
[[ "$(identify -format %wx%h "$work/start.png")" == 840x640 ]] ||
  fail "the window's inner size is not 840 x 640"

# Click the first catalogue entry until the model is loaded (the conversation then names it).
loaded() { grep -q "\"model\": \"$model\"" "$conversations" 2>/dev/null; }
for _ in $(seq 1 30); do
  loaded && break
  held_click 720 201
  sleep 2
done
loaded || fail "the model did not load"

held_click 400 615
sleep 0.3
xdotool type --delay 20 "hello"
xdotool key Return
wait_for 60 grep -q "$reply" "$conversations" || fail "the reply did not arrive"
sleep 1
shot reply

# Idle with the message field focused and the pointer resting on it: no frames, no CPU time to
# speak of (Wine's pointer tracking wakes the event loop ten times a second).
before=$(cpu_seconds "$app")
sleep 10
after=$(cpu_seconds "$app")
idle=$(awk -v a="$before" -v b="$after" 'BEGIN { printf "%.2f", b - a }')
echo "idle CPU seconds over 10 s with the message field focused: $idle"
awk -v t="$idle" 'BEGIN { exit !(t < 0.3) }' || fail "the idle window used $idle CPU seconds in 10 s"

surface=$(count_colour "$work/reply.png" 12171D 360x400+250+85)
accent=$(count_colour "$work/reply.png" 34D4B0 840x70+0+0)
echo "bubble pixels: $surface, accent pixels in the top bar: $accent"
((surface > 3000)) || fail "no message bubbles in the chat view"
((accent > 20)) || fail "the top bar does not show the loaded model"

stop_program

# What a save cut short by a kill left two hours ago goes at the start; another instance's fresh
# temporary file stays.
data="$LOCALAPPDATA/quorl"
printf 'cut short' >"$data/.tmpKiLLed"
touch -d '2 hours ago' "$data/.tmpKiLLed"
printf 'being written' >"$data/.tmpFresh1"

start_program second
sleep 1
[[ ! -e "$data/.tmpKiLLed" ]] || fail "a stale temporary file in the data folder stayed"
[[ -e "$data/.tmpFresh1" ]] || fail "a fresh temporary file in the data folder was removed"
shot restart
surface=$(count_colour "$work/restart.png" 12171D 360x400+250+85)
echo "bubble pixels after the restart: $surface"
((surface > 3000)) || fail "the conversation was not reopened"
grep -q '"title": "hello"' "$conversations" || fail "the conversation's title is not the message"

# Strokes on whole pixels: the current row's border in ACCENT, the side panels' in BORDER.
row_border=$(pixel "$work/restart.png" 14 165)
left_panel=$(pixel "$work/restart.png" 237 300)
right_panel=$(pixel "$work/restart.png" 642 300)
echo "current row border $row_border, left panel stroke $left_panel, right panel stroke $right_panel"
[[ "$row_border" == 34D4B0 ]] || fail "the current row's border is #$row_border, not #34D4B0"
[[ "$left_panel" == 1D242C && "$right_panel" == 1D242C ]] ||
  fail "the side panels' strokes are #$left_panel and #$right_panel, not #1D242C"

# "+ New", then nothing more: the new, empty chat is on screen.
held_click 189 106
sleep 1
shot new-chat
surface=$(count_colour "$work/new-chat.png" 12171D 360x400+250+85)
echo "bubble pixels in the new chat: $surface"
((surface < 1000)) || fail "the new chat is not shown after its click"
grep -c '"title": "New chat"' "$conversations" >/dev/null || fail "the new chat was not saved"

# A held click on the old conversation's row (now the second) opens it again.
held_click 100 230
sleep 1
shot old-chat
surface=$(count_colour "$work/old-chat.png" 12171D 360x400+250+85)
echo "bubble pixels after clicking the old row: $surface"
((surface > 3000)) || fail "a held click on a row did not open its conversation"
stop_program

# A long conversation, open at its end: the idle window takes no CPU time to speak of.
{
  echo '[{"id": 1700000000000, "title": "long", "model": "", "created": 1700000000, "messages": ['
  for i in $(seq 1 300); do
    sep=","
    ((i == 300)) && sep=""
    if ((i % 2)); then role=user; else role=assistant; fi
    echo "{\"role\": \"$role\", \"content\": \"turn $i: a line long enough to wrap inside its bubble in a window of the default size\"}$sep"
  done
  echo ']}]'
} >"$conversations"
start_program long
sleep 2
shot long
before=$(cpu_seconds "$app")
sleep 10
after=$(cpu_seconds "$app")
idle=$(awk -v a="$before" -v b="$after" 'BEGIN { printf "%.2f", b - a }')
echo "idle CPU seconds over 10 s with a 300-turn conversation at its end: $idle"
awk -v t="$idle" 'BEGIN { exit !(t < 1.0) }' || fail "the idle window used $idle CPU seconds in 10 s"
stop_program

if ((${#runner[@]})); then
  # A machine without OpenGL 3.3, the program started as from Explorer (neither a console nor a
  # redirection takes its standard error): the error shows in a message box, and once that is
  # closed the program ends with status 1.
  MESA_GL_VERSION_OVERRIDE=2.1 MESA_GLSL_VERSION_OVERRIDE=120 \
    "$(dirname "$0")/../wine/start-with-data-folder" "${runner[@]}" "$work/start.bat" "$program" \
    "$LOCALAPPDATA" >"$work/program-no-gl.log" 2>&1 &
  no_gl=$!
  pids+=("$no_gl")
  wait_for 90 xdotool search --onlyvisible --name "^QUORL Chat$" >/dev/null 2>&1 ||
    fail "no message box appeared"
  box=$(xdotool search --onlyvisible --name "^QUORL Chat$" | head -1)
  box_size=$(xdotool getwindowgeometry "$box" | awk '/Geometry/ {print $2}')
  echo "message box of $box_size"
  [[ "$box_size" != 840x640 ]] || fail "a window opened without OpenGL 3.3"
  import -window "$box" "$work/no-gl.png"
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key Return
  status=0
  wait "$no_gl" || status=$?
  [[ $status == 1 ]] || fail "the program without OpenGL 3.3 ended with status $status, not 1"
fi
echo "ok: screenshots in $work"
