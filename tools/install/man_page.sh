#!/usr/bin/env bash
# Writes panelhost's man page from its own --help: the program's help as the page's description
# and options, and every command's --help as a section of its own, so the page says what the
# program says.
#
# usage: man_page.sh PANELHOST OUT.1
set -euo pipefail
panelhost=$1
out=$2

include=$(mktemp "${TMPDIR:-/tmp}/panelhost-man.XXXXXX")
trap 'rm -f "$include"' EXIT
# Each command's help, verbatim but for the gauges folder the build's panelhost finds beside it,
# which an installed one finds in its own prefix; its first line is the command's summary.
commands=$("$panelhost" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && /^  [a-z]/ {print $1}')
[ -n "$commands" ] || { echo "man_page.sh: $panelhost --help lists no commands" >&2; exit 1; }
{
  echo "[COMMANDS]"
  for command in $commands; do
    echo ".SS \"panelhost $command\""
    echo ".nf"
    "$panelhost" "$command" --help | sed 's|^\(  --gauges DIR=\).*$|\1PREFIX/share/pistonpanel/gauges|' |
      sed 's/\\/\\e/g; s/^\([.'"'"']\)/\\\&\1/'
    echo ".fi"
  done
  if "$panelhost" help scenario >/dev/null 2>&1; then
    echo "[SCENARIOS]"
    echo ".nf"
    "$panelhost" help scenario | sed 's/\\/\\e/g; s/^\([.'"'"']\)/\\\&\1/'
    echo ".fi"
  fi
  echo "[FILES]"
  echo ".TP"
  echo ".I PREFIX/lib/pistonpanel/panelhost32"
  echo "the 32-bit stand-in that runs modules other than our own builds (under qemu-i386)"
  echo ".TP"
  echo ".I PREFIX/lib/pistonpanel/modules/"
  echo "the native builds of our gauges and modules.json, the record of the bytes they were built from"
  echo ".TP"
  echo ".I PREFIX/share/pistonpanel/gauges/"
  echo "the ten .gau files, where panel.cfg modules not beside it are found"
  echo "[ENVIRONMENT]"
  echo ".TP"
  echo ".B PANELHOST32"
  echo "the 32-bit stand-in to run instead of the installed one"
  echo ".TP"
  echo ".B PANELHOST_NATIVE_DIR"
  echo "the folder of native builds to use instead of the installed one (--native-dir wins)"
  echo ".TP"
  echo ".B PANELHOST_QEMU"
  echo "what runs the stand-in instead of qemu-i386 (empty: the kernel runs it directly)"
  echo "[SEE ALSO]"
  echo "The guides in /usr/share/doc/pistonpanel/ (docs/ of the source tree)."
} >"$include"

help2man --no-info --section 1 --source "pistonpanel" --manual "User Commands" \
  --name "load, drive, render, play and serve flight simulator gauge modules" \
  --include "$include" --output "$out.new" "$panelhost"
mv -f "$out.new" "$out"
