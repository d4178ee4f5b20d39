#!/usr/bin/env bash
# Checks that every #include "..." of the engine, the game, the tools and the examples points
# down the layers of ARCHITECTURE.md, and that no two pieces (a header and its source) include
# each other. Prints each offending line and exits 1; prints nothing and exits 0 when all hold.
#
# A file belongs to the unit of its folder (engine/graphics/gl/x.cpp is in graphics/gl). The table
# says which units a unit may include besides itself; a unit that exports only some of its
# headers to the others lists them after "exports".
set -euo pipefail
cd "$(dirname "$0")/.."

# unit               may include
allowed() {
  case "$1" in
    core)               echo "" ;;
    platform|platform/sdl|platform/headless)
                        echo "core platform" ;;
    file)               echo "core platform" ;;
    image)              echo "core platform file" ;;
    graphics)           echo "core platform file image graphics/software" ;;
    graphics/software)  echo "core platform file image graphics" ;;
    graphics/gl)        echo "core platform file image graphics" ;;
    text)               echo "core platform file image graphics graphics/software" ;;
    sound)              echo "core platform file" ;;
    input)              echo "core platform" ;;
    app)                echo "*" ;;
    game|examples)      echo "" ;;          # the public headers only
    tuneplayer)         echo "core platform" ;;
    tools)              echo "core platform file image graphics sound" ;;
    *)                  echo "?" ;;
  esac
}

# Units whose headers the other units may include only in part (unit: headers they may include).
# The software renderer's image memory is the picture type of graphs, the screen and glyph
# bitmaps; the rest of that folder is the renderer itself.
exported() {
  case "$1" in
    graphics/software) echo "memimg.h" ;;
    graphics/gl)       echo "device.h" ;;
    platform/sdl|platform/headless) echo "headless.h" ;;
    *)                 echo "*" ;;
  esac
}

unit_of() {
  local path="$1"
  case "$path" in
    engine/platform/sdl/*)        echo platform/sdl ;;
    engine/platform/headless/*)   echo platform/headless ;;
    engine/graphics/gl/*)         echo graphics/gl ;;
    engine/graphics/software/*)   echo graphics/software ;;
    engine/*/*)                   local rest=${path#engine/}; echo "${rest%%/*}" ;;
    game/*)                       echo game ;;
    examples/*)                   echo examples ;;
    tools/*)                      echo tools ;;
    tuneplayer/*)                 echo tuneplayer ;;
    *)                            echo "" ;;
  esac
}

status=0
declare -A edges=()
while IFS= read -r file; do
  from=$(unit_of "$file")
  [ -n "$from" ] || continue
  may=$(allowed "$from")
  while IFS= read -r line; do
    target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$line")
    case "$target" in
      temlo/*|tuneplayer/*) continue ;;          # public headers: the API, allowed everywhere
      engine/*) ;;
      *) continue ;;                              # a header beside the file (game, tools)
    esac
    to=$(unit_of "$target")
    piece_from="${file%.*}"
    piece_to="${target%.*}"
    # Only a source's includes count for the pieces: a header that includes another for its types
    # declares, it does not depend on the other's workings.
    [[ "$file" == *.cpp && "$piece_from" != "$piece_to" ]] && edges["$piece_from>$piece_to"]="$file"
    [ "$to" = "$from" ] && continue
    ok=0
    if [ "$may" = "*" ]; then ok=1; else
      for u in $may; do [ "$u" = "$to" ] && ok=1; done
    fi
    if [ $ok = 1 ]; then
      ex=$(exported "$to")
      if [ "$ex" != "*" ] && [ "$from" != app ]; then
        ok=0
        for h in $ex; do [ "${target##*/}" = "$h" ] && ok=1; done
      fi
    fi
    if [ $ok = 0 ]; then
      echo "$file: $from may not include $target ($to)"
      status=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include "' "$file" || true)
done < <(git ls-files 'engine/*.cpp' 'engine/*.h' 'game/*.cpp' 'game/*.h' 'tools/*.cpp' \
         'tools/*.h' 'examples/*.cpp' 'examples/*.c' 'examples/*.h' 'tuneplayer/*.cpp' 'tuneplayer/*.h')

# Two pieces whose sources include each other's header (x.cpp includes y.h, y.cpp includes x.h).
for key in "${!edges[@]}"; do
  a="${key%%>*}"; b="${key##*>}"
  if [[ -n "${edges["$b>$a"]+x}" && "$a" < "$b" ]]; then
    echo "$a and $b include each other (${edges[$key]}, ${edges["$b>$a"]})"
    status=1
  fi
done
exit $status
