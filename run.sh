#!/usr/bin/env bash
# Installs what is missing, builds, and plays the game: in a window when there is a display,
# otherwise the headless demo. Extra arguments go to the program.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$TEMLO_ROOT"

ensure_packages "${TEMLO_PACKAGES[@]}"
build_tree build

if have_display; then
  exec build/bin/nepi "$@"
fi
log "no display: running the headless demo"
mkdir -p out
build/bin/nepi --headless --demo --seconds 180 --screenshot-dir out/ "$@"
log "screenshots are in $TEMLO_ROOT/out/"
