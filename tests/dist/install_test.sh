#!/bin/sh
# Installs the build into a scratch DESTDIR at its configured prefix and finds every file the install
# rules promise, and nothing else: the programs, the icon at each size, the desktop entry (valid, and
# starting an installed program), the systemd unit naming the installed server, the example
# configuration and the package's documents.
# usage: install_test.sh BUILD-DIR PREFIX DESKTOP-FILE-VALIDATE [UPDATER-FILE-NAME]
set -eu
build=$1 prefix=$2 validate=$3 updater=${4:-}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" >"$stage.log" 2>&1 || { cat "$stage.log"; rm -f "$stage.log"; exit 1; }
rm -f "$stage.log"
root=$stage$prefix
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

programs="lumora lumora-cli lumora-archive odbcserver"
[ -n "$updater" ] && programs="$programs $updater"
sizes="16 22 24 32 48 64 128 256"

expected=$(mktemp)
trap 'rm -rf "$stage" "$expected"' EXIT
{
    for program in $programs; do echo "bin/$program"; done
    for size in $sizes; do echo "share/icons/hicolor/${size}x$size/apps/lumora.png"; done
    echo share/icons/hicolor/scalable/apps/lumora.svg
    echo share/applications/lumora.desktop
    echo lib/systemd/system/odbcserver.service
    echo share/doc/lumora/examples/odbcserver.ini
    echo share/doc/lumora/copyright
    echo share/doc/lumora/changelog.gz
} | sort >"$expected"

# Every promised file, and nothing the rules do not promise.
installed=$( (cd "$root" && find . -type f -o -type l) | sed 's|^\./||' | sort)
missing=$(echo "$installed" | comm -13 - "$expected")
extra=$(echo "$installed" | comm -23 - "$expected")
[ -z "$missing" ] || fail "not installed: $missing"
[ -z "$extra" ] || fail "installed but not promised: $extra"
[ "$(find "$stage" -type f | grep -vc "^$root/")" = 0 ] || fail "files outside $prefix: $(find "$stage" -type f | grep -v "^$root/")"

for program in $programs; do
    [ -x "$root/bin/$program" ] || fail "bin/$program is not executable"
done
# The installed client, started without arguments, ends at once without a display.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$root/bin/lumora" || fail "the installed lumora did not end at once"

for size in $sizes; do
    png=$root/share/icons/hicolor/${size}x$size/apps/lumora.png
    [ -f "$png" ] || continue
    file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "lumora.png of ${size}x$size is $(file -b "$png")"
done

entry=$root/share/applications/lumora.desktop
if [ -f "$entry" ]; then
    "$validate" "$entry" || fail "desktop-file-validate refused the entry"
    exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$root/bin/$exec_program" ] || fail "the entry starts $exec_program, which is not installed"
    grep -qx 'Icon=lumora' "$entry" || fail "the entry's icon is not lumora"
    grep -qx 'StartupWMClass=lumora' "$entry" || fail "the entry does not name the window class lumora"
    grep -q '^Name\[sv\]=' "$entry" || fail "the entry has no Swedish name"
fi

unit=$root/lib/systemd/system/odbcserver.service
if [ -f "$unit" ]; then
    for line in "ExecStart=$prefix/bin/odbcserver --config " 'DynamicUser=yes' 'ProtectSystem=strict' \
        'NoNewPrivileges=yes' 'Restart=on-failure' 'ExecReload=/bin/kill -HUP $MAINPID'; do
        grep -qF "$line" "$unit" || fail "the unit lacks $line"
    done
fi

[ "$failures" = 0 ] || exit 1
echo "installed and found every file under $prefix"
