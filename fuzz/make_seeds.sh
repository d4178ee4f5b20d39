#!/usr/bin/env bash
# Makes the seed corpora of fuzz/archive and fuzz/decompress with the kra tool:
#   fuzz/make_seeds.sh [path/to/kra]      (default build/bin/kra)
# Archives of small trees (stored and compressed files, nested folders, Windows-932 names, every
# version, a key), and the compressed blocks cut out of them.
set -euo pipefail
cd "$(dirname "$0")/.."
kra="${1:-build/bin/kra}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/tree/Sub/Deep" "$tmp/tree/empty" "$tmp/names"
printf 'hello hello hello hello hello hello\n' > "$tmp/tree/a.txt"
head -c 3000 /dev/zero | tr '\0' 'x' > "$tmp/tree/Sub/run.bin"
printf 'abcd' > "$tmp/tree/ABCD"
: > "$tmp/tree/Sub/Deep/zero"
seq 1 400 > "$tmp/tree/Sub/Deep/numbers.txt"
head -c 4000 README.md > "$tmp/tree/Sub/Deep/readme.txt"
printf '\x10\x10\x10 key codes \x00\x01\x02' > "$tmp/tree/bytes.bin"
echo "日本語" > "$tmp/names/日本.txt"
echo "表" > "$tmp/names/表示.txt"

out=fuzz/archive/corpus
rm -f "$out"/*.kra
"$kra" pack "$tmp/tree" "$out/tree-v3.kra"
"$kra" pack "$tmp/tree" "$out/tree-v2-stored.kra" --version 2 --store
"$kra" pack "$tmp/tree" "$out/tree-v0.kra" --version 0
"$kra" pack "$tmp/tree" "$out/tree-keyed.kra" --key fuzz
"$kra" pack "$tmp/names" "$out/names.kra"

# The compressed blocks of the default-key archives: descramble, walk the file tables.
python3 - "$out" fuzz/decompress/corpus <<'PY'
import os, struct, sys
src, dst = sys.argv[1], sys.argv[2]
def swap(b): return ((b << 4) | (b >> 4)) & 0xFF
def rotr(b, n): return ((b >> n) | (b << (8 - n))) & 0xFF
def rotl(b, n): return ((b << n) | (b >> (8 - n))) & 0xFF
k = [0x5E] * 12
k = [~k[0] & 0xFF, swap(k[1]), k[2] ^ 0x8A, ~swap(k[3]) & 0xFF, ~k[4] & 0xFF, k[5] ^ 0xAC,
     ~k[6] & 0xFF, ~rotr(k[7], 3) & 0xFF, rotl(k[8], 3), k[9] ^ 0x7F, swap(k[10]) ^ 0xD6, k[11] ^ 0xCC]
for f in os.listdir(dst):
    os.remove(os.path.join(dst, f))
n = 0
for name in sorted(os.listdir(src)):
    raw = open(os.path.join(src, name), 'rb').read()
    a = bytes(b ^ k[i % 12] for i, b in enumerate(raw))
    if a[:2] != b'KR':
        continue
    version, size, start, table, files, dirs = struct.unpack_from('<HIIIII', a, 2)
    if version < 2:
        continue
    for e in range(table + files, table + dirs, 44):
        attr, offset, length, packed = struct.unpack_from('<I', a, e + 4)[0], *struct.unpack_from('<III', a, e + 32)
        if attr & 0x10 or packed == 0xFFFFFFFF:
            continue
        open(os.path.join(dst, 'block%02d.bin' % n), 'wb').write(a[start + offset:start + offset + packed])
        n += 1
print('archives:', len(os.listdir(src)), 'blocks:', n)
PY
