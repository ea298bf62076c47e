#!/usr/bin/env bash
# Checks that every include inside App points to its own area or to an area it may use, as the
# area table in app/CMakeLists.txt says (what an area may use includes what those areas may use).
# Prints each offending include as file:line and fails; silent and 0 when the tree is clean.
# Usage: scripts/check-layers.sh [checkout root]   (default: this checkout)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
table_file="$root/app/CMakeLists.txt"
[[ -f "$table_file" ]] || { echo "check-layers: no $table_file" >&2; exit 2; }

table=$(sed -n '/^set(NAS_AREAS/,/^)/p' "$table_file" | grep -E '^[[:space:]]*"' | tr -d '"')
[[ -n "$table" ]] || { echo "check-layers: no area table (set(NAS_AREAS ...)) in $table_file" >&2; exit 2; }

cd "$root"
includes=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' \
  --include='*.h' --include='*.cpp' app || true)

awk -v table="$table" -v includes="$includes" -v root="$root" '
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
  bad = 0
  nl = split(includes, lines, "\n")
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
    from = area_of(substr(file, 5))
    if (from == "") continue  # the library entry file sits above every area
    to = area_of(target)
    if (to == "") {
      # Not an App path (Qt, std, engine, kit, platform), unless it names a file under app/.
      if ((getline probe < (root "/app/" target)) >= 0) {
        close(root "/app/" target)
        printf "%s:%s: includes %s, which is in no area of the table\n", file, lineno, target
        bad++
      }
      continue
    }
    if (!allowed(from, to)) {
      printf "%s:%s: %s may not include %s (area %s)\n", file, lineno, from, target, to
      bad++
    }
  }
  if (bad) {
    printf "check-layers: %d include(s) against the area table in app/CMakeLists.txt\n", bad > "/dev/stderr"
    exit 1
  }
}'
