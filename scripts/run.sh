#!/usr/bin/env bash
# Installs what is missing, builds build/tallybox and starts it: it opens the
# control page in the default browser and serves until it is ended (Ctrl-C).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYBOX_TESTS=OFF >/dev/null
cmake --build build --target tallybox
exec build/tallybox
