/*
 * Checks the wording of archive failures and the choice between a damaged archive and a refused
 * password. The first two tests compare clauses literally, so a change of wording in plain_reason
 * must be made here too. The last test builds member failures the way a reader would report them
 * and passes them through zip_stream_error with different flags.
 */
#include "formats/archive/plain_reason.hpp"

namespace quorvel::comparison::archive {
namespace {

using compression::Condition;
using compression::read_error;

TEST(PlainReason, EachConditionHasItsClause) {
  // One condition and the exact clause expected for it.
  struct Row {
    Condition condition;
    const char* clause;
  };
  // EntryCutShort is checked apart from this table, because its clause also needs an entry name.
  const Row rows[] = {
      {Condition::ZipNoEndRecord, "it is not a complete ZIP archive: the file ends before its list of entries, or never had one"},
      {Condition::ZipEntryDamaged, "it is not a complete ZIP archive: the file ends inside one of its entries, or an entry is damaged"},
      {Condition::ZipDirectoryDamaged, "it is not a complete ZIP archive: its list of entries is damaged"},
      {Condition::ChecksumMismatch, "an entry's content is damaged: it does not match its checksum"},
      {Condition::DeflateDamaged, "an entry's compressed content is damaged"},
      {Condition::LaterVolume, "this is a later part of a multi-part archive: open its first part"},
      {Condition::SizeOverflow, "an entry's header is damaged: it gives a size the archive cannot hold"},
      {Condition::UnexpectedEnd, "the file ends before the archive does, so it is cut short or damaged"},
      {Condition::DataDamaged, "its compressed data is damaged"},
      {Condition::ZipInconsistent, "it is not a complete ZIP archive: its list of entries is damaged"},
      {Condition::ZipSplit, "it is one part of a split ZIP archive, which is not supported"},
      {Condition::HeaderDuplicated, "its header is damaged"},
      {Condition::InvalidOptions, "it is compressed with options this app does not read"},
      {Condition::HeaderNumber, "an entry's header is damaged: a number in it is no number"},
      {Condition::UnsupportedMethod, "an entry is compressed in a way this app does not read"},
      {Condition::HeaderChecksum, "a header of the archive is damaged: it does not match its checksum"},
      {Condition::Other, "Permission denied (os error 13)"},
  };
  // Every row gets the same detail text. Only the row for Other expects it back, which shows that
  // the fixed clauses ignore the detail.
  for (const Row& row : rows)
    EXPECT_EQ(plain_reason(read_error(row.condition, "Permission denied (os error 13)")), row.clause);
  // The third field is the entry name, which must appear in the clause; the detail "unexpected
  // end" must not.
  EXPECT_EQ(plain_reason(compression::ReadError{Condition::EntryCutShort, "unexpected end", "docs/a.txt"}),
            "entry docs/a.txt is cut short: the archive ends inside it, or a part of a multi-part archive is missing");
}

TEST(PlainReason, TextsFromOutsideKeepTheirWords) {
  EXPECT_EQ(plain_reason("invalid Zip archive: Some Reason"), "Some Reason");
  // A text without the ZIP prefix comes back unchanged.
  EXPECT_EQ(plain_reason("An archive entry exceeds the 500 GiB safety limit"), "An archive entry exceeds the 500 GiB safety limit");
  // Compares the whole message, so the lead-in that archive_unsafe adds is covered as well.
  EXPECT_EQ(archive_error("its members overlap").message(), "Archive could not be read safely: its members overlap");
  using Kind = zip::OpenFailure::Kind;
  // The kind decides here and the text "split" is dropped; for Unreadable below, the text is all
  // there is to show.
  EXPECT_EQ(plain_reason(zip::OpenFailure{Kind::SplitOverDisks, "split"}),
            "it is one part of a split ZIP archive, which is not supported");
  EXPECT_EQ(plain_reason(zip::OpenFailure{Kind::Unreadable, "Permission denied (os error 13)"}), "Permission denied (os error 13)");
}

TEST(ZipStreamError, OnlyWhatAWrongKeyCausesBecomesARefusedPassword) {
  const MemberFailure checksum{archive_error(read_error(Condition::ChecksumMismatch, "crc")), Condition::ChecksumMismatch};
  // A limit is no reader's failure, so it carries no condition and must pass through even with
  // both flags set.
  const MemberFailure limit{archive_error(std::string_view("The selected entry is larger than the 128 MiB editor limit; extract it instead")),
                            std::nullopt};
  // This one has a condition, but Other is not among those a wrong key causes.
  const MemberFailure io{archive_error(read_error(Condition::Other, "Input/output error (os error 5)")), Condition::Other};
  const errors::AppError refused = zip_stream_error(checksum, true, true);
  EXPECT_EQ(refused.kind(), errors::AppError::Kind::ArchivePasswordIncorrect);
  // The refused password keeps the checksum clause as its text; only the kind differs.
  EXPECT_EQ(refused.text(), "Archive could not be read safely: an entry's content is damaged: it does not match its checksum");
  // The same checksum failure stays as it was once either flag is false.
  EXPECT_EQ(zip_stream_error(checksum, false, true), checksum.error);
  EXPECT_EQ(zip_stream_error(checksum, true, false), checksum.error);
  EXPECT_EQ(zip_stream_error(limit, true, true), limit.error);
  EXPECT_EQ(zip_stream_error(io, true, true), io.error);
}

}  // namespace
}  // namespace quorvel::comparison::archive
