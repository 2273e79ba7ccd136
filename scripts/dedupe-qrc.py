#!/usr/bin/env python3
"""Drops repeated <file> lines inside each prefix block of the resource file (left by union merges)."""
import sys

path = sys.argv[1] if len(sys.argv) > 1 else "resources/resources.qrc"
out, seen = [], set()
for line in open(path, encoding="utf-8"):
    if "<qresource" in line:
        seen = set()
    if "<file" in line:
        key = line.strip()
        if key in seen:
            continue
        seen.add(key)
    out.append(line)
open(path, "w", encoding="utf-8").write("".join(out))
