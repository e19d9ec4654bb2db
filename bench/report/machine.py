"""The machine a figure was measured on: cores, CPU model and memory, from /proc."""

import os


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown CPU"


def memory_gb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) / 1024 / 1024
    return 0.0


def describe():
    return f"{os.cpu_count()} cores (nproc), {cpu_model()}, {memory_gb():.1f} GB memory"
