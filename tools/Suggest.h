// "Did you mean": the known word nearest to a misspelt one.
#pragma once

// The candidate (from a null-terminated list) that `word` is a near miss of: at most two
// letters added, dropped, changed or swapped, and fewer than half of the candidate's letters.
// The first of equally near ones; null when none is near.
const char *nearestWord(const char *word, const char *const *candidates);
