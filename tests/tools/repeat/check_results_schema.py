#!/usr/bin/env python3
"""Every kind of results file branchbench_repeat writes (a run, a comparison
with a saved run, a rounds file of --against, a table of saved runs)
validated against its JSON Schema in docs/schema/, and the schemas shown
strict: each refuses the file with one field of the wrong type or unknown.

usage: check_results_schema.py [--list native|emulated | --check NAME] TOOL [EMULATOR...]
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import script_checks  # noqa: E402
from results_schema import KINDS, SCHEMAS, schema_errors  # noqa: E402

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def written(context, name, args):
    """The results file the tool writes with args and --json, read back."""
    path = os.path.join(context.scratch, name + ".json")
    result = subprocess.run(context.tool + args + ["--json", path], capture_output=True, text=True, timeout=600)
    if not check(result.returncode == 0, f"{name}: exit status {result.returncode} {result.stderr!r}"):
        return path, None
    with open(path) as f:
        return path, json.load(f)


def every_kind(context):
    """One file of each kind, with the tool's own arguments; cached."""
    if context.files is None:
        run_path, run = written(context, "run", ["--repeat", "5"])
        few_path, few = written(context, "few", ["--repeat", "2", "--compare", run_path])
        _, compared = written(context, "compared", ["--repeat", "5", "--compare", run_path])
        rounds_path, rounds = written(context, "rounds", ["--against", context.tool[-1], "--rounds", "2", "--repeat",
                                                          "2", "--warmup", "0", "--seed", "5"])
        _, table = written(context, "table", ["--table", run_path, few_path, rounds_path])
        context.files = {"run": run, "comparison of 2 runs": few, "comparison": compared, "rounds": rounds,
                         "table": table}
    return context.files


def check_every_kind(context):
    for what, document in every_kind(context).items():
        if check(document is not None, f"{what}: no file"):
            errors = schema_errors(document)
            check(not errors, f"{what}: against its schema: {errors[:5]}")


def changed(document, path, value):
    """document with the member at path (keys and indexes) set to value."""
    copy = json.loads(json.dumps(document))
    target = copy
    for step in path[:-1]:
        target = target[step]
    target[path[-1]] = value
    return copy


MUTATIONS = [
    # kind, where, the wrong value, what it is
    ("run", ["results", 0, "median"], "0.004", "a statistic as text"),
    ("run", ["results", 0, "runs"], "5", "a count as text"),
    ("run", ["results", 0, "times", 0], "0.004", "a sample as text"),
    ("run", ["logical_processors"], "15", "a number fact as text"),
    ("run", ["cpu_brand"], 15, "a text fact as a number"),
    ("run", ["schema"], "4", "the schema as text"),
    ("run", ["results", 0, "stddev"], None, "a null without its note"),
    ("run", ["results", 0, "not_a_field"], 1, "a field nobody documented"),
    ("comparison", ["results", 0, "comparison", "ratio"], "1.0", "a ratio as text"),
    ("comparison", ["results", 0, "comparison", "verdict"], "slow", "a verdict of no such word"),
    ("comparison of 2 runs", ["results", 0, "comparison", "low_note"], 5, "a note as a number"),
    ("rounds", ["results", 0, "pairs", 0, "this"], "0.004", "a round's time as text"),
    ("rounds", ["seed"], "5", "the seed as text"),
    ("rounds", ["against", "bits"], True, "another build's fact as neither text nor number"),
    ("table", ["runs", 0, "modes", 0, "median"], "0.004", "a median as text"),
    ("table", ["runs", 0, "file_kind"], "table", "a table read as a run"),
    ("table", ["kind"], "run", "a table called a run"),
]


def check_strict(context):
    files = every_kind(context)
    for kind, path, value, what in MUTATIONS:
        document = files.get(kind)
        if document is None:
            check(False, f"{what}: no {kind} file")
            continue
        errors = schema_errors(changed(document, path, value))
        check(errors, f"{kind}: the schema takes {what} ({'/'.join(map(str, path))} = {value!r})")


def property_names(schema):
    """Every member name a schema lays down, at any depth."""
    names = set()
    if isinstance(schema, dict):
        names.update(schema.get("properties", {}))
        for value in schema.values():
            names |= property_names(value)
    elif isinstance(schema, list):
        for value in schema:
            names |= property_names(value)
    return names


def check_documented(context):
    """Each member a schema allows is named in docs/results-file.md, so that
    with the schemas' refusal of unknown members every field the tool
    writes is documented."""
    docs = os.path.join(SCHEMAS, "..", "results-file.md")
    with open(docs) as f:
        text = f.read()
    for name in ("common",) + KINDS:
        with open(os.path.join(SCHEMAS, name + ".schema.json")) as f:
            for member in sorted(property_names(json.load(f))):
                check(f"`{member}`" in text, f"{name}.schema.json: {member} is not in docs/results-file.md")


CHECKS = [
    ("every_kind", check_every_kind, "any", None),
    ("strict", check_strict, "any", None),
    ("documented", check_documented, "native", None),
]


class Context:
    def __init__(self, args, scratch):
        self.tool = args[1:] + [args[0]]
        self.scratch = scratch
        self.files = None


def main():
    only, args = script_checks.arguments(sys.argv[1:], CHECKS)
    with tempfile.TemporaryDirectory() as scratch:
        context = Context(args, scratch)
        return script_checks.run(CHECKS, only, context, len(args) > 1, failures)


if __name__ == "__main__":
    sys.exit(main())
