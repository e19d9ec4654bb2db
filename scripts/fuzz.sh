#!/usr/bin/env bash
# Runs libFuzzer targets for a while each, at most VEXA_FUZZ_JOBS at once, and prints the number
# of runs each made. The committed corpus is only read; new inputs go to build-fuzz/fuzz-work/.
#   scripts/fuzz.sh [seconds] [target...]     (default: 1800 s, every target)
# Configures build-fuzz/ with clang and -DVEXA_FUZZ=ON when it is not there yet.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-1800}"
shift || true
jobs="${VEXA_FUZZ_JOBS:-6}"
build=build-fuzz

# target name -> corpus folder
declare -A corpus=(
  [fuzz_chunk_reader]=tests/fuzz/corpus/chunk_reader
  [fuzz_amf0]=tests/fuzz/corpus/amf0
  [fuzz_amf3]=tests/fuzz/corpus/amf3
  [fuzz_handshake]=tests/fuzz/corpus/handshake
  [fuzz_shared_object]=tests/fuzz/corpus/shared_object
  [fuzz_rtmpt]=tests/fuzz/corpus/rtmpt
  [fuzz_client_session]=tests/fuzz/corpus/client_session
  [fuzz_server_session]=tests/fuzz/corpus/server_session
  [fuzz_depacketizer]=tests/fuzz_media/corpus
  [fuzz_xml_reply]=tests/fuzz_controller/corpus/xml_reply
  [fuzz_launch_link]=tests/fuzz_controller/corpus/launch_link
  [fuzz_http_request]=tests/fuzz_http/corpus/http_request
)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${!corpus[@]}")

if [ ! -f "$build/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja "${launcher[@]}" -DVEXA_FUZZ=ON >/dev/null
fi
cmake --build "$build" -j "${VEXA_JOBS:-8}" --target "${targets[@]}"

logs="$build/fuzz-logs"
work="$build/fuzz-work"
mkdir -p "$logs" "$work"

run_one() {
  local target=$1 seconds=$2 corpus_dir=$3 build=$4 logs=$5 work=$6
  local exe
  exe=$(find "$build/tests" -type f -name "$target" -perm -u+x | head -n 1)
  mkdir -p "$work/$target" "$logs/$target-artifacts"
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$logs/$target-artifacts/" "$work/$target" "$corpus_dir" \
    >"$logs/$target.log" 2>&1 && echo "$target: done" || echo "$target: FAILED (exit $?)"
}
export -f run_one

for t in "${targets[@]}"; do
  printf '%s\n' "$t ${corpus[$t]}"
done | xargs -P "$jobs" -L 1 bash -c 'run_one "$1" '"$seconds"' "$2" '"$build $logs $work"'' _

status=0
printf '%-22s %14s %10s %s\n' target runs seconds result
for t in "${targets[@]}"; do
  log="$logs/$t.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  took=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' || echo '?')
  if grep -q -E 'ERROR: (libFuzzer|AddressSanitizer|UndefinedBehaviorSanitizer)|runtime error:|SUMMARY:' "$log"; then
    result=FINDING; status=1
  else
    result=clean
  fi
  printf '%-22s %14s %10s %s\n' "$t" "$runs" "$took" "$result"
done
exit $status
