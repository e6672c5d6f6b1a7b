/*
 * Checks saving against real files in a scratch folder, looking at what ends up on disk as well as
 * at the returned value. Whole saves go through one helper, after which the tests compare content,
 * mode, links and leftover files; encoding, creating a new file and overwriting in place are also
 * called directly. The fixture at the end prepares a folder that another user cannot write to and
 * saves from a child process, which reports by a number while the parent checks the file. The
 * tests rely on Linux: inotify, user extended attributes and /dev/full.
 */
#include "detection/sources/save_text.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/file_io/scratch_test_support.hpp"
#include "detection/sources/fingerprint.hpp"
#include "detection/sources/unprivileged_test_support.hpp"

namespace quorvel::sources {
namespace {

using std::filesystem::perms;

// The default format asks for no mark and no line ending, so the text is saved as given; a
// read-only target is refused unless the last argument is true.
std::expected<domain::SourcePayload, errors::AppError> save(const std::filesystem::path& path, std::string_view text,
                                                            std::optional<std::string_view> encoding = std::nullopt,
                                                            std::optional<std::string_view> expected = std::nullopt,
                                                            bool allow_read_only = false) {
  return save_text(path, text, encoding, SaveFormat{}, expected, allow_read_only);
}

std::string detail_of(const errors::AppError& error) { return error.text(); }

// Also false for an empty folder, so it proves both that the file is still there and that no
// temporary file stayed beside it.
bool only_file_in(const std::filesystem::path& folder, const std::filesystem::path& file) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++count;
    if (entry.path().filename() != file.filename()) return false;
  }
  return count == 1;
}

TEST(SaveText, ReplacesTheFileAndReadsItBack) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("notes.txt", "old text\n");
  // Mode 0640 is set explicitly, so the check below shows that the replacing file took over the
  // old mode and not a default one.
  std::filesystem::permissions(path, perms::owner_read | perms::owner_write | perms::group_read);
  ASSERT_EQ(::setxattr(path.c_str(), "user.tag", "red", 3, 0), 0);
  auto saved = save(path, "new text\n", std::nullopt, fingerprint(path).value());
  ASSERT_TRUE(saved) << saved.error().describe();
  EXPECT_EQ(saved->text, "new text\n");
  EXPECT_EQ(file_io::file_content(path), "new text\n");
  EXPECT_EQ(std::filesystem::status(path).permissions(), perms::owner_read | perms::owner_write | perms::group_read);
  // getxattr returns 3 and adds no terminator; the zeros already in the buffer end the string for
  // the comparison.
  char tag[8] = {};
  EXPECT_EQ(::getxattr(path.c_str(), "user.tag", tag, sizeof tag), 3);
  EXPECT_STREQ(tag, "red");
  EXPECT_TRUE(only_file_in(folder.path(), path)) << "no temporary file is left";
}

TEST(SaveText, TheModeIsSetBeforeTheFirstByte) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("watched.txt", "old");
  // Without blocking, the read below returns at once if no event was queued, and the test fails
  // instead of hanging.
  const int watch = ::inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // The watch starts after the old file was written, so that write is not among the events.
  ASSERT_GE(::inotify_add_watch(watch, folder.path().c_str(), IN_CREATE | IN_ATTRIB | IN_MODIFY), 0);
  ASSERT_TRUE(save(path, "new"));
  alignas(inotify_event) char buffer[8'192];
  const ssize_t n = ::read(watch, buffer, sizeof buffer);
  ::close(watch);
  ASSERT_GT(n, 0);
  std::vector<std::uint32_t> temporary_events;
  // Events vary in length: each is a fixed header followed by a name of `len` bytes, padding
  // included, so the step has to add both.
  for (ssize_t at = 0; at < n;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    if (event->len > 0 && std::string_view(event->name).starts_with(".quorvel-")) temporary_events.push_back(event->mask);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  // The order is the point of the test: create, then mode, then content. If content came first, it
  // could be read for a moment under a mode the user's file does not have.
  ASSERT_GE(temporary_events.size(), 3u);
  EXPECT_TRUE(temporary_events[0] & IN_CREATE);
  EXPECT_TRUE(temporary_events[1] & IN_ATTRIB) << "the mode comes before any content";
  EXPECT_TRUE(temporary_events[2] & IN_MODIFY);
}

TEST(SaveText, LinksKeepTheirShape) {
  file_io::ScratchFolder folder;
  const auto target = folder.write("real/file.txt", "old");
  const auto link = folder / "link.txt";
  std::filesystem::create_symlink(target, link);
  // The rename has to happen beside the real file. Renaming over the link itself would turn it
  // into a regular file and leave the target with the old text.
  ASSERT_TRUE(save(link, "through the link"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(file_io::file_content(target), "through the link");
  EXPECT_TRUE(only_file_in(folder / "real", target));

  const auto first = folder.write("one.txt", "old");
  const auto second = folder / "two.txt";
  std::filesystem::create_hard_link(first, second);
  // A rename would give `two.txt` a new inode and leave `one.txt` with the old text, so a file
  // with two names must be written in place; the link count of 2 and the shared content show that.
  auto saved = save(second, "both names");
  ASSERT_TRUE(saved) << saved.error().describe();
  EXPECT_EQ(file_io::file_content(first), "both names");
  EXPECT_TRUE(std::filesystem::equivalent(first, second));
  EXPECT_EQ(std::filesystem::hard_link_count(first), 2u);
  // The folder rightly holds several entries here, so leftovers are looked for by their name
  // prefix.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".quorvel-")) << entry.path();
}

TEST(SaveText, ReadOnlyFilesNeedConsent) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("locked.txt", "old");
  std::filesystem::permissions(path, perms::owner_read | perms::group_read | perms::others_read);
  auto refused = save(path, "new");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), errors::AppError::Kind::ReadOnlyFile);
  EXPECT_EQ(file_io::file_content(path), "old");
  // Consent lets the write through but does not loosen the file: it is mode 0444 again afterwards.
  ASSERT_TRUE(save(path, "new", std::nullopt, std::nullopt, true));
  EXPECT_EQ(file_io::file_content(path), "new");
  EXPECT_EQ(std::filesystem::status(path).permissions(), perms::owner_read | perms::group_read | perms::others_read);
}

TEST(SaveText, AStaleFingerprintChangesNothing) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("shared.txt", "read earlier");
  // The fingerprint is taken before the second write, so it describes content that is no longer on
  // disk when the save runs.
  const std::string taken = fingerprint(path).value();
  folder.write("shared.txt", "changed by someone else");
  auto refused = save(path, "my edit", std::nullopt, taken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), errors::AppError::Kind::FileChangedOnDisk);
  EXPECT_EQ(file_io::file_content(path), "changed by someone else");
  EXPECT_TRUE(only_file_in(folder.path(), path));
}

TEST(SaveText, RefusalsOfTheTarget) {
  file_io::ScratchFolder folder;
  auto missing = save(folder / "missing.txt", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(detail_of(missing.error()), "The target is not an existing file");
  auto folder_target = save(folder.path(), "x");
  ASSERT_FALSE(folder_target);
  EXPECT_EQ(detail_of(folder_target.error()), "The target is not an existing file");

  const auto path = folder.write("big.txt", "small");
  // The limit is inclusive: 67,108,864 bytes are saved and one more is refused.
  EXPECT_TRUE(save(path, std::string(saving_cap, 'a')));
  auto too_big = save(path, std::string(saving_cap + 1, 'a'));
  ASSERT_FALSE(too_big);
  EXPECT_EQ(detail_of(too_big.error()), "The edited file exceeds the configured 64 MB size limit");
}

TEST(SaveText, EncodingsThatCannotHoldTheText) {
  struct Case {
    std::string text;
    std::string detail;
  };
  // The cases cover the line count, the singular wording (“it” for “them”) and the cut after five
  // characters: seven arrows give five named ones and “2 more”. A repeated character is counted
  // each time it occurs.
  const Case cases[] = {
      {"a\nb\nan → arrow\nd\ne\nf\ng ✓\n",
       "The text contains 2 characters that cannot be represented in windows-1252: “→” (U+2192) on line 3, “✓” "
       "(U+2713) on line 7. Choose another encoding, such as UTF-8, to save them"},
      {"only → one",
       "The text contains 1 character that cannot be represented in windows-1252: “→” (U+2192) on line 1. Choose "
       "another encoding, such as UTF-8, to save it"},
      {"→→→→→→→",
       "The text contains 7 characters that cannot be represented in windows-1252: “→” (U+2192) on line 1, “→” "
       "(U+2192) on line 1, “→” (U+2192) on line 1, “→” (U+2192) on line 1, “→” (U+2192) on line 1, and 2 more. "
       "Choose another encoding, such as UTF-8, to save them"},
  };
  for (const Case& c : cases) {
    auto encoded = encode_for_saving(c.text, "windows-1252", SaveFormat{});
    ASSERT_FALSE(encoded);
    EXPECT_EQ(detail_of(encoded.error()), c.detail);
  }
  auto unknown = encode_for_saving("x", "klingon-8", SaveFormat{});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(detail_of(unknown.error()), "The source encoding klingon-8 is not supported for saving");
  auto latin = encode_for_saving("café", "windows-1252", SaveFormat{});
  ASSERT_TRUE(latin);
  // é is the single byte E9 in windows-1252. The encoding is returned as well, because the file
  // must be read back with it; when no name was given, none is returned and the read-back detects
  // it.
  EXPECT_EQ(latin->first, "caf\xE9");
  EXPECT_EQ(latin->second->name(), "windows-1252");
  EXPECT_FALSE(encode_for_saving("café", std::nullopt, SaveFormat{})->second);
}

TEST(SaveText, LineEndingsAndMarks) {
  SaveFormat crlf;
  crlf.line_ending = domain::LineEnding::Crlf;
  // All three kinds of break become CR LF, and the CR LF already there counts as one break and is
  // not doubled.
  EXPECT_EQ(encode_for_saving("a\rb\nc\r\n", std::nullopt, crlf)->first, "a\r\nb\r\nc\r\n");
  EXPECT_EQ(encode_for_saving("no breaks", std::nullopt, crlf)->first, "no breaks");
  SaveFormat mark;
  mark.byte_order_mark = true;
  // A mark already in the text is not written twice.
  EXPECT_EQ(encode_for_saving("\xEF\xBB\xBFx", std::nullopt, mark)->first, "\xEF\xBB\xBFx");
  EXPECT_EQ(encode_for_saving("x", std::nullopt, mark)->first, "\xEF\xBB\xBFx");
  // windows-1252 has no byte order mark, so the one in the text is dropped even though a mark was
  // asked for.
  EXPECT_EQ(encode_for_saving("\xEF\xBB\xBFx", "windows-1252", mark)->first, "x");
  // The explicit length is needed because the expected bytes end in a zero: FF FE for the mark,
  // then 78 00 for x.
  EXPECT_EQ(encode_for_saving("x", "UTF-16LE", mark)->first, std::string("\xFF\xFEx\0", 4));
  SaveFormat no_mark;
  no_mark.byte_order_mark = false;
  EXPECT_EQ(encode_for_saving("\xEF\xBB\xBFx", std::nullopt, no_mark)->first, "x");
  EXPECT_EQ(encode_for_saving("x", "UTF-16LE", no_mark)->first, std::string("x\0", 2));
}

TEST(SaveText, NewFiles) {
  file_io::ScratchFolder folder;
  const auto path = folder / "two/deep/new.txt";
  auto created = write_new_text(path, SaveFormat{});
  ASSERT_TRUE(created) << created.error().describe();
  EXPECT_EQ(created->text, "");
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  // The file is still empty, yet a second creation is refused: existing is enough, whatever the
  // content.
  auto again = write_new_text(path, SaveFormat{});
  ASSERT_FALSE(again);
  EXPECT_EQ(detail_of(again.error()), "The target already exists; use the normal save flow to overwrite it");
}

TEST(SaveText, AFailedInPlaceWriteNamesTheKeptCopy) {
  file_io::ScratchFolder folder;
  const auto kept = folder.write("kept.tmp", "the edited text");
  // On Linux every write to /dev/full fails with “no space left”, which gives a write error after
  // a successful open.
  auto failed = overwrite_in_place("/dev/full", "the edited text", kept);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(detail_of(failed.error()).starts_with("The file could not be written completely ("));
  EXPECT_TRUE(detail_of(failed.error()).ends_with("); the edited text is kept in " + kept.string()));
  EXPECT_EQ(file_io::file_content(kept), "the edited text");
  // Here the target cannot even be opened, so nothing of it was overwritten and the kept copy is
  // expected to be gone.
  auto unopened = overwrite_in_place(folder / "missing", "x", kept);
  ASSERT_FALSE(unopened);
  EXPECT_FALSE(std::filesystem::exists(kept));
}

// A writable file in a folder the user may not write: no temporary file can go beside it.
class LockedFolder : public testing::Test {
 protected:
  // The scratch folder is opened to everyone so that the child can reach the files. `locked` ends
  // up as 0755: another user can enter it and write the existing file, but cannot create one
  // beside it.
  void SetUp() override {
    std::filesystem::permissions(scratch.path(), perms::all);
    target = scratch.write("locked/file.txt", "original");
    std::filesystem::permissions(target, perms::all);
    std::filesystem::permissions(scratch / "locked", perms::owner_all | perms::group_read | perms::group_exec |
                                                         perms::others_read | perms::others_exec);
    std::filesystem::create_directory(scratch / "copies");
    std::filesystem::permissions(scratch / "copies", perms::all);
  }

  file_io::ScratchFolder scratch;
  std::filesystem::path target;
};

TEST_F(LockedFolder, IsSavedInPlaceAndLeavesNoCopy) {
  const auto copies = scratch / "copies";
  // The child's number tells the failures apart: 1 means the save was refused, 2 that a copy was
  // left behind.
  const int result = in_unprivileged_child([&] {
    ::setenv("TMPDIR", copies.c_str(), 1);
    auto saved = save(target, "edited in place");
    if (!saved) return 1;
    return std::filesystem::is_empty(copies) ? 0 : 2;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(file_io::file_content(target), "edited in place");
}

TEST_F(LockedFolder, WithoutRoomForACopyTheFileIsUntouched) {
  const auto nowhere = scratch / "locked";  // not writable for the child either
  const int result = in_unprivileged_child([&] {
    ::setenv("TMPDIR", nowhere.c_str(), 1);
    // With no place for the kept copy either, the save has to fail before it touches the target;
    // the parent then still finds “original”.
    auto saved = save(target, "would be lost if the write failed");
    if (saved) return 1;
    return saved.error().kind() == errors::AppError::Kind::SaveFailed ? 0 : 2;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(file_io::file_content(target), "original");
}

}  // namespace
}  // namespace quorvel::sources
