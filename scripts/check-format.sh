#!/usr/bin/env bash
# Fails when a C++ file tracked by git is not formatted as the .clang-format
# nearest to it asks, and names the files that are off. The style files are
# written for clang-format 14 (Debian 12's); another version may format some
# lines differently. To reformat the tree:
#   git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
if ! report=$(git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror 2>&1); then
  echo "$(clang-format --version): these files are not formatted:" >&2
  grep -o '^[^:]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u >&2 || echo "$report" >&2
  exit 1
fi
