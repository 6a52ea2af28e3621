#!/usr/bin/env bash
# Installs what is missing, checks the formatting of the C++ files, builds,
# and runs every test: the C++ tests in a plain build and under
# AddressSanitizer/UndefinedBehaviorSanitizer, the installed programs, the
# page-script tests in headless Chromium, then every fuzz target for a short
# while (FUZZ_SECONDS, default 30). Every build treats warnings as errors; two
# more builds, of what users build (GCC in Release, and clang), must build
# without a warning but run no tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
scripts/check-format.sh
scripts/build.sh build
scripts/build.sh build-asan -DFENLOW_SANITIZE=ON
CC=gcc CXX=g++ scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release
CC=clang CXX=clang++ scripts/build.sh build-clang

jobs=$(nproc)
scripts/with-keyring.sh ctest --test-dir build --output-on-failure -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  scripts/with-keyring.sh ctest --test-dir build-asan --output-on-failure -j"$jobs"
scripts/check-install.sh build

(cd childproc/scripts/tests && node --test)

fuzz/run.sh "${FUZZ_SECONDS:-30}"
