"""Checks that the files of platform/posix form layers: no include cycle and
no call cycle between them.

    posix_layers.py SOURCE_DIR OBJECT_OR_ARCHIVE...

Include edges come from the `#include "platform/posix/..."` lines of every
file in SOURCE_DIR/platform/posix. Call edges come from the built objects
(an archive's members or single objects, named after their source files):
object A calls into object B when a symbol A leaves undefined is one that B
defines strongly (nm). Both kinds of edge go into one graph of files (a
source file and its object are one node), which must have no cycle. Prints
the call edges and exits non-zero, naming a cycle, when there is one."""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"platform/posix/([^"]+)"', re.M)
# nm's letters for symbols an object defines for others to use. Weak and
# unique symbols (W, V, u) are left out: every object that uses an inline
# function or a template emits its own copy.
STRONG = set("TDBRGSCI")


def node_of_object(member):
    # "console.cpp.o" (CMake's naming) or "console.o" -> "console.cpp"
    name = os.path.basename(member)
    if name.endswith(".cpp.o"):
        return name[:-2]
    return name[:-2] + ".cpp"


def symbols(paths):
    """{node: (defined set, undefined set)} for every object in paths."""
    table = {}
    for path in paths:
        out = subprocess.run([os.environ.get("NM", "nm"), "-A", path], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            # archive:member:address type name, or object:address type name
            # (the address is blank for an undefined symbol)
            head, _, rest = line.rpartition(":")
            member = head.split(":")[-1] if head.startswith(path + ":") else head
            parts = rest.split()
            if len(parts) < 2:
                continue
            kind, name = parts[-2], parts[-1]
            defined, undefined = table.setdefault(node_of_object(member), (set(), set()))
            if kind == "U":
                undefined.add(name)
            elif kind in STRONG:
                defined.add(name)
    return table


def include_edges(source_dir):
    folder = os.path.join(source_dir, "platform", "posix")
    edges = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith((".cpp", ".h")):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = f.read()
        edges[name] = {target for target in INCLUDE.findall(text) if target != name}
    return edges


def find_cycle(graph):
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                cycle = visit(nxt)
                if cycle:
                    return cycle
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            cycle = visit(node)
            if cycle:
                return cycle
    return None


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    source_dir, objects = sys.argv[1], sys.argv[2:]
    graph = include_edges(source_dir)
    table = symbols(objects)
    owner = {}
    for node, (defined, _) in table.items():
        for name in defined:
            owner.setdefault(name, set()).add(node)
    calls = {}
    for node, (_, undefined) in table.items():
        for name in undefined:
            for target in owner.get(name, ()):
                if target != node:
                    calls.setdefault(node, set()).add(target)
    for node in sorted(calls):
        print("calls: %s -> %s" % (node, ", ".join(sorted(calls[node]))))
        graph.setdefault(node, set()).update(calls[node])
    cycle = find_cycle(graph)
    if cycle:
        print("CYCLE: " + " -> ".join(cycle))
        return 1
    print("no include or call cycle among %d files" % len(graph))
    return 0


if __name__ == "__main__":
    sys.exit(main())
