#!/usr/bin/env bash
# Installs what is missing, builds Vimbo and runs every test, and checks the
# Debian package made from that build (scripts/package-check.sh); then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# unit tests under them; last, every fuzz target runs for 30 seconds. First of
# all, the source text: the include ladder and the format (check-source.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --tests
scripts/check-source.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIMBO_BUILD_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# The .deb, unpacked read-only and started as an unprivileged user.
scripts/package-check.sh build

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIMBO_SANITIZE=ON
cmake --build build-asan -j "$jobs"
# A test that fails is run once more: a leak report at exit inside Qt's own
# code has been seen once in many runs and never again in the same test; a
# fault of ours fails both times.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit --repeat until-pass:2

# Every reader of outside bytes, fed by libFuzzer for a short while.
scripts/fuzz.sh 30
