#!/usr/bin/env python3
"""Checks that the host's layers include only the layers below them.

Each folder of src/ is a layer; a file may include its own layer's headers and
those of the layers listed for it. Anything else is an arrow pointing up (or
sideways into a layer it must not know) and fails the check, one line each.

    lib            the ground: text, paths, JSON, arguments, errors; it
                   includes nothing else of ours
    platform/core  the operating system, without a display (files, processes,
                   threads, the compiled-in files)
    storage, s3    the app database's statements; the S3 uploader
    commands       the command bodies, their table, the dispatcher and the
                   managed states
    platform/gui   the windows and the web view; it reaches the commands only
                   through a dispatch callback handed to it
    app            start-up: composes all of the above
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent / "src"

ALLOWED = {
    "lib": {"lib"},
    "platform/core": {"platform/core", "lib"},
    "storage": {"storage", "platform/core", "lib"},
    "s3": {"s3", "platform/core", "lib"},
    "commands": {"commands", "storage", "s3", "platform/core", "lib"},
    "platform/gui": {"platform/gui", "platform/core", "lib"},
    "app": {"app", "platform/gui", "commands", "storage", "s3", "platform/core", "lib"},
    "": {"app"},  # main.cpp
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(relative: str) -> str | None:
    for layer in sorted(ALLOWED, key=len, reverse=True):
        if not layer:
            continue
        if relative == layer or relative.startswith(layer + "/"):
            return layer
    return "" if "/" not in relative else None


def main() -> int:
    root = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in {".hpp", ".cpp", ".h", ".cc"}:
            continue
        source = path.relative_to(root).as_posix()
        from_layer = layer_of(source)
        if from_layer is None:
            problems.append(f"{source}: not in any layer")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if not (root / target).exists():
                continue  # a header of the build (generated) or of the system
            to_layer = layer_of(target)
            if to_layer not in ALLOWED[from_layer]:
                problems.append(f"{source}:{number}: {from_layer or 'main'} includes {target} ({to_layer})")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
