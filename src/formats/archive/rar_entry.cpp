/*
 * Reads one named member of a RAR set into memory, up to a size limit. How the set opened decides
 * the path: normally the whole set is decoded in order, the wanted member into a buffer and the
 * others into a sink that drops their bytes; when the password was refused at opening, the wanted
 * member is decoded alone. The buffer, the size error and the found flag live in one shared state,
 * which the sinks fill under its mutex and the reader empties once extraction has ended.
 */
#include "formats/archive/rar_entry.hpp"

#include "formats/archive/limited_copy.hpp"
#include "formats/archive/member_names.hpp"
#include "formats/archive/plain_reason.hpp"

namespace quorvel::comparison::archive {

namespace {

constexpr std::string_view buffer_limit_text = "RAR editor entry limit exceeded";

// The name as the requested one is compared with; none when it cannot be normalised.
std::optional<std::string> normalised(std::string_view raw) {
  auto name = validated_name_split(raw, true);
  if (!name) return std::nullopt;
  return std::move(*name);
}

class Discard final : public rar::Sink {
 public:
  std::expected<void, rar::Error> write(std::span<const char>) override { return {}; }
};

class VectorSink final : public rar::Sink {
 public:
  explicit VectorSink(std::vector<char>& out) : out_(out) {}
  std::expected<void, rar::Error> write(std::span<const char> bytes) override {
    // A total of exactly the limit still fits. The Stopped kind matters: read_rar_entry turns it
    // into the size message, while rar_error has no wording of its own for it.
    if (out_.size() + bytes.size() > member_memory_limit)
      return std::unexpected(rar::Error{rar::Error::Kind::Stopped, std::string(buffer_limit_text), {}});
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return {};
  }

 private:
  std::vector<char>& out_;
};

errors::AppError too_large() { return errors::AppError::native(std::string(memory_limit_message)); }

}  // namespace

std::expected<void, rar::Error> RarBufferWriter::write(std::span<const char> bytes) {
  std::lock_guard lock(shared_->mutex);
  RarReadState& state = shared_->state;
  if (state.bytes.size() + bytes.size() > member_memory_limit) {
    // Kept in the shared state because the Stopped error returned below only ends the extraction;
    // read_rar_entry looks here first and reports this one to the user.
    state.error = too_large();
    return std::unexpected(rar::Error{rar::Error::Kind::Stopped, std::string(buffer_limit_text), {}});
  }
  try {
    state.bytes.insert(state.bytes.end(), bytes.begin(), bytes.end());
  } catch (...) {
    // Set before the exception goes on, so that read_rar_entry refuses the buffer if the
    // extraction still reports success.
    shared_->poisoned = true;
    throw;
  }
  return {};
}

std::expected<RarIndividualRead, rar::Error> write_rar_member_individually(const RarVolumes& volumes, const std::string& name,
                                                                           std::optional<std::string_view> password,
                                                                           std::vector<char>& out) {
  auto files = rar_independent_files(volumes);
  if (!files) return RarIndividualRead::NotFound;
  // Going from the back meets the last of several equal names first, the same one the full pass
  // ends up with.
  for (auto it = files->rbegin(); it != files->rend(); ++it) {
    // A name that cannot be normalised gives an empty optional, which never equals a string, so
    // such entries are passed over.
    if (it->directory || normalised(it->name) != name) continue;
    VectorSink sink(out);
    if (auto r = rar::extract_one(volumes, *it, password, sink); !r) return std::unexpected(r.error());
    return RarIndividualRead::Written;
  }
  return RarIndividualRead::NotFound;
}

std::expected<std::vector<char>, errors::AppError> read_rar_entry(const std::filesystem::path& path, std::string_view requested,
                                                                  std::optional<std::string_view> password) {
  auto name_r = requested_member(requested);
  if (!name_r) return std::unexpected(name_r.error());
  const std::string name = *name_r;
  auto opened = open_rar_members(path, password);
  if (!opened) return std::unexpected(opened.error());
  const RarVolumes& volumes = opened->volumes;
  auto members = rar::list(volumes);
  if (!members) return std::unexpected(rar_error(members.error(), password.has_value()));
  // Refuses by the listed size before any data is decoded; with repeated names, one oversized
  // entry is enough.
  for (const auto& m : *members)
    if (!m.directory && m.size > member_memory_limit && normalised(m.name) == name) return std::unexpected(too_large());

  // Three outcomes: no value when the name is absent or the archive does not allow decoding
  // members alone, an error when decoding failed, otherwise the bytes.
  const auto individually = [&]() -> std::optional<std::expected<std::vector<char>, errors::AppError>> {
    std::vector<char> out;
    auto written = write_rar_member_individually(volumes, name, password, out);
    if (!written) {
      if (written.error().kind == rar::Error::Kind::Stopped) return std::unexpected(too_large());
      return std::unexpected(rar_error(written.error(), password.has_value()));
    }
    if (*written == RarIndividualRead::NotFound) return std::nullopt;
    return out;
  };
  if (opened->individually) {
    auto read = individually();
    if (!read) return std::unexpected(entry_not_found(name));
    return std::move(*read);
  }

  auto shared = std::make_shared<SharedRarReadState>();
  auto extracted = rar::extract_all(volumes, password, [&](const rar::Member& m) -> std::expected<std::unique_ptr<rar::Sink>, rar::Error> {
    // Unwanted members still need a sink, as the pass goes through the whole set.
    if (m.directory || normalised(m.name) != name) return std::make_unique<Discard>();
    {
      std::lock_guard lock(shared->mutex);
      // A repeated name starts over, so the last one wins: after "first" and then "later" the
      // buffer holds only "later".
      shared->state.bytes.clear();
      shared->state.found = true;
    }
    return std::make_unique<RarBufferWriter>(shared);
  });
  if (extracted) {
    // From here the state is read and moved out without the lock, which is only right when no sink
    // still holds a reference to it.
    if (shared.use_count() != 1) return std::unexpected(errors::AppError::native("RAR entry reader is still in use"));
    if (shared->poisoned) return std::unexpected(errors::AppError::native("RAR entry reader state was poisoned"));
    RarReadState& state = shared->state;
    if (state.error) return std::unexpected(*state.error);
    if (state.found) return std::move(state.bytes);
    return std::unexpected(entry_not_found(name));
  }
  {
    std::lock_guard lock(shared->mutex);
    if (shared->state.error) return std::unexpected(*shared->state.error);
  }
  // The refused password may belong to another member, so the wanted one is tried alone. When that
  // is not possible, the error of the full pass is the one reported.
  if (rar_password_error(extracted.error()) == RarPasswordProblem::Wrong) {
    if (auto read = individually()) return std::move(*read);
  }
  return std::unexpected(rar_error(extracted.error(), password.has_value()));
}

}  // namespace quorvel::comparison::archive
