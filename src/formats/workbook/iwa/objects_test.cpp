/*
 * Checks the reading of iWork archives at three levels: chunks, objects and the finished sheet
 * list. The layout tests build whole ZIP documents with the iwa_test writer and compare the
 * resulting sheets. Because numbers_sheet_layout turns every failure into an empty result, the
 * tests of particular failure kinds call decode_iwa_chunks and read_iwa_objects directly.
 */
#include "formats/workbook/iwa/objects.hpp"

#include "formats/workbook/iwa/iwa_test_support.hpp"

namespace quorvel::comparison::document {
namespace {

using namespace iwa_test;

// With the default size the table has rows, columns and storage, which is what it takes to be
// counted.
Table small_table(std::string name, std::uint64_t rows = 5, std::uint64_t columns = 3) {
  Table table;
  table.name = std::move(name);
  table.rows.assign(rows, std::vector<Cell>(columns, Cell{1.0}));
  return table;
}

TEST(NumbersSheetLayout, NamesSheetsAndCountsTheirTables) {
  EXPECT_EQ(numbers_sheet_layout(numbers_bytes({{"Tabelle 1", {small_table("T")}}})),
            (NumbersLayout{{"Tabelle 1", 1}}));
  Table empty_rows = small_table("none");
  // With no rows and no declared size, both the row and column counts are written as 0.
  empty_rows.rows.clear();
  Table no_storage = small_table("bare");
  no_storage.storage = false;
  const auto layout = numbers_sheet_layout(numbers_bytes({
      {"Budget", {Chart{}, small_table("A"), Chart{}, small_table("B")}},
      {"  ", {small_table("C")}, true},
      {"", {small_table("D")}, false},
      {"\xff\xfe", {small_table("E")}},
      {"Empty", {empty_rows, no_storage, Chart{}}},
  }));
  // A blank name, a missing one and invalid UTF-8 all fall back to "Sheet". The last sheet is
  // dropped because none of its three drawables counts as a table.
  EXPECT_EQ(layout, (NumbersLayout{{"Budget", 2}, {"Sheet", 1}, {"Sheet", 1}, {"Sheet", 1}}));
  EXPECT_EQ(numbers_sheet_layout(numbers_bytes({{"Empty", {Chart{}}}})), NumbersLayout{});
}

TEST(NumbersSheetLayout, UsesTheLastPayloadStoredForAnObject) {
  NumbersWriter writer;
  auto members = writer.members({{"Old", {small_table("T")}}});
  // The sheet stored again later, under a new name, in a second entry.
  Object sheet = writer.objects[writer.objects.size() - 1];
  // The sheet is the last object because members adds it after its tables and puts the document at
  // the front.
  ASSERT_EQ(sheet.payloads[0].first, 2u);
  // Reusing the encoded reference lets the renamed sheet point at the same table, so the count
  // stays 1.
  const auto table_ref = proto_bytes(*proto_fields(sheet.payloads[0].second), 2).at(0);
  sheet.payloads[0].second = Proto{}.text(1, "New").text(2, table_ref).bytes;
  // The new entry must come after the first: payloads are kept in reading order and the last one
  // wins.
  members.push_back({"Index/Later.iwa", snappy_chunks(object_bytes(sheet))});
  EXPECT_EQ(numbers_sheet_layout(zip::zip_bytes(members)), (NumbersLayout{{"New", 1}}));
}

TEST(NumbersSheetLayout, GivesNothingForDamagedArchives) {
  // This object is sound in itself, a document without sheets, so a failing case owes its result
  // to what is done to it or around it.
  const std::string stream = object_bytes({1, {{1, Proto{}.bytes}}, false, {}});
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no archive", "not a zip"},
      {"no objects", zip::zip_bytes({{"a.txt", "x"}})},
      {"chunk type 2", zip::zip_bytes({{"Index/D.iwa", chunk(2, stream)}})},
      {"cut header", zip::zip_bytes({{"Index/D.iwa", chunk(1, stream) + std::string("\0\1", 2)}})},
      {"length past the end", zip::zip_bytes({{"Index/D.iwa", chunk(1, stream).substr(0, 4 + stream.size() - 1)}})},
      {"bad snappy block", zip::zip_bytes({{"Index/D.iwa", chunk(0, "\x05zz")}})},
      {"empty snappy block", zip::zip_bytes({{"Index/D.iwa", chunk(0, "")}})},
      {"preamble of six bytes", zip::zip_bytes({{"Index/D.iwa", chunk(0, std::string(5, '\x80') + "\x01")}})},
      {"upper-case extension only", zip::zip_bytes({{"Index/Document.IWA", chunk(1, stream)}})},
  };
  // The cut header leaves two bytes where four are needed, and five continuation bytes use up the
  // preamble's limit. The upper-case name fails because the suffix test is case-sensitive, which
  // leaves no objects.
  for (const auto& c : cases) EXPECT_EQ(numbers_sheet_layout(c.bytes), std::nullopt) << c.what;
  // An ArchiveInfo without an identifier, and a payload running past the end of its stream.
  std::string no_id;
  // The header is two bytes long, a key and a zero, and lacks the id in field 1.
  put_varint(no_id, 2);
  no_id += Proto{}.varint(3, 0).bytes;
  EXPECT_EQ(numbers_sheet_layout(zip::zip_bytes({{"D.iwa", chunk(1, no_id)}})), std::nullopt);
  // The payload takes 9 bytes, 7 of text after a key and a length, but the cut leaves 8.
  const std::string cut = object_bytes({1, {{1, Proto{}.text(1, "payload").bytes}}, false, {}});
  EXPECT_EQ(numbers_sheet_layout(zip::zip_bytes({{"D.iwa", chunk(1, cut.substr(0, cut.size() - 1))}})), std::nullopt);
}

TEST(IwaObjects, WalksObjectsKeepingOnlyTheWantedTypes) {
  const std::array<std::uint32_t, 2> kept{2, 6000};
  std::string stream = object_bytes({7, {{2, "sheet"}, {3, "other"}, {6000, "table"}}, false, {}}) +
                       object_bytes({8, {}, false, {}}) +  // no payloads: the next object follows directly
                       object_bytes({7, {{2, "again"}}, false, {}});
  ObjectTable objects;
  IwaWalk walk{kept};
  ASSERT_TRUE(read_iwa_objects(stream, objects, walk));
  // Object 7 occurs twice yet has one entry, and object 8 has none as it holds no payloads.
  EXPECT_EQ(objects.size(), 1u);
  EXPECT_EQ(last_payload(objects, 7, 2), "again");
  EXPECT_EQ(last_payload(objects, 7, 6000), "table");
  EXPECT_EQ(last_payload(objects, 7, 3), std::nullopt);
  objects.clear();
  // The last payload declares five bytes and finds four.
  EXPECT_EQ(read_iwa_objects(stream.substr(0, stream.size() - 1), objects, walk).error(), IwaFailure::Damaged);
}

TEST(IwaObjects, RefusesMergesIntoObjectsItReads) {
  const std::array<std::uint32_t, 4> kept{1, 2, 6000, 6001};
  const auto walk_of = [&](std::int64_t referenced, std::uint32_t target_type) {
    ObjectTable objects;
    IwaWalk walk{kept};
    // Entry 0 is the change and entry 1 its possible target, so a reference of 1 points forward in
    // the list. A reference of -1 writes no field at all.
    return read_iwa_objects(object_bytes({9, {{0, "change"}, {target_type, "x"}}, true, {referenced, -1}}), objects,
                            walk);
  };
  EXPECT_EQ(walk_of(1, 2).error(), IwaFailure::Merged);
  EXPECT_TRUE(walk_of(5, 2));  // past the last entry: passed over
  EXPECT_TRUE(walk_of(1, 3));  // a type not read
  EXPECT_TRUE(walk_of(-1, 2));
}

TEST(IwaChunks, ChecksTheBudgetBeforeDecoding) {
  const std::array<std::uint32_t, 1> kept{1};
  std::string stream;
  IwaWalk walk{kept, 1'000};
  EXPECT_TRUE(decode_iwa_chunks(snappy_chunks(std::string(600, 'a')), stream, walk));
  EXPECT_EQ(stream, std::string(600, 'a'));
  // 600 held by this stream and 300 by earlier entries leave room for 100.
  walk.decompressed = 300;
  std::string second;
  EXPECT_TRUE(decode_iwa_chunks(snappy_chunks(std::string(100, 'b')), second, walk));
  // The preamble declares 997 bytes, too many with 300 spent and 100 held. The rest is no valid
  // block, so getting Budget and not Damaged shows that the size is checked before decoding.
  EXPECT_EQ(decode_iwa_chunks(chunk(0, std::string("\xe5\x07", 2) + "junk"), second, walk).error(),
            IwaFailure::Budget);
  // Stored chunks obey the same limit: 600 bytes would still fit, 601 do not.
  EXPECT_EQ(decode_iwa_chunks(chunk(1, std::string(601, 'c')), second, walk).error(), IwaFailure::Budget);
}

// An entry holding one object of another type whose payload is `mebibytes` of zeros.
std::string zero_entry(std::uint64_t id, std::size_t mebibytes) {
  std::string out;
  Proto info;
  // Type 3 is not among the layout types, so the zeros use up budget without being kept in the
  // table.
  info.varint(1, 3).varint(3, std::uint64_t{mebibytes} << 20);
  Proto archive;
  archive.varint(1, id).message(2, info);
  std::string header;
  put_varint(header, archive.bytes.size());
  header += archive.bytes;
  out = snappy_chunks(header);
  // One piece is compressed once and repeated; 16 pieces of 65,536 bytes make a mebibyte.
  const std::string zeros = snappy_chunks(std::string(65'536, '\0'));
  for (std::size_t i = 0; i < mebibytes * 16; ++i) out += zeros;
  return out;
}

TEST(NumbersSheetLayout, RefusesEntriesPastTheBudgetTogether) {
  auto members = NumbersWriter{}.members({{"Only", {small_table("T")}}});
  // 200 MiB stays under the budget of 256 MiB by itself; the 100 MiB entry added below takes the
  // total past it.
  members.push_back({"Index/Big.iwa", zero_entry(50, 200)});
  EXPECT_EQ(numbers_sheet_layout(zip::zip_bytes(members)), (NumbersLayout{{"Only", 1}}));
  members.push_back({"Index/More.iwa", zero_entry(51, 100)});
  EXPECT_EQ(numbers_sheet_layout(zip::zip_bytes(members)), std::nullopt);
}

}  // namespace
}  // namespace quorvel::comparison::document

namespace quorvel::comparison::document {
namespace {

TEST(NumbersSheetLayout, ListsASheetReferencedTwiceTwice) {
  using namespace iwa_test;
  NumbersWriter writer;
  Table table;
  table.name = "T";
  table.rows = {{1.0}};
  auto members = writer.members({{"Once", {table}}});
  // The document names its one sheet twice.
  Object& document = writer.objects.front();
  const auto sheet_ref = proto_bytes(*proto_fields(document.payloads[0].second), 1).at(0);
  // Appending an encoded field to a message is enough to repeat it, so the document now lists the
  // same sheet twice.
  document.payloads[0].second += Proto{}.text(1, sheet_ref).bytes;
  std::string stream;
  // The entry was already packed by members, so the stream must be built again for the change to
  // show.
  for (const Object& object : writer.objects) stream += object_bytes(object);
  members[0].content = snappy_chunks(stream);
  // The second reference reuses the sheet read for the first and is still listed in its own right.
  EXPECT_EQ(numbers_sheet_layout(zip::zip_bytes(members)), (NumbersLayout{{"Once", 1}, {"Once", 1}}));
}

}  // namespace
}  // namespace quorvel::comparison::document
