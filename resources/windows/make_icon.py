#!/usr/bin/env python3
"""Makes the program's Windows icon from the logo.

Usage: make_icon.py LOGO.png OUTPUT.ico

The logo is scaled to fit and centred in a transparent square. The icon holds it at 16, 32 and
48 pixels as 32-bit bitmaps with alpha, and at 256 pixels as PNG, as Windows expects for that
size. ImageMagick does the scaling; the file is assembled here so that every image has exactly
the format above. The output depends only on the logo: no dates or other metadata go into it.
"""

import struct
import subprocess
import sys

BITMAP_SIZES = (16, 32, 48)
PNG_SIZE = 256


def scaled_logo(logo, size, output):
    """The logo fitted into a transparent size x size square, written by ImageMagick."""
    return subprocess.run(
        ["convert", logo,
         "-resize", f"{size}x{size}",
         "-background", "none", "-gravity", "center", "-extent", f"{size}x{size}",
         "-depth", "8", "-strip",
         "-define", "png:exclude-chunks=date,time,tEXt,zTXt,iTXt,bKGD,gAMA,cHRM",
         output],
        check=True, stdout=subprocess.PIPE).stdout


def bitmap_image(rgba, size):
    """An icon image as a bottom-up 32-bit BGRA bitmap followed by its 1-bit transparency mask."""
    mask_row_bytes = (size + 31) // 32 * 4
    image_bytes = size * size * 4 + size * mask_row_bytes
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, image_bytes, 0, 0, 0, 0)
    colour_rows = []
    mask_rows = []
    for y in reversed(range(size)):
        row = rgba[y * size * 4:(y + 1) * size * 4]
        bgra = bytearray(row)
        bgra[0::4], bgra[2::4] = row[2::4], row[0::4]
        colour_rows.append(bytes(bgra))
        mask = bytearray(mask_row_bytes)
        for x in range(size):
            if row[x * 4 + 3] == 0:
                mask[x // 8] |= 0x80 >> (x % 8)
        mask_rows.append(bytes(mask))
    return header + b"".join(colour_rows) + b"".join(mask_rows)


def icon_file(images):
    """An .ico file from (size, image data) pairs; 256 is stored as 0 in the directory."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_icon.py LOGO.png OUTPUT.ico")
    logo, output = sys.argv[1], sys.argv[2]
    images = [(size, bitmap_image(scaled_logo(logo, size, "RGBA:-"), size)) for size in BITMAP_SIZES]
    images.append((PNG_SIZE, scaled_logo(logo, PNG_SIZE, "PNG32:-")))
    with open(output, "wb") as ico:
        ico.write(icon_file(images))


if __name__ == "__main__":
    main()
