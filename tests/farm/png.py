"""Small RGBA PNG files written with the standard library, for test sequences."""

import math
import struct
import zlib


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def write_png(path, width, height, pixels):
    """`pixels`: width * height RGBA (or RGB) tuples of 0-255, row by row."""
    rows = b"".join(
        b"\0" + bytes(v for px in pixels[y * width : (y + 1) * width] for v in px)
        for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        colour = 6 if len(pixels[0]) == 4 else 2
        f.write(_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)))
        f.write(_chunk(b"IDAT", zlib.compress(rows)))
        f.write(_chunk(b"IEND", b""))


def disc_frame(frame, width=64, height=48):
    """A soft-edged disc that moves with the frame, over a colour ramp."""
    cx, cy, r = 12 + frame % 40, height / 2, 14
    pixels = []
    for y in range(height):
        for x in range(width):
            d = math.hypot(x - cx, y - cy)
            alpha = max(0.0, min(1.0, (r - d) / 6 + 0.5))
            pixels.append((x * 4 % 256, y * 5 % 256, (frame * 7) % 256, round(alpha * 255)))
    return pixels


def write_sequence(pattern, frames, alpha=True):
    for frame in frames:
        pixels = disc_frame(frame)
        write_png(pattern % frame, 64, 48, pixels if alpha else [p[:3] for p in pixels])
