#!/usr/bin/env bash
# Checks that every include inside App points to its own area or to an area it may use, as the
# area table in app/CMakeLists.txt says (what an area may use includes what those areas may use),
# and never to a header under another area's internal/ folder (an area's face, what sits outside
# internal/, is chosen by hand; scripts/place-files.py refuses such an include as well).
# Each include is first resolved to a file the way the compiler finds it: a quoted one beside the
# including file, then under app/, then under the checkout root; so "core/x.h", "app/core/x.h"
# and "../../core/x.h" are judged alike. One that resolves to no file of App is not judged.
# Fragments the sources include (.inc, .ipp) are read like sources, and an include through a macro is
# refused, since the file it names is known only to the compiler.
# Prints each offending include as file:line and fails; silent and 0 when the tree is clean.
# Usage: scripts/check-layers.sh [checkout root]   (default: this checkout)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
table_file="$root/app/CMakeLists.txt"
[[ -f "$table_file" ]] || { echo "check-layers: no $table_file" >&2; exit 2; }

table=$(sed -n '/^set(NAS_AREAS/,/^)/p' "$table_file" | grep -E '^[[:space:]]*"' | tr -d '"')
[[ -n "$table" ]] || { echo "check-layers: no area table (set(NAS_AREAS ...)) in $table_file" >&2; exit 2; }

cd "$root"
# The include list goes through a file: as one argument it outgrows the kernel's limit per argument.
includes_file=$(mktemp)
files_file=$(mktemp)
trap 'rm -f "$includes_file" "$files_file"' EXIT
# Every file the compiler may read as source: included fragments (.inc, .ipp) count as well.
sources=(--include='*.h' --include='*.hpp' --include='*.cpp' --include='*.inc' --include='*.ipp')
grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' "${sources[@]}" app >"$includes_file" || true
# An include through a macro names its file only at compile time, where this check cannot follow.
macro_includes=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+[A-Za-z_]' "${sources[@]}" app || true)
find app -type f >"$files_file"
# One HTTP client in App: every request takes its transport, with its limits, deadlines, origin rules
# and failure tables. Qt's network access would be a second road around them.
second_client=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(QNetworkAccessManager|QCoroNetworkReply|QtNetwork/QNetworkAccessManager)>' "${sources[@]}" app || true)
if [[ -n "$second_client" ]]; then
  while IFS= read -r hit; do
    echo "${hit%%:#*}: fetches beside the module's HTTP client; send through HttpTransfer instead" >&2
  done <<<"$second_client"
  echo "check-layers: a second HTTP client in App" >&2
  exit 1
fi

awk -v table="$table" -v includes_file="$includes_file" -v files_file="$files_file" -v macro_includes="$macro_includes" '
function area_of(path,   dir) {
  dir = path
  sub(/\/[^\/]*$/, "", dir)
  while (dir != "" && dir != path) {
    if (dir in folder_area) return folder_area[dir]
    if (dir !~ /\//) break
    sub(/\/[^\/]*$/, "", dir)
  }
  return ""
}
# The path with "." and ".." folded away; empty when it climbs above the root.
function normal(path,   n, parts, out, depth, i) {
  n = split(path, parts, "/")
  depth = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == "..") { if (depth == 0) return ""; depth--; continue }
    out[++depth] = parts[i]
  }
  path = ""
  for (i = 1; i <= depth; i++) path = path (i > 1 ? "/" : "") out[i]
  return path
}
# The file of App an include names, as root-relative path; empty when it names none.
function resolve(file, target, quoted,   dir, candidate) {
  if (quoted) {
    dir = file
    sub(/\/[^\/]*$/, "", dir)
    candidate = normal(dir "/" target)
    if (candidate in app_file) return candidate
  }
  candidate = normal("app/" target)
  if (candidate in app_file) return candidate
  candidate = normal(target)
  if (candidate in app_file) return candidate
  return ""
}
function allowed(from, to,   i, n, parts, seen_key) {
  if (from == to) return 1
  if ((from SUBSEP to) in reach) return reach[from SUBSEP to]
  n = split(uses[from], parts, " ")
  for (i = 1; i <= n; i++)
    if (parts[i] != "" && allowed(parts[i], to)) { reach[from SUBSEP to] = 1; return 1 }
  reach[from SUBSEP to] = 0
  return 0
}
BEGIN {
  nrows = split(table, rows, "\n")
  for (r = 1; r <= nrows; r++) {
    if (split(rows[r], cells, "|") != 4) continue
    for (c = 1; c <= 4; c++) { gsub(/^[ \t]+|[ \t]+$/, "", cells[c]); gsub(/[ \t]+/, " ", cells[c]) }
    name = cells[1]
    uses[name] = (cells[3] == "-") ? "" : cells[3]
    nf = split(cells[4], folders, " ")
    for (f = 1; f <= nf; f++) folder_area[folders[f]] = name
  }
  while ((getline row < files_file) > 0) app_file[row] = 1
  bad = 0
  nl = 0
  while ((getline row < includes_file) > 0) lines[++nl] = row
  for (i = 1; i <= nl; i++) {
    line = lines[i]
    if (line == "") continue
    # app/<file>:<line>:<text>
    file = line; sub(/:.*/, "", file)
    rest = substr(line, length(file) + 2)
    lineno = rest; sub(/:.*/, "", lineno)
    text = substr(rest, length(lineno) + 2)
    target = text
    sub(/^[^"<]*["<]/, "", target); sub(/[">].*$/, "", target)
    quoted = text ~ /^[^"<]*"/
    from = area_of(substr(file, 5))
    if (from == "") continue  # the library entry file sits above every area
    resolved = resolve(file, target, quoted)
    if (resolved == "") continue  # not a file of App (Qt, std, engine, kit, platform)
    shown = target
    if (resolved != "app/" target && resolved != target) shown = target " (" resolved ")"
    to = area_of(substr(resolved, 5))
    if (to == "") {
      printf "%s:%s: includes %s, which is in no area of the table\n", file, lineno, shown
      bad++
      continue
    }
    if (!allowed(from, to)) {
      printf "%s:%s: %s may not include %s (area %s)\n", file, lineno, from, shown, to
      bad++
    } else if (from != to && resolved ~ /^app\/[^\/]+\/internal\//) {
      printf "%s:%s: %s may not include %s, internal to area %s: use its public headers, or widen its face by hand\n", file, lineno, from, shown, to
      bad++
    }
  }
  nm = split(macro_includes, macro_lines, "\n")
  for (i = 1; i <= nm; i++) {
    if (macro_lines[i] == "") continue
    file = macro_lines[i]; sub(/:.*/, "", file)
    rest = substr(macro_lines[i], length(file) + 2)
    lineno = rest; sub(/:.*/, "", lineno)
    printf "%s:%s: includes through a macro, which the area table cannot judge: name the header\n", file, lineno
    bad++
  }
  if (bad) {
    printf "check-layers: %d include(s) against the area table in app/CMakeLists.txt\n", bad > "/dev/stderr"
    exit 1
  }
}'
