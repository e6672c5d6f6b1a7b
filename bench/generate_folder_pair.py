"""Writes two trees for the folder benches: `generate_folder_pair.py DATA FILES [SHAPE]` makes
DATA/folder-compare-FILES-left and -right (shape "small", the default) or
DATA/folder-compare-FILES-SHAPE-left and -right once; a marker written last tells they are whole.
- small: FILES small text files in FILES/10 folders, about 1% of the right side's files changed
  and a few renamed;
- nested: FILES files of 200 bytes to 12 KiB in folders three deep of 50 files each, 2% of the
  right side's files overwritten in place (same size, so only reading tells them apart), 0.5%
  left out of the right side and as many added to it."""
import os
import random
import shutil
import sys

data, files = sys.argv[1], int(sys.argv[2])
shape = sys.argv[3] if len(sys.argv) > 3 else "small"
stem = f"folder-compare-{files}" if shape == "small" else f"folder-compare-{files}-{shape}"
left = os.path.join(data, f"{stem}-left")
right = os.path.join(data, f"{stem}-right")
marker = os.path.join(data, f"{stem}.complete")
if os.path.exists(marker):
    sys.exit(0)
for tree in (left, right):
    shutil.rmtree(tree, ignore_errors=True)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


if shape == "small":
    rng = random.Random(36)
    folders = max(files // 10, 1)
    for folder in range(folders):
        rel = os.path.join(f"d{folder % 100:02}", f"folder-{folder:05}")
        for side in (left, right):
            os.makedirs(os.path.join(side, rel), exist_ok=True)
        for file in range(10):
            name = f"file-{file}.txt"
            text = "".join(f"line {i} of {folder}/{file}\n" for i in range(rng.randint(5, 60)))
            with open(os.path.join(left, rel, name), "w") as out:
                out.write(text)
            roll = rng.random()
            if roll < 0.01:
                text = text.replace("line 3 ", "line three ", 1)
            right_name = f"renamed-{file}.txt" if 0.01 <= roll < 0.0105 else name
            with open(os.path.join(right, rel, right_name), "w") as out:
                out.write(text)
elif shape == "nested":
    rng = random.Random(37)
    words = ["alpha", "beta", "gamma", "delta", "value", "record", "total", "name", "id", "state"]
    for index in range(files):
        folder = index // 50
        rel = os.path.join(f"a{folder % 8}", f"b{folder // 8 % 25:02}", f"c{folder:04}", f"item-{index:06}.dat")
        size = rng.randint(200, 12 * 1024)
        text = []
        length = 0
        while length < size:
            word = f"{rng.choice(words)}={rng.randint(0, 99999)}\n"
            text.append(word)
            length += len(word)
        text = "".join(text)[:size]
        write(os.path.join(left, rel), text)
        roll = rng.random()
        if roll < 0.02:
            at = rng.randrange(len(text))
            text = text[:at] + ("#" if text[at] != "#" else "%") + text[at + 1:]
        if 0.02 <= roll < 0.025:
            continue
        write(os.path.join(right, rel), text)
        if 0.025 <= roll < 0.03:
            write(os.path.join(right, rel + ".new"), text[: size // 2])
else:
    sys.exit(f"unknown shape {shape}")
open(marker, "w").close()
