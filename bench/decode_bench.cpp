// Times UTF-8 validation and the decoders on generated text of realistic mixes: ASCII source
// code, Latin prose with accents, Cyrillic, CJK and emoji-heavy chat. Each case runs several times
// after a warm-up; it prints the median speed and the spread (slowest and fastest run), and what
// the machine was doing (load average, the CPUs this process may use, the share of wall-clock
// time it got the CPU). The last column is the median speed by the time the thread had the CPU,
// which tells more when others share the machine.
//
// The decoders' output goes to memory the allocator has had before, as in a process that has
// decoded a file already: the first write to new memory costs a page fault per page, which can
// outweigh the decoding (most of all in a virtual machine). That cost is timed on its own, first,
// and each case shows its median page faults per run: near zero when the memory was reused.
// Usage: build/release/bench/decode_bench [megabytes per mix [runs [case filter]]]
//        (default 64 MB, 9 runs; the filter keeps the cases whose name contains it).
// bench/decode_bench.sh builds it and runs it pinned to one core.
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/encodings/internal/utf16.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/utf8.hpp"
#if __has_include("encodings/internal/simd_level.hpp")
#include "base/encodings/internal/simd_level.hpp"
#define QUORVEL_BENCH_HAS_SIMD_LEVEL 1
#endif

namespace {

using quorvel::encodings::TextEncoding;
using quorvel::encodings::WhatwgEncoding;

// A fixed-seed generator, so that every run sees the same text.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }

 private:
  std::mt19937_64 engine_;
};

// Prose: words drawn at random, with commas, full stops and lines of about line_bytes bytes.
template <std::size_t N>
std::string prose(const std::array<std::string_view, N>& words, std::size_t size, std::size_t line_bytes,
                  std::string_view space, std::string_view comma, std::string_view stop, std::uint64_t seed) {
  Random random(seed);
  std::string out;
  out.reserve(size + 256);
  std::size_t line_start = 0;
  while (out.size() < size) {
    out += words[random.below(N)];
    const std::size_t roll = random.below(16);
    if (roll == 0) {
      out += comma;
    } else if (roll == 1) {
      out += stop;
    }
    if (out.size() - line_start >= line_bytes) {
      out += '\n';
      line_start = out.size();
    } else {
      out += space;
    }
  }
  return out;
}

std::string ascii_source(std::size_t size) {
  static constexpr std::array<std::string_view, 16> names = {
      "value", "count", "left", "right", "offset", "buffer", "result", "index",
      "size", "options", "line", "entry", "table", "first", "last", "next"};
  static constexpr std::array<std::string_view, 16> comments = {
      "keeps the order stable", "the caller owns the buffer", "one past the end", "TODO: check the limit",
      "cheaper than a copy", "see the header for why", "never negative here", "rounds towards zero",
      "the last line may lack a feed", "empty input is valid", "fits in 32 bits", "skip the mark",
      "© 2024 the authors", "a naïve guess", "µs, not ms", "see Résumé below"};
  Random random(1);
  std::string out;
  out.reserve(size + 256);
  int depth = 1;
  while (out.size() < size) {
    out.append(static_cast<std::size_t>(depth) * 4, ' ');
    const auto a = random.pick(names);
    const auto b = random.pick(names);
    const auto c = random.pick(names);
    const std::string number = std::to_string(random.below(1000));
    switch (random.below(9)) {
      case 0: out += "auto " + std::string(a) + " = compute_" + std::string(b) + "(" + std::string(c) + ", " + number + ");"; break;
      case 1: out += "if (" + std::string(a) + " != " + std::string(b) + ".size()) {"; ++depth; break;
      case 2: out += "for (std::size_t i = 0; i < " + std::string(a) + ".size(); ++i) {"; ++depth; break;
      // Comments are rarer than code, and now and then hold a character beyond ASCII.
      case 3: out += "// " + std::string(random.below(8) == 0 ? random.pick(comments) : comments[random.below(12)]); break;
      case 4: out += std::string(a) + "[i] += " + std::string(b) + " * " + number + ";"; break;
      case 5: out += "return " + std::string(a) + ";"; break;
      case 6: out += std::string(a) + ".push_back(std::move(" + std::string(c) + "));"; break;
      default:
        if (depth > 1) {
          out.resize(out.size() - 4);
          out += "}";
          --depth;
        } else {
          out += "#include \"" + std::string(a) + "/" + std::string(b) + ".hpp\"";
        }
    }
    out += '\n';
  }
  return out;
}

std::string latin_prose(std::size_t size) {
  static constexpr std::array<std::string_view, 48> words = {
      "le", "café", "était", "très", "fermé", "à", "côté", "de", "la", "forêt", "où", "naïve",
      "élève", "garçon", "français", "déjà", "Ærø", "und", "für", "über", "Straße", "schön", "Mädchen", "größer",
      "Öl", "die", "Brücke", "el", "niño", "mañana", "está", "aquí", "canción", "corazón", "también", "señor",
      "Œuvre", "cœur", "noël", "prix", "10 €", "l'été", "the", "and", "rapide", "très", "Zürich", "São"};
  return prose(words, size, 72, " ", ",", ".", 2);
}

std::string cyrillic_prose(std::size_t size) {
  static constexpr std::array<std::string_view, 32> words = {
      "привет", "мир", "как", "дела", "сегодня", "хорошая", "погода", "в", "Москве", "и", "Петербурге",
      "мы", "пошли", "гулять", "по", "набережной", "реки", "был", "тёплый", "вечер", "книга", "лежала",
      "на", "столе", "рядом", "с", "чашкой", "чая", "ёлка", "объявление", "2024", "году"};
  return prose(words, size, 72, " ", ",", ".", 3);
}

std::string cjk_prose(std::size_t size) {
  static constexpr std::array<std::string_view, 32> words = {
      "中文", "文本", "测试", "我们", "今天", "天气", "很好", "东京", "日本語", "の", "テキスト", "です",
      "漢字", "ひらがな", "カタカナ", "読む", "書く", "学生", "先生", "大学", "電車", "駅", "に", "行きます",
      "2024年", "北京", "上海", "香港", "한국어", "문장", "입니다", "서울"};
  return prose(words, size, 90, "", "，", "。", 4);
}

std::string emoji_chat(std::size_t size) {
  static constexpr std::array<std::string_view, 32> words = {
      "ok", "see", "you", "there", "lol", "😂", "😂😂", "👍", "👍🏽", "❤️", "🎉", "🔥", "sure", "haha",
      "👨‍👩‍👧", "🙏", "🤔", "✨", "🇫🇷", "🇯🇵", "on", "my", "way", "🚗", "💨", "good", "night", "😴",
      "☕", "🍕", "yes!", "🙈"};
  return prose(words, size, 40, " ", ",", "!", 5);
}

// The text with about one byte in every KiB replaced by a byte that breaks UTF-8.
std::string mangled(std::string text) {
  Random random(6);
  for (std::size_t pos = random.below(1024); pos < text.size(); pos += 1 + random.below(2048)) {
    text[pos] = static_cast<char>(0x80 + random.below(128));
  }
  return text;
}

// What the run is to know about where it ran.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line.empty() ? "unknown" : line;
}

std::string allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "unknown";
  std::string list;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) list += (list.empty() ? "" : ",") + std::to_string(cpu);
  }
  return std::to_string(CPU_COUNT(&set)) + " (" + list + ")";
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long page_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

struct Settings {
  int runs = 9;
  std::string filter;
};

std::size_t sink = 0;

void measure(const Settings& settings, std::string_view name, std::string_view mix, std::size_t bytes,
             const std::function<std::size_t()>& run) {
  const std::string label = std::string(name) + " / " + std::string(mix);
  if (!settings.filter.empty() && label.find(settings.filter) == std::string::npos) return;
  sink += run();  // warms caches and tables
  // Room taken before timing: nothing allocated between runs may sit where a run's output was.
  std::vector<double> speeds;
  std::vector<double> cpu_speeds;  // by the time this thread had a CPU, on a machine others share
  std::vector<long> faults;
  speeds.reserve(static_cast<std::size_t>(settings.runs));
  cpu_speeds.reserve(static_cast<std::size_t>(settings.runs));
  faults.reserve(static_cast<std::size_t>(settings.runs));
  double wall = 0;
  double cpu = 0;
  for (int i = 0; i < settings.runs; ++i) {
    const long faults_start = page_faults();
    const double cpu_start = thread_seconds();
    const auto start = std::chrono::steady_clock::now();
    sink += run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu_seconds = thread_seconds() - cpu_start;
    faults.push_back(page_faults() - faults_start);
    cpu += cpu_seconds;
    wall += seconds;
    speeds.push_back(static_cast<double>(bytes) / 1e9 / seconds);
    cpu_speeds.push_back(static_cast<double>(bytes) / 1e9 / cpu_seconds);
  }
  std::sort(speeds.begin(), speeds.end());
  std::sort(cpu_speeds.begin(), cpu_speeds.end());
  std::sort(faults.begin(), faults.end());
  const double median = speeds[speeds.size() / 2];
  std::printf("%-34s %-14s %8.2f   %6.2f-%-6.2f %5.1f%%  %5.1f%%  %8.2f  %7ld\n", std::string(name).c_str(),
              std::string(mix).c_str(), median, speeds.front(), speeds.back(),
              100.0 * (speeds.back() - speeds.front()) / median, 100.0 * cpu / wall, cpu_speeds[cpu_speeds.size() / 2],
              faults[faults.size() / 2]);
  std::fflush(stdout);
}

// Writing into memory no one has touched: what the first decode in a process pays on top.
void time_fresh_memory(std::size_t size) {
  for (const bool huge : {false, true}) {
    std::vector<double> speeds;
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) return;
      if (huge) madvise(p, size, MADV_HUGEPAGE);
      std::memset(p, 'x', size);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      munmap(p, size);
      speeds.push_back(static_cast<double>(size) / 1e9 / seconds);
    }
    std::sort(speeds.begin(), speeds.end());
    std::printf("writing %zu MB of new memory, %s: median %.2f GB/s (%.2f-%.2f)\n", size / 1'000'000,
                huge ? "huge pages asked for" : "4 KiB pages", speeds[2], speeds.front(), speeds.back());
  }
}

struct Mix {
  std::string_view name;
  std::string (*make)(std::size_t);
  // The single-byte encodings that hold this text.
  std::vector<std::pair<std::string_view, WhatwgEncoding>> single_byte;
  // Whether to time the wrong guess too: its windows-1252 bytes read as UTF-8, a replacement in
  // nearly every other word.
  bool legacy_as_utf8 = false;
};

void run_mix(const Settings& settings, const Mix& mix, std::size_t size) {
  const std::string utf8 = mix.make(size);
  const std::string broken = mangled(utf8);
  const auto decode = [](TextEncoding encoding, const std::string& bytes) {
    return [encoding, &bytes] { return encoding.decode(bytes).text.size(); };
  };
  measure(settings, "UTF-8 validation", mix.name, utf8.size(),
          [&] { return static_cast<std::size_t>(quorvel::encodings::is_valid_utf8(utf8)); });
  measure(settings, "UTF-8 decode", mix.name, utf8.size(), decode(TextEncoding::utf8(), utf8));
  measure(settings, "UTF-8 decode, 1 bad byte per KiB", mix.name, broken.size(), decode(TextEncoding::utf8(), broken));
  for (const bool big_endian : {false, true}) {
    const std::string utf16 = quorvel::encodings::encode_utf16(utf8, big_endian, false);
    measure(settings, big_endian ? "UTF-16BE decode" : "UTF-16LE decode", mix.name, utf16.size(),
            decode(TextEncoding(TextEncoding::Utf16{big_endian, false}), utf16));
  }
  for (const auto& [label, encoding] : mix.single_byte) {
    const auto encoded = TextEncoding(encoding).encode(utf8);
    if (!encoded) {
      std::printf("%s cannot hold the %s text\n", std::string(label).c_str(), std::string(mix.name).c_str());
      continue;
    }
    measure(settings, std::string(label) + " decode", mix.name, encoded->size(), decode(TextEncoding(encoding), *encoded));
    if (mix.legacy_as_utf8 && encoding == WhatwgEncoding::Windows1252) {
      measure(settings, "UTF-8 decode of windows-1252 bytes", mix.name, encoded->size(),
              decode(TextEncoding::utf8(), *encoded));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64) * 1'000'000;
  Settings settings;
  if (argc > 2) settings.runs = std::max(1, std::atoi(argv[2]));
  if (argc > 3) settings.filter = argv[3];
  // Freed memory stays with the allocator and is handed out again, already mapped.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  std::printf("load average at start: %s\n", load_average().c_str());
  std::printf("CPUs this process may run on: %s\n", allowed_cpus().c_str());
#ifdef QUORVEL_BENCH_HAS_SIMD_LEVEL
  std::printf("vector instructions used: %s\n",
              std::string(quorvel::encodings::simd_level_name(quorvel::encodings::best_simd_level())).c_str());
#endif
  std::printf("%zu MB per mix, %d runs per case after a warm-up; speeds in GB/s of input (1e9 bytes/s)\n\n", size / 1'000'000,
              settings.runs);
  time_fresh_memory(size);
  std::printf("\n%-34s %-14s %8s   %-13s %6s  %6s  %8s  %7s\n", "case", "mix", "median", "slowest-fastest", "spread", "CPU",
              "by CPU", "page");
  std::printf("%-34s %-14s %8s   %-13s %6s  %6s  %8s  %7s\n", "", "", "GB/s", "GB/s", "", "share", "time GB/s", "faults");
  const std::vector<Mix> mixes = {
      {"ASCII source", ascii_source, {{"windows-1252", WhatwgEncoding::Windows1252}}},
      {"Latin accents", latin_prose, {{"windows-1252", WhatwgEncoding::Windows1252}}, true},
      {"Cyrillic", cyrillic_prose, {{"windows-1251", WhatwgEncoding::Windows1251}, {"KOI8-R", WhatwgEncoding::Koi8R}}},
      {"CJK", cjk_prose, {}},
      {"emoji-heavy", emoji_chat, {}},
  };
  for (const Mix& mix : mixes) run_mix(settings, mix, size);
  std::printf("\nload average at end: %s\n(checksum %zu)\n", load_average().c_str(), sink);
  return 0;
}
