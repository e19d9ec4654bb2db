#!/usr/bin/env bash
# The lost-media-server scenario, many rounds in a row: the headless client broadcasts to the
# devserver, which is killed and restarted 10 s later, ROUNDS times (default 10). Writes the
# rounds, each round's time to be on air again and the outcome to docs/reconnect-rounds.md.
#   scripts/reconnect-rounds.sh [ROUNDS] [report file]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds="${1:-10}"
report="${2:-docs/reconnect-rounds.md}"
case "$rounds" in '' | *[!0-9]* | 0) echo "ROUNDS must be a whole number above 0" >&2; exit 2 ;; esac

bash scripts/build.sh vexa_e2e_tests vexa-encoder vexa-devserver >/dev/null

export QT_QPA_PLATFORM=offscreen
export VEXA_PRIVATE_SESSION=1
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export VEXA_E2E_ROUNDS="$rounds"

test_name=EndToEnd.LostMediaServerDuringABroadcastResumesByItself
command=(build/tests/e2e/vexa_e2e_tests "--gtest_filter=$test_name")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# A round waits at most 15 s for the loss, 10 s, 90 s for the broadcast and 10 s for the server.
limit_s=$((120 + rounds * 130))
started=$(date -u '+%Y-%m-%d %H:%M UTC')
set +e
timeout -s KILL "$limit_s" dbus-run-session -- sh scripts/with-keyring.sh "${command[@]}" >"$log" 2>&1
status=$?
set -e

python3 - "$log" "$report" "$rounds" "$status" "$started" "${command[*]}" <<'EOF'
import os, platform, re, statistics, subprocess, sys

log_path, report, rounds, status, started, command = sys.argv[1:]
rounds, status = int(rounds), int(status)
text = open(log_path, encoding="utf-8", errors="replace").read()
found = [(int(n), int(kill), int(restart)) for n, kill, restart in
         re.findall(r"^round (\d+): on air again (\d+) ms after the kill, (\d+) ms after the restart$", text, re.M)]
passed = status == 0 and "[  PASSED  ] 1 test." in text and len(found) == rounds
skipped = "[  SKIPPED ]" in text

def cpu():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"

out = ["# Lost media server, round after round", "",
       "The headless client broadcasts to the devserver in automatic broadcast mode; each round kills",
       "the devserver, waits 10 s, starts it again on the same ports and waits for the client to be on",
       "air again by itself (its status line, then the server's publish). Times are from the kill and",
       "from the restart to the on-air status line, read from the client's output (polled every 20 ms).", "",
       f"- Date: {started}",
       f"- Machine: {cpu()}, {os.cpu_count()} cores, {platform.system()} {platform.release()}",
       f"- Command: `scripts/reconnect-rounds.sh {rounds}` (runs `VEXA_E2E_ROUNDS={rounds} {command}`"
       " in a private session bus with a throw-away keyring)",
       f"- Rounds asked: {rounds}; rounds on air again: {len(found)}",
       "- Outcome: " + ("passed, every round without a failure" if passed else
                       "skipped: " + (re.findall(r"SKIPPED.*|Skipped.*", text) or ["?"])[0] if skipped else
                       f"FAILED (exit status {status})"), ""]
if found:
    out += ["| round | on air again after the kill (ms) | after the restart (ms) |", "| ---: | ---: | ---: |"]
    out += [f"| {n} | {kill} | {restart} |" for n, kill, restart in found]
    restarts = [r for _, _, r in found]
    out += ["", f"After the restart: median {statistics.median(restarts):.0f} ms, "
            f"least {min(restarts)} ms, most {max(restarts)} ms.", ""]
if not passed:
    failures = [l for l in text.splitlines() if "Failure" in l or "waited for" in l or "FAILED" in l]
    out += ["What failed (from the test's output):", "", "```", *failures[:20], "```", ""]
open(report, "w", encoding="utf-8").write("\n".join(out))
print("\n".join(out))
sys.exit(0 if passed else 1)
EOF
