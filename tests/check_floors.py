#!/usr/bin/env python3
"""Checks that the production sources include only what their floor allows.

The folders are floors: a source may include headers of its own folder and
of any folder below it. An include of a folder above is a back edge and
fails the check unless it is named in BACK_EDGES, file by file. Only sys/
may include the headers of the platform; a folder of sources that is on no
floor and not named in OUTSIDE fails too, so that it cannot go unchecked.

Usage: check_floors.py [ROOT]   (ROOT defaults to the repository root)
Exit status 0 when every include is allowed, 1 otherwise (each offending
line is listed).
"""

import os
import re
import sys

# Bottom first. buildnum/ is a program of its own and includes nothing here.
FLOORS = ["core", "sys", "expand", "infer", "reader", "make", "dump", "driver"]

# The back edges the design needs, as (including file, included header),
# each with the reason it exists.
BACK_EDGES = {
    ("sys/filetime.cc", "infer/paths.h"): "time stamps use path names (library members)",
    ("expand/modifiers.cc", "infer/paths.h"): "the :d :f :b modifiers take path names apart",
    ("expand/functions.cc", "make/recipe.h"): "$(shell) runs a command",
    ("expand/functions.cc", "reader/macro_stmt.h"): "$(assign) runs a macro statement",
    ("infer/infer.cc", "make/setdir.h"): "inference enters a .SETDIR directory",
    ("reader/dot_targets.cc", "make/setdir.h"): ".INCLUDE enters its .SETDIR directory",
    ("reader/dot_targets.cc", "make/update.h"): ".INCLUDE and .MAKEFILES make a makefile",
    ("reader/line_reader.cc", "make/child.h"): "a #! first line is run as a command",
}

# Folders with sources of their own that are not part of the program's
# floors: a separate program, test drivers and harnesses.
OUTSIDE = {"buildnum", "tests", "fuzz", "bench", "examples", "docs", "build"}

# The platform's headers: only sys/ includes them.
PLATFORM = re.compile(r"^(unistd|fcntl|dirent|signal|pthread|spawn|poll|termios|glob|fnmatch|"
                      r"pwd|grp|dlfcn|ar|utime|sched|semaphore|sys/[a-z_]+)\.h$")

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')


def is_production(path):
    name = os.path.basename(path)
    if not (name.endswith(".cc") or name.endswith(".h")):
        return False
    return not (name.endswith("_test.cc") or name.endswith("_test.h") or
                name.startswith("test_support") or name.endswith("_test_util.h"))


def check(root):
    rank = {floor: i for i, floor in enumerate(FLOORS)}
    faults = []
    used = set()
    for floor in FLOORS:
        folder = os.path.join(root, floor)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            rel = floor + "/" + name
            if not is_production(rel):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = SYSTEM_INCLUDE.match(line)
                    if m is not None and floor != "sys" and PLATFORM.match(m.group(1)):
                        faults.append(f"{rel}:{number}: includes <{m.group(1)}>: only sys/ "
                                      "calls the platform")
                    m = INCLUDE.match(line)
                    if m is None:
                        continue
                    header = m.group(1)
                    target = header.split("/", 1)[0] if "/" in header else None
                    if target is None or target == floor:
                        continue
                    if target not in rank:
                        faults.append(f"{rel}:{number}: includes {header} of no floor")
                    elif rank[target] > rank[floor]:
                        if (rel, header) in BACK_EDGES:
                            used.add((rel, header))
                        else:
                            faults.append(f"{rel}:{number}: {floor}/ includes {header}, "
                                          f"a floor above it ({target}/)")
    for name in sorted(os.listdir(root)):
        folder = os.path.join(root, name)
        if name.startswith(".") or name in rank or name in OUTSIDE or not os.path.isdir(folder):
            continue
        if any(f.endswith((".cc", ".h")) for f in os.listdir(folder)):
            faults.append(f"{name}/ holds sources but is on no floor: add it to FLOORS or OUTSIDE")
    for edge in sorted(set(BACK_EDGES) - used):
        faults.append(f"allowed back edge {edge[0]} -> {edge[1]} is no longer used: "
                      "take it off the list")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_floors: {len(faults)} include(s) break the floors "
              f"(bottom first: {' '.join(FLOORS)})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
