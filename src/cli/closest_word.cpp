/*
 * Finds the known word nearest to a mistyped one by filling an edit distance table row by row for
 * each candidate. The search accepts a candidate within a limit that depends on the length of the
 * typed word.
 */
#include "cli/closest_word.hpp"

#include <algorithm>

namespace tollimerra {

std::size_t edit_distance(std::string_view from, std::string_view to) {
  // Three rows of the table suffice: a swap looks two rows back.
  std::vector<std::size_t> before(to.size() + 1);
  std::vector<std::size_t> previous(to.size() + 1);
  std::vector<std::size_t> current(to.size() + 1);
  // Row 0: reaching a prefix of n letters from the empty word takes n insertions.
  for (std::size_t column = 0; column <= to.size(); ++column) previous[column] = column;
  for (std::size_t row = 1; row <= from.size(); ++row) {
    current[0] = row;
    for (std::size_t column = 1; column <= to.size(); ++column) {
      const std::size_t change = from[row - 1] == to[column - 1] ? 0 : 1;
      current[column] = std::min({previous[column] + 1, current[column - 1] + 1, previous[column - 1] + change});
      // For "ab" and "ba" the last cell becomes before[0] + 1 = 1, where the three plain edits
      // give 2.
      if (row > 1 && column > 1 && from[row - 1] == to[column - 2] && from[row - 2] == to[column - 1]) {
        current[column] = std::min(current[column], before[column - 2] + 1);
      }
    }
    // The two swaps move each row back by one; the oldest becomes current and is overwritten.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[to.size()];
}

std::optional<std::string_view> closest_word(std::string_view typed, const std::vector<std::string_view>& known) {
  // The dashes of an option are not letters anyone mistypes.
  const std::size_t letters = typed.size() - std::min(typed.find_first_not_of('-'), typed.size());
  // "--help" has 4 letters and allows 1 edit; "--output" has 6 and allows 2.
  const std::size_t allowed = letters <= 4 ? 1 : 2;
  std::optional<std::string_view> best;
  std::size_t best_distance = allowed + 1;
  for (const std::string_view word : known) {
    const std::size_t distance = edit_distance(typed, word);
    if (distance < best_distance) {
      best = word;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace tollimerra
