#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tollimerra {

// The known word a mistyped one was most likely meant to be, for a "did you
// mean" hint: the nearest by edit distance (a swap of two neighbouring
// letters counts as one edit), when it is near enough to be a slip of the
// fingers rather than another word; nothing otherwise. On a tie the earlier
// known word wins.
[[nodiscard]] std::optional<std::string_view> closest_word(std::string_view typed,
                                                           const std::vector<std::string_view>& known);

// The edit distance between two words: insertions, deletions, changes and
// swaps of neighbouring letters, each one edit.
[[nodiscard]] std::size_t edit_distance(std::string_view from, std::string_view to);

}  // namespace tollimerra
