#!/usr/bin/env python3
"""Merges real YAML, TOML and INI files of this machine by data and checks the results.

    bench/data_merge_real_files.py [--binary build/release/quorvel] [--roots /usr /etc] [--limit N] [--neighbours]

Every *.yaml, *.yml, *.toml, *.ini and *.cfg under the roots that PyYAML (python3-yaml, its safe
loader, every document), tomllib or configparser (RawConfigParser, keys as written) reads is made
into a base, ours and theirs by text edits on different lines:
ours changes a scalar and removes a key, theirs changes another scalar and adds a key. The three
are merged with `quorvel --merge`; a merge by data must read in the same library as the base with
both sides' edits (the four edits applied to one text), and every line the edits did not touch
must stay, in order (a merge that reads right but does not keep them is listed apart). It reports how many merged by data, each fallback reason with its count, and
every wrong read (a bug). A merge by data that reports conflicts is counted apart (edits inside
one block scalar change one value on both sides) and does not count as wrong.
"""

import argparse
import collections
import configparser
import os
import re
import subprocess
import sys
import tempfile
import tomllib

try:
    import yaml
except ImportError:  # the benchmark's peer: Debian's python3-yaml
    subprocess.run(["sudo", "-n", "apt-get", "install", "-y", "-qq", "python3-yaml"] if os.geteuid() != 0
                   else ["apt-get", "install", "-y", "-qq", "python3-yaml"], check=True)
    import yaml

SUFFIXES = {".toml": "toml", ".ini": "ini", ".cfg": "ini", ".yaml": "yaml", ".yml": "yaml"}
MAX_SIZE = 1 << 20

TOML_SCALAR = re.compile(r'^([A-Za-z0-9_-]+)(\s*=\s*)(-?[0-9]+|"[^"\\]*"|true|false)(\s*(#.*)?)$')
INI_SCALAR = re.compile(r'^([A-Za-z0-9_.-]+)(\s*[=:]\s*)([A-Za-z0-9_./-]+)$')
YAML_SCALAR = re.compile(r'^( *)([A-Za-z0-9_-]+)(: +)(-?[1-9][0-9]*|"[^"\\]*"|[A-Za-z][A-Za-z0-9_./-]*)( +#.*)?$')
INI_SECTION = re.compile(r'^\[[^\]]+\]\s*$')


def read_toml(text):
    return tomllib.loads(text)


def read_ini(text):
    parser = configparser.RawConfigParser(strict=True, interpolation=None, comment_prefixes=("#", ";"),
                                          inline_comment_prefixes=None, empty_lines_in_values=False)
    parser.optionxform = str
    parser.read_string(text)
    return {name: dict(parser.items(name, raw=True)) for name in parser.sections()}


def read_yaml(text):
    loader = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
    return list(yaml.load_all(text, Loader=loader))


def changed(kind, value):
    if kind == "yaml":
        if value.startswith('"'):
            return '"' + value[1:-1] + '-q"'
        if re.fullmatch(r"-?[0-9]+", value):
            return str(int(value) + 7)
        return value + "-q"
    if kind == "toml":
        if value.startswith('"'):
            return '"' + value[1:-1] + '-q"'
        if value in ("true", "false"):
            return "false" if value == "true" else "true"
        return str(int(value) + 7)
    return value + "-q"


def scalar_lines(kind, lines):
    pattern = {"toml": TOML_SCALAR, "ini": INI_SCALAR, "yaml": YAML_SCALAR}[kind]
    found = []
    in_section = kind != "ini"
    for i, line in enumerate(lines):
        body = line.rstrip("\r\n")
        if kind == "ini" and INI_SECTION.match(body):
            in_section = True
            continue
        if not in_section:
            continue
        # An indented line may continue the value above it in configparser.
        if kind == "ini" and body[:1] in (" ", "\t"):
            continue
        match = pattern.match(body)
        if match:
            found.append((i, match))
    return found


def edits_for(kind, text, neighbours=False):
    lines = text.splitlines(keepends=True)
    if not lines or not lines[-1].endswith("\n"):
        return None
    candidates = scalar_lines(kind, lines)
    # Four lines, none next to another edit's line only when the file allows: ours changes the
    # first, removes the second; theirs changes the third and adds a key after it. With
    # neighbours, theirs changes the line right after ours' change, so the lines conflict.
    if len(candidates) < 3:
        return None
    (a, ma), (b, mb), (c, mc) = candidates[0], candidates[len(candidates) // 2], candidates[-1]
    if neighbours:
        pairs = [(x, y) for x, y in zip(candidates, candidates[1:]) if y[0] == x[0] + 1]
        if not pairs:
            return None
        (a, ma), (c, mc) = pairs[0]
        others = [(i, m) for i, m in candidates if abs(i - a) > 1 and abs(i - c) > 1]
        if not others:
            return None
        b, mb = others[len(others) // 2]
    if len({a, b, c}) < 3:
        return None
    ending = "\r\n" if lines[c].endswith("\r\n") else "\n"
    if kind == "yaml":
        # A YAML key line: group 1 its indentation, 2 the key, 3 the colon, 4 the value, 5 a comment.
        def edit(m, line):
            return m.group(1) + m.group(2) + m.group(3) + changed(kind, m.group(4)) + (m.group(5) or "") + ending_of(line)
        return {
            "ours": {a: edit(ma, lines[a]), b: ""},
            "theirs": {c: edit(mc, lines[c]) + mc.group(1) + "quorvel_added: added" + ending},
            "lines": lines,
            "touched": {a, b, c},
        }
    separator = mc.group(2) if kind == "ini" else " = "
    added_value = '"added"' if kind == "toml" else "added"
    return {
        "ours": {a: ma.group(1) + ma.group(2) + changed(kind, ma.group(3)) + ending_of(lines[a]), b: ""},
        "theirs": {c: mc.group(1) + mc.group(2) + changed(kind, mc.group(3)) + ending_of(lines[c])
                   + "quorvel_added" + separator + added_value + ending},
        "lines": lines,
        "touched": {a, b, c},
    }


def ending_of(line):
    return "\r\n" if line.endswith("\r\n") else "\n"


def applied(lines, *changes):
    out = list(lines)
    for change in changes:
        for index, text in change.items():
            out[index] = text
    return "".join(out)


def untouched_stay(lines, touched, merged):
    at = 0
    merged_lines = merged.splitlines(keepends=True)
    for i, line in enumerate(lines):
        if i in touched:
            continue
        while at < len(merged_lines) and merged_lines[at] != line:
            at += 1
        if at == len(merged_lines):
            return False
        at += 1
    return True


def candidates(roots):
    for root in roots:
        for folder, _, files in os.walk(root, onerror=lambda e: None):
            for name in files:
                suffix = os.path.splitext(name)[1].lower()
                if suffix in SUFFIXES:
                    path = os.path.join(folder, name)
                    if os.path.isfile(path) and not os.path.islink(path):
                        yield path, SUFFIXES[suffix]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default="build/release/quorvel")
    parser.add_argument("--roots", nargs="+", default=["/usr", "/etc"])
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--neighbours", action="store_true",
                        help="theirs changes the line next to ours' change (the lines conflict, the data does not)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    counts = collections.Counter()
    reasons = collections.Counter()
    wrong = []
    moved = []  # read right, but lines the edits did not touch were not all kept
    readers = {"toml": read_toml, "ini": read_ini, "yaml": read_yaml}
    by_kind = collections.Counter()
    with tempfile.TemporaryDirectory() as work:
        for path, kind in sorted(candidates(args.roots)):
            if args.limit and counts["tried"] >= args.limit:
                break
            try:
                if os.path.getsize(path) > MAX_SIZE:
                    continue
                with open(path, encoding="utf-8", newline="") as f:
                    text = f.read()
                readers[kind](text)
            except Exception:
                continue
            plan = edits_for(kind, text, args.neighbours)
            if plan is None:
                counts["no lines to edit"] += 1
                continue
            ours = applied(plan["lines"], plan["ours"])
            theirs = applied(plan["lines"], plan["theirs"])
            combined = applied(plan["lines"], plan["ours"], plan["theirs"])
            try:
                readers[kind](ours)
                readers[kind](theirs)
                expected = readers[kind](combined)
            except Exception:
                counts["edits do not read"] += 1
                continue
            counts["tried"] += 1
            by_kind[kind + " tried"] += 1
            suffix = os.path.splitext(path)[1]
            names = [os.path.join(work, n + suffix) for n in ("base", "ours", "theirs")]
            for name, content in zip(names, (text, ours, theirs)):
                with open(name, "w", encoding="utf-8", newline="") as f:
                    f.write(content)
            out = os.path.join(work, "merged" + suffix)
            run = subprocess.run([binary, "--merge", *names, "--output", out], capture_output=True, text=True)
            summary = [line for line in (run.stdout + run.stderr).splitlines() if line.startswith("Merged by")]
            if not summary:
                counts["no summary"] += 1
                reasons[f"no summary line (exit {run.returncode})"] += 1
                continue
            if summary[0].startswith("Merged by lines"):
                counts["by lines"] += 1
                reasons[f"{kind}: {summary[0]}"] += 1
                continue
            if run.returncode == 1:
                counts["by data with conflicts"] += 1
                reasons[f"{kind}: merged by data with conflicts"] += 1
                continue
            counts["by data"] += 1
            by_kind[kind] += 1
            with open(out, encoding="utf-8", newline="") as f:
                merged = f.read()
            try:
                ok = readers[kind](merged) == expected
            except Exception as error:
                ok = False
            if not ok:
                wrong.append(path)
            elif not untouched_stay(plan["lines"], plan["touched"], merged):
                counts["lines not kept"] += 1
                moved.append(path)
    print(f"tried {counts['tried']}: {counts['by data']} merged by data, {counts['by lines']} by lines, "
          f"{counts['by data with conflicts']} by data with conflicts, "
          f"{len(wrong)} wrong; {counts['no lines to edit']} without three editable lines, "
          f"{counts['edits do not read']} whose edits do not read")
    for kind in ("yaml", "toml", "ini"):
        print(f"  {kind}: tried {by_kind[kind + ' tried']}, merged by data {by_kind[kind]}")
    for reason, count in reasons.most_common():
        print(f"{count:6d}  {reason}")
    print(f"{counts['lines not kept']} merged right but without every untouched line")
    for path in moved[:20]:
        print(f"LINES  {path}")
    for path in wrong:
        print(f"WRONG  {path}")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
