#!/usr/bin/env python3
"""Counts how far App's headers reach across areas, resolving includes as the compiler does (beside
the including file, then under app/, then under the checkout root):

- the internal headers of list_kit that its faces (the headers outside list_kit/internal/) include,
  and those they reach directly or through other headers;
- the headers of app/ that a file of another area reaches, directly or through other headers
  (each area is a folder of the area table in app/CMakeLists.txt).

Usage: scripts/header-reach.py [checkout root]   (default: this checkout)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    app = os.path.join(root, "app")
    with open(os.path.join(app, "CMakeLists.txt"), encoding="utf-8") as f:
        table = re.search(r"set\(NAS_AREAS(.*?)\n\)", f.read(), re.S).group(1)
    folders = [line.split("|")[3].strip() for line in re.findall(r'"([^"]+)"', table)]
    files = []
    for base, _dirs, names in os.walk(app):
        files += [os.path.relpath(os.path.join(base, n), root) for n in names if n.endswith((".h", ".cpp"))]
    known = set(files)

    def area(path):
        parts = path.split("/")
        for n in range(len(parts) - 1, 1, -1):
            if "/".join(parts[1:n]) in folders:
                return "/".join(parts[1:n])
        return None

    includes = {}
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        found = []
        for name in INCLUDE.findall(text):
            for candidate in (os.path.join(os.path.dirname(path), name), os.path.join("app", name), name):
                candidate = os.path.normpath(candidate)
                if candidate in known:
                    found.append(candidate)
                    break
        includes[path] = found

    def reach(starts):
        seen, todo = set(), list(starts)
        while todo:
            for target in includes.get(todo.pop(), []):
                if target not in seen:
                    seen.add(target)
                    todo.append(target)
        return seen

    kit_internal = {p for p in files if p.startswith("app/list_kit/internal/") and p.endswith(".h")}
    faces = [p for p in files if re.fullmatch(r"app/list_kit/(?!internal/).+\.h", p)]
    direct = {t for face in faces for t in includes[face]} & kit_internal
    print(f"list_kit: its {len(faces)} faces include {len(direct)} of its {len(kit_internal)} internal headers "
          f"and reach {len(reach(faces) & kit_internal)}")
    headers = {p for p in files if p.endswith(".h")}
    # A header counts when a file of another area reaches it.
    reached = set()
    by_area = {}
    for p in files:
        by_area.setdefault(area(p), []).append(p)
    for name, own in by_area.items():
        if name is None:
            continue
        for target in reach(own):
            if area(target) not in (None, name) and target.endswith(".h"):
                reached.add(target)
    print(f"app: {len(reached)} of its {len(headers)} headers can be reached from another area")
    return 0


if __name__ == "__main__":
    sys.exit(main())
