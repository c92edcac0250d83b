#!/usr/bin/env bash
# Installs what is missing, builds build/tallybox and starts it: it opens the
# control page in the default browser and serves until it is ended (Ctrl-C).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default --target tallybox
exec build/tallybox
