#!/usr/bin/env bash
# Rebuilds ../sample_gauge.pe from sample.c and sample.rc (needs g++-mingw-w64-i686).
# The bitmap is a 5 x 3 8-bit image whose pixel at (x, y) has palette index 16 * y + x and
# palette entry i = (i, 255 - i, 3 * i).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/sample.bmp" <<'PY'
import struct, sys
w, h = 5, 3
stride = (w + 3) // 4 * 4
palette = b"".join(struct.pack("<BBBB", (3 * i) & 255, 255 - i, i, 0) for i in range(256))
rows = b"".join(bytes(16 * y + x for x in range(w)).ljust(stride, b"\0") for y in reversed(range(h)))
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
offset = 14 + len(info) + len(palette)
header = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
open(sys.argv[1], "wb").write(header + info + palette + rows)
PY
cp sample.rc "$work/"
i686-w64-mingw32-windres -I"$work" "$work/sample.rc" -O coff -o "$work/resources.o"
i686-w64-mingw32-gcc -O2 -c sample.c -o "$work/sample.o"
i686-w64-mingw32-gcc -shared -nostdlib -s -Wl,--entry,_DllMain@12 -Wl,--subsystem,windows:4.0 \
  -Wl,--major-os-version,4 -Wl,--minor-os-version,0 \
  "$work/sample.o" "$work/resources.o" -o ../sample_gauge.pe
