#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::redline {

// Every revision's author.
inline constexpr std::string_view AUTHOR = "Quorvel";

enum class ChangeKind : std::uint8_t { Unchanged, Deleted, Inserted };

// A stretch of one paragraph and what happened to it; the text is borrowed.
struct TrackedRun {
  ChangeKind kind = ChangeKind::Unchanged;
  std::string_view text;

  friend bool operator==(const TrackedRun&, const TrackedRun&) = default;
};

// The document body being written: paragraph elements appended to one buffer, and the revision
// ids handed out so far (the first revision is 1, then one more per revision in writing order).
class Writer {
 public:
  // One paragraph of the runs; `mark` tracks the paragraph mark itself as deleted or inserted.
  // Runs with empty text are left out and take no id.
  void paragraph(std::span<const TrackedRun> runs, std::optional<ChangeKind> mark = std::nullopt);

  const std::string& body() const noexcept { return body_; }
  std::string take_body() noexcept { return std::move(body_); }
  std::uint64_t last_id() const noexcept { return last_id_; }
  void reserve(std::size_t bytes) { body_.reserve(bytes); }
  // XML written as it is (a part's head and tail around the paragraphs).
  void raw(std::string_view xml) { body_ += xml; }

 private:
  void open_revision(std::string_view element);

  std::string body_;
  std::uint64_t last_id_ = 0;
};

// One run element; tabs become tab elements and every other piece goes into a `name` element
// ("t" or "delText") that keeps its spaces.
void push_run(std::string& buffer, std::string_view text, std::string_view name);

// Text for XML character data and attribute values: the five markup characters but the apostrophe
// escaped, and the characters XML 1.0 cannot carry dropped (C0 controls other than TAB, LF and CR;
// U+FFFE, U+FFFF). Invalid UTF-8 is written as U+FFFD.
void push_escaped(std::string& buffer, std::string_view text);

}  // namespace quorvel::redline
