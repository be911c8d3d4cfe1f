#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz, in build-sanitize/) and runs each for SECONDS (default 60).
# Inputs a run finds go to build-sanitize/fuzz/corpus/NAME (the seed folders stay as they are); a crash
# leaves its input in build-sanitize/fuzz/crash-NAME-*: add it to tests/fuzz/corpus/NAME/ once fixed.
# usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/install-deps.sh
scripts/sanitize-configure.sh
cmake --build build-sanitize --parallel --target fuzz_targets
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for seeds in tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  work=build-sanitize/fuzz/corpus/$name
  mkdir -p "$work"
  echo "== $name: ${seconds} s"
  # -rss_limit_mb: an input that makes a reader take a lot of memory is a finding too.
  if ! "build-sanitize/tests/fuzz/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=1024 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="build-sanitize/fuzz/crash-$name-" \
      "$work" "$seeds" 2>"build-sanitize/fuzz/$name.log"; then
    tail -40 "build-sanitize/fuzz/$name.log"
    status=1
  else
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "build-sanitize/fuzz/$name.log" || true
  fi
done
exit $status
