/*
 * Finds the known word nearest to a misspelt one for "did you mean" hints. distance fills an edit
 * table in which insert, delete, change and swapping two neighbours each cost one. nearestWord
 * keeps the first candidate whose distance is below 3 and under half the candidate's length.
 */
#include "Suggest.h"

#include <cstring>

namespace {

constexpr size_t kLongest = 32; // longer words are no misspelling of ours

// Edit distance where swapping two neighbours counts as one edit (the usual typing slip).
size_t distance(const char *a, const char *b)
{
    size_t n = std::strlen(a);
    size_t m = std::strlen(b);
    // Returning kLongest lies beyond anything nearestWord accepts, and it keeps the table at a
    // fixed size on the stack.
    if (n > kLongest || m > kLongest) {
        return kLongest;
    }
    size_t d[kLongest + 1][kLongest + 1];
    for (size_t i = 0; i <= n; ++i) {
        d[i][0] = i;
    }
    for (size_t j = 0; j <= m; ++j) {
        d[0][j] = j;
    }
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            size_t best = d[i - 1][j] + 1;
            best = d[i][j - 1] + 1 < best ? d[i][j - 1] + 1 : best;
            best = d[i - 1][j - 1] + cost < best ? d[i - 1][j - 1] + cost : best;
            // A swap of neighbours costs one: "vesrion" against "version" gives 1, not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                best = d[i - 2][j - 2] + 1 < best ? d[i - 2][j - 2] + 1 : best;
            }
            d[i][j] = best;
        }
    }
    return d[n][m];
}

} // namespace

const char *nearestWord(const char *word, const char *const *candidates)
{
    const char *best = nullptr;
    // Starting at 3 admits only distances 0 to 2, and the strict < keeps the first of equally near
    // candidates.
    size_t bestDistance = 3;
    for (const char *const *c = candidates; *c != nullptr; ++c) {
        size_t d = distance(word, *c);
        // For a four-letter candidate, 2*d < 4 allows d 0 or 1 only, so short words need a close
        // match.
        if (d < bestDistance && 2 * d < std::strlen(*c)) {
            best = *c;
            bestDistance = d;
        }
    }
    return best;
}
