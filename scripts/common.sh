# Shared by run.sh and test.sh: install what is missing, configure once, build with all cores.
# shellcheck shell=bash

TEMLO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the build, the tests, the benchmarks and the game need.
TEMLO_PACKAGES=(
  cmake ninja-build pkg-config g++ make
  libsdl2-dev libpng-dev libjpeg62-turbo-dev libogg-dev libvorbis-dev libmpg123-dev
  libfreetype-dev libfontconfig-dev libepoxy-dev libx11-dev fonts-ipafont-gothic fonts-ipafont-mincho
  libgl1-mesa-dri libegl-mesa0 libegl1 libgles2
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev liblz4-dev libpixman-1-dev lame libmp3lame-dev libsdl2-image-dev libsdl2-mixer-dev
  valgrind
  xvfb xdotool libxtst-dev openbox
)
# Only for `test.sh --fuzz`.
TEMLO_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)

log() { printf '\033[1m==>\033[0m %s\n' "$*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "need root to run: $*" >&2; return 1; fi
}

# ensure_packages pkg...: installs the packages that are not installed yet (apt-get update once).
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq </dev/null
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

# build_tree DIR cmake-args...: configures DIR when it is new or the arguments changed, then builds.
build_tree() {
  local dir="$1"; shift
  local args="$*"
  if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$dir/.temlo-args" 2>/dev/null)" != "$args" ]; then
    log "configuring $dir"
    cmake -S "$TEMLO_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    echo "$args" > "$dir/.temlo-args"
  fi
  cmake --build "$dir" --parallel "$(nproc)"
}

# True when a desktop is there to open a window on.
have_display() {
  [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]
}
