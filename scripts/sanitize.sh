#!/usr/bin/env bash
# Builds everything with -fsanitize=address,undefined (build-sanitize/) and runs the tests that need no
# peer under it: the real servers stay off (SARVENTO_PEERS=off), so their tests skip; the fuzz targets'
# seeds run once each. Any sanitizer report ends its test with a failure.
# usage: scripts/sanitize.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/sanitize-configure.sh
cmake --build build-sanitize --parallel
export QT_QPA_PLATFORM=offscreen SARVENTO_PEERS=off SARVENTO_REQUIRE_PEERS=0
# Leaks are not what this run looks for (Qt keeps some memory to the end); reports abort the test.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-sanitize
ctest --output-on-failure --timeout 600 "$@"
