#!/usr/bin/env bash
# Configures and builds one build directory, with warnings as errors:
#   build.sh DIR [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFENLOW_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
