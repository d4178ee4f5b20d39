#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through CTest.
#   ./test.sh               the ordinary Release build in build/
#   ./test.sh --sanitize    the same suite with AddressSanitizer + UBSan, in build-asan/
#   ./test.sh --tsan        the same suite with ThreadSanitizer, in build-tsan/
#   ./test.sh --fuzz SECS   every libFuzzer harness for SECS seconds each, in build-fuzz/
# Further arguments go to ctest (for example -R Archive).
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$TEMLO_ROOT"

mode=plain
fuzz_seconds=0
if [ "${1:-}" = "--sanitize" ]; then mode=asan; shift
elif [ "${1:-}" = "--tsan" ]; then mode=tsan; shift
elif [ "${1:-}" = "--fuzz" ]; then mode=fuzz; fuzz_seconds="${2:?--fuzz needs a number of seconds}"; shift 2
fi

ensure_packages "${TEMLO_PACKAGES[@]}"

case "$mode" in
  plain) dir=build; build_tree build ;;
  asan)
    dir=build-asan
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    build_tree build-asan -DTEMLO_SANITIZE=ON -DTEMLO_BUILD_BENCH=OFF ;;
  tsan)
    dir=build-tsan
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    build_tree build-tsan -DTEMLO_TSAN=ON -DTEMLO_BUILD_BENCH=OFF ;;
  fuzz)
    ensure_packages "${TEMLO_FUZZ_PACKAGES[@]}"
    export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    CC=clang-14 CXX=clang++-14 build_tree build-fuzz -DTEMLO_FUZZ=ON -DTEMLO_BUILD_TESTS=OFF \
      -DTEMLO_BUILD_BENCH=OFF -DTEMLO_BUILD_GAME=OFF
    status=0
    for harness in build-fuzz/bin/fuzz_*; do
      [ -x "$harness" ] || continue
      name="${harness##*/fuzz_}"
      src="fuzz/$name"
      work="build-fuzz/corpus/$name"
      mkdir -p "$work" build-fuzz/artifacts
      dict=()
      [ -f "$src/dict" ] && dict=(-dict="$src/dict")
      log "fuzzing $name for $fuzz_seconds s"
      "$harness" -max_total_time="$fuzz_seconds" -print_final_stats=1 "${dict[@]}" \
        -artifact_prefix=build-fuzz/artifacts/"$name"- "$work" "$src/corpus" 2>&1 | tail -n 12 \
        || status=1
    done
    exit $status ;;
esac

cd "$dir"
ctest -j"$(nproc)" --output-on-failure --timeout 600 "$@"
