#include "project/title_match.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <numeric>

#include "project/text_util.h"

namespace nv::project {
namespace {

bool is_kept(UChar32 c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

void append_lower(UChar32 c, std::u32string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        return;
    }
    // Full mapping (one character may become several, e.g. U+0130), without locale tailoring.
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, c);
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(dst, 8, src, src_len, "", &status);
    if (U_FAILURE(status) || n > 8) {
        out.push_back(static_cast<char32_t>(c));
        return;
    }
    for (int32_t i = 0; i < n;) {
        UChar32 lc;
        U16_NEXT(dst, i, n, lc);
        out.push_back(static_cast<char32_t>(lc));
    }
}

bool contains(std::u32string_view hay, std::u32string_view needle) {
    return hay.find(needle) != std::u32string_view::npos;
}

}  // namespace

std::u32string normalize_title_chars(std::string_view title) {
    std::u32string out;
    out.reserve(title.size());
    for_each_code_point(title, [&](UChar32 c) {
        if (c >= 0 && is_kept(c)) append_lower(c, out);
    });
    return out;
}

std::string normalize_title(std::string_view title) {
    const auto chars = normalize_title_chars(title);
    std::string out;
    for (char32_t c : chars) {
        uint8_t buf[4];
        int32_t n = 0;
        U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(c));
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    return out;
}

std::size_t levenshtein(std::u32string_view a, std::u32string_view b) {
    if (a.empty()) return b.size();
    if (b.empty()) return a.size();
    std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
    std::iota(prev.begin(), prev.end(), std::size_t{0});
    for (std::size_t i = 0; i < a.size(); ++i) {
        cur[0] = i + 1;
        for (std::size_t j = 0; j < b.size(); ++j) {
            const std::size_t diagonal = prev[j] + (a[i] == b[j] ? 0 : 1);
            cur[j + 1] = std::min({diagonal, cur[j] + 1, prev[j + 1] + 1});
        }
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

namespace {

// True when levenshtein(a, b) <= k. Only the diagonal band |i - j| <= k is computed and the
// rows stop once every cell exceeds k; cells are capped at k + 1, which leaves every value up
// to k exact, so the answer equals comparing the full distance with k.
bool distance_within(std::u32string_view a, std::u32string_view b, std::size_t k) {
    const std::size_t n = a.size(), m = b.size();
    if ((n > m ? n - m : m - n) > k) return false;
    if (n == 0 || m == 0) return std::max(n, m) <= k;
    const std::size_t big = k + 1;
    std::vector<std::size_t> prev(m + 1), cur(m + 1, big);
    for (std::size_t j = 0; j <= m; ++j) prev[j] = std::min(j, big);
    for (std::size_t i = 1; i <= n; ++i) {
        const std::size_t lo = i > k ? i - k : 1;
        const std::size_t hi = std::min(m, i + k);
        cur[lo - 1] = lo == 1 ? std::min(i, big) : big;
        std::size_t row_min = cur[lo - 1];
        for (std::size_t j = lo; j <= hi; ++j) {
            const std::size_t diagonal = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            const std::size_t value = std::min({diagonal, prev[j] + 1, cur[j - 1] + 1, big});
            cur[j] = value;
            row_min = std::min(row_min, value);
        }
        if (hi < m) cur[hi + 1] = big;
        if (row_min > k) return false;
        std::swap(prev, cur);
    }
    return prev[m] <= k;
}

}  // namespace

bool normalized_titles_match(std::u32string_view a, std::u32string_view b, double threshold) {
    if (a.empty()) return b.empty();
    if (b.empty()) return false;
    if (contains(a, b) || contains(b, a)) return true;
    const std::size_t longest = std::max(a.size(), b.size());
    const double m = static_cast<double>(longest);
    auto passes = [&](std::size_t d) { return 1.0 - static_cast<double>(d) / m >= threshold; };
    // 1 - d/m falls as d grows: find the largest passing d with the very same expression.
    if (!passes(0)) return false;
    std::size_t lo = 0, hi = longest;  // passes(lo) holds
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (passes(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return distance_within(a, b, lo);
}

bool titles_match(std::string_view a, std::string_view b, double threshold) {
    return normalized_titles_match(normalize_title_chars(a), normalize_title_chars(b), threshold);
}

double title_similarity(std::string_view a, std::string_view b) {
    const auto na = normalize_title_chars(a);
    const auto nb = normalize_title_chars(b);
    if (na.empty() && nb.empty()) return 1.0;
    if (na.empty() || nb.empty()) return 0.0;
    if (contains(na, nb) || contains(nb, na)) return 1.0;
    const double m = static_cast<double>(std::max(na.size(), nb.size()));
    return 1.0 - static_cast<double>(levenshtein(na, nb)) / m;
}

}  // namespace nv::project
