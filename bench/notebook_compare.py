"""The stand-in peer for notebook comparison: cells paired with difflib.SequenceMatcher on their
sources, and the changed pairs' sources diffed with unified_diff. Prints the count of changed
lines."""
import difflib
import json
import sys


def sources(path):
    with open(path) as f:
        cells = json.load(f)["cells"]
    return ["".join(c.get("source", "")) if isinstance(c.get("source"), list) else c.get("source", "") for c in cells]


left, right = sources(sys.argv[1]), sources(sys.argv[2])
count = 0
matcher = difflib.SequenceMatcher(None, left, right, autojunk=False)
for tag, i1, i2, j1, j2 in matcher.get_opcodes():
    if tag == "equal":
        continue
    for a, b in zip(left[i1:i2], right[j1:j2]):
        count += sum(1 for _ in difflib.unified_diff(a.splitlines(), b.splitlines(), lineterm=""))
    count += abs((i2 - i1) - (j2 - j1))
print(count)
