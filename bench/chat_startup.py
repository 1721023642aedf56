#!/usr/bin/env python3
"""Start-up of the full-screen chat, from starting kelvra on a pseudo-terminal
to the first prompt's frame on it, split into the peers' handling time and
our own.

  chat_startup.py KELVRA SERVICE_BASE MODEL_BASE RUNS

Each run clears both peers' request logs, starts kelvra on a fresh
pseudo-terminal (100 x 40) and reads its output until the status bar's last
line has arrived. Right then both logs are read: every request finished by
that moment was waited for on the way to the prompt, except the allowance
call (the one tools/call), which runs beside the session and is not
subtracted. Own time = wall time - the logged handling times - the cost of
starting a process on a pseudo-terminal and reading its first output (timed
with /bin/echo). Ctrl-D then ends the chat, which must exit 0.
"""
import fcntl
import json
import os
import pty
import select
import statistics
import struct
import sys
import termios
import time
import urllib.request

PROMPT_END = "ctrl-d quits".encode()
SIZE = (40, 100)  # rows, columns
TIMEOUT_S = 30


def post(url):
    urllib.request.urlopen(urllib.request.Request(url, method="POST"), timeout=5).read()


def get_json(url):
    with urllib.request.urlopen(url, timeout=5) as r:
        return json.load(r)


def spawn_on_pty(argv):
    """Starts argv on a new pseudo-terminal; returns (pid, master fd)."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", SIZE[0], SIZE[1], 0, 0))
    return pid, fd


def read_until(fd, marker, seen=b""):
    deadline = time.monotonic() + TIMEOUT_S
    while marker not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise RuntimeError(f"no {marker!r} within {TIMEOUT_S} s; output: {seen[-2000:]!r}")
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the other side closed
            chunk = b""
        if not chunk:
            raise RuntimeError(f"output ended before {marker!r}: {seen[-2000:]!r}")
        seen += chunk
    return seen


def drain_and_reap(pid, fd):
    while True:
        try:
            if not os.read(fd, 65536):
                break
        except OSError:
            break
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


def harness_ms():
    """What starting a process on a pseudo-terminal and reading it costs."""
    times = []
    for i in range(25):
        t0 = time.perf_counter()
        pid, fd = spawn_on_pty(["/bin/echo", "ready"])
        read_until(fd, b"ready")
        ms = (time.perf_counter() - t0) * 1000
        drain_and_reap(pid, fd)
        if i >= 5:
            times.append(ms)
    return statistics.median(times)


def waited_for(log):
    """Handling time of the logged requests the start-up waited for."""
    return sum(e.get("ms") or 0 for e in log if "tools/call" not in (e.get("rpc_methods") or []))


def one_run(kelvra, service, model):
    post(f"{service}/debug/reset")
    post(f"{model}/debug/reset")
    t0 = time.perf_counter()
    pid, fd = spawn_on_pty([kelvra])
    read_until(fd, PROMPT_END)
    wall = (time.perf_counter() - t0) * 1000
    service_log = get_json(f"{service}/debug/requests")
    model_log = get_json(f"{model}/debug/requests")
    os.write(fd, b"\x04")
    code = drain_and_reap(pid, fd)
    if code != 0:
        raise RuntimeError(f"kelvra exited {code}")
    return {
        "wall": wall,
        "service": waited_for(service_log),
        "model": waited_for(model_log),
        "requests": len(service_log) + len(model_log),
    }


def main():
    kelvra, service, model, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    harness = harness_ms()
    rows = [one_run(kelvra, service, model) for _ in range(runs + 3)][3:]
    for r in rows:
        r["own"] = r["wall"] - r["service"] - r["model"] - harness
    own = sorted(r["own"] for r in rows)

    def med(key):
        return statistics.median(r[key] for r in rows)

    print(f"kelvra chat start-up to the first prompt, {runs} runs (medians, ms)")
    print(f"  wall time          {med('wall'):9.2f}")
    print(f"  data service       {med('service'):9.2f}")
    print(f"  scripted model     {med('model'):9.2f}")
    print(f"  harness (pty)      {harness:9.2f}")
    print(f"  kelvra's own time  {statistics.median(own):9.2f}   (goal: under 50)")
    print(f"  own time, p90      {own[int(len(own) * 0.9)]:9.2f}")
    print(f"  requests done by the prompt: {min(r['requests'] for r in rows)} to "
          f"{max(r['requests'] for r in rows)} (both peers; the allowance call not subtracted)")


if __name__ == "__main__":
    main()
