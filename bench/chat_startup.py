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
with /bin/echo). On a busy machine that figure swells with waiting for a CPU,
so the time kelvra's threads spent on a CPU (less what starting /bin/echo
costs) and in the run queue up to the prompt is shown beside it (from the
scheduler's statistics). Ctrl-D then ends
the chat, which must exit 0.
"""
import fcntl
import json
import os
import resource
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


def children_cpu_ms():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (r.ru_utime + r.ru_stime) * 1000


def harness_ms():
    """What starting a process on a pseudo-terminal and reading its output
    costs: wall time, and CPU time of the child (fork and exec included)."""
    wall, cpu = [], []
    for i in range(25):
        cpu0 = children_cpu_ms()
        t0 = time.perf_counter()
        pid, fd = spawn_on_pty(["/bin/echo", "ready"])
        read_until(fd, b"ready")
        ms = (time.perf_counter() - t0) * 1000
        drain_and_reap(pid, fd)
        if i >= 5:
            wall.append(ms)
            cpu.append(children_cpu_ms() - cpu0)
    return statistics.median(wall), statistics.median(cpu)


def waited_for(log):
    """The logged requests the start-up waited for: those answered by the
    time the prompt showed, the allowance call (the one tools/call) aside."""
    return [e for e in log
            if e.get("ms") is not None and "tools/call" not in (e.get("rpc_methods") or [])]


def cpu_and_queue_ms(pid):
    """Time kelvra's threads have spent on a CPU and waiting for one, from
    /proc/PID/task/*/schedstat (nanoseconds)."""
    on_cpu = queued = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                run, wait = f.read().split()[:2]
        except OSError:  # the thread ended meanwhile
            continue
        on_cpu += int(run)
        queued += int(wait)
    return on_cpu / 1e6, queued / 1e6


def one_run(kelvra, service, model):
    post(f"{service}/debug/reset")
    post(f"{model}/debug/reset")
    t0 = time.perf_counter()
    pid, fd = spawn_on_pty([kelvra])
    read_until(fd, PROMPT_END)
    wall = (time.perf_counter() - t0) * 1000
    cpu, queued = cpu_and_queue_ms(pid)
    service_log = get_json(f"{service}/debug/requests")
    model_log = get_json(f"{model}/debug/requests")
    os.write(fd, b"\x04")
    code = drain_and_reap(pid, fd)
    if code != 0:
        raise RuntimeError(f"kelvra exited {code}")
    service_log, model_log = waited_for(service_log), waited_for(model_log)
    return {
        "wall": wall,
        "cpu": cpu,
        "queued": queued,
        "service": sum(e["ms"] for e in service_log),
        "model": sum(e["ms"] for e in model_log),
        "requests": len(service_log) + len(model_log),
    }


def main():
    kelvra, service, model, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    harness, harness_cpu = harness_ms()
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
    print(f"  on a CPU           {med('cpu') - harness_cpu:9.2f}   (kelvra's threads, from schedstat, "
          f"less {harness_cpu:.2f} for starting a process)")
    print(f"  waiting for a CPU  {med('queued'):9.2f}   (run queue: the machine's load, not our work)")
    print(f"  requests waited for: {min(r['requests'] for r in rows)} to "
          f"{max(r['requests'] for r in rows)} (both peers; the allowance call runs beside)")


if __name__ == "__main__":
    main()
