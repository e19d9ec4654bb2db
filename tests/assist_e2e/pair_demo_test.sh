#!/bin/sh
# The pair demo of the README (scripts/run.sh --pair, without its build step), headless: both
# demo accounts sign in, go on air and find each other on channel 1, each line marked with its
# account; stopping the demo ends both clients and the service.
#   pair_demo_test.sh SOURCE-DIR CLIENT DEVSERVER
set -u
source_dir=$1
client=$2
devserver=$3
# The demo's own folder lands in a folder of the test's, to see that nothing of it stays.
top=$(mktemp -d)
log="$top/pair.log"
mkdir "$top/tmp"
trap 'rm -rf "$top"' EXIT
TMPDIR="$top/tmp" env -u DISPLAY -u WAYLAND_DISPLAY bash "$source_dir/scripts/pair.sh" "$client" \
  "$devserver" --synthetic-devices >"$log" 2>&1 &
pair=$!
paired=false
for _ in $(seq 180); do
  if grep -qx '\[field\] prompt: instructor_ch01のストリームに接続できました.' "$log" &&
     grep -qx '\[instructor\] prompt: field_ch01のストリームに接続できました.' "$log"; then
    paired=true
    break
  fi
  kill -0 "$pair" 2>/dev/null || break
  sleep 0.5
done
kill -TERM "$pair" 2>/dev/null
wait "$pair"
status=$?
fail=0
$paired || { echo "the two demo accounts did not pair on channel 1"; fail=1; }
[ "$status" -eq 143 ] || { echo "the demo ended with status $status before it was stopped"; fail=1; }
# Every client line carries its account.
if grep -v -e '^\[field\] ' -e '^\[instructor\] ' -e '^pair\.sh: ' "$log" | grep -q .; then
  echo "lines without an account:"
  grep -v -e '^\[field\] ' -e '^\[instructor\] ' -e '^pair\.sh: ' "$log"
  fail=1
fi
# Nothing of the demo outlives it: no process runs on its folder, and the folder is gone.
if pgrep -f -- "$top/tmp/" >/dev/null; then
  echo "still running:"
  pgrep -a -f -- "$top/tmp/"
  fail=1
fi
[ -z "$(ls -A "$top/tmp")" ] || { echo "left behind: $(ls -A "$top/tmp")"; fail=1; }
if [ $fail -ne 0 ]; then cat "$log"; fi
exit $fail
