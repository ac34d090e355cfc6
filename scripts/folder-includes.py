#!/usr/bin/env python3
"""Prints the include arrows between the folders of src/ and checks that they
run one way: main (start-up and wiring) -> tray, update -> base.

Each line is "FROM -> TO  (N includes)". Exits 1, naming the offending
includes, when an arrow points against that order or the folders form a cycle.
"""
import pathlib
import re
import sys

# A folder may include itself and the folders after it in this order; tray
# and update are peers, neither includes the other.
ALLOWED = {
    "main": {"main", "tray", "update", "base"},
    "tray": {"tray", "base"},
    "update": {"update", "base"},
    "base": {"base"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.MULTILINE)


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    edges: dict[tuple[str, str], list[str]] = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc"):
            continue
        origin = path.relative_to(src).parts[0]
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target != origin and (src / target).is_dir():
                edges.setdefault((origin, target), []).append(str(path.relative_to(src)))

    for (origin, target), files in sorted(edges.items()):
        print(f"{origin} -> {target}  ({len(files)} includes)")

    wrong = [(o, t, f) for (o, t), f in edges.items() if t not in ALLOWED.get(o, {o})]
    for origin, target, files in wrong:
        print(f"error: {origin} must not include {target}: {', '.join(files)}", file=sys.stderr)
    cycle = [(o, t) for (o, t) in edges if (t, o) in edges]
    for origin, target in cycle:
        print(f"error: {origin} and {target} include each other", file=sys.stderr)
    if wrong or cycle:
        return 1
    print("no cycle: every arrow runs main -> tray/update -> base")
    return 0


if __name__ == "__main__":
    sys.exit(main())
