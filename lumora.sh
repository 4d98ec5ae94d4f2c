#!/usr/bin/env bash
# Lumora's one entry point: set up the machine, build, test, bench and demo.
set -euo pipefail
cd "$(dirname "$0")"

# Every Debian package the project needs, in one place.
PACKAGES=(
    cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev
)

PRESET=${LUMORA_PRESET:-default}
BUILD_DIR=build/$PRESET

log() { printf 'lumora: %s\n' "$*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

cmd_setup() {
    local missing=()
    for pkg in "${PACKAGES[@]}"; do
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

cmd_bench() {
    cmd_setup
    cmd_build
    local found=0
    for b in "$BUILD_DIR"/bench/*_bench; do
        [ -x "$b" ] || continue
        found=1
        log "running $(basename "$b")"
        "$b"
    done
    [ $found -eq 1 ] || log "no benchmarks yet"
}

cmd_demo() {
    cmd_setup
    cmd_build
    log "the demo needs the gateway server and the queue window, which are not built yet;"
    log "for now this command only installs and builds. Nothing else was started."
}

case "${1:-}" in
    setup) cmd_setup ;;
    build) cmd_setup; cmd_build ;;
    test) cmd_test ;;
    bench) cmd_bench ;;
    demo) cmd_demo ;;
    *)
        echo "usage: $0 setup|build|test|demo|bench" >&2
        exit 2
        ;;
esac
