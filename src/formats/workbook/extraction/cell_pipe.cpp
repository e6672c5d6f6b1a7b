#include "formats/workbook/extraction/cell_pipe.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::document::workbook_text {

namespace {

// Batches waiting for the taking thread: enough to ride out a slow moment of either side, few
// enough that the cells held stay small beside the sheet text.
constexpr std::size_t MOST_WAITING = 4;

}  // namespace

struct CellPipe::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<workbook::Cell>> full;
  std::vector<std::vector<workbook::Cell>> spare;
  bool closed = false;
  bool stopped = false;
  std::optional<threads::ScopedThread> thread;

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    changed.notify_all();
  }

  void run(const Take& take) {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return !full.empty() || closed || stopped; });
      if (full.empty() || stopped) return;
      std::vector<workbook::Cell> batch = std::move(full.front());
      full.pop_front();
      lock.unlock();
      bool going = true;
      for (workbook::Cell& cell : batch) {
        if (!take(std::move(cell))) {
          going = false;
          break;
        }
      }
      batch.clear();
      lock.lock();
      spare.push_back(std::move(batch));
      if (!going) stopped = true;
      changed.notify_all();
      if (!going) return;
    }
  }
};

CellPipe::CellPipe(Take take) : take_(std::move(take)) { batch_.reserve(BATCH); }

CellPipe::~CellPipe() {
  if (!state_) return;
  // Not closed: the reading gave up, and the cells still waiting are dropped.
  state_->stop();
  state_->thread.reset();
}

bool CellPipe::take_in_place() {
  for (workbook::Cell& cell : batch_) {
    if (!take_(std::move(cell))) {
      stopped_ = true;
      break;
    }
  }
  batch_.clear();
  return !stopped_;
}

bool CellPipe::push(workbook::Cell&& cell) {
  if (stopped_) return false;
  batch_.push_back(std::move(cell));
  if (batch_.size() < BATCH) return true;
  return hand_over();
}

bool CellPipe::hand_over() {
  if (in_place_) return take_in_place();
  if (!state_) {
    state_ = std::make_unique<State>();
    State* state = state_.get();
    // A throw leaves the pipe stopped, so that the reading thread never waits for room again.
    auto started = threads::ScopedThread::start({"sheet-writer"}, [state, this] {
      try {
        state->run(take_);
      } catch (...) {
        state->stop();
        throw;
      }
    });
    if (!started) {
      state_.reset();
      in_place_ = true;
      return take_in_place();
    }
    state_->thread.emplace(std::move(*started));
  }
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->full.size() < MOST_WAITING || state_->stopped; });
  if (state_->stopped) {
    stopped_ = true;
    return false;
  }
  state_->full.push_back(std::move(batch_));
  if (!state_->spare.empty()) {
    batch_ = std::move(state_->spare.back());
    state_->spare.pop_back();
  } else {
    batch_ = {};
  }
  lock.unlock();
  state_->changed.notify_all();
  if (batch_.capacity() < BATCH) batch_.reserve(BATCH);
  return true;
}

std::expected<bool, errors::AppError> CellPipe::close() {
  if (!state_) {
    if (!stopped_) take_in_place();
    return !stopped_;
  }
  if (!stopped_ && !batch_.empty()) hand_over();
  batch_.clear();
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
  }
  state_->changed.notify_all();
  auto joined = state_->thread->join();
  const bool went_through = !state_->stopped;
  state_.reset();
  if (!joined) return std::unexpected(std::move(joined.error()));
  return went_through && !stopped_;
}

}  // namespace quorvel::comparison::document::workbook_text
