#!/usr/bin/env bash
# Builds the family for 64-bit Windows and tests it under wine: the Windows
# build's own tests and its ZIP package, then every end-to-end table of the
# Linux build (build/ci, from `cmake --workflow --preset test`) against the
# .exe files.  One wine server serves the whole run.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x build/ci/bin/frame_test ] || cmake --workflow --preset test
tests/windows/wine-session start
trap 'tests/windows/wine-session stop' EXIT
cmake --workflow --preset windows
ctest --preset windows-e2e
