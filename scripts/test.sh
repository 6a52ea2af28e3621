#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests in a
# plain build and under AddressSanitizer/UndefinedBehaviorSanitizer, then the
# page-script tests in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
scripts/build.sh build-asan -DFENLOW_SANITIZE=ON

jobs=$(nproc)
scripts/with-keyring.sh ctest --test-dir build --output-on-failure -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  scripts/with-keyring.sh ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [ -f childproc/scripts/tests/package.json ]; then
  (cd childproc/scripts/tests && node --test)
fi
