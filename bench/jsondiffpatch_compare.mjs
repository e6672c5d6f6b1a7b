// The peer of bench/json_compare: reads two JSON files, diffs them with jsondiffpatch and writes
// the delta. Run by bench/json_compare.sh, which installs jsondiffpatch under bench/data/npm.
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const [, , npmFolder, left, right, output] = process.argv;
const require = createRequire(pathToFileURL(npmFolder + "/"));
const jsondiffpatch = await import(pathToFileURL(require.resolve("jsondiffpatch")));
const a = JSON.parse(readFileSync(left, "utf8"));
const b = JSON.parse(readFileSync(right, "utf8"));
const delta = jsondiffpatch.diff(a, b);
writeFileSync(output, JSON.stringify(delta, null, 2) ?? "");
