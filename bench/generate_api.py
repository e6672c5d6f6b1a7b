#!/usr/bin/env python3
"""Writes API schema pairs for bench/api_compare.sh.

  generate_api.py openapi PATH PATHS [changed] [--shape=block|flow|blocks|refs|wide]
      OpenAPI 3.0 YAML with PATHS path items (5,000 give about 10.5 MB), each with a get and a
      post operation, three parameters, inline response schemas and a request schema under
      components. With "changed", one path item in 100 changes in one of six ways, in turn: an
      operation removed, a parameter added, a minimum raised, a required property added, an enum
      value added, a summary changed. "flow" writes parameters and schemas as flow mappings, so
      that the figures do not rest on one layout. "blocks" writes the same document in block style
      only (no flow collections; 5,000 give about 12 MB), with five ways of change, three of them
      breaking: the summary change left out. "refs" writes everything in block style, responses
      and request bodies as $refs into components (a schema of each path item, shared parameters
      and responses); one path item in 100 changes in one of five ways, in turn, three of them
      breaking: an operation removed, a required parameter added, a property's type changed, an
      optional parameter added, a description changed. "wide" writes PATHS path items in the same
      form, each with a schema of 60 properties (nested objects and arrays among them) under
      components (500 give about 4.5 MB); one path item in 10 changes in one of the same five ways.
  generate_api.py graphql PATH TYPES [changed] [--shape=plain|described]
      GraphQL SDL with TYPES object types (10,000 give about 1.8 MB), an input and an enum every
      tenth type. With "changed", one type in 100 changes in one of five ways, in turn: a field
      removed, a field made non-null, a required argument added, a field added, a field's type
      changed. "described" puts a description string and a comment before every type.

  --every=N (both kinds, default 100): with "changed", one path item or type in N changes, so that
      the number of findings grows with the size (N=1 changes every one).
"""
import sys


def block_lines(text):
    """The lines of a flow mapping such as "{type: integer, items: {type: string}}" in block style."""
    def parse(at):
        # A flow collection or a plain scalar at text[at:], with where it ends.
        if text[at] == "{":
            entries, at = [], at + 1
            while text[at] != "}":
                colon = text.index(":", at)
                key = text[at:colon].strip()
                value, at = parse(colon + 1)
                entries.append((key, value))
                at = at + 1 if text[at] == "," else at
            return entries, at + 1
        if text[at] == " ":
            return parse(at + 1)
        if text[at] == "[":
            close = text.index("]", at)
            return [item.strip() for item in text[at + 1:close].split(",")], close + 1
        end = at
        while text[end] not in ",}]":
            end += 1
        return text[at:end].strip(), end
    def write(value, indent, lines):
        for key, item in value:
            if isinstance(item, str):
                lines.append(" " * indent + f"{key}: {item}")
            elif item and isinstance(item[0], str):
                lines.append(" " * indent + f"{key}:")
                lines.extend(" " * indent + f"  - {x}" for x in item)
            else:
                lines.append(" " * indent + f"{key}:")
                write(item, indent + 2, lines)
        return lines
    return write(parse(0)[0], 0, [])


def write_mapping(out, indent, key, flow_text, block):
    """Writes key: {flow mapping} at indent, in block style when asked."""
    pad = " " * indent
    if not block:
        out.write(f"{pad}{key}: {flow_text}\n")
        return
    out.write(f"{pad}{key}:\n")
    for line in block_lines(flow_text):
        out.write(f"{pad}  {line}\n")


def openapi(out, paths, changed, flow, every, blocks=False):
    out.write('openapi: 3.0.0\ninfo:\n  title: Bench inventory\n  version: "1.0"\npaths:\n')
    for i in range(paths):
        change = (i // every) % 6 if changed and i % every == 37 % every else -1
        if blocks and change >= 0:
            change = (i // every) % 5
        minimum = 2 if change == 2 else 1
        sorts = "[asc, desc, random]" if change == 4 else "[asc, desc]"
        summary = f"Fetch one record of resource {i}" + (" by id" if change == 5 else "")
        out.write(f"  /resource{i}/{{id}}:\n    get:\n      operationId: getResource{i}\n")
        out.write(f"      summary: {summary}\n")
        out.write(f"      tags:\n        - group{i % 17}\n" if blocks else f"      tags: [group{i % 17}]\n")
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
                write_mapping(out, 10, "schema", schema, blocks)
        out.write('      responses:\n        "200":\n          description: The record\n          headers:\n')
        write_mapping(out, 12, "X-Rate-Limit", "{description: Requests left in this hour, schema: {type: integer}}", blocks)
        out.write("          content:\n            application/json:\n              schema:\n")
        if flow:
            out.write(f"                {{type: object, required: [id, name], properties: {{id: {{type: integer}}, "
                      f"name: {{type: string, maxLength: 80}}, size: {{type: number, minimum: 0}}, "
                      f"owner: {{$ref: '#/components/schemas/Owner'}}}}}}\n")
        else:
            out.write("                type: object\n")
            out.write("                required:\n                  - id\n                  - name\n" if blocks
                      else "                required: [id, name]\n")
            out.write("                properties:\n")
            write_mapping(out, 18, "id", "{type: integer}", blocks)
            write_mapping(out, 18, "name", "{type: string, maxLength: 80}", blocks)
            write_mapping(out, 18, "size", "{type: number, minimum: 0}", blocks)
            write_mapping(out, 18, "owner", "{$ref: '#/components/schemas/Owner'}", blocks)
        out.write('        "404":\n          description: Not found\n        "500":\n          description: Server error\n')
        if change != 0:
            out.write(f"    post:\n      operationId: createResource{i}\n      summary: Create a record of resource {i}\n")
            out.write(f"      description: Stores a new record of resource {i}; the name must be unique.\n")
            out.write("      requestBody:\n        required: true\n        content:\n          application/json:\n")
            write_mapping(out, 12, "schema", f"{{$ref: '#/components/schemas/New{i}'}}", blocks)
            out.write('      responses:\n        "201":\n          description: Created\n')
    out.write("components:\n  schemas:\n    Owner:\n      type: object\n      properties:\n")
    write_mapping(out, 8, "id", "{type: integer}", blocks)
    write_mapping(out, 8, "email", "{type: string, format: email}", blocks)
    for i in range(paths):
        change = (i // every) % 6 if changed and i % every == 37 % every else -1
        if blocks and change >= 0:
            change = (i // every) % 5
        required = "[name, size]" if change == 3 else "[name]"
        out.write(f"    New{i}:\n      type: object\n      description: A new record of resource {i}\n")
        if blocks:
            out.write("      required:\n" + "".join(f"        - {n}\n" for n in required[1:-1].split(", ")))
        else:
            out.write(f"      required: {required}\n")
        out.write("      properties:\n")
        write_mapping(out, 8, "name", "{type: string, minLength: 1, maxLength: 80}", blocks)
        write_mapping(out, 8, "size", "{type: integer, minimum: 0, maximum: 1000}", blocks)
        write_mapping(out, 8, "note", "{type: string, nullable: true}", blocks)
        write_mapping(out, 8, "tags", "{type: array, items: {type: string}, maxItems: 10}", blocks)


def block_schema(out, indent, props):
    """Writes (name, lines) properties as a block mapping under "properties"."""
    pad = " " * indent
    out.write(f"{pad}properties:\n")
    for name, lines in props:
        out.write(f"{pad}  {name}:\n")
        for line in lines:
            out.write(f"{pad}    {line}\n")


def refs_item_props(i, change):
    price = "string" if change == 2 else "number"
    return [
        ("id", ["type: integer", "format: int64"]),
        ("name", ["type: string", "maxLength: 80"]),
        ("price", [f"type: {price}", "minimum: 0"] if price == "number" else [f"type: {price}"]),
        ("status", ["type: string", "enum:", "  - active", "  - retired"]),
        ("owner", ["$ref: '#/components/schemas/Owner'"]),
        ("tags", ["type: array", "maxItems: 10", "items:", "  type: string"]),
    ]


def wide_props(i, change):
    props = []
    for p in range(60):
        kind = p % 6
        if p == 7 and change == 2:
            props.append((f"field{p}", ["type: string"]))
        elif kind == 0:
            props.append((f"field{p}", ["type: integer", "minimum: 0", f"maximum: {1000 + p}"]))
        elif kind == 1:
            props.append((f"field{p}", ["type: string", "maxLength: 120", f"description: Field {p} of record {i}"]))
        elif kind == 2:
            props.append((f"field{p}", ["type: object", "required:", "  - code", "properties:", "  code:",
                                        "    type: string", "  count:", "    type: integer"]))
        elif kind == 3:
            props.append((f"field{p}", ["type: array", "items:", "  type: object", "  properties:", "    key:",
                                        "      type: string", "    weight:", "      type: number"]))
        elif kind == 4:
            props.append((f"field{p}", ["type: string", "enum:", "  - small", "  - medium", "  - large"]))
        else:
            props.append((f"field{p}", ["type: boolean", "default: false"]))
    return props


def openapi_refs(out, paths, changed, every, wide):
    out.write('openapi: 3.0.3\ninfo:\n  title: Bench catalogue\n  version: "2.0"\npaths:\n')
    count = paths
    step = max(1, every // 10) if wide else every
    def change_of(i):
        return (i // step) % 5 if changed and i % step == 37 % step else -1
    for i in range(count):
        change = change_of(i)
        desc = f"Returns item {i} with its owner, price and tags." + (" Cached for a minute." if change == 4 else "")
        out.write(f"  /items{i}/{{id}}:\n    parameters:\n      - $ref: '#/components/parameters/ItemId'\n")
        out.write(f"    get:\n      operationId: getItem{i}\n      summary: Fetch item {i}\n")
        out.write(f"      description: {desc}\n      tags:\n        - group{i % 17}\n      parameters:\n")
        params = [("limit", "false", ["type: integer", "minimum: 1", "maximum: 100"])]
        if change == 1:
            params.append(("filter", "true", ["type: string"]))
        if change == 3:
            params.append(("expand", "false", ["type: boolean"]))
        for name, required, schema in params:
            out.write(f"        - name: {name}\n          in: query\n          required: {required}\n          schema:\n")
            for line in schema:
                out.write(f"            {line}\n")
        out.write('      responses:\n        "200":\n          description: The item\n          content:\n')
        out.write(f"            application/json:\n              schema:\n                $ref: '#/components/schemas/Item{i}'\n")
        out.write("        \"404\":\n          $ref: '#/components/responses/NotFound'\n")
        if change != 0:
            out.write(f"    put:\n      operationId: putItem{i}\n      summary: Replace item {i}\n")
            out.write("      requestBody:\n        required: true\n        content:\n          application/json:\n")
            out.write(f"            schema:\n              $ref: '#/components/schemas/Item{i}'\n")
            out.write('      responses:\n        "204":\n          description: Replaced\n')
            out.write("        \"404\":\n          $ref: '#/components/responses/NotFound'\n")
    out.write("components:\n  parameters:\n    ItemId:\n      name: id\n      in: path\n      required: true\n")
    out.write("      schema:\n        type: integer\n        format: int64\n")
    out.write("  responses:\n    NotFound:\n      description: Not found\n")
    out.write("  schemas:\n    Owner:\n      type: object\n")
    block_schema(out, 6, [("id", ["type: integer"]), ("email", ["type: string", "format: email"])])
    for i in range(count):
        change = change_of(i)
        out.write(f"    Item{i}:\n      type: object\n      description: Item {i} of the catalogue\n")
        out.write("      required:\n        - id\n        - name\n")
        block_schema(out, 6, wide_props(i, change) if wide else refs_item_props(i, change))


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
        if kind == "openapi" and shape in ("refs", "wide"):
            openapi_refs(out, count, changed, every, shape == "wide")
        elif kind == "openapi":
            openapi(out, count, changed, shape == "flow", every, shape == "blocks")
        elif kind == "graphql":
            graphql(out, count, changed, shape == "described", every)
        else:
            sys.exit(f"unknown kind {kind}")


main()
