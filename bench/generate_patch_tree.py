#!/usr/bin/env python3
"""Inputs of bench/patch_apply.sh, the same for every run (seeded).

  generate_patch_tree.py tree LEFT RIGHT [FILES] [BYTES] [EDITED_FILES] [EDITS]
      LEFT: a tree shaped like a system's C headers (default 9,000 files, 144 MB in all, in
      nested folders, file sizes spread around their mean); RIGHT: a copy in which EDITED_FILES
      files (default 3,000) carry EDITS one-line edits and inserted lines (default 5,600).
  generate_patch_tree.py lines OLD NEW SHIFTED [LINES] [EDITS] [SHIFT]
      OLD: one file of LINES lines (default 1,000,000, about 38 MB); NEW: OLD with EDITS random
      one-line edits (default 5,000); SHIFTED: OLD with SHIFT lines (default 37) added at its top.
  generate_patch_tree.py crlf FROM TO
      TO: a copy of the tree FROM with every line ending in a carriage return and a line feed.
"""
import os
import random
import shutil
import sys
from pathlib import Path

TOP_FOLDERS = ["sys", "net", "netinet", "linux", "asm", "bits", "arpa", "scsi", "sound", "drm", "rdma",
               "video", "mtd", "misc", "xen", "gnu", "protocols", "rpc", "openssl", "x86_64-linux-gnu"]
WORDS = ["buffer", "count", "flags", "state", "queue", "entry", "device", "handle", "offset", "length",
         "table", "index", "mask", "value", "result", "config", "stream", "socket", "signal", "timer",
         "node", "list", "page", "cache", "frame", "event", "range", "limit", "owner", "group"]
TYPES = ["int", "unsigned int", "long", "unsigned long", "char *", "const char *", "void *", "size_t",
         "uint32_t", "uint64_t", "int64_t", "struct list_head", "__u32", "__u16", "__be32", "ssize_t"]


def identifier(rng):
    return "_".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3)))


def header_lines(rng, name, target_bytes):
    guard = "_" + name.upper().replace("/", "_").replace(".", "_") + "_"
    lines = [f"/* {name}: generated for the patch benchmark */", f"#ifndef {guard}", f"#define {guard}", ""]
    size = sum(len(line) + 1 for line in lines)
    while size < target_bytes:
        kind = rng.random()
        if kind < 0.25:
            block = [f"#define {identifier(rng).upper()}_{rng.randint(0, 9999)} 0x{rng.randrange(1 << 32):08x}"]
        elif kind < 0.45:
            fields = [f"\t{rng.choice(TYPES)} {identifier(rng)};" for _ in range(rng.randint(2, 8))]
            block = [f"struct {identifier(rng)}_{rng.randint(0, 999)} {{"] + fields + ["};", ""]
        elif kind < 0.65:
            arguments = ", ".join(f"{rng.choice(TYPES)} {identifier(rng)}" for _ in range(rng.randint(0, 4)))
            block = [f"extern {rng.choice(TYPES)} {identifier(rng)}_{rng.randint(0, 9999)}({arguments or 'void'});"]
        elif kind < 0.80:
            block = ["/*", f" * {identifier(rng).replace('_', ' ')} of the {identifier(rng).replace('_', ' ')}.", " */"]
        elif kind < 0.90:
            block = [f"#ifdef __{identifier(rng).upper()}__", f"# include <{rng.choice(TOP_FOLDERS)}/{identifier(rng)}.h>",
                     "#endif"]
        else:
            block = [""]
        lines += block
        size += sum(len(line) + 1 for line in block)
    lines += ["", f"#endif /* {guard} */"]
    return lines


def make_tree(left, right, files, total_bytes, edited_files, edits):
    rng = random.Random(78)
    weights = [rng.lognormvariate(0, 0.8) for _ in range(files)]
    scale = total_bytes / sum(weights)
    names = []
    for i in range(files):
        depth = rng.choice([0, 1, 1, 2, 2, 3])
        folders = [rng.choice(TOP_FOLDERS)] + [identifier(rng) for _ in range(depth)]
        names.append("/".join(folders) + f"/{identifier(rng)}_{i}.h")
    chosen = set(rng.sample(range(files), edited_files))
    edits_of = {i: 1 for i in chosen}
    for i in rng.sample(sorted(chosen) * 3, edits - edited_files):
        edits_of[i] += 1
    for i, name in enumerate(names):
        target_bytes = max(200, int(weights[i] * scale))
        lines = header_lines(rng, name, target_bytes)
        for side, text_lines in ((left, lines), (right, edited(rng, lines, edits_of.get(i, 0)))):
            path = Path(side) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("\n".join(text_lines) + "\n")
    for side in (left, right):
        (Path(side) / ".complete").write_text("")


def edited(rng, lines, count):
    if count == 0:
        return lines
    out = list(lines)
    for at in sorted(rng.sample(range(4, len(lines) - 2), min(count, len(lines) - 6)), reverse=True):
        if rng.random() < 0.5:
            out[at] = out[at] + " /* changed */"
        else:
            out.insert(at + 1, f"#define {identifier(rng).upper()}_ADDED_{rng.randint(0, 99999)} 1")
    return out


def make_lines(old, new, shifted, count, edits, shift):
    rng = random.Random(7)
    lines = [f"{rng.randrange(10 ** 12):012d} {identifier(rng)} {rng.randrange(10 ** 6)}" for _ in range(count)]
    Path(old).write_text("\n".join(lines) + "\n")
    changed = list(lines)
    for at in rng.sample(range(count), edits):
        changed[at] = changed[at] + " edited"
    Path(new).write_text("\n".join(changed) + "\n")
    top = [f"added line {i}" for i in range(shift)]
    Path(shifted).write_text("\n".join(top + lines) + "\n")


def make_crlf(source, target):
    shutil.rmtree(target, ignore_errors=True)
    for path, _, names in os.walk(source):
        for name in names:
            if name == ".complete":
                continue
            relative = Path(path, name).relative_to(source)
            out = Path(target) / relative
            out.parent.mkdir(parents=True, exist_ok=True)
            out.write_bytes(Path(path, name).read_bytes().replace(b"\n", b"\r\n"))
    (Path(target) / ".complete").write_text("")


def main(argv):
    kind, rest = argv[1], argv[2:]
    if kind == "tree":
        numbers = [int(x) for x in rest[2:]] + [9000, 144_000_000, 3000, 5600][len(rest) - 2:]
        make_tree(rest[0], rest[1], *numbers[:4])
    elif kind == "lines":
        numbers = [int(x) for x in rest[3:]] + [1_000_000, 5000, 37][len(rest) - 3:]
        make_lines(rest[0], rest[1], rest[2], *numbers[:3])
    elif kind == "crlf":
        make_crlf(rest[0], rest[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
