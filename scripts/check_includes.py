#!/usr/bin/env python3
"""Checks that every folder of the code includes only what docs/ARCHITECTURE.md allows it.

The rules are the table between the markers <!-- include-rules --> and <!-- /include-rules -->
in docs/ARCHITECTURE.md: the first column names a room (a folder, in backticks), the last column
the rooms it may include (in backticks, or "nothing of ours"). A room may always include itself;
a file belongs to the room with the longest matching folder. Includes in angle brackets count
as well when they name a header of ours (<Audio/X.h> is Source/Audio/X.h); headers that are not
ours (JUCE, Boost, the C++ library) are always allowed. Sources are .h, .cpp and .mm files.

    scripts/check_includes.py            exits 1 and lists every include that breaks a rule
    scripts/check_includes.py --matrix   prints which room includes which, for writing the table
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RULES_PAGE = ROOT / "docs" / "ARCHITECTURE.md"
CODE_FOLDERS = ["Source", "Standalone", "Tools", "Tests", "Fuzz", "Bench"]
# Folders an include in quotes is looked up in, after the including file's own folder.
INCLUDE_ROOTS = ["Source", "Standalone", "Tools", "Tests"]
# Headers the build generates, and the room they belong to.
GENERATED = {"BinaryData.h": "Source/Resources"}
INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".cpp", ".mm")


def read_rules():
    text = RULES_PAGE.read_text(encoding="utf-8")
    match = re.search(r"<!-- include-rules -->(.*?)<!-- /include-rules -->", text, re.DOTALL)
    if not match:
        sys.exit(f"{RULES_PAGE}: no table between <!-- include-rules --> and <!-- /include-rules -->")
    rules = {}
    for line in match.group(1).splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) < 2 or not cells[0].startswith("`"):
            continue
        room = cells[0].strip("`").rstrip("/")
        rules[room] = {name.rstrip("/") for name in re.findall(r"`([^`]+)`", cells[-1])}
    return rules


def room_of(path, rooms):
    relative = path.relative_to(ROOT).as_posix()
    best = None
    for room in rooms:
        if relative == room or relative.startswith(room + "/"):
            if best is None or len(room) > len(best):
                best = room
    return best


def resolve(source, name, quoted=True):
    # An include in angle brackets is not looked up beside the including file.
    for folder in ([source.parent] if quoted else []) + [ROOT / r for r in INCLUDE_ROOTS]:
        candidate = (folder / name).resolve()
        if candidate.is_file() and ROOT in candidate.parents:
            return candidate
    return None


def quote(quoted_name, name):
    return f'"{name}"' if quoted_name else f"<{name}>"


def main():
    rules = read_rules()
    rooms = list(rules)
    edges = {}
    broken = []

    for folder in CODE_FOLDERS:
        for source in sorted((ROOT / folder).rglob("*")):
            if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
                continue
            from_room = room_of(source, rooms)
            if from_room is None:
                broken.append(f"{source.relative_to(ROOT)}: in no room of the table")
                continue
            for quoted_name, bracketed_name in INCLUDE.findall(source.read_text(encoding="utf-8", errors="replace")):
                name = quoted_name or bracketed_name
                target = resolve(source, name, quoted=bool(quoted_name))
                if not quoted_name and target is None:
                    continue  # not ours
                if target is not None:
                    to_room = room_of(target, rooms)
                elif name in GENERATED:
                    to_room = GENERATED[name]
                else:
                    # A generated header of a room ("Shared/QuorviaVersion.h"), or not ours.
                    to_room = room_of(ROOT / "Source" / name, rooms) if "/" in name else None
                if to_room is None and target is not None:
                    broken.append(f"{source.relative_to(ROOT)}: includes {quote(quoted_name, name)}, which is in no room of the table")
                    continue
                if to_room is None or to_room == from_room:
                    continue
                edges.setdefault(from_room, {}).setdefault(to_room, []).append(f"{source.relative_to(ROOT)} -> {name}")
                if to_room not in rules[from_room]:
                    broken.append(f"{source.relative_to(ROOT)}: includes {quote(quoted_name, name)}: {from_room} may not include {to_room}")

    if "--matrix" in sys.argv:
        for from_room in rooms:
            targets = edges.get(from_room, {})
            print(f"{from_room}: " + (", ".join(f"{t} ({len(v)})" for t, v in sorted(targets.items())) or "nothing of ours"))
            if "-v" in sys.argv:
                for t, lines in sorted(targets.items()):
                    for line in lines:
                        print(f"    {line}")
        return 0

    for line in broken:
        print(line)
    if broken:
        print(f"{len(broken)} includes break the rules of {RULES_PAGE.relative_to(ROOT)}")
        return 1
    print(f"Every include keeps the rules of {RULES_PAGE.relative_to(ROOT)} ({len(rules)} rooms).")
    return 0


if __name__ == "__main__":
    sys.exit(main())
