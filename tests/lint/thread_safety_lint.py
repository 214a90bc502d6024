#!/usr/bin/env python3
"""Compiles the project's sources with clang -fsyntax-only -Wthread-safety -Werror.

GCC ignores the lock annotations, so this is the one place where a member marked
SAYVELO_GUARDED_BY and touched without its mutex is rejected. The flags of each source come
from the build's compile_commands.json (include paths, defines, language standard only), so
the check sees exactly what the build compiles. Headers that carry lock annotations are also
compiled on their own, so a test double's header that no library source includes is checked
too. Before any of that, a small fixture with an unguarded access must be rejected: a clang
that silently ignored the annotations would otherwise let everything pass.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

CHECK_FLAGS = ["-fsyntax-only", "-Wthread-safety", "-Werror"]
HEADER_FLAGS = ["-x", "c++", "-Wno-pragma-once-outside-header"]
ANNOTATION = re.compile(r"SAYVELO_(?:PT_)?GUARDED_BY|\bMutexLock\b|SAYVELO_REQUIRES")


def kept_flags(command):
    """The include paths, defines and standard of one compile command, nothing else."""
    args = shlex.split(command)
    kept = []
    i = 0
    while i < len(args):
        arg = args[i]
        if arg in ("-I", "-D", "-isystem", "-iquote", "-include") and i + 1 < len(args):
            kept += [arg, args[i + 1]]
            i += 2
            continue
        if arg.startswith(("-I", "-D", "-std=", "-isystem", "-iquote")):
            kept.append(arg)
        i += 1
    return kept


def area_of(relative):
    """The unit a file belongs to: Packages/<Kit> or App/core."""
    parts = relative.split(os.sep)
    if len(parts) > 2 and parts[0] == "Packages":
        return os.path.join(parts[0], parts[1])
    if len(parts) > 2 and parts[0] == "App" and parts[1] == "core":
        return os.path.join(parts[0], parts[1])
    return None


def is_checked_source(relative):
    """Library sources of a Kit (src/) and every file of the application's core."""
    parts = relative.split(os.sep)
    if parts[0] == "Packages":
        return len(parts) > 3 and parts[2] == "src"
    return parts[0] == "App" and parts[1] == "core"


def collect(source_dir, build_dir, prefixes):
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        database = json.load(f)

    def selected(relative):
        return any(relative == p or relative.startswith(p.rstrip(os.sep) + os.sep) for p in prefixes)

    jobs = []
    source_flags = {}
    any_flags = {}
    for entry in database:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        relative = os.path.relpath(path, source_dir)
        area = area_of(relative)
        if area is None or not selected(relative):
            continue
        command = entry.get("command") or shlex.join(entry["arguments"])
        flags = (kept_flags(command), entry["directory"])
        any_flags.setdefault(area, flags)
        if is_checked_source(relative):
            # A Kit's own sources also see its private src/ headers, which its tests do not.
            source_flags.setdefault(area, flags)
            jobs.append((relative, path, flags[0], flags[1], []))

    flags_of_area = {area: source_flags.get(area, flags) for area, flags in any_flags.items()}
    for area, (flags, directory) in sorted(flags_of_area.items()):
        for root, _, names in os.walk(os.path.join(source_dir, area)):
            for name in sorted(names):
                if not name.endswith(".hpp"):
                    continue
                path = os.path.join(root, name)
                relative = os.path.relpath(path, source_dir)
                if "/tests/" in "/" + relative or not selected(relative):
                    continue
                with open(path, encoding="utf-8") as f:
                    if not ANNOTATION.search(f.read()):
                        continue
                jobs.append((relative, path, flags, directory, HEADER_FLAGS))
    return jobs


def compile_one(clang, job):
    relative, path, flags, directory, extra = job
    result = subprocess.run([clang] + CHECK_FLAGS + extra + flags + [path], cwd=directory,
                            capture_output=True, text=True)
    return relative, result.returncode, result.stderr


def analysis_rejects_fixture(clang, source_dir, fixture):
    """True when clang rejects the fixture's unguarded access (the analysis is really on)."""
    core_include = os.path.join(source_dir, "Packages", "Core", "include")
    result = subprocess.run([clang, "-std=c++20", "-I", core_include] + CHECK_FLAGS + [fixture],
                            capture_output=True, text=True)
    return result.returncode != 0 and "requires holding mutex" in result.stderr, result.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--clang", default="clang++")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--fixture", required=True,
                        help="a source with an unguarded access that must be rejected")
    parser.add_argument("prefixes", nargs="+",
                        help="directories (relative to the source dir) to check")
    args = parser.parse_args()

    clang = shutil.which(args.clang)
    if clang is None:
        print(f"lint: {args.clang} not found; scripts/install-deps installs clang")
        return 1

    rejected, output = analysis_rejects_fixture(clang, args.source_dir, args.fixture)
    if not rejected:
        print("lint: clang accepted an unguarded access; the lock annotations are not checked")
        print(output)
        return 1

    jobs = collect(os.path.abspath(args.source_dir), os.path.abspath(args.build_dir),
                   [os.path.normpath(p) for p in args.prefixes])
    if not jobs:
        print("lint: no sources found in compile_commands.json for", " ".join(args.prefixes))
        return 1

    started = time.monotonic()
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for relative, code, stderr in pool.map(lambda job: compile_one(clang, job), jobs):
            if code != 0:
                failed.append(relative)
                print(f"lint: {relative} fails\n{stderr}")
    elapsed = time.monotonic() - started
    print(f"lint: {len(jobs)} files checked in {elapsed:.0f} s, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
