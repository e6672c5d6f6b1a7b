#include "formats/workbook/extraction/cell_pipe.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::document::workbook_text::cell_pipe {

namespace {

// Batches waiting for the taking: enough to ride out a slow moment of either side, few enough
// that the cells held stay small beside the sheet text.
constexpr std::size_t MOST_WAITING = 4;

using Batch = std::vector<workbook::Cell>;

struct Pipe {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Batch> full;
  std::vector<Batch> spare;
  bool done = false;     // the reading has handed over all it will
  bool stopped = false;  // the taking has stopped

  // On the reading thread: false once the taking has stopped.
  bool hand_over(Batch& batch) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return full.size() < MOST_WAITING || stopped; });
    if (stopped) return false;
    full.push_back(std::move(batch));
    batch = Batch();
    if (!spare.empty()) {
      batch = std::move(spare.back());
      spare.pop_back();
    }
    lock.unlock();
    changed.notify_all();
    return true;
  }

  void finish() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    changed.notify_all();
  }

  // On the calling thread: takes batches until the reading is done or the taking stops.
  bool take_all(const Take& take) {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return !full.empty() || done; });
      if (full.empty()) return true;
      Batch batch = std::move(full.front());
      full.pop_front();
      lock.unlock();
      changed.notify_all();
      bool going = true;
      for (workbook::Cell& cell : batch) {
        if (!take(std::move(cell))) {
          going = false;
          break;
        }
      }
      batch.clear();
      lock.lock();
      if (!going) {
        stopped = true;
        lock.unlock();
        changed.notify_all();
        return false;
      }
      spare.push_back(std::move(batch));
    }
  }
};

}  // namespace

std::expected<Outcome, errors::AppError> read_and_take(const Read& read, const Take& take) {
  Pipe pipe;
  std::optional<std::expected<void, workbook::Failure>> read_result;
  const auto body = [&] {
    // A throw still ends the handing over, so that the taking never waits for more.
    try {
      Batch batch;
      batch.reserve(BATCH);
      const workbook::CellSink sink = [&](workbook::Cell&& cell) {
        batch.push_back(std::move(cell));
        if (batch.size() < BATCH) return true;
        const bool going = pipe.hand_over(batch);
        if (batch.capacity() < BATCH) batch.reserve(BATCH);
        return going;
      };
      auto result = read(sink);
      if (!batch.empty()) pipe.hand_over(batch);
      read_result.emplace(std::move(result));
    } catch (...) {
      pipe.finish();
      throw;
    }
    pipe.finish();
  };
  auto started = threads::ScopedThread::start({"sheet-reader"}, body);
  if (!started) {
    bool taken_all = true;
    auto result = read([&](workbook::Cell&& cell) { return taken_all = take(std::move(cell)); });
    return Outcome{std::move(result), taken_all};
  }
  const bool taken_all = pipe.take_all(take);
  if (auto joined = started->join(); !joined) return std::unexpected(std::move(joined.error()));
  return Outcome{std::move(*read_result), taken_all};
}

}  // namespace quorvel::comparison::document::workbook_text::cell_pipe
