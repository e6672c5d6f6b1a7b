"""Writes two trees of FILES small text files in FILES/10 folders, about 1% of the right side's
files changed and a few renamed: `generate_folder_pair.py DATA FILES` makes
DATA/folder-compare-FILES-left and -right once; a marker written last tells they are whole."""
import os
import random
import shutil
import sys

data, files = sys.argv[1], int(sys.argv[2])
left = os.path.join(data, f"folder-compare-{files}-left")
right = os.path.join(data, f"folder-compare-{files}-right")
marker = os.path.join(data, f"folder-compare-{files}.complete")
if os.path.exists(marker):
    sys.exit(0)
for tree in (left, right):
    shutil.rmtree(tree, ignore_errors=True)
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
open(marker, "w").close()
