#pragma once

#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/ocr/services.hpp"

namespace quorvel::comparison::ocr::testing {

// HOME set to a folder (and XDG_CACHE_HOME cleared) for the life of the value, then put back.
class HomeAt {
 public:
  explicit HomeAt(const std::filesystem::path& home) {
    if (const char* old = ::getenv("HOME")) old_ = old;
    if (const char* old = ::getenv("XDG_CACHE_HOME")) old_cache_ = old;
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");
  }
  ~HomeAt() {
    if (old_) ::setenv("HOME", old_->c_str(), 1);
    else ::unsetenv("HOME");
    if (old_cache_) ::setenv("XDG_CACHE_HOME", old_cache_->c_str(), 1);
  }
  HomeAt(const HomeAt&) = delete;
  HomeAt& operator=(const HomeAt&) = delete;

 private:
  std::optional<std::string> old_;
  std::optional<std::string> old_cache_;
};

// A recognizer that answers from a script, one answer a request, and notes what it was asked.
class ScriptedRecognizer : public quorvel::platform::Recognizer {
 public:
  using Answer = std::optional<std::vector<quorvel::platform::Observation>>;
  std::deque<Answer> answers;
  std::vector<std::pair<int, std::pair<std::uint32_t, std::uint32_t>>> asked;  // level, image size

  Answer recognize(const quorvel::platform::RecognitionImage& image, int level) override {
    asked.push_back({level, {image.width, image.height}});
    if (answers.empty()) return std::nullopt;
    Answer answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

// A document of blank pages of one size.
class ScriptedDocument : public quorvel::platform::PdfDocument {
 public:
  std::size_t pages = 3;
  bool locked = false;
  mutable std::vector<std::size_t> drawn;

  bool unlocked() const override { return !locked; }
  std::size_t page_count() const override { return pages; }
  std::optional<quorvel::platform::PageBox> page_box(std::size_t) const override {
    return quorvel::platform::PageBox{595, 842, 0};
  }
  std::optional<quorvel::platform::RecognitionImage> draw(std::size_t index, std::uint32_t width, std::uint32_t height,
                                                          double, double, double) const override {
    drawn.push_back(index);
    return quorvel::platform::RecognitionImage{width, height, 1, std::vector<std::uint8_t>(std::size_t{width} * height, 255)};
  }
};

}  // namespace quorvel::comparison::ocr::testing
