#!/usr/bin/env bash
# Runs a command on a private X server with a real notification-area host (trayer), then stops both.
set -euo pipefail

tmp=$(mktemp -d)
cleanup() {
    [ -n "${tray_pid:-}" ] && kill "$tray_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# shellcheck source=../../support/wait_for.sh
. "$(dirname "$0")/../../support/wait_for.sh"

exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for test -s "$tmp/display" || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$tmp/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

trayer --edge bottom --align right --width 20 --height 24 >"$tmp/trayer.log" 2>&1 &
tray_pid=$!
# The command starts once the host shows its panel, so an icon made at once is embedded at once.
panel_shown() { xwininfo -root -children 2>/dev/null | grep -q '"panel"'; }
wait_for panel_shown || { echo "the tray host showed no panel:" >&2; cat "$tmp/trayer.log" >&2; exit 1; }

"$@"
