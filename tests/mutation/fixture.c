/* Small enough that every mutant it has is known; the smoke test of the enumerator reads it. */
#include <stddef.h>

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
    if (v > hi && hi != 0) {
        v = hi;
    }
    note(v + 1);
    return v;
}
