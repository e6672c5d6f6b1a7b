// The peers of bench/api_compare.sh that are libraries rather than commands, each reading two
// schema files and classifying their changes, the result written as JSON to standard output:
//   node api_peers.mjs api-smart-diff NPM_FOLDER OLD.yaml NEW.yaml   (js-yaml, then apiCompare)
//   node api_peers.mjs graphql GRAPHQL_FOLDER OLD.graphql NEW.graphql (buildSchema of both, then
//                                                                      findBreakingChanges and
//                                                                      findDangerousChanges)
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const [, , peer, folder, left, right] = process.argv;
const require = createRequire(pathToFileURL(folder + "/"));
const text = (path) => readFileSync(path, "utf8");

if (peer === "api-smart-diff") {
  const yaml = require("js-yaml");
  const { apiCompare } = require("api-smart-diff");
  const { diffs } = apiCompare(yaml.load(text(left)), yaml.load(text(right)));
  process.stdout.write(JSON.stringify(diffs));
} else if (peer === "graphql") {
  // The folder holds the package itself (Debian's /usr/share/nodejs/graphql).
  const graphql = require(folder + "/graphql");
  const before = graphql.buildSchema(text(left));
  const after = graphql.buildSchema(text(right));
  const breaking = graphql.findBreakingChanges(before, after);
  const dangerous = graphql.findDangerousChanges(before, after);
  process.stdout.write(JSON.stringify({ breaking, dangerous }));
} else {
  throw new Error(`unknown peer ${peer}`);
}
