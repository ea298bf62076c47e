#!/usr/bin/env python3
"""Brings a checkout to the folder-per-area layout of App, and keeps it there.

Each area of the table in app/CMakeLists.txt lives in one folder, app/<area without "nas_">.
Inside it, the headers outside internal/ are the area's public face, chosen by hand: what other
areas (and the native sides in example/, nimvara/, plugins/) may include. Everything else sits
under app/<area>/internal/, which only the area itself, tests, benches and fuzz targets include.

What a run does, on a tree in the old layout, the new one, or anything in between:
  1. places each file of app/: an old folder maps by RULES (longest prefix first), a file
     already in an area folder keeps its path below the area and its side (public or
     internal/); only a file of an old folder gets its side from the include graph (a header
     another area includes is public, every other header and the .cpp of the same name go
     under internal/). An include from another area of a header under internal/ is refused:
     the run names each such include (file, line, header) and stops before changing anything;
  2. rewrites every include that names a file of App (in app, tests, bench, fuzz, example,
     nimvara, plugins, platform, kit, engine) to the file's new path: "..." rooted at app/ from a
     file of the same area, <...> rooted at app/ from anywhere else; an include block that was
     sorted stays sorted;
  3. rewrites other mentions of a moved file's path (CMake files, scripts, docs, comments);
  4. sets the folder column of the area table to the one folder of each area;
  5. writes the layout and the map from the old folders into app/DEVELOPING.md ("## Folders").
A second run on its own output changes nothing.

Usage: scripts/place-files.py [checkout root] [--dry-run] [--stats]
  --stats  prints folder, depth, back-up include and cycle counts of app/ as it is, and exits.
"""
import os
import re
import subprocess
import sys
from collections import defaultdict
from concurrent.futures import ThreadPoolExecutor

# Old folder (below app/) -> new folder (below app/); the new folder's first part is the area's
# folder. Derived from the area table as it stood in the old layout, in its order; a path is
# matched against the longest prefix first (module/filelist/vmodel before module/filelist).
RULES = [
    ("common/local", "login/local"),
    ("module/auth/model", "login/model"),
    ("module/auth/repository", "login/repository"),
    ("module/auth/feature", "login/feature"),
    ("common/config", "core/config"),
    ("common/logger", "core/logger"),
    ("common/json", "core/json"),
    ("common/utils", "core/utils"),
    ("common/smb", "core/smb"),
    ("plugins/dunmora", "core/dunmora"),
    ("plugins/pelvarin", "core/pelvarin"),
    ("common/qob", "core/qob"),
    ("generated", "core/generated"),
    ("module/filelist/entity/types", "core/file_types"),
    ("common/http", "http"),
    ("common/file", "http/file"),
    ("module/filelist/entity", "protocol/entity"),
    ("module/filelist/ext", "protocol/ext"),
    ("module/filelist/file_list_const", "protocol/file_list_const"),
    ("module/filelist/http", "protocol/http"),
    ("module/auth/account", "account"),
    ("module/filelist/vmodel", "vmodel"),
    ("common/db", "transfer_base/db"),
    ("common/transfer", "transfer_base"),
    ("module/upload", "upload"),
    ("module/upload_ai", "upload/ai"),
    ("common/downloader", "download/downloader"),
    ("module/download", "download"),
    ("common/thumbnail", "thumbnail"),
    ("module/filelist/page/photo_browser/model", "photo"),
    ("common/bridge", "jsbridge"),
    ("module/auto_backup", "backup"),
    ("module/setting", "backup/setting"),
    ("module/wechat_backup/entity", "wechat_data/entity"),
    ("module/wechat_backup/util", "wechat_data/util"),
    ("module/wechat_backup/manager", "wechat_data/manager"),
    ("module/wechat_backup/view_model", "wechat_data/view_model"),
    ("common/session", "session"),
    ("module/new_home/entity", "home_data/entity"),
    ("module/new_home/http", "home_data/http"),
    ("module/new_home/controller", "home_data/controller"),
    ("module/clone/entity", "clone_data/entity"),
    ("module/clone/http", "clone_data/http"),
    ("module/clone/view_model", "clone_data/view_model"),
    ("module/find/controller", "find_data"),
    ("module/halvo/entity", "halvo_data/entity"),
    ("module/halvo/http", "halvo_data/http"),
    ("module/halvo/controller", "halvo_data/controller"),
    ("module/my_picture/controller", "picture_data/my_picture"),
    ("module/ai_shader/list", "picture_data/ai_shade"),
    ("common/crash_report", "shell/crash_report"),
    ("common/ume", "shell/ume"),
    ("common/widget", "widget"),
    ("common/permission", "widget/permission"),
    ("common/hint", "widget/hint"),
    ("common/network", "transfer_ui/network"),
    ("common/share", "transfer_ui/share"),
    ("nas_plugin", "bridge"),
    ("module/auth", "auth"),
    ("module/filelist/page/webview", "webview"),
    ("module/ai_shader", "ai_shade"),
    ("module/filelist/print", "print"),
    # The file pages split in four areas. Only whole folders have rules (a rule naming one file
    # would read as a mention of it and be rewritten): the kit's single files of page/,
    # page/mixin, page/public_space and widget/ land in filelist and are moved from there by hand.
    ("module/filelist/file_delegate", "list_kit/file_delegate"),
    ("module/filelist/page/error", "viewer/error"),
    ("module/filelist/page/feedback", "settings"),
    ("module/filelist/page/photo_browser", "viewer/photo_browser"),
    ("module/filelist/page/player", "viewer/player"),
    ("module/filelist/page/reader", "viewer/reader"),
    ("module/filelist/page/setting", "settings"),
    ("module/filelist", "filelist"),
    ("module/find", "find"),
    ("module/wechat_backup/page", "wechat/page"),
    ("module/wechat_backup/wdiget", "wechat/widget"),
    ("module/my_picture/page", "picture/my_picture"),
    ("module/ai_shader/page", "picture/ai_shade"),
    ("module/transport", "transport"),
    ("module/new_home/widget", "home/widget"),
    ("module/new_home/page", "home/page"),
    ("module/clone/page", "clone/page"),
    ("module/clone/widget", "clone/widget"),
    ("module/halvo/page", "halvo"),
    ("module/main", "main"),
    ("common/route", "main/route"),
]

INTERNAL = "internal"
# Where includes are read and rewritten; the last three may include only public headers.
SCAN_DIRS = ["app", "tests", "bench", "fuzz", "example", "nimvara", "plugins", "platform", "kit", "engine"]
NATIVE_DIRS = ("example/", "nimvara/", "plugins/")
SOURCE_EXT = (".h", ".cpp", ".hpp", ".cc", ".mm", ".inc")
# Text files whose mentions of moved paths are rewritten (sources too, outside their includes).
TEXT_EXT = SOURCE_EXT + (".txt", ".cmake", ".sh", ".py", ".md")
SKIP_TOP = {".git", "build", "build-asan"}
INCLUDE = re.compile(r'^(\s*#\s*include\s*)(["<])([^">]+)([">])(.*)$')
DEVELOPING_HEADING = "## Folders"


def fail(msg):
    sys.stderr.write("place-files: " + msg + "\n")
    sys.exit(2)


def normal(path):
    out = []
    for part in path.split("/"):
        if part in ("", "."):
            continue
        if part == "..":
            if not out:
                return None
            out.pop()
            continue
        out.append(part)
    return "/".join(out)


def read_table(root):
    text = open(os.path.join(root, "app/CMakeLists.txt"), encoding="utf-8").read()
    m = re.search(r"^set\(NAS_AREAS\n(.*?)^\)", text, re.S | re.M)
    if not m:
        fail("no area table (set(NAS_AREAS ...)) in app/CMakeLists.txt")
    rows = []
    for line in m.group(1).splitlines():
        line = line.strip()
        if not line.startswith('"'):
            continue
        cells = [c.strip() for c in line.strip('"').split("|")]
        if len(cells) != 4:
            fail("area row needs four cells: " + line)
        rows.append((cells[0], cells[3].split()))
    return text, rows


def area_folder(area):
    return area[4:] if area.startswith("nas_") else area


class Layout:
    def __init__(self, root, rows):
        self.root = root
        self.areas = [a for a, _ in rows]
        self.folders = {area_folder(a) for a in self.areas}
        for old, _ in RULES:
            if old.split("/")[0] in self.folders:
                fail("old folder %s starts with an area folder's name" % old)
        rules = dict(RULES)
        # A folder the table lists that no rule knows (added on a branch) goes to its area.
        for area, folders in rows:
            for folder in folders:
                if folder == area_folder(area) or folder in rules:
                    continue
                if folder.split("/")[0] in self.folders:
                    continue
                new = area_folder(area) + "/" + folder.rsplit("/", 1)[-1]
                sys.stderr.write("place-files: no rule for %s (%s); it goes to %s\n" % (folder, area, new))
                rules[folder] = new
        # A table folder must land in its own area's folder.
        for area, folders in rows:
            for folder in folders:
                new = rules.get(folder, folder)
                if new.split("/")[0] != area_folder(area):
                    fail("rule %s -> %s leaves area %s" % (folder, new, area))
        self.rules = sorted(rules.items(), key=lambda r: -r[0].count("/"))

    def logical(self, rel):
        """Where a path below app/ belongs, without the public/internal side; None if nowhere."""
        parts = rel.split("/")
        if parts[0] in self.folders:
            if len(parts) > 2 and parts[1] == INTERNAL:
                del parts[1]
            return "/".join(parts)
        for old, new in self.rules:
            if rel == old or rel.startswith(old + "/"):
                return new + rel[len(old):]
        return None


def walk(root, top):
    base = os.path.join(root, top)
    for d, dirs, files in os.walk(base):
        dirs[:] = sorted(x for x in dirs if not (d == root and x in SKIP_TOP))
        for f in sorted(files):
            yield os.path.relpath(os.path.join(d, f), root)


def git_files(root):
    """Files of the checkout (tracked and new, not ignored); everything when it is no git tree."""
    try:
        out = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"], cwd=root,
                             capture_output=True, check=True).stdout.decode()
        return [f for f in out.split("\0") if f and os.path.isfile(os.path.join(root, f))]
    except (subprocess.CalledProcessError, FileNotFoundError):
        return [f for f in walk(root, "") if f.split("/")[0] not in SKIP_TOP]


def app_sources(files):
    """Files of App's areas, as paths below app/."""
    out = []
    for f in files:
        if not f.startswith("app/") or f.startswith("app/assets/"):
            continue
        rel = f[4:]
        if "/" in rel:
            out.append(rel)
    return out


def read_includes(root, files):
    incs = {}
    for f in files:
        if not f.endswith(SOURCE_EXT) or f.split("/")[0] not in SCAN_DIRS:
            continue
        lines = open(os.path.join(root, f), encoding="utf-8", errors="surrogateescape").read().split("\n")
        found = []
        for i, line in enumerate(lines):
            m = INCLUDE.match(line)
            if m:
                found.append((i, m))
        incs[f] = (lines, found)
    return incs


class Resolver:
    """Finds the file of App an include names, the way the compiler would: quoted beside the
    file, then under app/, then under the root. A name that exists nowhere is read through the
    layout (an old path, or the other side of public/internal)."""

    def __init__(self, layout, app_files, all_files):
        self.layout = layout
        self.app_files = set(app_files)
        self.all_files = set(all_files)
        self.by_logical = {}
        for rel in app_files:
            lg = layout.logical(rel)
            if lg:
                self.by_logical[lg] = rel

    def candidates(self, includer, target, quoted):
        out = []
        if quoted:
            out.append(normal(os.path.dirname(includer) + "/" + target))
        out.append(normal("app/" + target))
        out.append(normal(target))
        return [c for c in out if c]

    def resolve(self, includer, target, quoted):
        """Returns (path below app/, or None, exists-as-spelt)."""
        cands = self.candidates(includer, target, quoted)
        for c in cands:
            if c in self.all_files:
                if c.startswith("app/") and c[4:] in self.app_files:
                    return c[4:], True
                return None, True
        for c in cands:
            if c.startswith("app/"):
                lg = self.layout.logical(c[4:])
                if lg and lg in self.by_logical:
                    return self.by_logical[lg], False
        return None, False


def area_of_logical(lg):
    return lg.split("/")[0] if lg else None


def plan(layout, app_files, resolver, incs):
    """Maps each file below app/ to its new path below app/. A file already in an area's folder
    keeps its side: an area's face (what sits outside internal/) is written by hand. Only a file
    still in a folder of the earlier layout gets its side from the include graph. An include from
    another area (or a native side) of a header under internal/ stops the run."""
    logical = {}
    for rel in app_files:
        lg = layout.logical(rel)
        if lg is None:
            fail("app/%s is in no area: add a rule for its folder" % rel)
        logical[rel] = lg
    placed = {rel for rel in app_files if rel.split("/")[0] in layout.folders}
    public = set()
    crossings = []
    for f, (_, found) in incs.items():
        if f.startswith("app/"):
            # The library's entry file sits above every area: what it includes is public.
            own_area = area_of_logical(logical.get(f[4:]))
        elif f.startswith(NATIVE_DIRS):
            own_area = None
        else:
            continue  # tests, benches and fuzz targets may include internals
        for i, m in found:
            rel, _ = resolver.resolve(f, m.group(3), m.group(2) == '"')
            if rel and area_of_logical(logical[rel]) != own_area:
                public.add(rel)
                crossings.append((f, i, m.group(3), rel))
    target = {}
    headers_inside = set()
    for rel, lg in logical.items():
        if rel not in placed and rel.endswith((".h", ".hpp")) and rel not in public:
            headers_inside.add(os.path.splitext(lg)[0])
    for rel, lg in logical.items():
        parts = lg.split("/")
        if rel in placed:
            inside = rel.split("/")[1:2] == [INTERNAL] and len(rel.split("/")) > 2
        else:
            stem = os.path.splitext(lg)[0]
            inside = stem in headers_inside and (rel.endswith((".h", ".hpp")) or rel not in public)
        if inside and len(parts) > 1:
            parts.insert(1, INTERNAL)
        target[rel] = "/".join(parts)
    seen = {}
    for rel, t in target.items():
        if t in seen:
            fail("app/%s and app/%s would both become app/%s" % (seen[t], rel, t))
        seen[t] = rel
    refused = []
    for f, i, spelt, rel in crossings:
        if "/%s/" % INTERNAL in "/" + target[rel]:
            folder = target[rel].split("/")[0]
            area = next((a for a in layout.areas if area_folder(a) == folder), folder)
            refused.append("%s:%d: includes %s (app/%s), internal to area %s" % (f, i + 1, spelt, target[rel], area))
    if refused:
        sys.stderr.write("\n".join(refused) + "\n")
        fail("%d include(s) of another area's internal header; nothing was changed. Use what the "
             "area's public headers offer, or widen its face by hand: move the header out of "
             "internal/ and say why in the commit" % len(refused))
    return logical, target


def spelling(includer, includer_area, new_rel, new_files, quoted_ok):
    """The include text for app/<new_rel> from includer (path from the root, after the move)."""
    same = includer_area is not None and includer_area == new_rel.split("/")[0]
    if same and quoted_ok:
        # A quoted name is first looked for beside the file: make sure that finds nothing else.
        beside = normal(os.path.dirname(includer) + "/" + new_rel)
        if beside not in new_files:
            return '"', new_rel, '"'
    return "<", new_rel, ">"


def sorted_block(keys):
    return keys == sorted(keys)


def rewrite_includes(root, incs, resolver, target, logical, new_place, dry):
    """Rewrites includes of App's files; returns {file (new path): [changed line numbers]}."""
    new_files = set(new_place.values())
    changed = {}
    for f, (lines, found) in incs.items():
        nf = new_place.get(f, f)
        own_area = None
        if f.startswith("app/") and f[4:] in logical:
            own_area = logical[f[4:]].split("/")[0]
        edits = {}
        for i, m in found:
            rel, _ = resolver.resolve(f, m.group(3), m.group(2) == '"')
            if rel is None:
                continue
            o, path, c = spelling(nf, own_area, target[rel], new_files, True)
            text = m.group(1) + o + path + c + m.group(5)
            if text != lines[i]:
                edits[i] = text
        if not edits:
            continue
        # Keep sorted blocks of includes sorted.
        idx = [i for i, _ in found]
        blocks, cur = [], []
        for i in idx:
            if cur and i != cur[-1] + 1:
                blocks.append(cur)
                cur = []
            cur.append(i)
        if cur:
            blocks.append(cur)

        def key(text):
            m = INCLUDE.match(text)
            return (m.group(2), m.group(3))

        for b in blocks:
            if len(b) < 2 or not any(i in edits for i in b):
                continue
            if not sorted_block([key(lines[i]) for i in b]):
                continue
            new = sorted((edits.get(i, lines[i]) for i in b), key=key)
            for i, t in zip(b, new):
                if t != lines[i]:
                    edits[i] = t
                else:
                    edits.pop(i, None)
        for i, t in edits.items():
            lines[i] = t
        changed[nf] = sorted(edits)
        if not dry:
            with open(os.path.join(root, f), "w", encoding="utf-8", errors="surrogateescape") as out:
                out.write("\n".join(lines))
    return changed


def rewrite_mentions(root, files, layout, resolver, target, new_place, dry):
    """Rewrites paths of App's files named outside includes (CMake, scripts, docs, comments)."""
    prefixes = sorted({old.split("/")[0] for old, _ in layout.rules} | layout.folders, key=len, reverse=True)
    token = re.compile(r"(?<![\w.-])(app/)?((?:%s)/[\w./-]*\.(?:h|hpp|cpp|cc|mm|inc))(?![\w/-])"
                       % "|".join(re.escape(p) for p in prefixes))
    touched = []
    for f in files:
        if not f.endswith(TEXT_EXT) or f.split("/")[0] in SKIP_TOP or f.startswith("app/assets/"):
            continue
        path = os.path.join(root, f)
        try:
            text = open(path, encoding="utf-8").read()
        except UnicodeDecodeError:
            continue
        in_app_cmake = f.startswith("app/") and f.endswith(("CMakeLists.txt", ".cmake"))
        section = None
        if f == "app/DEVELOPING.md":
            section = developing_span(text)

        def swap(m):
            if section and section[0] <= m.start() < section[1]:
                return m.group(0)
            line_start = text.rfind("\n", 0, m.start()) + 1
            line_end = text.find("\n", m.start())
            if INCLUDE.match(text[line_start:line_end if line_end >= 0 else len(text)]):
                return m.group(0)  # includes are rewritten with their spelling rules
            rel = m.group(2)
            if not m.group(1) and m.start() > 0 and text[m.start() - 1] == "/":
                return m.group(0)  # the tail of some other path
            # A bare path (no app/) is read below app/ only where the tree spells it that way.
            if not m.group(1) and not in_app_cmake and rel.split("/")[0] in layout.folders:
                return m.group(0)
            if rel in target:
                return (m.group(1) or "") + target[rel]
            lg = layout.logical(rel)
            if lg and lg in resolver.by_logical:
                return (m.group(1) or "") + target[resolver.by_logical[lg]]
            return m.group(0)

        new = token.sub(swap, text)
        if new != text:
            touched.append(new_place.get(f, f))
            if not dry:
                with open(path, "w", encoding="utf-8") as out:
                    out.write(new)
    return touched


def rewrite_table(root, layout, dry):
    path = os.path.join(root, "app/CMakeLists.txt")
    text = open(path, encoding="utf-8").read()
    m = re.search(r"^set\(NAS_AREAS\n(.*?)^\)", text, re.S | re.M)
    out = []
    for line in m.group(1).split("\n"):
        s = line.strip()
        if s.startswith('"'):
            cells = s.strip('"').split("|")
            area = cells[0].strip()
            cells[3] = " " + area_folder(area)
            line = line[: line.index('"')] + '"' + "|".join(cells) + '"'
        out.append(line)
    new = text[: m.start(1)] + "\n".join(out) + text[m.end(1):]
    if new != text and not dry:
        with open(path, "w", encoding="utf-8") as f:
            f.write(new)
    return new != text


def developing_span(text):
    start = text.find("\n" + DEVELOPING_HEADING + "\n")
    if start < 0:
        return None
    start += 1
    end = text.find("\n## ", start + len(DEVELOPING_HEADING))
    return start, (end + 1 if end >= 0 else len(text))


def developing_section(layout, logical_paths):
    by_area = defaultdict(list)
    for old, new in sorted(RULES, key=lambda r: r[0]):
        by_area[new.split("/")[0]].append((old, new))
    lines = [DEVELOPING_HEADING, "",
             "Each area of the table is one folder below `app/`, lower areas first. The headers in the",
             "area's tree outside `internal/` are its public face, what other areas may include; the",
             "rest sits under `<area>/internal/`, which only the area itself (and tests, benches, fuzz",
             "targets) may include. The face is chosen by hand, narrow on purpose: an include of another area's",
             "internal header is refused by `scripts/check-layers.sh` and by `scripts/place-files.py`,",
             "which places the files and rewrites the includes but never publishes a header. Use what",
             "the area's public headers offer, or move the header out of `internal/` yourself and say",
             "why.", "", "```"]
    subs = defaultdict(set)
    for lg in logical_paths:
        parts = lg.split("/")
        if len(parts) > 2:
            subs[parts[0]].add(parts[1])
    width = max(len(area_folder(a)) for a in layout.areas) + 2
    for area in layout.areas:
        folder = area_folder(area)
        lines.append((("%s/" % folder).ljust(width) + " " + " ".join(s + "/" for s in sorted(subs[folder]))).rstrip())
    lines += ["```", "", "The folders of the earlier layout, where a class may still be looked for, and where their files are now:", "",
              "| old folder | now |", "|---|---|"]
    for old, new in sorted(RULES, key=lambda r: r[0]):
        lines.append("| `%s` | `%s` |" % (old, new))
    return "\n".join(lines) + "\n\n"


def rewrite_developing(root, layout, logical_paths, dry):
    path = os.path.join(root, "app/DEVELOPING.md")
    if not os.path.exists(path):
        return False
    text = open(path, encoding="utf-8").read()
    section = developing_section(layout, logical_paths)
    span = developing_span(text)
    if span:
        new = text[: span[0]] + section + text[span[1]:]
    else:
        first = text.find("\n## ")
        new = text[: first + 1] + section + text[first + 1:] if first >= 0 else text + "\n" + section
    if new != text and not dry:
        with open(path, "w", encoding="utf-8") as f:
            f.write(new)
    return new != text


def move_files(root, target, dry):
    moved = 0
    for rel, t in sorted(target.items()):
        if rel == t:
            continue
        moved += 1
        if dry:
            continue
        src, dst = os.path.join(root, "app", rel), os.path.join(root, "app", t)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        os.rename(src, dst)
    if not dry:
        for d, dirs, files in os.walk(os.path.join(root, "app"), topdown=False):
            if not os.listdir(d):
                os.rmdir(d)
    return moved


def format_lines(root, changed):
    try:
        subprocess.run(["clang-format", "--version"], capture_output=True, check=True)
    except (subprocess.CalledProcessError, FileNotFoundError):
        sys.stderr.write("place-files: no clang-format; changed lines left as written\n")
        return
    def run(item):
        f, lines = item
        args = ["clang-format", "-i"] + ["--lines=%d:%d" % (i + 1, i + 1) for i in lines] + [f]
        subprocess.run(args, cwd=root, check=True)

    with ThreadPoolExecutor(max_workers=4) as pool:
        list(pool.map(run, [(f, l) for f, l in changed.items() if l]))


def stats(root):
    """Folders of app/, their depth, and how their includes run, at three grains (every folder,
    the first two levels, the first level): folder edges, circles (strongly connected groups),
    includes inside circles (each goes back up against some order of the folders) and levels
    (the longest chain of folders, circles folded)."""
    files = git_files(root)
    app_files = app_sources(files)
    dirs = {os.path.dirname(r) for r in app_files}
    all_dirs = set()
    for d in dirs:
        p = d.split("/")
        for k in range(1, len(p) + 1):
            all_dirs.add("/".join(p[:k]))
    depth = max(d.count("/") + 1 for d in all_dirs)
    print("folders holding files: %d (all folders %d), deepest %d below app/" % (len(dirs), len(all_dirs), depth))
    layout = Layout(root, read_table(root)[1])
    resolver = Resolver(layout, app_files, files)
    incs = read_includes(root, [f for f in files if f.startswith("app/")])
    pairs = []
    for f, (_, found) in incs.items():
        a = os.path.dirname(f[4:])
        if not a:
            continue
        for _, m in found:
            rel, _ = resolver.resolve(f, m.group(3), m.group(2) == '"')
            if rel:
                pairs.append((a, os.path.dirname(rel)))
    sys.setrecursionlimit(10000)
    for grain in (None, 2, 1):
        unit = (lambda d: d) if grain is None else (lambda d, g=grain: "/".join(d.split("/")[:g]))
        nodes = {unit(d) for d in dirs}
        edges = defaultdict(int)
        for a, b in pairs:
            if unit(a) != unit(b):
                edges[(unit(a), unit(b))] += 1
        graph = defaultdict(set)
        for a, b in edges:
            graph[a].add(b)
        index, low, stack, on, comps, counter = {}, {}, [], set(), [], [0]

        def visit(v):
            index[v] = low[v] = counter[0]
            counter[0] += 1
            stack.append(v)
            on.add(v)
            for w in graph[v]:
                if w not in index:
                    visit(w)
                    low[v] = min(low[v], low[w])
                elif w in on:
                    low[v] = min(low[v], index[w])
            if low[v] == index[v]:
                comp = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    comp.append(w)
                    if w == v:
                        break
                comps.append(comp)

        for v in sorted(nodes):
            if v not in index:
                visit(v)
        comp_of = {v: i for i, c in enumerate(comps) for v in c}
        circles = [c for c in comps if len(c) > 1]
        inside = sum(n for (a, b), n in edges.items() if comp_of[a] == comp_of[b])
        level = {}

        def lvl(c):
            if c not in level:
                level[c] = 1 + max([lvl(comp_of[w]) for v in comps[c] for w in graph[v] if comp_of[w] != c] or [0])
            return level[c]

        levels = max(lvl(i) for i in range(len(comps)))
        name = "every folder" if grain is None else "first %d level%s" % (grain, "s" if grain > 1 else "")
        print("%s: %d folders, %d folder edges (%d includes), %d levels, %d circles (largest %d), "
              "%d includes inside circles" % (name, len(nodes), len(edges), sum(edges.values()), levels,
                                              len(circles), max([len(c) for c in circles] or [0]), inside))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    dry = "--dry-run" in sys.argv
    root = os.path.abspath(args[0] if args else os.getcwd())
    if "--stats" in sys.argv:
        stats(root)
        return
    _, rows = read_table(root)
    layout = Layout(root, rows)
    files = git_files(root)
    app_files = app_sources(files)
    resolver = Resolver(layout, app_files, files)
    incs = read_includes(root, files)
    logical, target = plan(layout, app_files, resolver, incs)
    new_place = {"app/" + r: "app/" + t for r, t in target.items()}
    changed = rewrite_includes(root, incs, resolver, target, logical, new_place, dry)
    mentions = rewrite_mentions(root, files, layout, resolver, target, new_place, dry)
    moved = move_files(root, target, dry)
    table = rewrite_table(root, layout, dry)
    dev = rewrite_developing(root, layout, set(logical.values()), dry)
    if not dry:
        format_lines(root, changed)
    inside = sum(1 for t in target.values() if "/%s/" % INTERNAL in t)
    print("place-files: %d files of App, %d moved, %d in internal/; includes rewritten in %d files, "
          "paths in %d more; area table %s; DEVELOPING.md %s%s"
          % (len(target), moved, inside, len(changed), len(set(mentions) - set(changed)),
             "rewritten" if table else "unchanged", "rewritten" if dev else "unchanged",
             " (dry run)" if dry else ""))


if __name__ == "__main__":
    main()
