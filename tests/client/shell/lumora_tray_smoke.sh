#!/usr/bin/env bash
# The real program on a real X server with a notification-area host: lumora starts hidden in the tray,
# a fast-poll request makes it list a document that arrived meanwhile, and the balloon for it appears.
# Run through with_tray_host.sh; arguments: lumora, lumora-cli, lumora-archive, odbcserver, a spool file.
set -euo pipefail
lumora=$1 cli=$2 archive=$3 server=$4 spool=$5

tmp=$(mktemp -d)
cleanup() {
    [ -n "${lumora_pid:-}" ] && kill "$lumora_pid" 2>/dev/null || true
    [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
# shellcheck source=../../support/wait_for.sh
. "$(dirname "$0")/../../support/wait_for.sh"
fail() {
    echo "lumora tray smoke test: $*" >&2
    [ -f "$tmp/lumora.log" ] && cat "$tmp/lumora.log" >&2
        exit 1
}

export XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
add_document() {
    "$archive" add "$tmp/archive.db" --user SMOKE --job "$1" --name QPRINT --form STD --lines 66 --width 80 \
        --cpi 10 --lpi 6 "$spool" >/dev/null
}
"$archive" create "$tmp/archive.db" >/dev/null
add_document "FAKTURA 1"

cat >"$tmp/odbcserver.ini" <<INI
[Server]
Listen=127.0.0.1
StripIsolationClause=1
[DataSources]
LUMORA=DRIVER={SQLite3};Database=$tmp/archive.db;StepAPI=1;NoCreat=1;
INI
"$server" --config "$tmp/odbcserver.ini" --port 0 --log-statements "$tmp/statements.log" 2>"$tmp/server.log" &
server_pid=$!
wait_for grep -q "listening on" "$tmp/server.log" || fail "odbcserver did not start"
port=$(sed -n 's/.*listening on .*:\([0-9]*\).*/\1/p' "$tmp/server.log" | head -n 1)
[ -n "$port" ] || fail "odbcserver did not start"
printf '[Lumora]\r\nODBCServer=127.0.0.1:%s\r\n' "$port" >"$tmp/lumora.ini"
export LUMORA_CONFIG=$tmp/lumora.ini

# Top-level windows on this private display; only lumora and the tray host live here, and the balloon
# adds one of its own.
lumora_windows() { xwininfo -root -children 2>/dev/null | sed -n 's/^ *\([0-9]*\) child.*/\1/p'; }

(cd "$tmp" && exec "$lumora" SMOKE) >"$tmp/lumora.log" 2>&1 &
lumora_pid=$!
# The first listing (100 ms after start) shows in the server's statement log; it arms the alerts.
listings() { grep -c "from CATALOG" "$tmp/statements.log" 2>/dev/null || true; }
listed_or_ended() { [ "$(listings)" -ge 1 ] || ! kill -0 "$lumora_pid" 2>/dev/null; }
wait_for listed_or_ended && [ "$(listings)" -ge 1 ] || {
    kill -0 "$lumora_pid" 2>/dev/null || fail "lumora ended at start"
    fail "lumora never listed its queue"
}
# The icon's window sits inside the host's panel once the host has embedded it.
icon_embedded() { xwininfo -root -tree | sed -n '/"panel"/,/("trayer" "Trayer")/p' | grep -q '"lumora"'; }
wait_for icon_embedded || fail "the tray host did not embed lumora's icon"
before=$(lumora_windows)

add_document "FAKTURA 2"
"$cli" fastpoll >/dev/null || fail "the fast-poll request was not taken"
# Fast polling lists the queue again within five seconds; the new document raises the balloon.
balloon_shown() { [ "$(lumora_windows)" -gt "$before" ]; }
wait_for balloon_shown || fail "no balloon appeared ($before windows before and after)"
kill -0 "$lumora_pid" 2>/dev/null || fail "lumora ended"

kill -TERM "$lumora_pid"
wait "$lumora_pid" || fail "lumora did not end cleanly on SIGTERM"
lumora_pid=
# Font cache notes of the machine are not the program's.
if grep -viE "fontconfig" "$tmp/lumora.log" | grep -qiE "error|warning|critical"; then
    fail "lumora reported problems"
fi
echo "lumora: icon in the tray, balloon for the new document, clean end"
