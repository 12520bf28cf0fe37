"""The results files of branchbench_repeat checked against their JSON
Schemas in docs/schema/, one per kind, with Debian's python3-jsonschema.

    errors = schema_errors(document)   # [] when it validates
"""
import json
import os
import pathlib
import warnings

import jsonschema

SCHEMAS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "schema")
KINDS = ("run", "comparison", "rounds", "table")


def _load(name):
    with open(os.path.join(SCHEMAS, name + ".schema.json")) as f:
        return json.load(f)


def _uri(name):
    return pathlib.Path(SCHEMAS, name + ".schema.json").resolve().as_uri()


# The schemas name each other by relative file references
# ("common.schema.json#/$defs/utc"), resolved against each one's own file.
_schemas = {name: _load(name) for name in ("common",) + KINDS}
_store = {_uri(name): schema for name, schema in _schemas.items()}


def _validator(kind):
    schema = _schemas[kind]
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    # RefResolver is what Debian's jsonschema (4.10) has; later versions
    # still take it, with a warning of its coming removal.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        resolver = jsonschema.RefResolver(_uri(kind), schema, store=_store)
    return cls(schema, resolver=resolver)


_validators = {kind: _validator(kind) for kind in KINDS}


def schema_errors(document, kind=None):
    """What in document breaks its kind's schema (the kind it names, unless
    given), one line each with where; [] when it validates."""
    kind = kind or (document.get("kind") if isinstance(document, dict) else None)
    if kind not in _validators:
        return ["names no kind with a schema: %r" % (kind,)]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        errors = sorted(_validators[kind].iter_errors(document), key=lambda e: list(e.absolute_path))
    return ["%s: %s" % ("/".join(str(p) for p in e.absolute_path) or "(top)", e.message) for e in errors]
