/*
 * Settles markers that stand in a text for glyphs of uncertain reading, each holding a key and a
 * list of guesses. resolve_glyph_guesses picks one guess per key by trying each in the words that
 * contain it and counting how many then occur on the other side. The choices are applied page by
 * page, so that the page offsets can be rebuilt from the lengths of the rendered pages.
 */
#include "formats/prose/glyph_guesses.hpp"

#include <unordered_map>
#include <unordered_set>

#include "formats/prose/prose.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document::prose {

namespace {

// Both marks are Unicode noncharacters, which ordinary text is not meant to contain.
constexpr std::string_view guess_open_mark = "\uFDD0";
constexpr std::string_view guess_close_mark = "\uFDD1";

struct GlyphMarker {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view key;
  std::vector<std::string_view> guesses;
};

// Finds the markers in text order. Keys and guesses are views into the text, which must outlive
// the result. An opening mark without a closing one ends the scan, and the rest counts as ordinary
// text.
std::vector<GlyphMarker> glyph_markers(std::string_view text) {
  std::vector<GlyphMarker> out;
  std::size_t pos = 0;
  while (true) {
    std::size_t open = text.find(guess_open_mark, pos);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find(guess_close_mark, open + guess_open_mark.size());
    if (close == std::string_view::npos) break;
    std::string_view inner = text.substr(open + guess_open_mark.size(), close - open - guess_open_mark.size());
    GlyphMarker marker{open, close + guess_close_mark.size(), inner, {}};
    // Without a bar the whole inside is the key and there are no guesses. With one there is at
    // least one guess, possibly empty: "K:4|x|" gives "x" and "".
    if (std::size_t bar = inner.find('|'); bar != std::string_view::npos) {
      marker.key = inner.substr(0, bar);
      std::string_view rest = inner.substr(bar + 1);
      while (true) {
        std::size_t next = rest.find('|');
        marker.guesses.push_back(rest.substr(0, next));
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
      }
    }
    pos = marker.end;
    out.push_back(std::move(marker));
  }
  return out;
}

using GuessChoices = std::unordered_map<std::string_view, std::string_view>;

// The text with its markers read under the choices, a trial choice for one key over them.
std::string render_guesses(std::string_view text, const GuessChoices& choices, std::string_view trial_key = {},
                   std::optional<std::string_view> trial = std::nullopt) {
  std::string out;
  std::size_t copied = 0;
  for (const GlyphMarker& marker : glyph_markers(text)) {
    out.append(text.substr(copied, marker.begin - copied));
    // The trial is an optional so that an empty guess on trial differs from no trial. After it
    // come the settled choice, then the first guess; a marker with none of these vanishes.
    if (trial && marker.key == trial_key) {
      out.append(*trial);
    } else if (auto it = choices.find(marker.key); it != choices.end()) {
      out.append(it->second);
    } else if (!marker.guesses.empty()) {
      out.append(marker.guesses.front());
    }
    copied = marker.end;
  }
  out.append(text.substr(copied));
  return out;
}

// Cuts everything before the first and after the last letter or digit and lowers the rest, so
// "(Certified)," and "certified" compare equal. A word without any gives an empty string.
std::string guess_word_form(std::string_view word) {
  std::size_t begin = word.size();
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < word.size()) {
    std::size_t at = pos;
    if (encodings::is_alphanumeric(encodings::next_code_point(word, pos))) {
      if (begin == word.size()) begin = at;
      end = pos;
    }
  }
  if (begin >= end) return {};
  return encodings::unicode_lowercase(std::string(word.substr(begin, end - begin)));
}

}  // namespace

bool holds_glyph_guesses(std::string_view text) noexcept { return text.find(guess_open_mark) != std::string_view::npos; }

SettledText resolve_glyph_guesses(std::string_view text, const std::vector<std::size_t>& page_offsets,
                                  const std::optional<std::string_view>& other) {
  if (text.find(guess_open_mark) == std::string_view::npos) return {std::string(text), page_offsets};
  GuessChoices choices;
  if (other) {
    std::unordered_set<std::string> evidence;
    for (std::string_view word : encodings::unicode_white_space_words(*other)) evidence.insert(guess_word_form(word));

    // Marked words by the keys of their markers, each occurrence once a key, so that a trial
    // renders only the words it can change.
    std::vector<std::string_view> marked;
    std::unordered_map<std::string_view, std::vector<std::size_t>> holding;
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> keys;
    for (std::string_view word : encodings::unicode_white_space_words(text)) {
      if (word.find(guess_open_mark) == std::string_view::npos) continue;
      std::size_t index = marked.size();
      marked.push_back(word);
      for (GlyphMarker& marker : glyph_markers(word)) {
        auto [it, fresh] = holding.try_emplace(marker.key);
        // The first marker seen with a key supplies its guesses; lists on later markers with that
        // key are not consulted.
        if (fresh) keys.emplace_back(marker.key, std::move(marker.guesses));
        if (it->second.empty() || it->second.back() != index) it->second.push_back(index);
      }
    }
    // Keys are settled in order of first appearance, and earlier choices already show in later
    // trials. With "o", A (f or p), B (p or f), "ice" against "office", neither trial of A matches
    // while B reads p, so A stays open at f; then B's f gives "office" and is chosen.
    for (const auto& [key, guesses] : keys) {
      if (guesses.empty() || evidence.empty()) continue;
      std::optional<std::string_view> best;
      std::size_t best_count = 0;
      for (std::string_view guess : guesses) {
        std::size_t count = 0;
        for (std::size_t index : holding[key]) {
          if (evidence.contains(guess_word_form(render_guesses(marked[index], choices, key, guess)))) ++count;
        }
        // Strictly more is needed, so the earlier guess wins a tie and a guess without any match
        // is never chosen.
        if (count > best_count) {
          best = guess;
          best_count = count;
        }
      }
      if (best) choices[key] = *best;
    }
  }

  SettledText out;
  std::vector<std::size_t> starts = page_starts(page_offsets);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // Taken before the page is added: a first page of 40 bytes whose 22-byte marker becomes "ti"
    // puts the next page at 20.
    out.page_offsets.push_back(out.text.size());
    out.text += render_guesses(page_text(text, starts, i), choices);
  }
  // page_starts can give more starts than there were offsets, as with no offsets at all, where the
  // text is still rendered but no offset may be reported.
  out.page_offsets.resize(std::min(out.page_offsets.size(), page_offsets.size()));
  return out;
}

}  // namespace quorvel::comparison::document::prose
