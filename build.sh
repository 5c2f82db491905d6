#!/usr/bin/env bash
# Installs what the build needs (Debian 12), builds, then runs the viewer or
# every test:
#   ./build.sh run     build and start the viewer
#   ./build.sh test    build and run every test, also under the sanitizers
set -euo pipefail

cd "$(dirname "$0")"

packages=(
    g++ make cmake pkg-config
    qt6-base-dev qt6-base-private-dev libgl-dev qt6-wayland
    libjpeg62-turbo-dev libfreetype-dev fonts-liberation povray
    libgtest-dev libgmock-dev fluxbox
    xvfb xauth libx11-dev libxcb1-dev libxtst-dev weston cage xwayland libwayland-dev
)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" -j "$(nproc)"
}

case "${1:-}" in
run)
    install_missing
    build build
    exec build/window/joint-viewer
    ;;
test)
    install_missing
    build build
    ctest --test-dir build --output-on-failure -j "$(nproc)"
    # The same tests again, built with AddressSanitizer and
    # UndefinedBehaviorSanitizer, on the pictures the first build made.
    build build-sanitize -DJOINT_SANITIZE=ON -DJOINT_PICTURES_FROM="$PWD/build/resources/pictures"
    ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
