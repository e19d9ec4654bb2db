"""Runs network-fault scenarios between test hosts in namespaces of their own.
  run.py --client PATH --devserver PATH [--results DIR] SCENARIO...
Each scenario's measurements go to DIR/SCENARIO.json; exits 1 when any expectation failed, 77
when this machine cannot make the test hosts (not root, or vde2/nftables missing)."""

import argparse
import json
import os
import shutil
import signal
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netlab  # noqa: E402
import scenarios  # noqa: E402

SCENARIOS = {
    "impaired": scenarios.impaired,
    "partition": scenarios.partition,
    "outage": scenarios.outage,
    "flap": scenarios.flap,
    "assist": scenarios.assist,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--client", required=True)
    ap.add_argument("--devserver", required=True)
    ap.add_argument("--results", default="")
    ap.add_argument("--deadline", type=int, default=0,
                    help="seconds after which the run ends itself, cleaning up (0: none)")
    ap.add_argument("names", nargs="+", choices=sorted(SCENARIOS))
    a = ap.parse_args()
    missing = [t for t in ("vde_switch", "wirefilter", "nft", "ip", "ffprobe") if not shutil.which(t)]
    if os.geteuid() != 0 or missing:
        print("skipped: the test hosts need root and " + " ".join(missing or ["root"]))
        return 77
    # A signal ends the run through the cleanup of the lab that is open.
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGALRM):
        signal.signal(sig, lambda *_: sys.exit(1))
    if a.deadline:
        signal.alarm(a.deadline)
    programs = {"client": os.path.abspath(a.client), "devserver": os.path.abspath(a.devserver)}
    passed = failed = 0
    for name in a.names:
        work = tempfile.mkdtemp(prefix=f"vexa-faults-{name}-")
        started = time.monotonic()
        try:
            with netlab.Lab(name[:3]) as lab:
                result, failures = SCENARIOS[name](lab, programs, work)
        except Exception:  # a broken run is a failure with its trace, the others still run
            result, failures = {}, ["the scenario broke:\n" + traceback.format_exc()]
        result["seconds"] = round(time.monotonic() - started)
        result["ran_at"] = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
        if a.results:
            os.makedirs(a.results, exist_ok=True)
            with open(os.path.join(a.results, name + ".json"), "w") as f:
                json.dump({"result": result, "failures": failures}, f, ensure_ascii=False, indent=1)
        summary = {k: v for k, v in result.items() if not isinstance(v, (list, dict)) or k in ("viewer", "ffmpeg")}
        print(f"{name}: {json.dumps(summary, ensure_ascii=False)}")
        for f_ in failures:
            print(f"{name}: FAILED: {f_}")
        if failures:
            failed += 1
            print(f"{name}: work folder kept: {work}")
        else:
            passed += 1
            shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
