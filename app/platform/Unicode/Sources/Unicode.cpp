#include "Unicode.h"

#include "internal/CharacterBreaks.h"
#include "internal/Scalars.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <stdexcept>

namespace tolvane::unicode {

bool isASCII(std::string_view text) {
    // A block at a time, OR-ed together, which the compiler turns into wide
    // vector operations; a byte-by-byte early exit is several times slower
    // on the megabyte texts the diff engine reads.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    constexpr std::size_t block = 64;
    std::size_t at = 0;
    for (; at + block <= text.size(); at += block) {
        unsigned char seen = 0;
        for (std::size_t i = 0; i < block; ++i) seen |= bytes[at + i];
        if (seen & 0x80) return false;
    }
    for (; at < text.size(); ++at) {
        if (bytes[at] & 0x80) return false;
    }
    return true;
}

bool isValidUTF8(std::string_view text) {
    if (isASCII(text)) return true;  // most text: no scalar to decode
    bool valid = true;
    detail::forEachScalar(text, [&](char32_t, std::size_t, std::size_t, bool wellFormed) {
        valid = wellFormed;
        return wellFormed;
    });
    return valid;
}

void forEachGraphemeCluster(std::string_view text, const std::function<void(std::string_view)>& visit) {
    if (isASCII(text)) {
        // In ASCII only CR LF joins; every other byte is a character of its own.
        for (std::size_t i = 0; i < text.size();) {
            std::size_t length = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            visit(text.substr(i, length));
            i += length;
        }
        return;
    }
    detail::CharacterBreaks breaks(text);
    breaks.forEachCharacter([&](std::size_t start, std::size_t end) { visit(text.substr(start, end - start)); });
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    std::vector<std::string_view> clusters;
    forEachGraphemeCluster(text, [&](std::string_view cluster) { clusters.push_back(cluster); });
    return clusters;
}

std::size_t graphemeCount(std::string_view text) {
    std::size_t count = 0;
    if (isASCII(text)) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!(text[i] == '\n' && i > 0 && text[i - 1] == '\r')) ++count;
        }
        return count;
    }
    detail::CharacterBreaks breaks(text);
    breaks.forEachCharacter([&](std::size_t, std::size_t) { ++count; });
    return count;
}

bool isAlphanumericCharacter(std::string_view character) {
    if (character.empty()) return false;
    bool alphanumeric = true;
    detail::forEachScalar(character, [&](char32_t scalar, std::size_t, std::size_t, bool wellFormed) {
        alphanumeric = wellFormed && (U_GET_GC_MASK(static_cast<UChar32>(scalar)) &
                                      (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        return alphanumeric;
    });
    return alphanumeric;
}

bool isLetterOrNumber(std::string_view character) {
    bool letterOrNumber = false;
    detail::forEachScalar(character, [&](char32_t scalar, std::size_t, std::size_t, bool wellFormed) {
        const auto codePoint = static_cast<UChar32>(scalar);
        letterOrNumber = wellFormed && (u_hasBinaryProperty(codePoint, UCHAR_ALPHABETIC) ||
                                        u_getIntPropertyValue(codePoint, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
        return false;  // the first scalar decides
    });
    return letterOrNumber;
}

bool isWhitespaceScalar(char32_t scalar) {
    // The one space separator below 0x80 is the space itself; ICU only above.
    if (scalar < 0x80) return scalar == U' ' || scalar == U'\t';
    return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

bool isNewlineScalar(char32_t scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

bool isWhitespaceOrNewlineScalar(char32_t scalar) { return isWhitespaceScalar(scalar) || isNewlineScalar(scalar); }

bool isBlank(std::string_view text) {
    bool blank = true;
    detail::forEachScalar(text, [&](char32_t scalar, std::size_t, std::size_t, bool wellFormed) {
        blank = wellFormed && isWhitespaceOrNewlineScalar(scalar);
        return blank;
    });
    return blank;
}

namespace {

// The members of the set below 0x80: tab, the line ends and the space.
bool isASCIIWhitespaceOrNewline(char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

using detail::isASCIIByte;

}  // namespace

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) {
    // Most lines begin and end in ASCII. Then every cut falls between two
    // ASCII characters, which no character spans (the one pair that would,
    // CR LF, is trimmed whole), so no scalar needs decoding.
    std::size_t asciiStart = 0;
    while (asciiStart < text.size() && isASCIIWhitespaceOrNewline(text[asciiStart])) ++asciiStart;
    if (asciiStart == text.size()) return text.substr(text.size());
    std::size_t asciiEnd = text.size();
    while (isASCIIWhitespaceOrNewline(text[asciiEnd - 1])) --asciiEnd;
    if (isASCIIByte(text[asciiStart]) && isASCIIByte(text[asciiEnd - 1]))
        return text.substr(asciiStart, asciiEnd - asciiStart);

    // The scalars at each end that belong to the set; a cut that would split
    // a character moves outwards, so the character that holds another scalar
    // stays whole.
    std::size_t start = text.size();
    detail::forEachScalar(text, [&](char32_t scalar, std::size_t begin, std::size_t, bool wellFormed) {
        if (wellFormed && isWhitespaceOrNewlineScalar(scalar)) return true;
        start = begin;
        return false;
    });
    if (start == text.size()) return text.substr(text.size());
    std::size_t end = start;
    detail::forEachScalarBackward(text, [&](char32_t scalar, std::size_t, std::size_t finish, bool wellFormed) {
        if (wellFormed && isWhitespaceOrNewlineScalar(scalar)) return true;
        end = finish;
        return false;
    });
    if (!isASCII(text.substr(0, std::min(text.size(), start + 1))) ||
        !isASCII(text.substr(end > 0 ? end - 1 : 0))) {
        detail::CharacterBreaks breaks(text);
        while (start > 0 && !breaks.isBoundary(start)) --start;
        while (end < text.size() && !breaks.isBoundary(end)) ++end;
    }
    return text.substr(start, end - start);
}

std::string uppercased(std::string_view text) {
    if (isASCII(text)) {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return result;
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toUpper(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string nfc(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normalizer is unavailable");
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString normalized = normalizer->normalize(unicode, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not normalize the text");
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isASCII(a) && isASCII(b)) return false;
    // NFC reads every ill-formed sequence as U+FFFD, which would make
    // different bytes equal.
    if (!isValidUTF8(a) || !isValidUTF8(b)) return false;
    return nfc(a) == nfc(b);
}

}  // namespace tolvane::unicode
