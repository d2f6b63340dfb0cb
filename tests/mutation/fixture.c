/* Small enough that every mutant it has is known: the enumerator's smoke test reads it. */
#include <stddef.h>

#define LIMIT 10 /* a macro's body is not mutated where it is used */

static int seen;

static void note(int v)
{
    seen += v;
}

int clamp(int v, int lo, int hi)
{
    if (v < lo) {
        return lo;
    }
    if (v > hi && hi != LIMIT) {
        v = hi;
    }
    note(v + 1); /* "a < b" in a comment or a string is no operator */
    return v;
}
