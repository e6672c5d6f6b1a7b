#!/usr/bin/env python3
"""Makes the inputs of bench/byte_compare.sh.

  generate_byte_edits.py libraries SIZE OFFSET OUT
      SIZE bytes cut from the shared libraries of the system (each file once, in name order), from
      OFFSET bytes on.
  generate_byte_edits.py edit LEFT OUT COUNT SHAPE SEED [LONGEST]
      LEFT with COUNT scattered edits: runs of 1 to LONGEST (default 64) bytes inserted, deleted or
      changed (SHAPE "mixed"), or changed only (SHAPE "changed"); the file is streamed, so LEFT may
      be of any size.
"""
import glob
import os
import random
import sys

CHUNK = 1 << 20


def libraries(size, offset, out):
    # Each library once: its other names are symbolic links to the same file, and a file repeated
    # whole is not what a build's output looks like.
    paths = sorted(p for p in glob.glob("/usr/lib/x86_64-linux-gnu/*.so*") if os.path.isfile(p) and not os.path.islink(p))
    written = 0
    with open(out, "wb") as sink:
        for path in paths:
            with open(path, "rb") as source:
                data = source.read()
            if offset >= len(data):
                offset -= len(data)
                continue
            data = data[offset:offset + size - written]
            offset = 0
            sink.write(data)
            written += len(data)
            if written >= size:
                return
    sys.exit(f"the shared libraries hold fewer than {size} bytes past the offset")


def edit(left, out, count, shape, seed, longest=64):
    rng = random.Random(seed)
    size = os.path.getsize(left)
    places = sorted(rng.sample(range(64, size - 128), count))
    kinds = ["changed"] * count if shape == "changed" else [rng.choice(["inserted", "deleted", "changed"]) for _ in places]
    with open(left, "rb") as source, open(out, "wb") as sink:
        at = 0
        for place, kind in zip(places, kinds):
            if place < at:
                continue
            while at < place:
                piece = source.read(min(CHUNK, place - at))
                sink.write(piece)
                at += len(piece)
            length = rng.randint(1, longest)
            if kind == "inserted":
                sink.write(rng.randbytes(length))
            elif kind == "deleted":
                source.seek(length, os.SEEK_CUR)
                at += length
            else:
                original = source.read(length)
                at += len(original)
                # Every byte of a changed run differs from the one it replaces.
                sink.write(bytes((b + rng.randint(1, 255)) % 256 for b in original))
        while piece := source.read(CHUNK):
            sink.write(piece)


if __name__ == "__main__":
    if sys.argv[1] == "libraries":
        libraries(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        edit(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], int(sys.argv[6]),
             int(sys.argv[7]) if len(sys.argv) > 7 else 64)
