"""Validates run records against the run record schema.

Usage: validate_record.py SCHEMA RECORD...

Checks the schema itself first, then every record; prints one line per
violation (file, place in the record, what is wrong) and exits with 1 when
there was any, 0 otherwise.
"""
import json
import sys

from jsonschema import Draft202012Validator


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    Draft202012Validator.check_schema(schema)
    validator = Draft202012Validator(schema)
    failed = False
    for path in argv[2:]:
        try:
            with open(path, encoding="utf-8") as f:
                record = json.load(f)
        except (OSError, ValueError) as e:
            print(f"{path}: not a JSON document: {e}")
            failed = True
            continue
        for error in sorted(validator.iter_errors(record), key=lambda e: list(e.path)):
            place = "/".join(str(p) for p in error.path) or "(top)"
            print(f"{path}: {place}: {error.message}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
