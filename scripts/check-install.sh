#!/usr/bin/env bash
# Installs build directory DIR into a staging folder and checks what users get:
# exactly the two programs and the sidecar's PDF worker, the credential-exchange library with its platform
# layer and headers (and no test, tool, benchmark or fuzz target); the library
# finds what it links against; the installed sidecar answers a "status"
# request in a fresh keyring and reads a PDF with its installed worker, and the
# installed childproc starts.
#   scripts/check-install.sh DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cmake --install "$build" --prefix "$staging" >/dev/null

expected='bin/childproc
bin/sidecar
bin/sidecar-pdf-worker
include/fenlow/credential_exchange.h
include/fenlow/password_row.h
lib/libFenlowCredentialExchange.so
lib/libFenlowCredentialExchange.so.1
lib/libFenlowCredentialExchange.so.1.0.0
lib/libcredential_exchange_platform.so.1
lib/libcredential_exchange_platform.so.1.0.0'
installed=$(cd "$staging" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
  echo "check-install: installed files differ from the expected ones:" >&2
  diff <(echo "$expected") <(echo "$installed") >&2 || true
  exit 1
fi

if ldd "$staging/lib/libFenlowCredentialExchange.so" | grep 'not found' >&2; then
  echo "check-install: the installed library does not find what it links against" >&2
  exit 1
fi

# One frame: the length of the JSON text in 4 bytes, little-endian, then the text.
frame() {
  local n=${#1}
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n & 255)) $((n >> 8 & 255)) $((n >> 16 & 255)) $((n >> 24)))"
  printf '%s' "$1"
}
export LC_ALL=C
mkdir -m 700 "$staging/profile"
frame '{"action":"status"}' >"$staging/request"
frame '{"chatgpt":{"accounts":[],"active":"","method":"api"},"connected":{}}' >"$staging/expected-reply"
scripts/with-keyring.sh "$staging/bin/sidecar" --profile-scope="$staging/profile" \
  <"$staging/request" >"$staging/reply"
if ! cmp -s "$staging/expected-reply" "$staging/reply"; then
  echo "check-install: the installed sidecar answered \"status\" with:" >&2
  od -c "$staging/reply" >&2
  exit 1
fi

frame '{"action":"documentRead","path":"'"$PWD"'/tests/fixtures/pdf/libtasn1.pdf"}' >"$staging/request"
scripts/with-keyring.sh "$staging/bin/sidecar" --profile-scope="$staging/profile" \
  <"$staging/request" >"$staging/reply"
if ! grep -aqF '[Página 36]' "$staging/reply"; then
  echo "check-install: the installed sidecar did not read the PDF:" >&2
  head -c 300 "$staging/reply" >&2
  exit 1
fi

"$staging/bin/childproc" --type=renderer
