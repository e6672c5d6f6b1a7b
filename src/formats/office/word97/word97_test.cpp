/*
 * Pins how a Word 97 file becomes lines to compare, first on raw story text and field codes, then
 * on complete files. Those files are built in memory: word97_streams lays out a document stream
 * and a piece table, the damage tests patch chosen bytes by offset, and stream_file_bytes wraps
 * the streams in a compound file. Extraction results pass through message_of, so one string
 * comparison covers text and failure alike. The last two tests read from disk and check the notes
 * for cut documents.
 */
#include "formats/office/word97/word97.hpp"

#include "formats/office/hyperlink_target.hpp"
#include "formats/office/word97/word97_test_support.hpp"
#include "base/file_io/file.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::document::word97 {
namespace {

constexpr std::string_view damaged = "The document could not be read; it may be damaged";
constexpr std::string_view password =
    "The Word document is password-protected, so its text could not be read; save a copy without a password to compare it";

// The "text: " prefix keeps a successful read from matching an expected error sentence.
std::string message_of(const std::expected<Extracted, errors::AppError>& result) {
  return result ? std::string("text: ") + result->text : errors::CommandError::from(result.error()).message;
}

TEST(Word97ReadableText, TurnsControlCharactersAndFieldsIntoLines) {
  struct Case {
    std::string raw, lines;
  };
  // Field instructions end at 0x14 and the result at 0x15, so NUMPAGES without a 0x14 leaves
  // nothing. In the TOC case "inner" survives although it sits inside the outer instructions,
  // while the space after it is dropped, giving "innerresult". The literal after \x1e is split
  // because the b of "breaking" would be read as another hex digit.
  const Case cases[] = {
      {"cell\x07next\rpara\x0cpage", "cell\nnext\npara\npage"},
      {"one\x0btwo\tthree  \xC2\xA0 four", "one two three four"},
      {"non\x1e" "breaking\x01\x1f\n", "non-breaking"},
      {"\r\r  \r", ""},
      {"See \x13 HYPERLINK \"https://example.com/a b\" \x14our site\x15 now\rNext",
       "See our site now\nNext\n[link] https://example.com/a b"},
      {"\x13HYPERLINK \\l \"part2\"\x14jump\x15", "jump\n[link] #part2"},
      {"\x13HYPERLINK \\o \"tip\" \"https://x\"\x14shown\x15", "shown"},
      {"Page \x13 PAGE \x14" "4\x15 of \x13NUMPAGES\x15", "Page 4 of"},
      {"\x13 TOC \x13 HYPERLINK x.html \x14inner\x15 \x14result\x15", "innerresult\n[link] x.html"},
      {"\x14stray\x15 marks", "stray marks"},
  };
  for (const Case& c : cases) EXPECT_EQ(readable_text(c.raw), c.lines) << c.raw;
}

TEST(Word97HyperlinkTarget, ReadsQuotedBareAndBookmarkTargets) {
  struct Case {
    std::string code;
    std::optional<std::string> target;
  };
  // The target has to follow the keyword directly: a leading \o yields none, while \l turns its
  // argument into a "#" bookmark. An unclosed quote runs to the end of the code.
  const Case cases[] = {
      {" HYPERLINK \"https://a.example/x y\" \\o tip", "https://a.example/x y"},
      {"HYPERLINK https://b.example more", "https://b.example"},
      {"HYPERLINK \"open-ended", "open-ended"},
      {"HYPERLINK \\l \"Section_2\"", "#Section_2"},
      {"HYPERLINK \\l Bookmark", "#Bookmark"},
      {"HYPERLINK \\l", std::nullopt},
      {"HYPERLINK \\o \"tip\" \"https://c\"", std::nullopt},
      {"HYPERLINK \"\"", std::nullopt},
      {"HYPERLINK   ", std::nullopt},
      {"hyperlink \"https://d\"", std::nullopt},
      {"PAGE", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hyperlink_target(c.code), c.target) << c.code;
}

TEST(Word97Extract, ReadsTheMainStoryOfOnePiece) {
  auto result = extract_bytes(word97_file_bytes("\x93quoted\x94 text\r\x13 HYPERLINK \"https://q.example\" \x14link\x15\r"));
  EXPECT_EQ(message_of(result), "text: \xE2\x80\x9Cquoted\xE2\x80\x9D text\nlink\n[link] https://q.example");
}

TEST(Word97Extract, ReadsPiecesOfBothKindsUpToTheStoryLength) {
  DocumentSpec spec;
  // The second piece needs its explicit length of 10, since its zero bytes would otherwise end the
  // string early.
  spec.pieces = {Piece{"Caf\xE9 "}, Piece{std::string("\x3D\xD8\x00\xDE\r\0h\0i\0", 10), false}, Piece{"\rfootnote text"}};
  // Counted in UTF-16 units: five for the first piece and five for the second (a surrogate pair, a
  // carriage return, h and i), so the story ends before the footnote piece.
  spec.ccp_text = 5 + 5;
  spec.table_one = false;
  EXPECT_EQ(message_of(extract_bytes(word97_file_bytes(spec))), "text: Caf\xC3\xA9 \xF0\x9F\x98\x80\nhi");
}

TEST(Word97Extract, DamagedAndEncryptedDocuments) {
  auto [document, table] = word97_streams(DocumentSpec{{Piece{"text"}}});
  auto file_of = [](std::string d, std::string t) {
    return compound_file::stream_file_bytes({{"WordDocument", std::move(d)}, {"1Table", std::move(t)}});
  };
  std::string beyond = document;
  // Offset 422 holds the piece table's size; one more than the stream's length makes it run over
  // the end by a byte.
  compound_file::put_cfb_le(beyond, 422, table.size() + 1, 4);
  std::string empty_clx = document;
  compound_file::put_cfb_le(empty_clx, 422, 0, 4);
  std::string outside = table;
  // Skips the 5-byte header, two 4-byte positions and 2 bytes of the piece's descriptor. With the
  // compressed flag set the offset is halved, so 0x100000 points at byte 524,288 of a 1,028-byte
  // stream.
  compound_file::put_cfb_le(outside, 5 + 8 + 2, 0x40000000u | 0x100000u, 4);  // the piece's fc
  std::string broken_clx = table;
  broken_clx[0] = 7;
  std::string encrypted = document;
  // 0x0200 still selects 1Table and 0x0100 adds the encrypted flag.
  compound_file::put_cfb_le(encrypted, 10, 0x0300, 2);
  struct Case {
    const char* what;
    std::string bytes;
    std::string_view message;
  };
  // The cuts at 11, 33 and 425 bytes split the fields at offsets 10, 32 and 422. The two encrypted
  // cases require the password sentence to win over damage in the table stream.
  const Case cases[] = {
      {"not a compound file", "plain words", damaged},
      {"no WordDocument stream", compound_file::stream_file_bytes({{"Workbook", "x"}}), damaged},
      {"no table stream", compound_file::stream_file_bytes({{"WordDocument", document}}), damaged},
      {"a wrong identifier", file_of("\x01\x02" + document.substr(2), table), damaged},
      {"a FIB of 11 bytes", file_of(document.substr(0, 11), table), damaged},
      {"a FIB of 33 bytes", file_of(document.substr(0, 33), table), damaged},
      {"a FIB cut before its counts", file_of(document.substr(0, 70), table), damaged},
      {"a FIB cut before the piece table's place", file_of(document.substr(0, 425), table), damaged},
      {"a piece table beyond the table stream", file_of(beyond, table), damaged},
      {"an empty piece table", file_of(empty_clx, table), damaged},
      {"a piece outside the stream", file_of(document, outside), damaged},
      {"a broken piece table", file_of(document, broken_clx), damaged},
      {"encrypted, piece table unreadable", file_of(encrypted, broken_clx), password},
      {"encrypted, no table stream", compound_file::stream_file_bytes({{"WordDocument", encrypted}}), password},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(extract_bytes(c.bytes)), c.message) << c.what;
}

TEST(Word97Extract, SkipsPropertyRecordsBeforeThePieceTable) {
  auto [document, table] = word97_streams(DocumentSpec{{Piece{"after prc"}}});
  // One property record: type 1, a two-byte length of 3, then three bytes.
  const std::string prc("\x01\x03\x00" "abc", 6);
  // The size at 422 has to cover the six bytes put in front, or the piece table would lose its
  // end.
  compound_file::put_cfb_le(document, 422, table.size() + prc.size(), 4);
  const std::string bytes = compound_file::stream_file_bytes({{"WordDocument", document}, {"1Table", prc + table}});
  EXPECT_EQ(message_of(extract_bytes(bytes)), "text: after prc");
  std::string negative = prc;
  // Turns the length into 0x8003, which is -32,765 as a signed 16-bit number.
  negative[2] = '\x80';
  EXPECT_EQ(message_of(extract_bytes(compound_file::stream_file_bytes({{"WordDocument", document}, {"1Table", negative + table}}))),
            damaged);
}

TEST(Word97Extract, ReadsAnOpenFileAndTellsAWordDocument) {
  file_io::ScratchFolder folder;
  const auto doc = folder.write("a.doc", word97_file_bytes("Hello\rworld"));
  // A valid compound file without a WordDocument stream, so the container format alone must not be
  // enough.
  const auto other = folder.write("b.xls", compound_file::stream_file_bytes({{"Workbook", "x"}}));
  auto file = file_io::File::open_read(doc);
  ASSERT_TRUE(file);
  EXPECT_EQ(message_of(extract(*file)), "text: Hello\nworld");
  EXPECT_TRUE(is_word_document(*file_io::File::open_read(doc)));
  EXPECT_FALSE(is_word_document(*file_io::File::open_read(other)));
}

TEST(Word97Notes, NameWhatWasLeftOut) {
  EXPECT_TRUE(notes_for(Extracted{"x", false, false}, "a.doc").empty());
  EXPECT_EQ(notes_for(Extracted{"x", true, true}, "a.doc"),
            (std::vector<std::string>{"a.doc is larger than 512 MB; only its first 512 MB were read",
                                      "a.doc holds more than 67,108,864 characters; only its first 67,108,864 characters were compared"}));
}

}  // namespace
}  // namespace quorvel::comparison::document::word97
