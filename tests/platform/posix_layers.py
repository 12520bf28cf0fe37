"""Checks that the files of platform/posix, its folders (terminal/) included,
form layers: no include cycle and no call cycle between them, and no header
that includes one above it.

    posix_layers.py SOURCE_DIR [OBJECT_OR_ARCHIVE...]

Include edges come from the `#include "platform/posix/..."` lines of every
file under SOURCE_DIR/platform/posix; files are named by their path below
it (terminal/terminal.h). Call edges come from the built objects (an
archive's members or single objects, named after their source files):
object A calls into object B when a symbol A leaves undefined is one that B
defines strongly (nm). Both kinds of edge go into one graph of files (a
source file and its object are one node), which must have no cycle. A
header that includes X.h stands on X's whole unit (X.h with X.cpp), while a
source file needs only the declarations: so a header below a unit that
includes the unit's header makes a cycle through the unit's calls. Prints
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


def node_of_object(member, sources):
    # "console.cpp.o" (CMake's naming) or "console.o" -> "console.cpp", with
    # its folder below platform/posix (an archive keeps only the base name).
    name = os.path.basename(member)
    name = name[:-2] if name.endswith(".cpp.o") else name[:-2] + ".cpp"
    return sources.get(name, name)


def symbols(paths, sources):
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
            defined, undefined = table.setdefault(node_of_object(member, sources), (set(), set()))
            if kind == "U":
                undefined.add(name)
            elif kind in STRONG:
                defined.add(name)
    return table


def files_below(source_dir):
    """Every .cpp and .h under platform/posix, by its path below it."""
    folder = os.path.join(source_dir, "platform", "posix")
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            if name.endswith((".cpp", ".h")):
                found.append(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    return folder, sorted(found)


def include_edges(source_dir):
    folder, names = files_below(source_dir)
    edges = {}
    for name in names:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = f.read()
        targets = set()
        for target in INCLUDE.findall(text):
            # From a header, the included header's unit: its .cpp when it has one.
            unit = target[:-2] + ".cpp"
            if name.endswith(".h") and target.endswith(".h") and unit in names:
                targets.add(unit)
            targets.add(target)
        edges[name] = targets - {name}
    return edges


def source_names(source_dir):
    """{base name: path below platform/posix} of the source files."""
    return {os.path.basename(name): name for name in files_below(source_dir)[1] if name.endswith(".cpp")}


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
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    source_dir, objects = sys.argv[1], sys.argv[2:]
    graph = include_edges(source_dir)
    table = symbols(objects, source_names(source_dir))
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
