/*
 * Checks code page 437 decoding and the guess for empty input.
 */
#include "base/encodings/legacy_guess.hpp"

namespace quorvel::encodings {
namespace {

TEST(DecodeCp437, UpperHalfByTheTable) {
  // Byte 0xE9 is capital theta here, not the accented e of windows-1252.
  EXPECT_EQ(decode_cp437("caf\xE9"), "caf\u0398");
  EXPECT_EQ(decode_cp437("\x80\x9E\xB0\xFF"), "\u00C7\u20A7\u2591\u00A0");
  EXPECT_EQ(decode_cp437("plain/name.txt"), "plain/name.txt");
}

TEST(LegacyGuess, NothingKnownIsWindows1252) { EXPECT_EQ(legacy_guess(""), WhatwgEncoding::Windows1252); }

}  // namespace
}  // namespace quorvel::encodings
