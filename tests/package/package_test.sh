#!/usr/bin/env bash
# The release zip: two runs over the same modules give the same bytes, whatever the files' dates
# and modes; it holds exactly the ten modules (byte for byte), the panel.cfg lines in the example
# panel's own units, the panel's picture and the install guide, with CRLF text that names every
# gauge.
#
# usage: package_test.sh REPO_ROOT DIST_DIR
set -euo pipefail
repo=$1
dist=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

modules=(Lumo_AP_Ind Lumo_Alternate_Gear Lumo_Engine_Primer Lumo_Trim_Elevator Lumo_Trim_Rudder
         Pake_Carb_Heat QUEN.Fuel.Qty SARN.MP SARN.RPM Sarn.Oil)
gauge_names=(Lumo_AP_Ind Lumo_Alternate_Gearr Lumo_Engine_Primer Lumo_Trim_Elevator Lumo_Trim_Rudder
             Pake_Carb_Heat quen.fuel.quantity sarn.mp sarn.rpm sarn.oil)
mkdir "$work/gauges"
for m in "${modules[@]}"; do
  [ -f "$dist/$m.gau" ] || fail "$dist/$m.gau is missing: scripts/build writes it"
  cp "$dist/$m.gau" "$work/gauges/"
done
picture=$dist/preview/panel.png
[ -f "$picture" ] || fail "$picture is missing: scripts/build draws it"

"$repo/scripts/package" --gauges "$work/gauges" --picture "$picture" --out "$work/first.zip" >/dev/null
# Other dates and modes on the inputs must not reach the archive.
touch -d '2031-05-06 07:08:09' "$work"/gauges/*.gau
chmod 600 "$work"/gauges/*.gau
TZ=America/New_York "$repo/scripts/package" --gauges "$work/gauges" --picture "$picture" --out "$work/second.zip" >/dev/null
cmp -s "$work/first.zip" "$work/second.zip" || fail "two runs gave different archives"

# A run that fails while it writes the archive (here past a file size limit, larger than any module
# and smaller than the archive) leaves the one there as it was, and no run leaves a temporary.
printf 'old bytes' > "$work/kept.zip"
if (ulimit -f 120; "$repo/scripts/package" --gauges "$work/gauges" --picture "$picture" --out "$work/kept.zip") >/dev/null 2>&1; then
  fail "packing past a file size limit succeeded"
fi
[ "$(cat "$work/kept.zip")" = "old bytes" ] || fail "a failed run changed the archive that was there"
leftover=$(find "$work" -maxdepth 1 -name '.package.*')
[ -z "$leftover" ] || fail "a temporary is left beside the archive: $leftover"

version=$(sed -n 's/^project(pistonpanel VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
root=pistonpanel-gauges-$version
expected=$( { for m in "${modules[@]}"; do echo "$root/Gauges/$m.gau"; done
              echo "$root/INSTALL.txt"; echo "$root/panel.cfg-lines.txt"; echo "$root/panel.png"; } | LC_ALL=C sort)
listed=$(unzip -Z1 "$work/first.zip")
[ "$listed" = "$expected" ] || fail "the archive lists
$listed
instead of
$expected"

# Fixed date and mode, no extra fields (zipinfo prints the entries' extra field lengths as 0 only
# when there are none).
unzip -Z "$work/first.zip" | grep -E '^-' | grep -qv ' 00-Jan-01 00:00 ' && fail "an entry has another date"
unzip -Z "$work/first.zip" | grep -E '^-' | grep -qv '^-rw-r--r--' && fail "an entry has another mode"
unzip -Zv "$work/first.zip" | grep -E 'length of extra field:' | grep -qv ': *0 bytes' && fail "an entry has extra fields"

for m in "${modules[@]}"; do
  unzip -p "$work/first.zip" "$root/Gauges/$m.gau" | cmp -s - "$dist/$m.gau" || fail "$m.gau differs from dist/"
done

unzip -p "$work/first.zip" "$root/panel.png" | cmp -s - "$picture" || fail "panel.png is not the panel's picture"

install=$(unzip -p "$work/first.zip" "$root/INSTALL.txt")
lines=$(unzip -p "$work/first.zip" "$root/panel.cfg-lines.txt")
for text in "$install" "$lines"; do
  [ "$(printf '%s' "$text" | grep -c $'\r$')" -eq "$(printf '%s\n' "$text" | wc -l)" ] || fail "a text file has a line without CRLF"
done
# grep -q reads from a here-string, not a pipe: it stops at its first match, and a writer still
# writing into the pipe would die of SIGPIPE and fail the pipeline.
for i in "${!modules[@]}"; do
  grep -q "${modules[$i]}.gau  *${gauge_names[$i]} " <<<"$install" || fail "INSTALL.txt does not list ${modules[$i]}.gau as ${gauge_names[$i]}"
  grep -Eq "^gauge[0-9]{2}=${modules[$i]}(!${gauge_names[$i]})?, " <<<"$lines" || fail "panel.cfg-lines.txt does not place ${gauge_names[$i]}"
done
for place in 'FS98\\Gauges' 'FS2000\\Gauges'; do
  grep -q "$place" <<<"$install" || fail "INSTALL.txt does not say where the files go ($place)"
done
# The lines' units are the example panel's main window's, as its panel.cfg gives them.
size=$(sed -n '/^\[Window00\]/,/^\[/s/^size_mm=\([0-9]*,[0-9]*\).*/\1/p' "$repo/examples/panel/panel.cfg")
[ -n "$size" ] || fail "the example panel has no size_mm"
grep -q "size_mm=$size " <<<"$lines" || fail "panel.cfg-lines.txt does not give the panel's size_mm=$size: $(head -n 3 <<<"$lines")"
# The guide: a backup first, both forms of a gauge line, the boost pump link in a pilot's words.
grep -q "copy of the aircraft's panel.cfg" <<<"$install" || fail "INSTALL.txt does not say to back up panel.cfg first"
grep -q 'gaugeNN=<module>!<gauge name>, x, y' <<<"$install" && grep -q 'gaugeNN=<module>, x, y' <<<"$install" ||
  fail "INSTALL.txt does not show both forms of a gauge line"
grep -Eq '^ +gauge[0-9]{2}=Lumo_AP_Ind, ' <<<"$install" || fail "INSTALL.txt does not show the one-name line it explains"
grep -q 'boost pump' <<<"$install" && grep -q 'Sarn.Boost1' <<<"$install" || fail "INSTALL.txt does not explain Sarn.Boost1"
echo "release zip: reproducible, $(echo "$listed" | wc -l) files"
