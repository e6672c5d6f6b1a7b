"""Writes the left and right trees of the move benchmarks.

generate_move_trees.py tree LEFT RIGHT FILES RENAMED EDITED
    FILES files of a few lines in FILES/10 folders on the left; the right is a copy where RENAMED
    files moved to another folder under a new name and EDITED more were moved, renamed and had
    one line of ten changed.
generate_move_trees.py equal LEFT RIGHT FILES
    FILES equal files, each alone in a folder on the left, all moved to other folders on the right.
generate_move_trees.py large LEFT RIGHT FILES BYTES
    FILES text files of about BYTES bytes on each side, removed on the left and added on the right
    under other names; each added file shares most lines with one removed file.
"""
import os
import random
import sys


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def lines_of(number, count=10):
    return [f"line {k} of file {number}: {'x' * (number % 17)}" for k in range(count)]


def tree(left, right, files, renamed, edited):
    rng = random.Random(7)
    moved = set(rng.sample(range(files), renamed + edited))
    edits = set(sorted(moved)[:edited])
    for n in range(files):
        folder = f"d{n // 1000:03}/f{(n // 10) % 100:02}"
        lines = lines_of(n)
        write(os.path.join(left, folder, f"file-{n}.txt"), "\n".join(lines) + "\n")
        if n in moved:
            if n in edits:
                lines[3] = f"edited {n}"
            write(os.path.join(right, "moved", folder, f"renamed-{n}.txt"), "\n".join(lines) + "\n")
        else:
            write(os.path.join(right, folder, f"file-{n}.txt"), "\n".join(lines) + "\n")


def equal(left, right, files):
    for n in range(files):
        write(os.path.join(left, f"from-{n:05}", "same.txt"), "the same content\n")
        write(os.path.join(right, f"to-{(n * 7919) % files:05}", "same.txt"), "the same content\n")


def large(left, right, files, size):
    rng = random.Random(11)
    shared = [f"shared line {k} {'y' * (k % 40)}" for k in range(2000)]
    for n in range(files):
        lines, total = [], 0
        while total < size:
            line = rng.choice(shared) if rng.random() < 0.5 else f"own line {n} {total}"
            lines.append(line)
            total += len(line) + 1
        write(os.path.join(left, "old", f"text-{n:03}.txt"), "\n".join(lines) + "\n")
        for k in range(0, len(lines), 10):
            lines[k] = f"changed {n} {k}"
        write(os.path.join(right, "new", f"copy-{n:03}.txt"), "\n".join(lines) + "\n")


if __name__ == "__main__":
    kind, left, right = sys.argv[1:4]
    numbers = [int(a) for a in sys.argv[4:]]
    {"tree": tree, "equal": equal, "large": large}[kind](left, right, *numbers)
    for side in (left, right):
        os.makedirs(side, exist_ok=True)
        open(os.path.join(side, ".complete"), "w").close()
