// A peer of `quorvel a.json b.json --format json` for bench/json_tree.sh: reads two JSON files and
// diffs them with jsondiffpatch matching array items by their "id" (without it, arrays of 400,000
// items take minutes), then writes the delta.
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const [, , npmFolder, left, right, output] = process.argv;
const require = createRequire(pathToFileURL(npmFolder + "/"));
const jsondiffpatch = await import(pathToFileURL(require.resolve("jsondiffpatch")));
const differ = jsondiffpatch.create({
  objectHash: (item, index) => (item && item.id !== undefined ? String(item.id) : "$$index:" + index),
});
const a = JSON.parse(readFileSync(left, "utf8"));
const b = JSON.parse(readFileSync(right, "utf8"));
const delta = differ.diff(a, b);
writeFileSync(output, JSON.stringify(delta, null, 2) ?? "");
