#!/bin/sh
# The launcher under Wine with no WebView2 runtime installed: it shows the task dialog titled
# "Error" (a screenshot of the screen is kept), shows no window of its own, and once the
# dialog is closed ends through the fail-fast path with its report on standard error.
# With `without-loader`, the executable runs from a folder of its own without the engine's
# loader DLL beside it: the same dialog and report, where an imported loader would have
# had the system refuse to start it.
#
# usage: missing_runtime_dialog.sh EXE SCREENSHOT_DIR SESSION_STATE WINE64 [without-loader]
# (Wine's variables come from the environment; the session's screen from SESSION_STATE.)
set -u
exe=$1
shots=$2
state=$3
wine64=$4
mode=${5:-}

fail() {
  echo "FAIL: $*" >&2
  [ -n "${launcher:-}" ] && kill "$launcher" 2>/dev/null
  exit 1
}

read -r display _ <"$state" || fail "no Wine session screen"
export DISPLAY="$display"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shot=missing-runtime-dialog.png
if [ "$mode" = without-loader ]; then
  mkdir "$work/alone"
  cp "$exe" "$work/alone/"
  exe="$work/alone/$(basename "$exe")"
  [ ! -e "$work/alone/WebView2Loader.dll" ] || fail "the loader is beside the copy"
  shot=missing-loader-dialog.png
fi

# An argument changes nothing: the launcher reads no command line.
"$wine64" "$exe" --some-argument >"$work/out" 2>"$work/err" &
launcher=$!

dialog=''
for _ in $(seq 600); do
  # This launcher's own: other test programs show windows on the same screen.
  dialog=$(xdotool search --all --pid "$launcher" --name '^Error$' 2>/dev/null | head -n 1)
  [ -n "$dialog" ] && break
  kill -0 "$launcher" 2>/dev/null || break
  sleep 0.1
done
[ -n "$dialog" ] || fail "no dialog titled Error appeared; stderr: $(cat "$work/err")"
# Let the dialog finish drawing before the picture is taken.
sleep 1
mkdir -p "$shots"
import -window root "$shots/$shot" || fail "no screenshot"
kill -0 "$launcher" 2>/dev/null || fail "the launcher ended while its dialog was up"
[ -z "$(xdotool search --all --pid "$launcher" --name '^Murven$' 2>/dev/null)" ] || fail "the launcher's window showed"

# Other test programs open windows on the same screen and may take the focus between the
# dialog getting it and the key press: the key is pressed again until the launcher ends.
status=''
for _ in $(seq 10); do
  xdotool windowfocus --sync "$dialog" key Return 2>/dev/null
  for _ in $(seq 30); do
    if ! kill -0 "$launcher" 2>/dev/null; then
      wait "$launcher"
      status=$?
      break 2
    fi
    sleep 0.1
  done
done
[ -n "$status" ] || fail "the launcher did not end once the dialog was closed"

# The fail-fast status 0xC0000409 reaches Linux as its low byte under Wine.
[ "$status" -eq 9 ] || fail "exit status $status, not the fail-fast status; stderr: $(cat "$work/err")"
grep -q "^fatal error in thread '.*' at .*: Failed to setup app: the WebView2 runtime could not be found" \
  "$work/err" || fail "no fatal report on standard error: $(cat "$work/err")"
# The loader's absence is named by its code (ERROR_MOD_NOT_FOUND).
if [ "$mode" = without-loader ]; then
  grep -q "could not be found (HRESULT 0x8007007e)" "$work/err" ||
    fail "the report does not name the missing loader: $(cat "$work/err")"
fi
[ -z "$(xdotool search --all --pid "$launcher" --name '^Error$' 2>/dev/null)" ] || fail "the dialog stayed"
echo "dialog shown and closed; the launcher ended with the fail-fast status"
