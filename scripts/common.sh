# Shared by the run and test scripts: installs what the build needs on Debian 12 when it is missing.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 4)"

# The CJK font makes the Chinese texts readable in real windows and in the rendering tests; the
# image plugins read the about box's logo; Xvfb runs a real window in the tests (x11-utils lists it).
PACKAGES=(build-essential cmake pkg-config qtbase5-dev libqt5svg5-dev qttools5-dev-tools libhidapi-dev
          fonts-wqy-microhei qt5-image-formats-plugins qttranslations5-l10n xvfb xauth x11-utils)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq < /dev/null
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" < /dev/null
}

# configure_and_build BUILD_DIR [cmake options...] [-- targets...]
configure_and_build() {
    local dir="$1"
    shift
    local options=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
    [ "${1:-}" = "--" ] && shift && targets=("$@")
    cmake -S "$ROOT" -B "$dir" "${options[@]}"
    if [ ${#targets[@]} -gt 0 ]; then
        cmake --build "$dir" -j "$JOBS" --target "${targets[@]}"
    else
        cmake --build "$dir" -j "$JOBS"
    fi
}
