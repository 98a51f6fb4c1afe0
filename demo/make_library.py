#!/usr/bin/env python3
"""Turns pictures drawn as text into a Print Shop style graphics library.

Usage: make_library.py OUT.DAT PICTURE.txt [PICTURE.txt ...]

Each picture is 52 lines of up to 88 characters; any character but a blank
is a set pixel. Each becomes one 572-byte graphic: 11 bytes a row, the
leftmost pixel of each byte in its highest bit.
"""
import sys

WIDTH, HEIGHT = 88, 52


def graphic(text):
    lines = text.split("\n")[:HEIGHT]
    lines += [""] * (HEIGHT - len(lines))
    out = bytearray()
    for line in lines:
        row = line[:WIDTH].ljust(WIDTH)
        for i in range(0, WIDTH, 8):
            byte = 0
            for k, ch in enumerate(row[i:i + 8]):
                if ch != " ":
                    byte |= 128 >> k
            out.append(byte)
    return bytes(out)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as lib:
        for name in sys.argv[2:]:
            with open(name, encoding="latin-1") as f:
                lib.write(graphic(f.read()))


if __name__ == "__main__":
    main()
