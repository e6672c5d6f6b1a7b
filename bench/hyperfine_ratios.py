"""Prints the medians (with their spread, and the mean time on the processor in user mode) of
hyperfine's JSON exports and, for each, the first command's ratio to every other."""
import json
import sys

for path in sys.argv[1:]:
    results = json.load(open(path))["results"]
    for r in results:
        print(f"{r['command']}: median {r['median']:.3f} s (min {r['min']:.3f}, max {r['max']:.3f}; "
              f"mean user {r['user']:.3f} s)")
    for other in results[1:]:
        print(f"ratio {results[0]['command']} / {other['command']}: {results[0]['median'] / other['median']:.3f}")
