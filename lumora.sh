#!/usr/bin/env bash
# Lumora's one entry point: set up the machine, build, test, bench and demo.
set -euo pipefail
cd "$(dirname "$0")"

# Every Debian package the project needs, in one place.
PACKAGES=(
    cmake ninja-build ccache g++ clang libclang-rt-14-dev pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-svg-dev
    libasio-dev unixodbc-dev unixodbc odbcinst libsqliteodbc libsqlite3-dev sqlite3
    postgresql odbc-postgresql
    libcups2-dev cups-daemon cups-client fonts-dejavu-core fonts-liberation fonts-ocr-b
    libhpdf-dev poppler-utils zlib1g-dev libxlsxwriter-dev python3-openpyxl
    libcurl4-openssl-dev libsodium-dev libcpp-httplib-dev
    xvfb xauth trayer x11-utils dbus-daemon libsm-dev libice-dev
    desktop-file-utils lintian
)
# The peers the benchmarks measure against, installed by `bench` only.
BENCH_PACKAGES=(enscript ghostscript curl)

PRESET=${LUMORA_PRESET:-default}
BUILD_DIR=build/$PRESET

log() { printf 'lumora: %s\n' "$*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs what is missing of PACKAGES and of the packages given as arguments.
cmd_setup() {
    local missing=()
    for pkg in "${PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq >/dev/null
    as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

cmd_build() {
    cmake --preset "$PRESET" >/dev/null
    cmake --build --preset "$PRESET"
}

cmd_test() {
    cmd_setup
    cmd_build
    ctest --preset "$PRESET"
}

# Runs every benchmark, or only the one named (`bench output` runs output_bench).
cmd_bench() {
    cmd_setup "${BENCH_PACKAGES[@]}"
    cmd_build
    local found=0
    for b in "$BUILD_DIR"/bench/*_bench; do
        [ -x "$b" ] || continue
        [ -z "${1:-}" ] || [ "$(basename "$b")" = "$1_bench" ] || continue
        found=1
        log "running $(basename "$b")"
        "$b"
    done
    [ $found -eq 1 ] || log "no benchmarks yet"
}

cmd_demo() {
    cmd_setup
    cmd_build
    local out=demo-out bin=$BUILD_DIR/tools
    mkdir -p "$out"
    if [ -f "$out/odbcserver.pid" ] && kill -0 "$(cat "$out/odbcserver.pid")" 2>/dev/null; then
        kill "$(cat "$out/odbcserver.pid")"
        sleep 0.5
    fi
    local db=$PWD/$out/archive.db
    rm -f "$db"
    "$bin/archive/lumora-archive" create "$db" >/dev/null
    "$bin/archive/lumora-archive" generate "$db" --users 3 --docs 20 --pages 4 --seed 7 >/dev/null
    "$bin/archive/lumora-archive" add "$db" --user DEMO --job "HUVUDBOK APRIL" --name QPRINT --form STD \
        --lines 60 --width 132 --cpi 15 --lpi 8 tests/fixtures/huvudbok.spl >/dev/null
    "$bin/archive/lumora-archive" add "$db" --user DEMO --job FAKTURA --name QPRINT --form FAKT01 \
        --lines 66 --width 80 --cpi 10 --lpi 6 tests/fixtures/faktura.spl >/dev/null
    "$bin/archive/lumora-archive" add "$db" --user DEMO --job KUNDLISTA --name QSYSPRT --form STD \
        --lines 50 --width 132 --cpi 15 --lpi 8 tests/fixtures/kundlista.spl >/dev/null
    cat >"$out/odbcserver.ini" <<INI
[Server]
Port=${LUMORA_DEMO_PORT:-8888}
Listen=127.0.0.1
StripIsolationClause=1

[DataSources]
LUMORA=DRIVER={SQLite3};Database=$db;StepAPI=1;NoCreat=1;

[CustomData]
DB=LUMORA
INI
    nohup "$bin/odbcserver/odbcserver" --config "$out/odbcserver.ini" \
        --log-statements "$out/statements.log" >"$out/odbcserver.log" 2>&1 &
    echo $! >"$out/odbcserver.pid"
    sleep 0.5
    if ! kill -0 "$(cat "$out/odbcserver.pid")" 2>/dev/null; then
        cat "$out/odbcserver.log" >&2
        log "odbcserver did not start; if port ${LUMORA_DEMO_PORT:-8888} is in use, pick another with" \
            "LUMORA_DEMO_PORT=N ./lumora.sh demo"
        exit 1
    fi
    log "demo archive $db: users DEMO, ANNA and QSECOFR, the three sample reports for DEMO"
    log "odbcserver: $(head -n 1 "$out/odbcserver.log") (data source LUMORA), log in $out/odbcserver.log"
    cat >"$out/lumora.ini" <<INI
[Lumora]
ODBCServer=127.0.0.1:${LUMORA_DEMO_PORT:-8888}
INI
    export LUMORA_CONFIG=$PWD/$out/lumora.ini
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        log "opening Lumora for DEMO; it lives in the notification area, \"Avsluta\" in its menu ends it"
        nohup "$BUILD_DIR/client/shell/lumora" DEMO 1 >"$out/lumora.log" 2>&1 &
    else
        log "no display: the queue window is shown offscreen and saved as pictures"
        local shots=$BUILD_DIR/tools/lumora-shots/lumora-shots
        # Window geometry of the demo goes to a settings folder of its own; dates as a Swedish office
        # sees them.
        local env=(env -u LC_ALL -u LC_TIME LANG=sv_SE.UTF-8 XDG_CONFIG_HOME="$PWD/$out/config"
            QT_QPA_PLATFORM=offscreen)
        "${env[@]}" "$shots" DEMO "$out/queue-demo.png" "$out/about.png"
        "${env[@]}" "$shots" QSECOFR "$out/queue-qsecofr.png"
        log "pictures: $out/queue-demo.png, $out/queue-qsecofr.png (security officer), $out/about.png"
        "${env[@]}" "$shots" --preview DEMO KUNDLISTA "växjö" "$out/preview-132.png" \
            "$out/preview-zoomed.png" "$out/preview-search.png"
        log "pictures of the preview: $out/preview-132.png (KUNDLISTA, 132 columns)," \
            "$out/preview-zoomed.png (zoomed in), $out/preview-search.png (search for \"växjö\")"
    fi
    log "Lumora's configuration for the demo: $out/lumora.ini (LUMORA_CONFIG=$PWD/$out/lumora.ini)"
    log "stop the server with: kill \$(cat $out/odbcserver.pid)"
}

# Builds the Debian package of the installed programs into build/package/packages/ (CPack; dependencies
# from the programs' shared libraries) and checks it with lintian, whose errors fail the command.
cmd_package() {
    cmd_setup
    cmake --preset package >/dev/null
    cmake --build --preset package
    (cd build/package && cpack -G DEB >/dev/null)
    local deb
    deb=$(ls -t build/package/packages/lumora_*.deb | head -n 1)
    dpkg-deb --field "$deb" Package Version Depends Recommends
    lintian --fail-on error "$deb"
    log "package: $deb (install it with: sudo apt install ./$deb)"
}

# Builds the fuzz preset (clang, libFuzzer) and runs every fuzz target for SECONDS over its kept inputs in
# fuzz/corpus/<target>/. Inputs the run finds go to a scratch folder in the build tree, never into the
# repository; a crash input is left there for the fix and then belongs in the kept folder.
cmd_fuzz() {
    local seconds=${1:-5}
    if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
        echo "usage: $0 fuzz [SECONDS]   (SECONDS: whole seconds per target, at least 1)" >&2
        exit 2
    fi
    cmd_setup
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz
    local runs=build/fuzz/fuzz-runs failed=() targets=0 bin target
    rm -rf "$runs"
    mkdir -p "$runs"
    for bin in build/fuzz/fuzz/*_fuzz; do
        [ -x "$bin" ] || continue
        target=$(basename "$bin")
        targets=$((targets + 1))
        if [ ! -d "fuzz/corpus/$target" ]; then
            log "$target: no kept inputs; add a few small seeds in fuzz/corpus/$target/"
            failed+=("$target")
            continue
        fi
        mkdir -p "$runs/$target/corpus"
        if "$bin" -max_total_time="$seconds" -timeout=30 -artifact_prefix="$runs/$target/" \
            "$runs/$target/corpus" "fuzz/corpus/$target" >"$runs/$target/log.txt" 2>&1; then
            log "$target: $(grep -m1 '^Done' "$runs/$target/log.txt" || echo done)"
        else
            tail -n 40 "$runs/$target/log.txt" >&2
            log "$target FAILED; its input is in $runs/$target/ (keep it in fuzz/corpus/$target/ once fixed)"
            failed+=("$target")
        fi
    done
    if [ $targets -eq 0 ]; then
        log "no fuzz targets were built"
        exit 1
    fi
    if [ ${#failed[@]} -gt 0 ]; then
        log "fuzzing failed: ${failed[*]}"
        exit 1
    fi
}

case "${1:-}" in
    setup) cmd_setup ;;
    build) cmd_setup; cmd_build ;;
    test) cmd_test ;;
    bench) cmd_bench "${2:-}" ;;
    demo) cmd_demo ;;
    fuzz) cmd_fuzz "${2:-5}" ;;
    package) cmd_package ;;
    *)
        echo "usage: $0 setup|build|test|demo|bench [NAME]|fuzz [SECONDS]|package" >&2
        exit 2
        ;;
esac
