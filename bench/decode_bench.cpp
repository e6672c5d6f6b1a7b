// Decodes about 100 MB of valid UTF-8, of UTF-16LE and of windows-1252 and prints MB/s.
// Usage: build/release/decode_bench [megabytes]   (inputs are generated in memory)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "encodings/text_encoding.hpp"
#include "encodings/internal/utf16.hpp"
#include "encodings/utf8.hpp"

namespace {

using quorvel::encodings::TextEncoding;
using quorvel::encodings::WhatwgEncoding;

// Mostly ASCII prose with accented letters, CJK and an emoji now and then, as real files are.
std::string utf8_text(std::size_t size) {
  const std::string lines[] = {
      "The quick brown fox jumps over the lazy dog; int main() { return 0; }\n",
      "Le caf\xC3\xA9 na\xC3\xAFve et la cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, s'il vous pla\xC3\xAEt.\n",
      "    value = compute(left, right) + offset * 2; // adjust for the header\n",
      "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC and \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80\n",
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\n",
  };
  std::string out;
  out.reserve(size + 128);
  for (std::size_t i = 0; out.size() < size; ++i) out += lines[i % 5];
  return out;
}

// Text that is almost all non-ASCII: Russian and Chinese prose.
std::string wide_text(std::size_t size) {
  const std::string line =
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! "
      "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE6\xB5\x8B\xE8\xAF\x95\xE3\x80\x82\n";
  std::string out;
  out.reserve(size + 128);
  while (out.size() < size) out += line;
  return out;
}

std::string latin_text(std::size_t size) {
  std::string out;
  out.reserve(size + 128);
  const std::string line = "Le caf\xE9 na\xEFve et la cr\xE8me br\xFBl\xE9" "e co\xFBte 5 \x80, s'il vous pla\xEEt.\n";
  while (out.size() < size) out += line;
  return out;
}

template <typename F>
void measure(const char* label, std::size_t bytes, F&& run) {
  run();  // warm up caches and tables
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  std::printf("%-28s %8.1f MB in %6.3f s: %8.0f MB/s\n", label, bytes / 1e6, best, bytes / 1e6 / best);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100) * 1'000'000;
  const std::string utf8 = utf8_text(size);
  const std::string utf16 = quorvel::encodings::encode_utf16(utf8, false, false);
  const std::string latin = latin_text(size);
  const std::string wide = wide_text(size);
  std::size_t sink = 0;

  measure("UTF-8 validation", utf8.size(), [&] { sink += quorvel::encodings::is_valid_utf8(utf8); });
  measure("UTF-8 validation, non-ASCII", wide.size(), [&] { sink += quorvel::encodings::is_valid_utf8(wide); });
  measure("UTF-8 decode", utf8.size(), [&] { sink += TextEncoding::utf8().decode(utf8).text.size(); });
  measure("UTF-16LE decode", utf16.size(),
          [&] { sink += TextEncoding(TextEncoding::Utf16{false, false}).decode(utf16).text.size(); });
  measure("windows-1252 decode", latin.size(),
          [&] { sink += TextEncoding(WhatwgEncoding::Windows1252).decode(latin).text.size(); });
  std::printf("(checksum %zu)\n", sink);
  return 0;
}
