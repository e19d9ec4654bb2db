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
# Leaks are reported at exit; a report of any kind ends the process with a failure. Full stacks at
# allocation let the suppressions in scripts/lsan.supp name what they let pass; scripts/asan.supp
# names the system libraries whose own reads are not ours to mend.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:fast_unwind_on_malloc=0:suppressions=$PWD/scripts/asan.supp}"
# Mesa's llvmpipe compiles shaders and registers their unwind tables with libgcc, which holds its
# lock while it allocates; the full unwinder the leak suppressions need then takes that lock again
# from inside malloc and the client hangs at its first frame. softpipe draws the same without
# compiling anything.
export GALLIUM_DRIVER=softpipe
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
run_ctest -E '^WebView\.' || status=$?
ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0" run_ctest -R '^WebView\.' || status=$?
exit "$status"
