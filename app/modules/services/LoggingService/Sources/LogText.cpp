#include "LogText.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <ctime>

namespace tolvane {

namespace {

std::tm utcFields(std::time_t seconds) {
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    return fields;
}

// Length of the well-formed UTF-8 sequence at the start of `text`, or, when
// it is ill-formed, minus the length of its maximal valid prefix (at least 1).
int sequenceLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    int length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= text.size()) return -i;
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return -i;
    }
    return length;
}

}  // namespace

std::string iso8601UTC(std::chrono::system_clock::time_point time) {
    // Every line asks for this; the text changes once a second.
    thread_local std::time_t cachedSecond = -1;
    thread_local std::string cachedText;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    if (seconds != cachedSecond) {
        const std::tm t = utcFields(seconds);
        cachedText = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                                 t.tm_hour, t.tm_min, t.tm_sec);
        cachedSecond = seconds;
    }
    return cachedText;
}

std::string logFileTimestamp(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch = time.time_since_epoch();
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(sinceEpoch);
    const auto seconds = std::chrono::floor<std::chrono::seconds>(milliseconds);
    const std::tm t = utcFields(static_cast<std::time_t>(seconds.count()));
    return fmt::format("{:04}-{:02}-{:02}__{:02}-{:02}-{:02}.{:03}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                       t.tm_hour, t.tm_min, t.tm_sec, (milliseconds - seconds).count());
}

void appendRepairingUTF8(std::string& out, std::string_view text) {
    std::size_t clean = 0;  // start of the run not yet copied
    std::size_t i = 0;
    while (i < text.size()) {
        // Log text is mostly ASCII: eight bytes are looked at together.
        if (std::uint64_t word = 0; text.size() - i >= sizeof word) {
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                i += sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const int length = sequenceLength(text.substr(i));
        if (length > 0) {
            i += static_cast<std::size_t>(length);
            continue;
        }
        out.append(text.substr(clean, i - clean));
        out.append("\xEF\xBF\xBD");
        i += static_cast<std::size_t>(-length);
        clean = i;
    }
    out.append(text.substr(clean));
}

std::string repairingUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendRepairingUTF8(out, text);
    return out;
}

}  // namespace tolvane
