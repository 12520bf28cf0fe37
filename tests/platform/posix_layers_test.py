"""The layer check on small source trees: a header in terminal/ that
includes the terminal's own interface runs back up and must be refused; the
same header taking its types from the model's headers passes."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import posix_layers  # noqa: E402

MODEL = {
    "screen.h": "",
    "screen.cpp": '#include "platform/posix/screen.h"\n',
    "console.cpp": '#include "platform/posix/terminal/terminal.h"\n',
    "terminal/terminal.h": '#include "platform/posix/screen.h"\n',
    "terminal/terminal.cpp": '#include "platform/posix/terminal/terminal.h"\n'
                             '#include "platform/posix/terminal/terminal_state.h"\n',
}

CASES = [
    # name, terminal_state.h's text, the node the cycle must name (None: no cycle)
    ("state header on the model's types", '#include "platform/posix/screen.h"\n', None),
    ("state header on the terminal's interface", '#include "platform/posix/terminal/terminal.h"\n',
     "terminal/terminal_state.h"),
]


def tree(files):
    root = tempfile.mkdtemp(prefix="bb-layers-")
    for name, text in files.items():
        path = os.path.join(root, "platform", "posix", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    return root


class Layers(unittest.TestCase):
    def test_includes_in_the_terminal_folder(self):
        for name, state, named in CASES:
            with self.subTest(name):
                root = tree(dict(MODEL, **{"terminal/terminal_state.h": state}))
                cycle = posix_layers.find_cycle(posix_layers.include_edges(root))
                if named is None:
                    self.assertIsNone(cycle)
                else:
                    self.assertIsNotNone(cycle)
                    self.assertIn(named, cycle)

    def test_an_object_in_a_folder_is_its_source(self):
        sources = {"terminal_modes.cpp": "terminal/terminal_modes.cpp"}
        self.assertEqual(posix_layers.node_of_object("terminal_modes.cpp.o", sources),
                         "terminal/terminal_modes.cpp")
        self.assertEqual(posix_layers.node_of_object("console.o", sources), "console.cpp")


if __name__ == "__main__":
    unittest.main()
