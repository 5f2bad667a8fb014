#!/usr/bin/env bash
# The Debian package as a user gets it: CPack makes it from the build, lintian finds no error in
# it, and unpacked into an empty folder (dpkg -x) its panelhost renders, draws the example panel and
# serves it with the build tree and the source tree out of reach (a mount namespace lays empty
# folders over them), finding every part from its own place; where Wine runs here, it renders
# through the Wine engine with the worker it ships, making its Wine prefix in the user's cache.
# The man page and the bash completion say what the program's --help says. `cmake --install` to
# another prefix gives a panelhost that works there too.
#
# usage: installed_package_test.sh BUILD_DIR REPO_ROOT DIST_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
repo=$(cd "$2" && pwd)
dist=$(cd "$3" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$build/standin-i686/tools/panelhost32" ] && [ -f "$dist/SARN.RPM.gau" ] ||
  { echo "SKIP: the product is not built (scripts/build builds it)"; exit 0; }
unshare -m -n true 2>/dev/null || { echo "SKIP: no mount and network namespaces here (unshare -m -n)"; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/installed-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

version=$(sed -n 's/^project(pistonpanel VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" -D "CPACK_OUTPUT_FILE_PREFIX=$work" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(tail -n 20 "$work/cpack.log")"
deb=$work/pistonpanel_${version}_amd64.deb
[ -f "$deb" ] || fail "cpack made no $(basename "$deb"): $(ls "$work")"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libcairo2 libc6 qemu-user; do
  [[ $depends == *"$needed"* ]] || fail "the package does not depend on $needed: $depends"
done
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(grep '^E:' "$work/lintian.log")"
else
  echo "lintian is missing (scripts/setup --test installs it): the package is not checked with it"
fi

root=$work/root
dpkg -x "$deb" "$root"
for part in usr/bin/panelhost usr/lib/pistonpanel/panelhost32 usr/lib/pistonpanel/panelhost-worker.exe \
            usr/lib/pistonpanel/modules/modules.json \
            usr/lib/pistonpanel/modules/SARN.RPM.so usr/share/man/man1/panelhost.1.gz \
            usr/share/bash-completion/completions/panelhost usr/share/doc/pistonpanel/copyright; do
  [ -f "$root/$part" ] || fail "the package has no $part"
done
[ "$(ls "$root/usr/share/pistonpanel/gauges"/*.gau | wc -l)" -eq 10 ] || fail "the package does not hold the ten .gau files"
for gau in "$dist"/*.gau; do
  cmp -s "$gau" "$root/usr/share/pistonpanel/gauges/$(basename "$gau")" || fail "$(basename "$gau") is not the build's bytes"
done

# The man page holds every command's help and the bash completion offers what --help lists.
man_text=$(zcat "$root/usr/share/man/man1/panelhost.1.gz")
for command in render click drag hover inspect variables panel play serve; do
  grep -q "^\.SS \"panelhost $command\"" <<<"$man_text" || fail "the man page has no section for $command"
done
completion() {  # completion WORD... : what bash completes the last word to
  PATH=$root/usr/bin:$PATH bash -c '. "$1"; shift; COMP_WORDS=(panelhost "$@"); COMP_CWORD=$#; _panelhost;
    printf "%s\n" "${COMPREPLY[@]}"' completion "$root/usr/share/bash-completion/completions/panelhost" "$@"
}
[ "$(completion ren)" = render ] || fail "completion of 'ren' gave: $(completion ren)"
completion play --ra | grep -qx -- --rate || fail "completion of 'play --ra' gave: $(completion play --ra)"
completion render --engine "" | grep -qx standin || fail "completion of --engine gave: $(completion render --engine "")"

# Everything below runs where the build and source trees are empty folders and the network is
# loopback only.
cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
root=$1 out=$2 wine=$3
shift 3
for hidden in "$@"; do mount -t tmpfs -o ro,size=1m none "$hidden"; done
ip link set lo up
fail() { echo "FAIL: $*" >&2; exit 1; }
env -u PANELHOST32 -u PANELHOST_NATIVE_DIR -u PANELHOST_QEMU -u PANELHOST_WINE_WORKER -u PANELHOST_WINE_PREFIX \
  -u XDG_CACHE_HOME PATH=/usr/bin:/bin HOME="$out" bash -s "$root" "$out" "$wine" <<'RUN'
set -euo pipefail
root=$1 out=$2 wine=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$out"
panelhost=$root/usr/bin/panelhost
gauges=$root/usr/share/pistonpanel/gauges
examples=$root/usr/share/doc/pistonpanel/examples

"$panelhost" render "$gauges/SARN.RPM.gau" --set rpm=2400 -o rpm.png >render.out 2>render.err || fail "render: $(cat render.err)"
grep -q "engine: native build" render.err || fail "render did not run the installed native build: $(cat render.err)"
"$panelhost" render "$gauges/SARN.RPM.gau" --engine standin -o standin.png >standin.out 2>standin.err ||
  fail "render --engine standin: $(cat standin.err)"
grep -q "engine: 32-bit stand-in" standin.err || fail "render --engine standin said: $(cat standin.err)"
[ -s rpm.png ] && [ -s standin.png ] || fail "render wrote no picture"
"$panelhost" panel "$examples/panel/panel.cfg" --set electrical_power=on -o panel.png >panel.out 2>panel.err ||
  fail "panel: $(cat panel.err)"
grep -q "10 gauges" panel.out || fail "panel did not find the ten installed gauges: $(cat panel.out) $(cat panel.err)"

# The Wine engine with the worker the package holds and a prefix made once in the user's cache.
if [ "$wine" = yes ]; then
  "$panelhost" render "$gauges/SARN.RPM.gau" --engine wine --set rpm=2400 -o wine.png >wine.out 2>wine.err ||
    fail "render --engine wine: $(cat wine.err)"
  grep -q "engine: Wine" wine.err || fail "render --engine wine said: $(cat wine.err)"
  [ -f "$out/.cache/panelhost/wine-prefix/system.reg" ] || fail "no Wine prefix was made in the user's cache: $(cat wine.err)"
  cmp -s wine.png rpm.png || fail "the Wine engine drew another picture than the native build"
fi

"$panelhost" serve "$examples/panel/panel.cfg" --port 8018 >serve.out 2>serve.err &
server=$!
answered=
for _ in $(seq 1 100); do
  if curl -sf -o page.html http://127.0.0.1:8018/ && curl -sf -o frame.png http://127.0.0.1:8018/api/frame.png; then
    answered=1; break
  fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
[ -n "$answered" ] || fail "serve did not answer: $(cat serve.err)"
[ "$(head -c 4 frame.png | od -An -tx1 | tr -d ' \n')" = 89504e47 ] || fail "serve's frame is not a PNG"

# A copy of the program with none of its parts says where it looked for each.
mkdir -p alone/bin
cp "$panelhost" alone/bin/
status=0
alone/bin/panelhost render "$gauges/SARN.RPM.gau" -o alone.png 2>alone.err || status=$?
[ $status -ne 0 ] || fail "a panelhost without its parts ran a module it has no record of"
grep -q "no record of our native builds ($out/alone/lib/pistonpanel/modules/modules.json: no such file)" alone.err &&
  grep -q "no program $out/alone/lib/pistonpanel/panelhost32" alone.err || fail "a lone panelhost said: $(cat alone.err)"
RUN
INSIDE
hide=("$build" "$repo")
[[ $dist == "$repo"/* ]] || hide+=("$dist")
mkdir -p "$work/out"
wine=no
if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  wine=yes
else
  echo "Wine or 32-bit execution is absent here: the installed Wine engine is not run"
fi
unshare -m -n bash "$work/inside.sh" "$root" "$work/out" "$wine" "${hide[@]}" || fail "the unpacked package did not run (above)"

# Another prefix, by cmake --install.
cmake --install "$build" --prefix "$work/opt" >"$work/install.log" 2>&1 || fail "cmake --install: $(tail "$work/install.log")"
"$work/opt/bin/panelhost" panel "$work/opt/share/doc/pistonpanel/examples/panel/panel.cfg" -o "$work/opt.png" \
  >"$work/opt.out" 2>&1 || fail "panelhost installed in $work/opt: $(cat "$work/opt.out")"
grep -q "10 gauges" "$work/opt.out" || fail "panelhost installed in $work/opt: $(cat "$work/opt.out")"
echo "the package unpacked and ran render, panel and serve away from the build"
