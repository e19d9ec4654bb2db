#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/, then
# runs every test there inside a private D-Bus session with an unlocked keyring, like
# scripts/test.sh. Any sanitizer report fails the test that caused it.
#   scripts/test-sanitized.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs="${VEXA_JOBS:-8}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

cmake -S . -B build-asan -G Ninja "${launcher[@]}" -DVEXA_SANITIZE=ON -DVEXA_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export VEXA_PRIVATE_SESSION=1
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# Leaks are reported at exit; a report of any kind ends the process with a failure; scripts/asan.supp
# names the system libraries whose own reads are not ours to mend. Allocation stacks come from the
# frame-pointer unwinder: libgcc's full one costs a walk per malloc (a sign-in's PBKDF2 in OpenSSL
# took seconds) and hangs on its own lock when Mesa's llvmpipe registers the unwind tables of the
# shaders it compiles.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:suppressions=$PWD/scripts/asan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}"

run_ctest() {
  dbus-run-session -- sh scripts/with-keyring.sh \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 "$@"
}

if [ $# -gt 0 ]; then
  run_ctest "$@"
  exit
fi

# The system's QtWebEngine (not built with the sanitizers) deletes one of its own objects with
# a mismatched size when a page closes; the web-view tests run with that one check off.
status=0
run_ctest -E '^(WebView|WindowE2E)\.' || status=$?
ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0" run_ctest -R '^WebView\.' || status=$?
# On a window system the client draws through libGL and Mesa, which leave 240 bytes allocated once
# from a module they have unloaded by the exit check: the leak is reported from an unmapped module
# and cannot be named. The window scenarios run without the exit leak check (the map is a web view:
# with the web engine's one mismatch let pass too); every other check stays, and the same client
# is leak-checked in the headless and offscreen tests.
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0:new_delete_type_mismatch=0" run_ctest -R '^WindowE2E\.' || status=$?
exit "$status"
