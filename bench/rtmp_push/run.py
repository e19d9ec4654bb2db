#!/usr/bin/env python3
"""CPU cost of publishing: rtmp-push against `ffmpeg -c copy -f flv` in the same run.

Makes a 60 s H.264 + Speex FLV file with ffmpeg, starts nginx-rtmp on a free loopback port
and pushes the file to it as fast as it is taken, alternating the two publishers. Reports
user+sys CPU seconds of each child per MB of the file and the ratio of the medians.

    bench/rtmp_push/run.py [--build build] [--runs 5] [--file existing.flv]
"""

import os
import tempfile

from publishing import free_port, parse_args, report, run_publishers, start_nginx, stop, test_file


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    args, push = parse_args(os.path.join(here, "..", "..", "build"))

    with tempfile.TemporaryDirectory() as folder:
        media = test_file(folder, args.file)
        mb = os.path.getsize(media) / 1e6
        port = free_port()
        nginx = start_nginx(folder, port)
        try:
            results = run_publishers(args.runs, mb, lambda i: (
                ("rtmp-push", [push, "--quiet", "--fast", media, f"rtmp://127.0.0.1:{port}/live/push{i}"]),
                ("ffmpeg", ["ffmpeg", "-v", "error", "-i", media, "-c", "copy", "-f", "flv",
                            f"rtmp://127.0.0.1:{port}/live/ff{i}"])))
        finally:
            stop(nginx, 3)  # SIGQUIT

    medians = report(results, mb, args.runs, 10)
    ratio = medians["rtmp-push"] / medians["ffmpeg"]
    print(f"ratio rtmp-push / ffmpeg: {ratio:.3f} (goal: at most 0.5)")


if __name__ == "__main__":
    main()
