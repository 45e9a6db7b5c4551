#!/usr/bin/env python3
"""The include layering of the shell's portable part, read from its sources.

core/ holds the shell and what it is built on; facilities/ the built-in facilities. A
facility reaches the windows through the WindowDirectory the shell implements, never the
shell itself, and the headers of both folders include each other without a cycle.

    layering_test.py WEBSHELL_FOLDER [--draw]

--draw prints each header's floor (0: includes none of the others) and what the two
folders include of each other. Prints each offending include and fails; quiet otherwise.
"""
import pathlib
import re
import sys

FOLDERS = ("core", "facilities")
# What only the core's top may include: the shell and the application built around it.
SHELL_ONLY = {"core/shell.h", "core/application.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"platform/webshell/([a-z0-9_]+/[a-z0-9_]+\.h)"', re.M)


def read_includes(top):
    """{"core/shell.h": {"core/backend.h", ...}, "facilities/menus.cpp": {...}}"""
    graph = {}
    for folder in FOLDERS:
        for path in sorted((top / folder).glob("*.[ch]*")):
            name = f"{folder}/{path.name}"
            graph[name] = set(INCLUDE.findall(path.read_text(encoding="utf-8")))
    return graph


def floors(graph):
    """Each header's floor, or the first include cycle found."""
    floor, visiting = {}, []

    def visit(name):
        if name in floor:
            return None
        if name in visiting:
            return visiting[visiting.index(name):] + [name]
        visiting.append(name)
        below = [h for h in graph.get(name, ()) if h in graph]
        for header in below:
            cycle = visit(header)
            if cycle:
                return cycle
        visiting.pop()
        floor[name] = 1 + max((floor[h] for h in below), default=-1)
        return None

    for name in graph:
        if name.endswith(".h"):
            cycle = visit(name)
            if cycle:
                return None, cycle
    return floor, None


def main():
    top = pathlib.Path(sys.argv[1])
    graph = read_includes(top)
    faults = []
    if not any(n.startswith("facilities/") for n in graph) or "core/shell.h" not in graph:
        faults.append(f"no core/shell.h or no facilities under {top}")
    for name, included in sorted(graph.items()):
        for header in sorted(included):
            if header.split("/")[0] in FOLDERS and header not in graph:
                faults.append(f"{name} includes {header}, which does not exist")
            if name.startswith("facilities/") and header in SHELL_ONLY:
                faults.append(f"{name} includes {header}: facilities see the windows "
                              "through WindowDirectory only")
    floor, cycle = floors(graph)
    if cycle:
        faults.append("include cycle: " + " -> ".join(cycle))
    for fault in faults:
        print(fault)
    if faults:
        return 1
    if "--draw" in sys.argv:
        for level in range(max(floor.values()) + 1):
            row = sorted(n for n, f in floor.items() if f == level)
            print(f"floor {level}:", "  ".join(row))
        for a, b in (("facilities", "core"), ("core", "facilities")):
            used = sorted({h for n, inc in graph.items() if n.startswith(a + "/")
                           for h in inc if h.startswith(b + "/")})
            print(f"{a} -> {b}:", "  ".join(used))
    return 0


if __name__ == "__main__":
    sys.exit(main())
