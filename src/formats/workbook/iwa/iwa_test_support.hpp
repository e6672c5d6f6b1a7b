/*
 * Builds the bytes of a Numbers document from plain sheet descriptions, working from the cells
 * outwards. numbers_bytes hands the sheets to NumbersWriter::members, which calls table for the
 * tables on them, which calls record for the filled cells; add stores what they produce as
 * numbered objects. An object is named by the id add returns, so whatever is referred to has to be
 * added before the message that refers to it. At the end object_bytes joins the objects into one
 * stream, snappy_chunks packs it, and the ZIP helper wraps the entries.
 */
#pragma once

#include <snappy.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/archive/zip/zip_test_support.hpp"

// A small writer of iWork object archives for tests: protobuf messages, IWA chunks, objects, and
// whole Numbers documents of sheets and tables.
namespace quorvel::comparison::document::iwa_test {

// Seven bits go in a byte, lowest first, and the high bit says that more follow. 300 leaves 0x2C
// in its low seven bits and 2 above them, so it becomes AC 02. Zero still takes one byte.
inline void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Encoded fields pile up in call order without sorting or merging, so a repeated field is written
// by calling the same setter again. The setters return the object itself to allow chaining.
struct Proto {
  std::string bytes;
  Proto& varint(std::uint64_t field, std::uint64_t value) {
    // Wire type 0 adds no low bits to the key, so field 1 starts with the byte 08.
    put_varint(bytes, field << 3);
    put_varint(bytes, value);
    return *this;
  }
  // Wire type 2 carries a length and raw bytes, so this also writes nested messages and binary
  // data; the value need not be text.
  Proto& text(std::uint64_t field, std::string_view value) {
    put_varint(bytes, (field << 3) | 2);
    put_varint(bytes, value.size());
    bytes += value;
    return *this;
  }
  Proto& message(std::uint64_t field, const Proto& value) { return text(field, value.bytes); }
  // The value is four zero bytes. With wire type 5 a parser must know the width itself, as no
  // length is written; fixed64 does the same with wire type 1 and eight bytes.
  Proto& fixed32(std::uint64_t field) {
    put_varint(bytes, (field << 3) | 5);
    bytes.append(4, '\0');
    return *this;
  }
  Proto& fixed64(std::uint64_t field) {
    put_varint(bytes, (field << 3) | 1);
    bytes.append(8, '\0');
    return *this;
  }
};

// The id sits in field 1, where resolve_reference looks for it.
inline Proto reference(std::uint64_t id) { return Proto{}.varint(1, id); }

// One object: its identifier and its payloads with their types.
struct Object {
  std::uint64_t id = 0;
  std::vector<std::pair<std::uint32_t, std::string>> payloads;
  bool merge = false;
  std::vector<std::int64_t> referenced;  // per payload, -1 for none
};

// The payloads follow the header with nothing between them. Their lengths stand in the header
// alone, so both loops must go through them in the same order.
inline std::string object_bytes(const Object& object) {
  Proto archive;
  archive.varint(1, object.id);
  for (std::size_t i = 0; i < object.payloads.size(); ++i) {
    Proto info;
    info.varint(1, object.payloads[i].first).varint(3, object.payloads[i].second.size());
    // A list shorter than the payloads is allowed: a missing entry leaves field 7 out, just as -1
    // does.
    if (i < object.referenced.size() && object.referenced[i] >= 0)
      info.varint(7, static_cast<std::uint64_t>(object.referenced[i]));
    archive.message(2, info);
  }
  if (object.merge) archive.varint(3, 1);
  std::string out;
  put_varint(out, archive.bytes.size());
  out += archive.bytes;
  for (const auto& payload : object.payloads) out += payload.second;
  return out;
}

// The header is the type byte and a three-byte little-endian length, so data must stay below 16
// MiB. A length of 70,000 is written as 70 11 01.
inline std::string chunk(std::uint8_t type, std::string_view data) {
  std::string out;
  out.push_back(static_cast<char>(type));
  for (int i = 0; i < 3; ++i) out.push_back(static_cast<char>((data.size() >> (8 * i)) & 0xFF));
  out += data;
  return out;
}

// A stream in Snappy chunks of at most 64 KiB each.
inline std::string snappy_chunks(std::string_view stream) {
  std::string out;
  // The second half of the condition lets an empty stream through once, so it still yields one
  // chunk, and the break below ends the loop. A stream of 70,000 bytes gives pieces of 65,536 and
  // 4,464.
  for (std::size_t at = 0; at < stream.size() || (at == 0 && stream.empty()); at += 65'536) {
    const std::string_view piece = stream.substr(at, 65'536);
    std::string compressed;
    snappy::Compress(piece.data(), piece.size(), &compressed);
    out += chunk(0, compressed);
    if (stream.empty()) break;
  }
  return out;
}

// ------------------------------------------------------------------ Numbers documents

struct Duration { double seconds; };
struct Date { double seconds; };  // from 2001-01-01
struct Rich { std::string text; };
struct Error {};
struct Decimal { std::string digits; int exponent; bool negative = false; };  // digits × 10^exponent
using Cell = std::variant<std::monostate, double, std::string, bool, Duration, Date, Rich, Error, Decimal>;

struct Table {
  std::string name;
  std::vector<std::vector<Cell>> rows;
  std::uint64_t columns = 0;  // 0: the widest row
  bool older = false;         // the older record layout
  bool wide = false;          // offsets counted in words of four bytes
  std::uint64_t declared_rows = 0;  // 0: the rows given
  // When false, the model is written without field 4, and the layout reader does not count such a
  // table.
  bool storage = true;
};
struct Chart {};
using Drawable = std::variant<Table, Chart>;
struct Sheet {
  std::string name;
  std::vector<Drawable> drawables;
  // When false, the name field is left out altogether, which differs from writing an empty name.
  bool named = true;
};

// The mantissa fills bytes 0 to 13 and the lowest bit of byte 14; the biased exponent and then the
// sign lie above it. For digits "125" and exponent -2, byte 0 is 7D, the exponent becomes 0x181E,
// and bytes 14 and 15 are 3C and 30, or B0 when negative. The digits must be decimal characters
// without sign or point.
inline std::string decimal128(const Decimal& value) {
  __extension__ using U128 = unsigned __int128;
  U128 mantissa = 0;
  for (const char c : value.digits) mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
  std::string out(16, '\0');
  for (int i = 0; i < 14; ++i) out[i] = static_cast<char>(static_cast<std::uint8_t>(mantissa >> (8 * i)));
  const unsigned exponent = static_cast<unsigned>(value.exponent + 0x1820);
  out[14] = static_cast<char>(static_cast<std::uint8_t>(((mantissa >> 112) & 1) | ((exponent & 0x7F) << 1)));
  out[15] = static_cast<char>(static_cast<std::uint8_t>(((exponent >> 7) & 0x7F) | (value.negative ? 0x80 : 0)));
  return out;
}

inline void put_le32(std::string& out, std::uint32_t value) { zip::put_le(out, value, 4); }
inline void put_double(std::string& out, double value) {
  char bytes[8];
  std::memcpy(bytes, &value, 8);
  out.append(bytes, 8);
}

// Writes a document: sheets, their tables and charts, string and rich-text tables.
class NumbersWriter {
 public:
  // Counting from 100 keeps clear of id 1, which members gives to the document.
  std::uint64_t next_id = 100;
  std::vector<Object> objects;

  std::uint64_t add(std::uint32_t type, std::string payload) {
    objects.push_back({next_id, {{type, std::move(payload)}}, false, {}});
    return next_id++;
  }

  // The record of one cell; strings and rich texts go to the tables.
  std::string record(const Cell& cell, bool older, Proto& strings, Proto& rich, std::uint32_t& key) {
    // The kind says what the cell is, while the flags say which values follow. An error cell has a
    // kind but no flag and no value.
    std::uint8_t kind = 0;
    std::uint32_t flags = 0;
    std::string values;
    if (const auto* number = std::get_if<double>(&cell)) {
      kind = 2;
      flags = older ? 0x20 : 0x2;
      put_double(values, *number);
    } else if (const auto* decimal = std::get_if<Decimal>(&cell)) {
      kind = 2;
      flags = 0x1;
      values = decimal128(*decimal);
    } else if (const auto* text = std::get_if<std::string>(&cell)) {
      kind = 3;
      flags = older ? 0x10 : 0x8;
      strings.message(3, Proto{}.varint(1, key).varint(2, 1).text(3, *text));
      // The cell stores just the key under which its text was entered. Plain and rich texts draw
      // on the same counter, so a key is not reused within a table.
      put_le32(values, key++);
    } else if (const auto* flag = std::get_if<bool>(&cell)) {
      kind = 6;
      flags = older ? 0x20 : 0x2;
      put_double(values, *flag ? 1 : 0);
    } else if (const auto* duration = std::get_if<Duration>(&cell)) {
      kind = 7;
      flags = older ? 0x20 : 0x2;
      put_double(values, duration->seconds);
    } else if (const auto* date = std::get_if<Date>(&cell)) {
      kind = 5;
      flags = older ? 0x40 : 0x4;
      put_double(values, date->seconds);
    } else if (const auto* styled = std::get_if<Rich>(&cell)) {
      kind = 9;
      // Plain strings use this same bit in the older layout, so there the kind, 9 against 3, tells
      // the two apart.
      flags = 0x10;
      const std::uint64_t storage = add(2001, Proto{}.varint(1, 0).text(3, styled->text).bytes);
      const std::uint64_t payload = add(6218, Proto{}.message(1, reference(storage)).bytes);
      rich.message(3, Proto{}.varint(1, key).varint(2, 1).message(9, reference(payload)));
      put_le32(values, key++);
    } else if (std::holds_alternative<Error>(cell)) {
      kind = 8;
    }
    std::string out;
    out.push_back(static_cast<char>(older ? 4 : 5));
    // The kind moves from byte 1 to byte 2 in the older layout. Five zeros then fill the head to
    // eight bytes, which puts the flags at offset 8 in both.
    out.push_back(static_cast<char>(older ? 0 : kind));
    out.push_back(static_cast<char>(older ? kind : 0));
    out.append(5, '\0');
    if (older) {
      // A style id before the value, as the older records carry.
      flags |= 0x2;
      put_le32(out, flags);
      put_le32(out, 7);
    } else {
      put_le32(out, flags);
    }
    out += values;
    while (out.size() % 4 != 0) out.push_back('\0');
    return out;
  }

  // Returns the id of the table's info object, ready for a sheet to refer to. Cells come first
  // because they fill the string and rich-text lists, which can be added as objects only once
  // complete.
  std::uint64_t table(const Table& table) {
    Proto strings, rich;
    strings.varint(1, 1);
    rich.varint(1, 8);
    std::uint32_t key = 1;
    std::uint64_t columns = table.columns;
    // The declared width can widen the table but not cut it: a row longer than that wins.
    for (const auto& row : table.rows) columns = std::max<std::uint64_t>(columns, row.size());
    std::vector<Proto> tiles;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      // A tile holds 256 rows and numbers them from zero, so row 300 becomes row 44 of the second
      // tile.
      if (r % 256 == 0) tiles.emplace_back().varint(1, columns).varint(2, 255);
      std::string storage, offsets;
      for (std::size_t c = 0; c < columns; ++c) {
        const Cell cell = c < table.rows[r].size() ? table.rows[r][c] : Cell{};
        if (std::holds_alternative<std::monostate>(cell)) {
          // An empty cell takes an offset slot but no storage, so the slots stay aligned with the
          // columns.
          zip::put_le(offsets, 0xFFFF, 2);
          continue;
        }
        // The offset must be taken before the record is appended, as it marks the record's start.
        // After one new-layout number of 20 bytes the next offset is 20, or 5 when wide; the
        // division loses nothing because records are multiples of four bytes long.
        zip::put_le(offsets, table.wide ? storage.size() / 4 : storage.size(), 2);
        storage += record(cell, table.older, strings, rich, key);
      }
      Proto info;
      info.varint(1, r % 256).varint(2, columns);
      if (table.older) {
        info.text(3, storage).text(4, offsets);
      } else {
        info.varint(5, 5).text(3, "").text(4, "").text(6, storage).text(7, offsets);
        if (table.wide) info.varint(8, 1);
      }
      tiles.back().message(5, info);
    }
    Proto tile_storage;
    for (std::size_t t = 0; t < tiles.size(); ++t)
      tile_storage.message(1, Proto{}.varint(1, t).message(2, reference(add(6002, tiles[t].bytes))));
    const std::uint64_t string_table = add(6005, strings.bytes);
    const std::uint64_t rich_table = add(6005, rich.bytes);
    Proto store;
    store.message(3, tile_storage).message(4, reference(string_table)).message(17, reference(rich_table));
    Proto model;
    model.text(1, "table-id");
    if (table.storage) model.message(4, store);
    model.varint(6, table.declared_rows ? table.declared_rows : table.rows.size()).varint(7, columns).text(8, table.name);
    const std::uint64_t model_id = add(6001, model.bytes);
    return add(6000, Proto{}.message(1, Proto{}).message(2, reference(model_id)).bytes);
  }

  // The document's entries: its objects in one Snappy-chunked IWA entry.
  std::vector<zip::TestMember> members(const std::vector<Sheet>& sheets) {
    // Use a fresh writer for each document: objects from an earlier call stay in the list, and a
    // second document would again get id 1.
    Proto document;
    for (const Sheet& sheet : sheets) {
      Proto payload;
      if (sheet.named) payload.text(1, sheet.name);
      for (const Drawable& drawable : sheet.drawables) {
        if (const auto* table_spec = std::get_if<Table>(&drawable))
          payload.message(2, reference(table(*table_spec)));
        else
          payload.message(2, reference(add(5021, Proto{}.text(1, "chart").bytes)));
      }
      document.message(1, reference(add(2, payload.bytes)));
    }
    // The document is stored first, as the application writes it.
    objects.insert(objects.begin(), Object{1, {{1, document.bytes}}, false, {}});
    // Serializing waits until the list is complete, since sheets and tables have been adding to it
    // up to here.
    std::string stream;
    for (const Object& object : objects) stream += object_bytes(object);
    return {{"Index/Document.iwa", snappy_chunks(stream)}, {"Index/Metadata.iwa", snappy_chunks("")}};
  }
};

inline std::string numbers_bytes(const std::vector<Sheet>& sheets) {
  NumbersWriter writer;
  return zip::zip_bytes(writer.members(sheets));
}

}  // namespace quorvel::comparison::document::iwa_test
