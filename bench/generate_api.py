#!/usr/bin/env python3
"""Writes API schema pairs for bench/api_compare.sh.

  generate_api.py openapi PATH PATHS [changed] [--shape=block|flow]
      OpenAPI 3.0 YAML with PATHS path items (5,000 give about 10.5 MB), each with a get and a
      post operation, three parameters, inline response schemas and a request schema under
      components. With "changed", one path item in 100 changes in one of six ways, in turn: an
      operation removed, a parameter added, a minimum raised, a required property added, an enum
      value added, a summary changed. "flow" writes parameters and schemas as flow mappings, so
      that the figures do not rest on one layout.
  generate_api.py graphql PATH TYPES [changed] [--shape=plain|described]
      GraphQL SDL with TYPES object types (10,000 give about 1.8 MB), an input and an enum every
      tenth type. With "changed", one type in 100 changes in one of five ways, in turn: a field
      removed, a field made non-null, a required argument added, a field added, a field's type
      changed. "described" puts a description string and a comment before every type.

  --every=N (both kinds, default 100): with "changed", one path item or type in N changes, so that
      the number of findings grows with the size (N=1 changes every one).
"""
import sys


def openapi(out, paths, changed, flow, every):
    out.write('openapi: 3.0.0\ninfo:\n  title: Bench inventory\n  version: "1.0"\npaths:\n')
    for i in range(paths):
        change = (i // every) % 6 if changed and i % every == 37 % every else -1
        minimum = 2 if change == 2 else 1
        sorts = "[asc, desc, random]" if change == 4 else "[asc, desc]"
        summary = f"Fetch one record of resource {i}" + (" by id" if change == 5 else "")
        out.write(f"  /resource{i}/{{id}}:\n    get:\n      operationId: getResource{i}\n")
        out.write(f"      summary: {summary}\n      tags: [group{i % 17}]\n")
        out.write(f"      description: Returns the record of resource {i} with its owner and size; answers 404 when "
                  "it is missing.\n      parameters:\n")
        params = [
            ("id", "path", "true", f"{{type: integer, minimum: 1, format: int64}}"),
            ("limit", "query", "false", f"{{type: integer, minimum: {minimum}, maximum: 100}}"),
            ("sort", "query", "false", f"{{type: string, enum: {sorts}}}"),
        ]
        if change == 1:
            params.append(("expand", "query", "false", "{type: boolean}"))
        for name, where, required, schema in params:
            if flow:
                out.write(f"        - {{name: {name}, in: {where}, required: {required}, schema: {schema}}}\n")
            else:
                out.write(f"        - name: {name}\n          in: {where}\n          required: {required}\n")
                out.write(f"          schema: {schema}\n")
        out.write('      responses:\n        "200":\n          description: The record\n          headers:\n')
        out.write("            X-Rate-Limit: {description: Requests left in this hour, schema: {type: integer}}\n")
        out.write("          content:\n            application/json:\n              schema:\n")
        if flow:
            out.write(f"                {{type: object, required: [id, name], properties: {{id: {{type: integer}}, "
                      f"name: {{type: string, maxLength: 80}}, size: {{type: number, minimum: 0}}, "
                      f"owner: {{$ref: '#/components/schemas/Owner'}}}}}}\n")
        else:
            out.write("                type: object\n                required: [id, name]\n                properties:\n")
            out.write("                  id: {type: integer}\n                  name: {type: string, maxLength: 80}\n")
            out.write("                  size: {type: number, minimum: 0}\n")
            out.write("                  owner: {$ref: '#/components/schemas/Owner'}\n")
        out.write('        "404":\n          description: Not found\n        "500":\n          description: Server error\n')
        if change != 0:
            out.write(f"    post:\n      operationId: createResource{i}\n      summary: Create a record of resource {i}\n")
            out.write(f"      description: Stores a new record of resource {i}; the name must be unique.\n")
            out.write("      requestBody:\n        required: true\n        content:\n          application/json:\n")
            out.write(f"            schema: {{$ref: '#/components/schemas/New{i}'}}\n")
            out.write('      responses:\n        "201":\n          description: Created\n')
    out.write("components:\n  schemas:\n    Owner:\n      type: object\n      properties:\n")
    out.write("        id: {type: integer}\n        email: {type: string, format: email}\n")
    for i in range(paths):
        change = (i // every) % 6 if changed and i % every == 37 % every else -1
        required = "[name, size]" if change == 3 else "[name]"
        out.write(f"    New{i}:\n      type: object\n      description: A new record of resource {i}\n")
        out.write(f"      required: {required}\n      properties:\n")
        out.write("        name: {type: string, minLength: 1, maxLength: 80}\n")
        out.write("        size: {type: integer, minimum: 0, maximum: 1000}\n")
        out.write("        note: {type: string, nullable: true}\n")
        out.write("        tags: {type: array, items: {type: string}, maxItems: 10}\n")


def graphql(out, types, changed, described, every):
    for i in range(types):
        change = (i // every) % 5 if changed and i % every == 41 % every else -1
        nxt = (i + 1) % types
        if described:
            out.write(f'# type {i}\n"""\nRecords of kind {i}.\n"""\n')
        out.write(f"type Type{i} {{\n  id: ID!\n")
        if change != 0:
            out.write("  name: String!\n" if change == 1 else "  name: String\n")
        args = "first: Int = 10, after: String" + (", filter: String!" if change == 2 else "")
        out.write(f"  items({args}): [Type{nxt}!]!\n")
        out.write("  score: Int\n" if change == 4 else "  score: Float\n")
        out.write("  createdAt: String\n  owner: Type0\n  tags: [String!]\n")
        if change == 3:
            out.write("  extra: String\n")
        out.write("}\n\n")
        if i % 10 == 0:
            out.write(f"input Filter{i} {{\n  name: String\n  minScore: Float = 0\n}}\n\n")
            out.write(f"enum Kind{i} {{\n  SMALL\n  LARGE\n}}\n\n")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    shape = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--shape=")), "")
    every = int(next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--every=")), "100"))
    kind, path, count = args[0], args[1], int(args[2])
    changed = len(args) > 3 and args[3] == "changed"
    with open(path, "w") as out:
        if kind == "openapi":
            openapi(out, count, changed, shape == "flow", every)
        elif kind == "graphql":
            graphql(out, count, changed, shape == "described", every)
        else:
            sys.exit(f"unknown kind {kind}")


main()
