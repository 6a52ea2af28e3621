#!/usr/bin/env bash
# Builds if needed and starts an interactive sidecar session through
# sidecar-cli: one JSON object per line in, every frame back one per line.
# Without a running Secret Service it starts a private keyring for the session.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
scripts/build.sh build-run -DBUILD_TESTING=OFF -DFENLOW_WERROR=OFF >/dev/null
profile=${1:-$HOME/.local/share/fenlow-sidecar/default}
mkdir -p "$profile"
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && \
   dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
  exec build-run/bin/sidecar-cli "$profile"
fi
exec scripts/with-keyring.sh build-run/bin/sidecar-cli "$profile"
