/*
 * Scans a RAR archive into a table of entries with SHA-256 digests, normally in one extraction
 * pass. The listing is first walked to check the count, names and declared sizes; links are
 * entered next, and then each file's bytes flow through a RarHashWriter, which enters the member
 * when it is destroyed. The sinks share one state under a mutex, where a recorded failure blocks
 * further entries and outranks the decoder's own error. When the password fails for the pass as a
 * whole, members are decoded one at a time, so that those it opens can still be compared.
 */
#include "engines/archive/scan/rar_scan.hpp"

#include <map>

#include "formats/archive/member_names.hpp"
#include "formats/archive/plain_reason.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/cancelled_error.hpp"

namespace quorvel::comparison::archive {

namespace {

constexpr std::string_view non_utf8_name = "The archive contains a non-UTF-8 entry name";
constexpr std::string_view non_utf8_target = "The archive contains a non-UTF-8 link target";
constexpr std::string_view mismatch_message = "RAR extraction metadata did not match its member table";
constexpr std::size_t listed_undecryptable = 10;

// The decoder carries only rar::Error, so a halt made on this side travels through it as Stopped,
// while the error meant for the caller waits outside, in the shared state or in a local.
rar::Error stop(std::string text) { return rar::Error{rar::Error::Kind::Stopped, std::move(text), {}}; }

// The decoder is given a sink for a directory too; the entry is already made by then, so this one
// ignores its bytes.
class Discard final : public rar::Sink {
 public:
  std::expected<void, rar::Error> write(std::span<const char>) override { return {}; }
};

// Both the checking walk and the extraction make paths here, so a name is judged by the same rules
// each time.
std::expected<std::string, errors::AppError> member_path(std::string_view raw) {
  if (!encodings::is_valid_utf8(raw)) return std::unexpected(limit_error(non_utf8_name));
  return validated_name_split(raw, true);
}

// Takes the state back from its shared pointer at the end of a pass.
std::expected<RarScanState, errors::AppError> take_state(std::shared_ptr<SharedRarScanState>& shared) {
  // Each sink holds a reference and enters its member when destroyed, so a count above one means
  // that an entry may still be missing. Being the sole owner is also what allows the state to be
  // moved out without the mutex.
  if (shared.use_count() != 1) return std::unexpected(errors::AppError::native("RAR comparison state is still in use"));
  if (shared->poisoned) return std::unexpected(errors::AppError::native("RAR comparison state was poisoned"));
  return std::move(shared->state);
}

// The count at the front covers all the paths, but only the first ten are named: twelve paths give
// ten names followed by "and 2 more".
std::string undecryptable_warning(const std::vector<std::string>& paths) {
  const std::size_t n = paths.size();
  std::string list;
  for (std::size_t i = 0; i < n && i < listed_undecryptable; ++i) list += (i ? ", " : "") + paths[i];
  if (n > listed_undecryptable) list += " and " + std::to_string(n - listed_undecryptable) + " more";
  return std::to_string(n) + " archive " + (n == 1 ? "entry" : "entries") + " could not be decrypted with the password given, so " +
         (n == 1 ? "it was" : "they were") + " not compared: " + list;
}

}  // namespace

void set_rar_failure(SharedRarScanState& shared, errors::AppError error) {
  std::lock_guard lock(shared.mutex);
  if (!shared.state.failure) shared.state.failure = std::move(error);
}

std::optional<errors::AppError> take_rar_failure(SharedRarScanState& shared) {
  std::lock_guard lock(shared.mutex);
  // The exchange leaves the slot empty. A plain move would leave the optional engaged, and
  // insert_rar_scanned_entry would go on refusing entries.
  return std::exchange(shared.state.failure, std::nullopt);
}

void insert_rar_scanned_entry(SharedRarScanState& shared, const std::string& path, ArchiveEntry entry) {
  std::lock_guard lock(shared.mutex);
  if (shared.state.failure) return;
  insert_archive_entry(shared.state.entries, shared.state.warnings, path, std::move(entry));
}

std::expected<void, errors::AppError> insert_rar_redirections(const RarVolumes& volumes, SharedRarScanState& shared) {
  for (const auto& volume : volumes) {
    if (volume.family() != rar::Family::Rar5) continue;
    for (const auto& h : volume.files()) {
      // A member split over volumes is listed in each of them; skipping the continuations enters a
      // link once.
      if (!h.redirection || h.split_before) continue;
      auto path = member_path(h.name);
      if (!path) return std::unexpected(path.error());
      if (!encodings::is_valid_utf8(h.redirection->target)) return std::unexpected(limit_error(non_utf8_target));
      std::string target = h.redirection->target;
      // The target is kept as written apart from its separators, so "..\x" becomes "../x" and
      // still points outside the archive.
      std::replace(target.begin(), target.end(), '\\', '/');
      insert_rar_scanned_entry(shared, *path, link_entry(std::move(target)));
    }
  }
  return {};
}

RarHashWriter::RarHashWriter(std::string path, std::uint64_t size, std::shared_ptr<SharedRarScanState> state, const ScanLimits& limits)
    : hasher_(std::make_unique<encodings::Sha256>()), path_(std::move(path)), state_(std::move(state)), size_(size), limits_(limits) {}

// The digest covers whatever was written by now, and an empty file gets the digest of no bytes.
// After a failed decode the caller must therefore call discard() or give up the whole table. The
// insertion locks the state's mutex, so a sink must not be destroyed while that is held.
RarHashWriter::~RarHashWriter() {
  if (hasher_) insert_rar_scanned_entry(*state_, path_, file_entry(encodings::hex(hasher_->finish()), size_));
}

std::expected<void, rar::Error> RarHashWriter::write(std::span<const char> bytes) {
  const std::uint64_t n = bytes.size();
  // Unsigned addition wraps, so a sum below its starting value means overflow; the shared total is
  // tested in the same way.
  if (written_ + n < written_) return std::unexpected(stop("RAR member size overflow"));
  {
    std::lock_guard lock(state_->mutex);
    RarScanState& state = state_->state;
    if (state.expanded + n < state.expanded) return std::unexpected(stop("RAR expanded size overflow"));
    // This counts the bytes that really arrive, so a member that expands beyond the size its
    // header declares is still stopped.
    if (written_ + n > limits_.entry_bytes) {
      // Assigned directly because the mutex is already held: set_rar_failure would lock it a
      // second time, which std::mutex does not allow.
      state.failure = limit_error(entry_limit_message);
      return std::unexpected(stop("RAR expansion safety limit exceeded"));
    }
    // The total runs over all members of the pass. With a limit of 500 and two members of 300
    // bytes, the first brings it to 300 and the second is stopped on its way to 600.
    if (state.expanded + n > limits_.archive_bytes) {
      state.failure = limit_error(archive_limit_message);
      return std::unexpected(stop("RAR expansion safety limit exceeded"));
    }
    state.expanded += n;
  }
  written_ += n;
  hasher_->update(std::string_view(bytes.data(), bytes.size()));
  return {};
}

// An empty optional is not a failure of its own: it tells scan_rar to report the password error
// instead.
std::expected<std::optional<ScanResult>, errors::AppError> scan_rar_members_individually(
    const RarVolumes& volumes, std::optional<std::string_view> password, const CancelCheck& cancelled, const ScanLimits& limits) {
  if (!password) return std::nullopt;
  auto files = rar_independent_files(volumes);
  if (!files) return std::nullopt;
  // scan_rar can come here before its own checking walks, so the count, names and declared sizes
  // are checked on this path as well.
  if (files->size() > limits.entries) return std::unexpected(limit_error(too_many_entries_message));
  // A fresh state keeps entries and totals of an abandoned full pass out of this one.
  auto shared = std::make_shared<SharedRarScanState>();
  if (auto links = insert_rar_redirections(volumes, *shared); !links) return std::unexpected(links.error());
  std::vector<std::string> undecryptable;
  std::size_t opened = 0;
  for (const auto& m : *files) {
    if (cancelled()) return std::unexpected(errors::cancelled_error());
    auto path = member_path(m.name);
    if (!path) return std::unexpected(path.error());
    if (m.directory) {
      insert_rar_scanned_entry(*shared, *path, directory_entry());
      continue;
    }
    if (m.size > limits.entry_bytes) return std::unexpected(archive_error(entry_limit_message));
    auto sink = std::make_unique<RarHashWriter>(*path, m.size, shared, limits);
    auto decoded = rar::extract_one(volumes, m, password, *sink);
    if (decoded) {
      // Destroying the sink is what enters the member.
      sink.reset();
      opened += m.encrypted ? 1 : 0;
      continue;
    }
    // The digest must go before the sink does, or the destructor would enter a hash of partial or
    // wrongly decrypted bytes.
    sink->discard();
    sink.reset();
    // A limit passed in the sink also surfaces as a decoder error, so the recorded cause is looked
    // at before the password is blamed.
    if (auto failure = take_rar_failure(*shared)) return std::unexpected(*failure);
    if (m.encrypted && rar_password_error(decoded.error()) == RarPasswordProblem::Wrong) {
      // The entry keeps the declared size but has no digest, since none of the content could be
      // read.
      ArchiveEntry entry;
      entry.kind = std::string(kind_file);
      entry.size = m.size;
      entry.encrypted = true;
      insert_rar_scanned_entry(*shared, *path, std::move(entry));
      undecryptable.push_back(*path);
      continue;
    }
    return std::unexpected(rar_error(decoded.error(), true));
  }
  // Only encrypted members count as opened. Plain ones decode under any password, so reading them
  // does not show that this one fits.
  if (opened == 0) return std::nullopt;
  auto state = take_state(shared);
  if (!state) return std::unexpected(state.error());
  if (!undecryptable.empty()) state->warnings.push_back(warnings::SourceWarning::material(undecryptable_warning(undecryptable)));
  return ScanResult{std::move(state->entries), std::move(state->warnings)};
}

std::expected<ScanResult, errors::AppError> scan_rar(const std::filesystem::path& path, std::optional<std::string_view> password,
                                                     const CancelCheck& cancelled, const ScanLimits& limits) {
  auto opened = open_rar_members(path, password);
  if (!opened) return std::unexpected(opened.error());
  const RarVolumes& volumes = opened->volumes;
  const auto individually = [&]() -> std::expected<std::optional<ScanResult>, errors::AppError> {
    return scan_rar_members_individually(volumes, password, cancelled, limits);
  };
  if (opened->individually) {
    auto result = individually();
    if (!result) return std::unexpected(result.error());
    if (!*result) return std::unexpected(errors::AppError::archive_password_incorrect("The password opens none of the archive's encrypted entries"));
    return std::move(**result);
  }
  // Nothing holds every member at once: the listing is walked once to count, once to check every
  // name and size, and once more to extract, each member's path made again from its name.
  std::uint64_t count = 0;
  if (auto counted = rar::for_each_member(volumes, [&](const rar::Member&) -> std::expected<void, rar::Error> {
        ++count;
        return {};
      });
      !counted)
    return std::unexpected(rar_error(counted.error(), password.has_value()));
  if (count > limits.entries) return std::unexpected(limit_error(too_many_entries_message));
  std::optional<errors::AppError> refused;
  // The walk can end only with a rar::Error, so the precise reason is kept in refused and returned
  // in its place.
  if (auto checked = rar::for_each_member(volumes, [&](const rar::Member& m) -> std::expected<void, rar::Error> {
        if (cancelled()) refused = errors::cancelled_error();
        else if (m.size > limits.entry_bytes) refused = archive_error(entry_limit_message);
        else if (auto member = member_path(m.name); !member) refused = member.error();
        if (refused) return std::unexpected(stop("refused"));
        return {};
      });
      !checked) {
    if (refused) return std::unexpected(std::move(*refused));
    return std::unexpected(rar_error(checked.error(), password.has_value()));
  }
  auto shared = std::make_shared<SharedRarScanState>();
  if (auto links = insert_rar_redirections(volumes, *shared); !links) return std::unexpected(links.error());

  // The names were noted as they were checked, links after them; making the paths again must not
  // note them a second time, after the links.
  auto absolute = ABSOLUTE_NAMES;
  auto extracted = rar::extract_all(volumes, password, [&](const rar::Member& m) -> std::expected<std::unique_ptr<rar::Sink>, rar::Error> {
    if (cancelled()) {
      set_rar_failure(*shared, errors::cancelled_error());
      return std::unexpected(stop("canceled"));
    }
    auto path = member_path(m.name);
    if (!path) {
      // This name passed the checking walk, so a refusal now means that the extraction sees other
      // metadata than the listing did.
      set_rar_failure(*shared, errors::AppError::native(std::string(mismatch_message)));
      return std::unexpected(stop("extraction metadata did not match member table"));
    }
    if (m.directory) {
      insert_rar_scanned_entry(*shared, *path, directory_entry());
      return std::make_unique<Discard>();
    }
    return std::make_unique<RarHashWriter>(std::move(*path), m.size, shared, limits);
  });
  ABSOLUTE_NAMES = std::move(absolute);
  // This comes before the test of extracted, because a halt from a sink or from cancellation also
  // makes the extraction fail, and only the recorded failure says why.
  if (auto failure = take_rar_failure(*shared)) return std::unexpected(*failure);
  if (!extracted) {
    // The password may still fit some members, so each is tried alone; if that gives nothing, the
    // error of the full pass is reported.
    if (rar_password_error(extracted.error()) == RarPasswordProblem::Wrong) {
      auto result = individually();
      if (!result) return std::unexpected(result.error());
      if (*result) return std::move(**result);
    }
    return std::unexpected(rar_error(extracted.error(), password.has_value()));
  }
  auto state = take_state(shared);
  if (!state) return std::unexpected(state.error());
  return ScanResult{std::move(state->entries), std::move(state->warnings)};
}

}  // namespace quorvel::comparison::archive
