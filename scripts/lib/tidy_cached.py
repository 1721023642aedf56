#!/usr/bin/env python3
"""Runs clang-tidy over the sources of one folder, skipping files whose last
run was clean and whose inputs have not changed since.

A file's inputs are its compile command, the contents of every header it
includes (the build's dependency log lists them, system headers too), the
.clang-tidy file and the clang-tidy version: the same inputs give the same
preprocessed text and the same checks, so a clean result can be reused. Only
clean results are kept, one empty file per key in the cache folder; paths are
taken relative to the clone so that every clone shares the cache.

Usage: tidy_cached.py CLANG_TIDY BUILD_DIR SOURCE_DIR CACHE_DIR
"""

import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys


def file_digest(path, memo):
    if path not in memo:
        with open(path, "rb") as f:
            memo[path] = hashlib.sha256(f.read()).hexdigest()
    return memo[path]


def dependency_log(build_dir):
    """Object file (relative to the build folder) -> the files it was made from."""
    text = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], check=True,
                          capture_output=True, text=True).stdout
    deps, current = {}, None
    for line in text.splitlines():
        if line and not line.startswith(" "):
            current = line.split(":", 1)[0]
            deps[current] = []
        elif line.strip() and current is not None:
            deps[current].append(line.strip())
    return deps


def object_of(command):
    args = shlex.split(command)
    return args[args.index("-o") + 1]


def cache_key(entry, inputs, common, root, memo):
    h = hashlib.sha256(common)
    h.update(entry["command"].replace(root, "<root>").encode())
    for dep in sorted(inputs):
        path = os.path.normpath(os.path.join(entry["directory"], dep))
        h.update(path.replace(root, "<root>").encode())
        h.update(file_digest(path, memo).encode())
    return h.hexdigest()


def run_tidy(clang_tidy, build_dir, source):
    result = subprocess.run([clang_tidy, "-p", build_dir, "--quiet", source],
                            capture_output=True, text=True)
    output = result.stdout + result.stderr
    findings = [l for l in output.splitlines() if " warning: " in l or " error: " in l]
    return result.returncode == 0 and not findings, findings or output.splitlines()[-20:]


def main():
    clang_tidy, build_dir, source_dir, cache_dir = sys.argv[1:5]
    root = os.path.dirname(os.path.abspath(source_dir)) + os.sep
    os.makedirs(cache_dir, exist_ok=True)
    version = subprocess.run([clang_tidy, "--version"], check=True, capture_output=True).stdout
    with open(os.path.join(root, ".clang-tidy"), "rb") as f:
        common = version + f.read()
    deps = dependency_log(build_dir)
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = [e for e in json.load(f)
                   if os.path.abspath(e["file"]).startswith(os.path.abspath(source_dir) + os.sep)]

    memo, todo = {}, []
    for entry in entries:
        inputs = deps.get(object_of(entry["command"]))
        key = cache_key(entry, inputs, common, root, memo) if inputs else None
        if key is None or not os.path.exists(os.path.join(cache_dir, key)):
            todo.append((entry["file"], key))

    failures = set()
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        runs = {pool.submit(run_tidy, clang_tidy, build_dir, f): (f, k) for f, k in todo}
        for done in concurrent.futures.as_completed(runs):
            source, key = runs[done]
            clean, findings = done.result()
            if clean and key:
                open(os.path.join(cache_dir, key), "w").close()
            elif not clean:
                failures.update(findings)
    print(f"tidy: {len(entries)} files, {len(entries) - len(todo)} unchanged since a clean run")
    if failures:
        print("\n".join(sorted(failures)))
        return 1
    if not entries:
        print("tidy: no source files found")
        return 1
    print("tidy: no warnings")
    return 0


if __name__ == "__main__":
    sys.exit(main())
