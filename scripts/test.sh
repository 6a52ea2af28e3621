#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests in a
# plain build and under AddressSanitizer/UndefinedBehaviorSanitizer, the
# page-script tests in headless Chromium, then every fuzz target for a short
# while (FUZZ_SECONDS, default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
scripts/build.sh build
scripts/build.sh build-asan -DFENLOW_SANITIZE=ON

jobs=$(nproc)
scripts/with-keyring.sh ctest --test-dir build --output-on-failure -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  scripts/with-keyring.sh ctest --test-dir build-asan --output-on-failure -j"$jobs"

(cd childproc/scripts/tests && node --test)

fuzz/run.sh "${FUZZ_SECONDS:-30}"
