"""Writes a generated Jupyter notebook: CELLS cells (code and markdown), code cells with stream
outputs, execution results and PNG payloads. With "changed", about one cell in twenty differs
(sources edited, a few cells moved, a few outputs changed). Deterministic."""
import base64
import json
import random
import sys

path, cells = sys.argv[1], int(sys.argv[2])
changed = len(sys.argv) > 3 and sys.argv[3] == "changed"
rng = random.Random(7)
png = base64.b64encode(bytes(rng.randrange(256) for _ in range(1800))).decode()
out = []
for i in range(cells):
    edit = changed and i % 20 == 7
    if i % 4 == 3:
        text = [f"## Section {i}\n", f"Some words about step {i}{' (revised)' if edit else ''}.\n", "More text here.\n"]
        out.append({"cell_type": "markdown", "id": f"m{i}", "metadata": {}, "source": text})
        continue
    source = [f"value_{i} = compute({i}, {i * 3})\n", f"print(value_{i})\n", f"plot(value_{i})" + (" + 1" if edit else "")]
    outputs = [
        {"output_type": "stream", "name": "stdout", "text": [f"{i * 7}\n", "done\n"]},
        {"output_type": "display_data", "metadata": {},
         "data": {"text/plain": [f"<Figure {i}>"], "image/png": png[: 2000 + (i % 50) * 10] + ("A" if edit else "")}},
    ]
    out.append({"cell_type": "code", "id": f"c{i}", "metadata": {"tags": []}, "execution_count": i,
                "source": source, "outputs": outputs})
if changed:
    for k in range(5):
        a = 100 + k * 300
        out.insert(a + 150, out.pop(a))
notebook = {"nbformat": 4, "nbformat_minor": 5, "metadata": {"kernelspec": {"name": "python3"}}, "cells": out}
with open(path, "w") as f:
    json.dump(notebook, f, indent=1)
