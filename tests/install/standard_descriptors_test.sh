#!/usr/bin/env bash
# Every command run with its stdin, stdout or stderr closed: it does its work as with all three
# open, and no file it writes takes the closed number (so no message lands inside a picture).
#
# usage: standard_descriptors_test.sh PANELHOST REPO_ROOT DIST_DIR
set -euo pipefail
panelhost=$1
repo=$2
dist=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/descriptors-test.XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

panel=$repo/examples/panel/panel.cfg
rpm=$dist/SARN.RPM.gau
[ -f "$rpm" ] || { echo "SKIP: $rpm is missing (scripts/build writes it)"; exit 0; }
# A scenario with a click over no gauge and one outside the panel: play warns about both.
printf 'set master=on\nclick 5 5\nclick 2000 10\nwait 0.2s\n' > "$work/warns.txt"

# Runs "$@" with descriptor $1 closed; the output file $2 (may be empty) must then hold a picture
# of kind $3 with no text of ours in it.
check() {
  local fd=$1 out=$2 kind=$3
  shift 3
  rm -rf "$out"
  local status=0
  case $fd in
    0) "$@" <&- >"$work/stdout" 2>"$work/stderr" || status=$? ;;
    1) "$@" >&- 2>"$work/stderr" || status=$? ;;
    2) "$@" >"$work/stdout" 2>&- || status=$? ;;
  esac
  [ $status -eq 0 ] || fail "descriptor $fd closed: '$*' exited $status: $(cat "$work/stderr" 2>/dev/null)"
  [ -z "$out" ] && return 0
  [ -s "$out" ] || fail "descriptor $fd closed: '$*' wrote no $out"
  case $kind in
    png) [ "$(head -c 8 "$out" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ;;
    gif) [ "$(head -c 6 "$out")" = GIF89a ] && [ "$(tail -c 1 "$out" | od -An -tx1 | tr -d ' \n')" = 3b ] ;;
  esac || fail "descriptor $fd closed: '$*' wrote $out that is not a whole $kind"
  if grep -aq 'panelhost\|warning' "$out"; then fail "descriptor $fd closed: a message of '$*' is inside $out"; fi
}

for fd in 0 1 2; do
  check $fd "$work/r.png" png "$panelhost" render "$rpm" --set 154=2400 -o "$work/r.png"
  check $fd "$work/r.png" png "$panelhost" render "$rpm" --engine standin -o "$work/r.png"
  check $fd "$work/c.png" png "$panelhost" click "$dist/Lumo_Alternate_Gear.gau" 20 40 -o "$work/c.png"
  check $fd "$work/d.png" png "$panelhost" drag "$dist/Pake_Carb_Heat.gau" 12 30 90 -o "$work/d.png"
  check $fd "" - "$panelhost" hover "$dist/Lumo_Trim_Elevator.gau" 60 10
  check $fd "" - "$panelhost" inspect "$rpm"
  check $fd "" - "$panelhost" variables
  check $fd "$work/p.png" png "$panelhost" panel "$panel" --set electrical_power=on -o "$work/p.png"
  "$panelhost" render "$rpm" --scene "$work/scene.json" >/dev/null 2>&1 || fail "render --scene failed"
  check $fd "$work/s.png" png "$panelhost" paint "$work/scene.json" "$rpm" -o "$work/s.png"
  check $fd "$work/g.gif" gif "$panelhost" play "$panel" "$work/warns.txt" -o "$work/g.gif" --log "$work/g.csv"
  head -n 1 "$work/g.csv" | grep -q '^time' || fail "descriptor $fd closed: play wrote no whole log"
  if grep -aq 'panelhost\|warning' "$work/g.csv"; then fail "descriptor $fd closed: a message of play is inside its log"; fi
done

# serve: with each descriptor closed it still answers its page on loopback.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
for fd in 0 1 2; do
  port=$(free_port)
  case $fd in
    0) "$panelhost" serve "$panel" --port "$port" <&- >"$work/serve.out" 2>&1 & ;;
    1) "$panelhost" serve "$panel" --port "$port" >&- 2>"$work/serve.out" & ;;
    2) "$panelhost" serve "$panel" --port "$port" >"$work/serve.out" 2>&- & ;;
  esac
  server=$!
  answered=
  for _ in $(seq 1 100); do
    if curl -sf -o "$work/page.html" "http://127.0.0.1:$port/"; then answered=1; break; fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$answered" ] || fail "descriptor $fd closed: serve did not answer: $(cat "$work/serve.out")"
  grep -qi '<html' "$work/page.html" || fail "descriptor $fd closed: serve's page is not HTML"
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=
done
echo "every command ran with each of descriptors 0, 1 and 2 closed"
