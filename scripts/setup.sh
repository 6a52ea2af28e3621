#!/usr/bin/env bash
# Installs the Debian packages that building and running the deliverables
# need; with --tests also those of the tests, benchmarks and fuzzers, and the
# npm modules of the page-script tests. Idempotent: apt-get runs only when a
# package is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake make g++ pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libicu-dev libssl-dev libexpat1-dev
  libpoppler-private-dev libtesseract-dev tesseract-ocr-spa tesseract-ocr-eng
  libsecret-1-dev gnome-keyring dbus uuid-dev duktape-dev
)
if [ "${1:-}" = --tests ]; then
  packages+=(
    openssl curl libcpp-httplib-dev libgtest-dev libbenchmark-dev ghostscript poppler-utils tesseract-ocr chromium
    clang libclang-rt-14-dev clang-format
  )
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node modules of the page-script tests, pinned by their lockfile.
if [ "${1:-}" = --tests ] && [ ! -d childproc/scripts/tests/node_modules ]; then
  (cd childproc/scripts/tests && npm ci --no-audit --no-fund --loglevel=error)
fi
