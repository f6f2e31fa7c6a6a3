#!/usr/bin/python3
"""Makes the menu icons of the installed programs from the programs' own icon files: for each
"<icon file>=<name>" argument the largest picture of resources/Icons/<icon file> (an .ico with
BMP or PNG pictures, or a PNG) is written as <out>/hicolor/<w>x<h>/apps/<name>.png, the form
desktop menus read. A missing icon file is left out with a note (a program without its icon
gets no menu icon). Run by the build; Python's standard library only.

usage: zelicons.py ICON_DIR OUT_DIR STAMP FILE=NAME...
"""
import os
import shutil
import struct
import sys
import zlib

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def png_size(data):
    w, h = struct.unpack(">II", data[16:24])
    return w, h


def png_from_rgba(w, h, rows):
    """A PNG of w x h RGBA pixels, rows top to bottom (each w * 4 bytes)."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + r for r in rows)
    return (PNG_MAGIC + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_to_png(dib):
    """An icon's BMP picture (BITMAPINFOHEADER, XOR pixels bottom up, then the AND mask)."""
    size, w, h2, _planes, bpp = struct.unpack("<IiiHH", dib[:16])
    h = abs(h2) // 2
    colours = struct.unpack("<I", dib[32:36])[0] or (1 << bpp if bpp <= 8 else 0)
    palette = [dib[size + 4 * i:size + 4 * i + 4] for i in range(colours)]
    pos = size + 4 * colours
    stride = ((w * bpp + 31) // 32) * 4
    mask_stride = ((w + 31) // 32) * 4
    xor = dib[pos:pos + stride * h]
    mask = dib[pos + stride * h:pos + stride * h + mask_stride * h]
    rows = []
    for y in range(h):
        src = xor[(h - 1 - y) * stride:(h - y) * stride]
        msk = mask[(h - 1 - y) * mask_stride:(h - y) * mask_stride]
        out = bytearray()
        for x in range(w):
            if bpp == 32:
                b, g, r, a = src[4 * x:4 * x + 4]
            elif bpp == 24:
                b, g, r = src[3 * x:3 * x + 3]
                a = 255
            elif bpp in (1, 4, 8):
                bit = x * bpp
                idx = (src[bit // 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1)
                b, g, r = palette[idx][:3]
                a = 255
            else:
                raise ValueError("%d bits per pixel" % bpp)
            if bpp != 32 and len(msk) == mask_stride and (msk[x // 8] >> (7 - x % 8)) & 1:
                a = 0
            out += bytes((r, g, b, a))
        rows.append(bytes(out))
    return w, h, png_from_rgba(w, h, rows)


def largest_picture(data):
    """(width, height, PNG bytes) of the largest picture of an .ico or PNG file."""
    if data.startswith(PNG_MAGIC):
        return png_size(data) + (data,)
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if reserved != 0 or kind != 1 or count == 0:
        raise ValueError("neither an icon nor a PNG")
    best = None
    for i in range(count):
        w, h, _c, _r, _p, bpp, length, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        key = ((w or 256) * (h or 256), bpp)
        if best is None or key > best[0]:
            best = (key, data[offset:offset + length])
    pic = best[1]
    if pic.startswith(PNG_MAGIC):
        return png_size(pic) + (pic,)
    return dib_to_png(pic)


def main():
    icon_dir, out_dir, stamp = sys.argv[1:4]
    # Made afresh, so a picture of another size leaves no old one behind.
    shutil.rmtree(os.path.join(out_dir, "hicolor"), ignore_errors=True)
    for arg in sys.argv[4:]:
        name_in, name_out = arg.split("=", 1)
        path = os.path.join(icon_dir, name_in)
        if not os.path.exists(path):
            print("zelicons: %s is missing, %s gets no menu icon" % (path, name_out))
            continue
        with open(path, "rb") as f:
            w, h, png = largest_picture(f.read())
        target = os.path.join(out_dir, "hicolor", "%dx%d" % (w, h), "apps")
        os.makedirs(target, exist_ok=True)
        with open(os.path.join(target, name_out + ".png"), "wb") as f:
            f.write(png)
    with open(stamp, "w") as f:
        f.write("done\n")


if __name__ == "__main__":
    main()
