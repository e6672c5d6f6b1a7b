#include "detection/sources/removal_on_signal.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace quorvel::sources {

namespace {

constexpr std::size_t removal_slot_count = 64;
constexpr std::size_t longest_removal_path = 4'096;
constexpr std::size_t member_bytes = 512;

enum RemovalSlotState : int { slot_free, slot_writing, slot_ready };

// Plain storage with atomic states: the handler may read only what is ready, and may not lock
// or allocate.
struct RemovalSlot {
  std::atomic<int> state{slot_free};
  std::array<char, longest_removal_path> path{};
  // For a folder: its members' names, each ended by a NUL, the list by an empty name.
  bool folder = false;
  std::array<char, member_bytes> members{};
};
std::array<RemovalSlot, removal_slot_count> removal_slots;

// Only calls a handler may make: no allocation, no locks.
void remove_folder(const RemovalSlot& slot) {
  std::array<char, longest_removal_path + member_bytes + 1> member_path;
  const std::size_t folder_length = std::strlen(slot.path.data());
  for (const char* name = slot.members.data(); *name != '\0'; name += std::strlen(name) + 1) {
    const std::size_t name_length = std::strlen(name);
    std::memcpy(member_path.data(), slot.path.data(), folder_length);
    member_path[folder_length] = '/';
    std::memcpy(member_path.data() + folder_length + 1, name, name_length + 1);
    ::unlink(member_path.data());
  }
  ::rmdir(slot.path.data());
}

extern "C" void remove_and_reraise(int signal_number) {
  const int saved_errno = errno;
  for (RemovalSlot& slot : removal_slots) {
    if (slot.state.load(std::memory_order_acquire) != slot_ready) continue;
    if (slot.folder) remove_folder(slot);
    else ::unlink(slot.path.data());
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);
  errno = saved_errno;
}

// Checked at each new path, not once: a signal whose action went back to the default since is
// covered again. Two threads installing at once install the same handler.
void install_removal_handlers() {
  for (int signal_number : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0) continue;
    // An ignored signal, or one that someone else handles, keeps its action.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = remove_and_reraise;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

RemovalOnSignal::RemovalOnSignal(const std::filesystem::path& path) { claim(path, false, {}); }

RemovalOnSignal::RemovalOnSignal(const std::filesystem::path& folder, std::initializer_list<std::string_view> members) {
  claim(folder, true, members);
}

void RemovalOnSignal::claim(const std::filesystem::path& path, bool folder,
                            std::initializer_list<std::string_view> members) {
  const std::string& text = path.native();
  if (text.empty() || text.size() >= longest_removal_path) return;
  std::array<char, member_bytes> packed{};
  std::size_t used = 0;
  for (const std::string_view name : members) {
    if (name.empty() || name.find('\0') != std::string_view::npos || used + name.size() + 2 > packed.size()) return;
    std::memcpy(packed.data() + used, name.data(), name.size());
    used += name.size() + 1;
  }
  install_removal_handlers();
  for (std::size_t i = 0; i < removal_slots.size(); ++i) {
    int expected = slot_free;
    if (!removal_slots[i].state.compare_exchange_strong(expected, slot_writing, std::memory_order_acquire)) continue;
    std::memcpy(removal_slots[i].path.data(), text.c_str(), text.size() + 1);
    removal_slots[i].folder = folder;
    removal_slots[i].members = packed;
    removal_slots[i].state.store(slot_ready, std::memory_order_release);
    slot_ = static_cast<int>(i);
    return;
  }
}

RemovalOnSignal::RemovalOnSignal(RemovalOnSignal&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

RemovalOnSignal& RemovalOnSignal::operator=(RemovalOnSignal&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

RemovalOnSignal::~RemovalOnSignal() { release(); }

void RemovalOnSignal::release() noexcept {
  if (slot_ < 0) return;
  removal_slots[static_cast<std::size_t>(slot_)].state.store(slot_free, std::memory_order_release);
  slot_ = -1;
}

}  // namespace quorvel::sources
