#!/usr/bin/env python3
"""Prints the include arrows between the folders of src/ and checks the
architecture they show.

The folders of src/ stand in levels, from start-up and wiring at the top to
shared building blocks at the bottom. A folder may include its own headers
and those of any folder on a lower level; folders on the same level do not
include each other. Data folders (assets/) include nothing of src/. Tools
around the program (packaging/, bench/, tests/) may include any folder of
src/, but no folder of src/ includes them.

Each line is "FROM -> TO  (N includes)". Exits 1, naming the offending
includes, when an arrow points up or sideways, when a folder of src/ is not
in the levels, or when one folder holds more than a quarter of the lines of
src/.
"""
import pathlib
import re
import sys

# Top to bottom.
LEVELS = [
    ["app"],
    ["page", "downloads"],
    ["desktop", "window"],
    ["tray", "update"],
    ["net", "loop"],
    ["base"],
]
# Folders outside src/ whose sources are checked too, and whether they may
# include src/.
OUTSIDE = {"assets": False, "packaging": True, "bench": True, "tests": True}
MAX_SHARE = 0.25
SOURCE_SUFFIXES = (".h", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def level_of(folder: str) -> int | None:
    for index, folders in enumerate(LEVELS):
        if folder in folders:
            return index
    return None


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    src = root / "src"
    errors: list[str] = []
    edges: dict[tuple[str, str], list[str]] = {}
    lines: dict[str, int] = {}

    src_folders = sorted(p.name for p in src.iterdir() if p.is_dir())
    for folder in src_folders:
        if level_of(folder) is None:
            errors.append(f"src/{folder} is in no level of scripts/folder-includes.py")

    def scan(path: pathlib.Path, origin: str, relative: str) -> None:
        text = path.read_text(encoding="utf-8")
        for target_path in INCLUDE.findall(text):
            target = target_path.split("/")[0]
            if "/" in target_path and target in src_folders and target != origin:
                edges.setdefault((origin, target), []).append(relative)

    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        origin = path.relative_to(src).parts[0]
        lines[origin] = lines.get(origin, 0) + len(path.read_text(encoding="utf-8").splitlines())
        scan(path, origin, str(path.relative_to(root)))
    for outside in OUTSIDE:
        for path in sorted((root / outside).rglob("*")):
            if path.suffix in SOURCE_SUFFIXES:
                scan(path, outside, str(path.relative_to(root)))

    for (origin, target), files in sorted(edges.items()):
        print(f"{origin} -> {target}  ({len(files)} includes)")
        if origin in OUTSIDE:
            if not OUTSIDE[origin]:
                errors.append(f"{origin} holds data and includes nothing of src/: {', '.join(files)}")
            continue
        origin_level, target_level = level_of(origin), level_of(target)
        if origin_level is None or target_level is None:
            continue
        if target_level <= origin_level:
            way = "sideways" if target_level == origin_level else "up"
            errors.append(f"{origin} must not include {target} ({way}): {', '.join(files)}")

    total = sum(lines.values())
    for folder, count in sorted(lines.items(), key=lambda item: -item[1]):
        share = count / total if total else 0.0
        print(f"src/{folder}: {count} lines ({share:.0%})")
        if share > MAX_SHARE:
            errors.append(f"src/{folder} holds {share:.0%} of the lines of src/ (at most {MAX_SHARE:.0%})")

    for error in errors:
        print(f"error: {error}", file=sys.stderr)
    if errors:
        return 1
    order = " -> ".join("/".join(folders) for folders in LEVELS)
    print(f"every arrow runs down: {order}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
