#!/usr/bin/env bash
# Configures build-sanitize/: clang with AddressSanitizer and UndefinedBehaviorSanitizer, plus libFuzzer's
# coverage and the fuzz targets. Shared by scripts/sanitize.sh and scripts/fuzz.sh, so CI builds it once.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="-O1 -g1" -DSARVENTO_FUZZ=ON >/dev/null
