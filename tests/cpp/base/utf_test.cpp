/*
 * Tests the conversions between UTF-8 and UTF-16, the repair of ill-formed text, and the
 * validating, counting and iterating functions that must agree with that repair. The table
 * kLossyCases feeds both the whole-text test and the stream test, and the stream test then takes
 * utf8_lossy as its reference. A walk over every Unicode scalar value compares the encoder, the
 * decoders and CodePoints with a UTF-16 string built by hand. The remaining tests pin single
 * edges, such as unpaired surrogates and cuts at a unit limit. Apart from the constant table the
 * tests share no state.
 */
#include "base/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/utf8_repair.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using tabvell::CodePoints;

// Ill-formed UTF-8 and its repair, the expected outputs produced by Python's
// bytes.decode("utf-8", "replace") (the maximal-subpart rule): hand-picked
// boundary cases first, then generated mixes of lead, continuation and
// forbidden bytes.
const std::vector<std::pair<std::string_view, std::string_view>> kLossyCases = {
    {std::string_view("\x80", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xc0\xaf", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xe0\x80\xaf", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\xed\xa0\x80", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\xed\x9f\xbf", 3), std::string_view("\xed\x9f\xbf", 3)},
    {std::string_view("\xf0\x8f\xbf\xbf", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 12)},
    {std::string_view("\xf4\x90\x80\x80", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 12)},
    {std::string_view("\xf4\x8f\xbf\xbf", 4), std::string_view("\xf4\x8f\xbf\xbf", 4)},
    {std::string_view("\xe2\x82", 2), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\x61\xe2\x82\x62", 4), std::string_view("\x61\xef\xbf\xbd\x62", 5)},
    {std::string_view("\xf0\x9f\x98", 3), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xf0\x9f\x98\x80", 4), std::string_view("\xf0\x9f\x98\x80", 4)},
    {std::string_view("\xf0\x9f", 2), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xf0", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xc2", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xc2\x41", 2), std::string_view("\xef\xbf\xbd\x41", 4)},
    {std::string_view("\xe1\x80\x41", 3), std::string_view("\xef\xbf\xbd\x41", 4)},
    {std::string_view("\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64", 12), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x62\xef\xbf\xbd\x63\xef\xbf\xbd\xef\xbf\xbd\x64", 21)},
    {std::string_view("\xfe\xff", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xef\xbb\xbf", 3), std::string_view("\xef\xbb\xbf", 3)},
    {std::string_view("\xef\xbf\xbf", 3), std::string_view("\xef\xbf\xbf", 3)},
    {std::string_view("\xf5\x80\x80\x80", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 12)},
    {std::string_view("\xc1\xbf", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xe0\x9f\x80", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\xe0\xa0\x80", 3), std::string_view("\xe0\xa0\x80", 3)},
    {std::string_view("\x61\xf1\x80\x80", 4), std::string_view("\x61\xef\xbf\xbd", 4)},
    {std::string_view("\x00\xff\x00", 3), std::string_view("\x00\xef\xbf\xbd\x00", 5)},
    {std::string_view("\x8f\xdf\xf1", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\x7f", 1), std::string_view("\x7f", 1)},
    {std::string_view("\x80\xc2\xef\x41\xed", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x41\xef\xbf\xbd", 13)},
    {std::string_view("\x41\x7f", 2), std::string_view("\x41\x7f", 2)},
    {std::string_view("\xe0\x7f\xa0\x7f", 4), std::string_view("\xef\xbf\xbd\x7f\xef\xbf\xbd\x7f", 8)},
    {std::string_view("\xe0\x41\xef\x80\xa0", 5), std::string_view("\xef\xbf\xbd\x41\xef\x80\xa0", 7)},
    {std::string_view("\xf1\xef\x41\xef\xef\xdf", 6), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\x41\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 16)},
    {std::string_view("\xa0", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xee", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xc0\xe0", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xee\x80", 2), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xc0\xee\xf3\x90\x80", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\xef\xf1\x9f\xc2\x80", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xc2\x80", 8)},
    {std::string_view("\xf4\x7f\xef\x41\xf0", 5), std::string_view("\xef\xbf\xbd\x7f\xef\xbf\xbd\x41\xef\xbf\xbd", 11)},
    {std::string_view("\xec\xf3", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xe0\xff\xc1\xe1\xef", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 15)},
    {std::string_view("\xc2\xc0\xa0\x90", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 12)},
    {std::string_view("\xff\xa0\x7f\xef\xc0\xed", 6), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\x7f\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 16)},
    {std::string_view("\xc1\xf5\xe1\xc0", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 12)},
    {std::string_view("\x7f\x80\xed\xe0\x90", 5), std::string_view("\x7f\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 13)},
    {std::string_view("\x8f\xec\xe0", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\xf3", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xff", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xef\xc1\xc1\xf4\xc2", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 15)},
    {std::string_view("\xec\xef\xe1\x7f\x7f", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x7f\x7f", 11)},
    {std::string_view("\xec\xf4\xf3", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\x41", 1), std::string_view("\x41", 1)},
    {std::string_view("\xf4\xc0\xf1\xef\xf3\xe1", 6), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 18)},
    {std::string_view("\xf4\xdf\xf3", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\x00\xe1\xc2", 3), std::string_view("\x00\xef\xbf\xbd\xef\xbf\xbd", 7)},
    {std::string_view("\xf0\x80", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\x41\x9f\xff\xc0", 4), std::string_view("\x41\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 10)},
    {std::string_view("\xf5\xa0", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xdf\xec\x7f\x90", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\x7f\xef\xbf\xbd", 10)},
    {std::string_view("\xdf\xee\xbf\x8f", 4), std::string_view("\xef\xbf\xbd\xee\xbf\x8f", 6)},
    {std::string_view("\xee\xbf\xf4\xe0", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\xf3\xdf\xa0", 3), std::string_view("\xef\xbf\xbd\xdf\xa0", 5)},
    {std::string_view("\x7f\x90", 2), std::string_view("\x7f\xef\xbf\xbd", 4)},
    {std::string_view("\xa0\xf3", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\x00\xec", 2), std::string_view("\x00\xef\xbf\xbd", 4)},
    {std::string_view("\x90\xbf\xc0\x00\x8f", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x00\xef\xbf\xbd", 13)},
    {std::string_view("\xee\xc2\xf0\xef", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 12)},
    {std::string_view("\x8f\xf4\xed", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\xf1\xf3\xf5\x41\xe1", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x41\xef\xbf\xbd", 13)},
    {std::string_view("\xee\xdf\xdf\xdf\xdf\x80", 6), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xdf\x80", 14)},
    {std::string_view("\xf1\xdf\x41\x9f", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\x41\xef\xbf\xbd", 10)},
    {std::string_view("\x9f", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\x90\x80\xc1\xf0", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 12)},
    {std::string_view("\x80", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xef", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xee\x80", 2), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xf0\x00\x7f", 3), std::string_view("\xef\xbf\xbd\x00\x7f", 5)},
    {std::string_view("\xf0\xdf", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xf1\xbf", 2), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xf0\xc2\xec", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\x80", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xe1\xec\xec\xc0", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 12)},
    {std::string_view("\x8f", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xf5", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xf5\xbf\xec", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\x90\xed\x00\x9f\xed\xc2", 6), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\x00\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 16)},
    {std::string_view("\xf4\xee", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xff", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xc0\xf1\x7f\xf4\xbf", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\x7f\xef\xbf\xbd\xef\xbf\xbd", 13)},
    {std::string_view("\xc2\x90\xc2\xff\xa0", 5), std::string_view("\xc2\x90\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 11)},
    {std::string_view("\xee\xff\xed\xc1\xf1", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 15)},
    {std::string_view("\xf0\xff", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xa0\xdf", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xa0\x9f\xed\xec\xc2\xf5", 6), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 18)},
    {std::string_view("\x00", 1), std::string_view("\x00", 1)},
    {std::string_view("\xec\xbf\x9f", 3), std::string_view("\xec\xbf\x9f", 3)},
    {std::string_view("\xf0\xc2\xe1\xf5\xc2\xc2", 6), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 18)},
    {std::string_view("\xa0", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xa0", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\x9f\xc1\x9f\xec", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 12)},
    {std::string_view("\xf0\x00\xec\xf1\xc2", 5), std::string_view("\xef\xbf\xbd\x00\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 13)},
    {std::string_view("\x7f\xf3\x80\xdf\xf4\xff", 6), std::string_view("\x7f\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 13)},
    {std::string_view("\xec\x90", 2), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xf1\xc1\x7f\xf5", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\x7f\xef\xbf\xbd", 10)},
    {std::string_view("\xe1\xdf\xf5\x7f", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x7f", 10)},
    {std::string_view("\x90\x90\x8f\x00\x8f\xef", 6), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x00\xef\xbf\xbd\xef\xbf\xbd", 16)},
    {std::string_view("\xf1\x8f\xf0\xf0", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\xf3\xc2\x8f\xee", 4), std::string_view("\xef\xbf\xbd\xc2\x8f\xef\xbf\xbd", 8)},
    {std::string_view("\x8f\x00\x00\xf5\xf1", 5), std::string_view("\xef\xbf\xbd\x00\x00\xef\xbf\xbd\xef\xbf\xbd", 11)},
    {std::string_view("\xed", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\x8f\xe0\x9f\x9f\x00\xbf", 6), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x00\xef\xbf\xbd", 16)},
    {std::string_view("\xc0\xed", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xff\xef", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xbf\xee\xe0", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\x41\xf5", 2), std::string_view("\x41\xef\xbf\xbd", 4)},
    {std::string_view("\xe1\xf3\xef", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\xe0\xed\x8f\xee\x8f", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\xed\x00\xe1\xff\x90", 5), std::string_view("\xef\xbf\xbd\x00\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 13)},
    {std::string_view("\x00\xff\x8f\x90\x8f", 5), std::string_view("\x00\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 13)},
    {std::string_view("\xf0\xf5\x80\xee", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 12)},
    {std::string_view("\xc1", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xed\xed\xee\xec\xff\x80", 6), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 18)},
    {std::string_view("\x41\xa0\x9f\xbf\x41", 5), std::string_view("\x41\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x41", 11)},
    {std::string_view("\xed", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xee\x00\xff\x7f", 4), std::string_view("\xef\xbf\xbd\x00\xef\xbf\xbd\x7f", 8)},
    {std::string_view("\xc1\xf0\xed\xf0", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 12)},
    {std::string_view("\x9f\xf4\xbf\xe1\xed", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 15)},
    {std::string_view("\xec\xed\xa0\xf4\xed", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 15)},
    {std::string_view("\xee\x9f\xe1", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xe0\x80", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xe1\xc1\x7f\xf3", 4), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\x7f\xef\xbf\xbd", 10)},
    {std::string_view("\xe0\x7f", 2), std::string_view("\xef\xbf\xbd\x7f", 4)},
    {std::string_view("\xf3\xc0", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xff", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xf4\xf1", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xc2\x8f\xbf\x8f\xe1\xa0", 6), std::string_view("\xc2\x8f\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 11)},
    {std::string_view("\x80\xdf\xec\x90\xf3\xa0", 6), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 12)},
    {std::string_view("\xf4\xe0", 2), std::string_view("\xef\xbf\xbd\xef\xbf\xbd", 6)},
    {std::string_view("\xdf\xc1\xe0\x9f\xc2", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 15)},
    {std::string_view("\x7f\xf5\xc2", 3), std::string_view("\x7f\xef\xbf\xbd\xef\xbf\xbd", 7)},
    {std::string_view("\xc1", 1), std::string_view("\xef\xbf\xbd", 3)},
    {std::string_view("\xe1\xe1\xf4\x00\xdf", 5), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x00\xef\xbf\xbd", 13)},
    {std::string_view("\xed\xf0\xc0", 3), std::string_view("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 9)},
    {std::string_view("\x7f\x80\xa0\x80\x7f", 5), std::string_view("\x7f\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x7f", 11)},
    {std::string_view("\xbf\x41\xff", 3), std::string_view("\xef\xbf\xbd\x41\xef\xbf\xbd", 7)},
};

// The table gives explicit lengths because some rows hold NUL bytes, where a plain literal would
// end. Two rows show the rule: in E0 80 AF the byte 80 may not follow E0, so all three bytes are
// bad on their own and give three U+FFFD, 9 bytes; E2 82 is a good start cut short, so the two
// bytes together give one U+FFFD, 3 bytes.
TEST(Utf8, LossyRepairMatchesMaximalSubpartRule) {
  for (const auto& [in, want] : kLossyCases) {
    // The rows are mostly unprintable, so PrintToString escapes them for the failure message, and
    // the trace names the row for every check below.
    SCOPED_TRACE(testing::PrintToString(std::string(in)));
    EXPECT_EQ(tabvell::utf8_lossy(in), want);
    // The repaired text is valid, and each U+FFFD in it is one ill-formed
    // subpart: the code-point count and UTF-16 length agree with the repair.
    EXPECT_TRUE(tabvell::is_valid_utf8(want));
    // Counting the raw input must treat a bad subpart as one code point: 61 E2 82 62 counts 3, the
    // same as its repair of a, U+FFFD and b.
    EXPECT_EQ(tabvell::code_point_count(in), tabvell::code_point_count(want));
    // U+FFFD is one UTF-16 unit, while a good four-byte sequence is two: the row F0 9F 98 80 has
    // length 2 though it is one code point.
    EXPECT_EQ(tabvell::utf16_length(in), tabvell::utf16_length(want));
    // The repair has to happen on the way to UTF-16, which has no way to carry a bad UTF-8 byte,
    // so the way back must find nothing more to change.
    EXPECT_EQ(tabvell::utf16_to_utf8(tabvell::utf8_to_utf16(in)), want);
    // Repair leaves well-formed text alone, so input and output are equal exactly when the input
    // is valid. The row EF BF BF is U+FFFF, a noncharacter but still a scalar value, and must
    // count as valid.
    EXPECT_EQ(tabvell::is_valid_utf8(in), in == want);
  }
}

// A stream read in pieces is repaired exactly as the whole text would be,
// wherever the pieces cut its sequences, and says whether anything was.
TEST(Utf8, StreamRepairMatchesWholeRepairWhereverCut) {
  std::string text;
  // The ASCII letter that starts the filler ends any sequence a row leaves open, so the bytes of
  // one row cannot join those of the next. The euro sign and the emoji give the cuts good
  // sequences to split as well, and these must come out whole.
  for (const auto& [bad, good] : kLossyCases) text += std::string(bad) + "ok \xe2\x82\xac \xf0\x9f\x98\x80 ";
  // The seed is fixed, so the read sizes are the same on every run and a failure can be repeated.
  std::mt19937 rng(5);
  // The grain is the most the source hands over in one call. With 1, each multi-byte sequence
  // arrives a byte at a time; 100000 is more than any input here, so only the room offered and the
  // bytes left set the limit.
  for (std::size_t grain : {1, 2, 3, 5, 7, 64, 100000}) {
    // Besides the mixed text there is one input that needs no repair, one that ends inside a
    // sequence, where only the end of the source shows that it is bad, and an empty one, which
    // must end at the first read.
    for (const std::string& input : {text, std::string("plain ascii only"), std::string("\xe2\x82"), std::string()}) {
      std::size_t at = 0;
      // The source reports its byte count through got and returns true; a count of 0, reached once
      // at equals input.size(), means the end. The lambda holds references, so at and input have
      // to outlive repair, and at is declared inside the loop so that each input is read from its
      // start.
      tabvell::Utf8StreamRepair repair([&](char* out, std::size_t size, std::size_t& got) {
        // The list form of std::min needs one common type, which is why grain is a std::size_t
        // like the other two. The minimum keeps the copy inside both the output buffer and the
        // input.
        got = std::min({size, grain, input.size() - at});
        std::copy_n(input.data() + at, got, out);
        at += got;
        return true;
      });
      std::string read;
      char buf[11];
      for (;;) {
        std::size_t got = 0;
        // Each read asks for 1 to 11 bytes, as rng() % 11 is 0 to 10. Small requests cut the
        // output too, even inside the three bytes of a U+FFFD, so bytes that do not fit must be
        // kept for the next read.
        ASSERT_TRUE(repair.read(buf, 1 + rng() % sizeof buf, got));
        // A successful read of no bytes is the end of the stream. If one came back while input was
        // still to be delivered, the loop would stop early and the comparison below would find
        // text missing.
        if (got == 0) break;
        // Appended by count, because NUL bytes from the table pass through the repair like other
        // ASCII.
        read.append(buf, got);
      }
      // The reference, utf8_lossy, is itself held to the table in the test above, so this check
      // needs no expected text of its own.
      EXPECT_EQ(read, tabvell::utf8_lossy(input)) << grain;
      // Asked only after the stream is drained, because the last sequence may be the only bad one:
      // for E2 82 nothing is known to be wrong until the source ends.
      EXPECT_EQ(repair.repaired(), !tabvell::is_valid_utf8(input));
    }
  }
  // A failing source fails the read.
  tabvell::Utf8StreamRepair failing([](char*, std::size_t, std::size_t&) { return false; });
  std::size_t got = 0;
  char one;
  // The source leaves its count untouched and only returns false, so the failure has to be passed
  // on as such and not be taken for the end of the input.
  EXPECT_FALSE(failing.read(&one, 1, got));
}

// The walk meets all four encoded lengths: one byte up to U+007F, two up to U+07FF, three up to
// U+FFFF and four from there on.
TEST(Utf8, EveryScalarValueRoundTrips) {
  // Encode every scalar value into one long text (long enough to exercise the
  // 8-byte ASCII fast paths in between), then decode it back.
  std::string text;
  // Built here by plain arithmetic and not by the tested functions, so that an encoder and a
  // decoder sharing the same mistake cannot cancel each other out.
  std::u16string want16;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values. append_utf8 writes U+FFFD for them, so they would not come
    // back as themselves and would upset the counts below.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    tabvell::append_utf8(text, c);
    if (c >= 0x10000) {
      // For U+1F600, taking away 0x10000 leaves 0xF600. Its upper ten bits are 0x3D, giving the
      // high surrogate D83D, and its lower ten are 0x200, giving the low surrogate DE00.
      want16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      want16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      want16.push_back(static_cast<char16_t>(c));
    }
  }
  EXPECT_TRUE(tabvell::is_valid_utf8(text));
  // All code points up to U+10FFFF less the 0x800 surrogates skipped above, which makes 1,112,064.
  EXPECT_EQ(tabvell::code_point_count(text), 0x110000u - 0x800u);
  std::u16string u16 = tabvell::utf8_to_utf16(text);
  EXPECT_EQ(u16, want16);
  // The length must come out the same without looking at the converted string: 63,488 characters
  // of one unit and 1,048,576 of two, 2,160,640 units in all.
  EXPECT_EQ(tabvell::utf16_length(text), u16.size());
  EXPECT_EQ(tabvell::utf16_to_utf8(u16), text);
  char32_t expect = 0;
  // The result is gathered in one flag and checked once, instead of running over a million
  // expectations. A single mismatch turns it false for good.
  bool all_match = true;
  for (char32_t c : CodePoints(text)) {
    // After U+D7FF the text goes straight on to U+E000, so the expected value has to jump over the
    // surrogates as the encoding loop did.
    if (expect == 0xD800) expect = 0xE000;
    all_match = all_match && c == expect;
    ++expect;
  }
  EXPECT_TRUE(all_match);
  // The flag alone would stay true if the iteration stopped early. Ending one past U+10FFFF shows
  // that every character was visited.
  EXPECT_EQ(expect, 0x110000u);
}

TEST(Utf8, FindInvalidReportsTheFirstBadOffset) {
  // npos says that nothing is ill-formed, which holds for empty text too; 0 would mean a bad first
  // byte.
  EXPECT_EQ(tabvell::find_invalid_utf8(""), std::string_view::npos);
  EXPECT_EQ(tabvell::find_invalid_utf8("plain ascii text, longer than eight"), std::string_view::npos);
  // Offsets count bytes, not characters: ten digits and the two bytes of é put FF at 12, where
  // counting characters would give 11.
  EXPECT_EQ(tabvell::find_invalid_utf8("0123456789\xC3\xA9\xFF"), 12u);
  // The offset is that of the lead byte of the broken sequence, 8, and not that of the missing
  // byte, 10.
  EXPECT_EQ(tabvell::find_invalid_utf8("abcdefgh\xE2\x82"), 8u);  // truncated at the end
  EXPECT_EQ(tabvell::find_invalid_utf8("\xED\xA0\x80"), 0u);      // encoded surrogate
}

// A value that cannot be encoded still adds a character, so each call appends exactly one. The
// first value is the lowest surrogate and the second is one past the last code point; the result
// is 3 + 3 + 4 bytes.
TEST(Utf8, AppendUtf8ReplacesNonScalarValues) {
  std::string out;
  tabvell::append_utf8(out, 0xD800);
  tabvell::append_utf8(out, 0x110000);
  tabvell::append_utf8(out, 0x1F600);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"A\xD800", "A\xEF\xBF\xBD"},                              // high at the end
      {std::u16string{0xDC00, u'B'}, "\xEF\xBF\xBD" "B"},            // lone low
      {std::u16string{0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {std::u16string{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},          // U+10FFFF
      {std::u16string{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
  };
  for (const auto& [in, want] : cases) {
    // A high surrogate without its partner may use up only itself. In D800 D800 DC00 the first
    // unit becomes U+FFFD, and the second must still be free to pair with DC00 and give U+10000,
    // F0 90 80 80.
    EXPECT_EQ(tabvell::utf16_to_utf8(in), want);
    // The strict form gives no value where the other one would repair. Only the row DBFF DFFF is
    // well formed, so the right-hand side is true for that row alone.
    EXPECT_EQ(tabvell::utf16_to_utf8_strict(in).has_value(), (in == std::u16string{0xDBFF, 0xDFFF}));
  }
  EXPECT_EQ(tabvell::utf16_to_utf8_strict(u"caf\u00E9"), "caf\xC3\xA9");
}

// The five-byte image near the end splits into 41 00, 00 D8 and a single 5A: the letter A, a high
// surrogate with no partner, and half a unit. The last two give one U+FFFD each, and the Z does
// not survive as a letter.
TEST(Utf16, LittleEndianByteImages) {
  std::string bytes;
  tabvell::append_utf8_as_utf16le(bytes, "A\xC3\xA9\xF0\x9F\x98\x80");
  // Each unit has its low byte first: A is 41 00, é is E9 00, and the pair D83D DE00 is 3D D8 00
  // DE. The length 8 is given because the string would otherwise end at the first NUL, right after
  // the A.
  EXPECT_EQ(bytes, std::string("A\0\xE9\0\x3D\xD8\x00\xDE", 8));
  EXPECT_EQ(tabvell::utf16le_to_utf8(bytes), "A\xC3\xA9\xF0\x9F\x98\x80");
  // An odd trailing byte and a lone surrogate are repaired, not dropped.
  EXPECT_EQ(tabvell::utf16le_to_utf8(std::string("A\0\x00\xD8Z", 5)), "A\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf16, LengthAndPrefixCountUnits) {
  // In bytes this is 5 + 4 + 2, so the emoji fills offsets 5 to 8 and é offsets 9 and 10. The
  // limits below are in UTF-16 units, but the results are byte offsets into this string.
  const std::string name = "Sheet\xF0\x9F\x98\x80\xC3\xA9";  // 5 + 2 + 1 units
  EXPECT_EQ(tabvell::utf16_length(name), 8u);
  EXPECT_EQ(tabvell::utf16_length(std::string(31, 'x')), 31u);
  // A cut never splits the pair of an astral character.
  EXPECT_EQ(tabvell::utf8_prefix_within_utf16_units(name, 6), 5u);
  // The seventh unit completes the emoji's pair, so the prefix grows by four bytes at once, from 5
  // to 9. The é would need an eighth unit.
  EXPECT_EQ(tabvell::utf8_prefix_within_utf16_units(name, 7), 9u);
  EXPECT_EQ(tabvell::utf8_prefix_within_utf16_units(name, 8), name.size());
  // A limit beyond the text gives the size of the text, so the result can be used directly as a
  // length to cut at.
  EXPECT_EQ(tabvell::utf8_prefix_within_utf16_units(name, 100), name.size());
  EXPECT_EQ(tabvell::utf8_prefix_within_utf16_units(name, 0), 0u);
}

TEST(CodePoints, IteratesWithOffsetsAndRepairs) {
  // The a is at offset 0, é at 1, the cut-short E2 82 at 3, z at 5 and the emoji at 6.
  const std::string text = "a\xC3\xA9\xE2\x82z\xF0\x9F\x98\x80";
  std::vector<char32_t> cps;
  std::vector<std::size_t> offsets;
  std::vector<bool> valid;
  // begin() and end() come from separate temporary CodePoints objects, and the first is gone
  // before the loop body runs. The iterators must therefore depend only on the text, which
  // outlives the loop, and compare by their place in it.
  for (auto it = CodePoints(text).begin(); it != CodePoints(text).end(); ++it) {
    cps.push_back(*it);
    offsets.push_back(it.offset());
    // U+FFFD as a value does not tell whether the character stood in the text or replaces bad
    // bytes; here valid() is false for E2 82 and so marks the replacement.
    valid.push_back(it.valid());
  }
  EXPECT_EQ(cps, (std::vector<char32_t>{U'a', 0xE9, 0xFFFD, U'z', 0x1F600}));
  // An offset moves on by the bytes read, not by the size of the replacement: the bad piece takes
  // two bytes, from 3 to 5, although U+FFFD itself would take three.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 3, 5, 6}));
  EXPECT_EQ(valid, (std::vector<bool>{true, true, false, true, true}));
}

}  // namespace
