#!/usr/bin/env bash
# Installs what is missing, builds, and plays the game: in a window when there is a display,
# otherwise the headless demo. Extra arguments go to the program.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$TEMLO_ROOT"

ensure_packages "${TEMLO_PACKAGES[@]}"
build_tree build

if [ -x build/bin/nepi ]; then
  if have_display; then
    exec build/bin/nepi "$@"
  fi
  log "no display: running the headless demo"
  mkdir -p out
  build/bin/nepi --headless --demo --seconds 180 --screenshot-dir out/ "$@"
  log "screenshots are in $TEMLO_ROOT/out/"
else
  # Until the game lands: the spine example, which opens the engine's window until it is closed.
  mkdir -p out && cd out
  if have_display; then
    exec ../build/bin/spine "$@"
  fi
  log "no display: running the spine example headless (it closes itself after 3 s of game time)"
  TEMLO_PLATFORM=headless TEMLO_HEADLESS_INPUT="$TEMLO_ROOT/examples/spine/close_after_3s.txt" \
    ../build/bin/spine "$@"
  log "its log is $TEMLO_ROOT/out/Log.txt"
fi
