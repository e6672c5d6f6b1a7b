"""Prints the medians of hyperfine's JSON exports and, for each, the first command's ratio to the second."""
import json
import sys

for path in sys.argv[1:]:
    results = json.load(open(path))["results"]
    for r in results:
        print(f"{r['command']}: median {r['median']:.3f} s")
    print(f"ratio {results[0]['command']} / {results[1]['command']}: {results[0]['median'] / results[1]['median']:.2f}")
