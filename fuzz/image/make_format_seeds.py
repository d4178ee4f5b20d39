#!/usr/bin/env python3
# Writes the image seeds of the less common layouts into fuzz/image/corpus:
#   fuzz/image/make_format_seeds.py
# BMP files with the 12-byte header (1, 4, 8 and 24 bits, 3-byte color entries), and DDS files of
# every block kind (DXT1-DXT5, 8 x 8, one block of each kind's own layout repeated), 3-3-2 pixels
# by format number and by masks, and plain RGB by masks without alpha.
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')


def write(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


def core_bmp(bits, width, height, palette, rows):
    table = b''.join(struct.pack('<BBB', c & 255, c >> 8 & 255, c >> 16 & 255) for c in palette)
    offset = 14 + 12 + len(table)
    pixels = b''.join(rows)
    return (b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset) +
            struct.pack('<IHHHH', 12, width, height, 1, bits) + table + pixels)


def dds(width, height, pf_flags, four_cc, bit_count=0, masks=(0, 0, 0, 0), data=b''):
    head = struct.pack('<4sIIIIIII', b'DDS ', 124, 0x1007, height, width, 0, 0, 0)
    head += b'\0' * 44
    head += struct.pack('<II', 32, pf_flags)
    head += four_cc if isinstance(four_cc, bytes) else struct.pack('<I', four_cc)
    head += struct.pack('<IIIIII', bit_count, *masks, 0x1000)
    head += b'\0' * 16
    assert len(head) == 128
    return head + data


write('bmp_core1.bmp', core_bmp(1, 5, 2, [0x000000, 0xFFFFFF], [b'\xa8\0\0\0', b'\x50\0\0\0']))
write('bmp_core4.bmp', core_bmp(4, 3, 2, [i * 0x111111 for i in range(16)],
                                [b'\x12\x30\0\0', b'\xab\xc0\0\0']))
write('bmp_core8.bmp', core_bmp(8, 3, 2, [i * 0x010101 for i in range(256)],
                                [b'\x00\x80\xff\0', b'\x10\x20\x30\0']))
write('bmp_core24.bmp', core_bmp(24, 2, 2, [], [b'\0\0\xff\0\xff\0\0\0', b'\xff\0\0\xff\xff\xff\0\0']))

color = struct.pack('<HHI', 0xFAA0, 0x000A, 0x934E39E4)
blocks = {
    b'DXT1': color,
    b'DXT2': bytes.fromhex('1032547698badcfe') + color,
    b'DXT3': bytes.fromhex('1032547698badcfe') + color,
    b'DXT4': bytes.fromhex('ff0088c6fa88c6fa') + color,
    b'DXT5': bytes.fromhex('28c8fac688fac688') + color,
}
for code, block in blocks.items():
    write(code.decode().lower() + '_8x8.dds', dds(8, 8, 0x4, code, data=block * 4))

write('r3g3b2.dds', dds(4, 2, 0x4, 27, data=bytes([0xE0, 0x1C, 0x03, 0x92, 0, 0xFF, 0x49, 0xB6])))
write('r3g3b2masks.dds', dds(4, 2, 0x40, 0, 8, (0xE0, 0x1C, 0x03, 0),
                             bytes([0xE0, 0x1C, 0x03, 0x92, 0, 0xFF, 0x49, 0xB6])))
write('rgb24masks.dds', dds(2, 2, 0x40, 0, 24, (0xFF0000, 0xFF00, 0xFF, 0x12345678),
                            bytes(range(12))))
