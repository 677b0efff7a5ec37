#pragma once
// Counts of the random cases of the randomised tests.
//
// A sanitizer build runs the code many times slower, so the sanitizer
// presets set ZT_RANDOM_CASE_DIVISOR and such a build runs a share of each
// test's random cases: the first ones of the same sequence, against the same
// checks. Counts of cases a test expects to see of a kind scale the same way.

#ifndef ZT_RANDOM_CASE_DIVISOR
#define ZT_RANDOM_CASE_DIVISOR 1
#endif

// `count` random cases in a normal build; a share of them (at least one) in
// a sanitizer build.
constexpr int randomCases(int count) {
    const int n = count / ZT_RANDOM_CASE_DIVISOR;
    return n > 0 ? n : 1;
}

// A number of cases of one kind that a test expects to exceed among
// randomCases(...) cases: `count` in a normal build; in a sanitizer build
// half its share, as a short run strays further from the expected mix (0
// still asks for at least one case of the kind).
constexpr int randomShare(int count) {
    return ZT_RANDOM_CASE_DIVISOR == 1 ? count : count / (2 * ZT_RANDOM_CASE_DIVISOR);
}
