// The reader of binary property lists ("bplist00"). Ours rather than
// libplist's: libplist 2.2 aborts on a dictionary key that holds U+0000 and
// recurses without limit on deep documents.
//
// Layout: the 8-byte header, the objects, a table of object offsets, and a
// 32-byte trailer giving the offset and reference sizes, the object count,
// the root object and where the table starts. Containers hold references
// (indices into the table), so one object may be reached many times; every
// reached object is checked against the bounds of the object area, nesting
// is limited and the values produced are budgeted, so no document can make
// the reader overflow the stack, loop or expand beyond a small multiple of
// its own size.
#include "internal/PropertyListReaders.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace tolvane::property_list {
namespace {

using Dictionary = PropertyListValue::Dictionary;

constexpr std::string_view magic = "bplist00";
constexpr std::size_t trailerSize = 32;
// Each object reached costs this much of the budget, beside its bytes. The
// budget is a multiple of the document's size: enough for a document that
// repeats a shared value many times, not for one that doubles at each level.
constexpr std::size_t costPerObject = 32;
constexpr std::size_t budgetPerByte = 32;
constexpr std::size_t baseBudget = std::size_t{4} << 20;

// Object markers, by their high four bits.
enum Marker : std::uint8_t {
    simple = 0x0,  // null, false, true, fill
    integer = 0x1,
    real = 0x2,
    date = 0x3,
    data = 0x4,
    asciiString = 0x5,
    utf16String = 0x6,
    uid = 0x8,
    array = 0xA,
    orderedSet = 0xB,
    set = 0xC,
    dictionary = 0xD,
};

class BinaryReader {
public:
    explicit BinaryReader(std::string_view bytes)
        : bytes_(bytes), budget_(budgetPerByte * bytes.size() + baseBudget) {}

    std::optional<Dictionary> readRoot() {
        if (!readTrailer()) return std::nullopt;
        auto at = objectOffset(rootObject_);
        if (!at || marker(*at) >> 4 != dictionary) return std::nullopt;
        Slot root;
        if (!read(rootObject_, 1, root) || !root) return std::nullopt;
        return *root->dictionary();
    }

private:
    // A value read, or none for a kind that has no `PropertyListValue` (a
    // date, a UID, a set, null): those are skipped, not refused.
    using Slot = std::optional<PropertyListValue>;

    bool readTrailer() {
        if (bytes_.size() < magic.size() + trailerSize || !bytes_.starts_with(magic)) return false;
        std::size_t trailer = bytes_.size() - trailerSize;
        offsetSize_ = byte(trailer + 6);
        referenceSize_ = byte(trailer + 7);
        std::uint64_t objectCount = bigEndian(trailer + 8, 8);
        rootObject_ = bigEndian(trailer + 16, 8);
        std::uint64_t tableStart = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8) return false;
        if (objectCount == 0 || rootObject_ >= objectCount) return false;
        // The table lies between the objects and the trailer.
        if (tableStart < magic.size() || tableStart > trailer) return false;
        if (objectCount > (trailer - tableStart) / offsetSize_) return false;
        tableStart_ = static_cast<std::size_t>(tableStart);
        objectCount_ = objectCount;
        return true;
    }

    // Where object `reference` starts; none when outside the object area.
    std::optional<std::size_t> objectOffset(std::uint64_t reference) const {
        if (reference >= objectCount_) return std::nullopt;
        std::uint64_t offset = bigEndian(tableStart_ + static_cast<std::size_t>(reference) * offsetSize_, offsetSize_);
        if (offset < magic.size() || offset >= tableStart_) return std::nullopt;
        return static_cast<std::size_t>(offset);
    }

    std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }
    std::uint8_t marker(std::size_t at) const { return byte(at); }

    // `size` bytes at `at` as a big-endian unsigned number; the caller has
    // checked they are there.
    std::uint64_t bigEndian(std::size_t at, std::size_t size) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value = value << 8 | byte(at + i);
        return value;
    }

    // True when `count` items of `unit` bytes fit between `at` and the table.
    bool fits(std::size_t at, std::uint64_t count, std::size_t unit) const {
        return at <= tableStart_ && count <= (tableStart_ - at) / unit;
    }

    // The element count of the object at `at` and where its content starts:
    // the marker's low bits, or 0xF and an integer object that follows.
    bool readCount(std::size_t at, std::uint64_t& count, std::size_t& content) const {
        count = marker(at) & 0xF;
        content = at + 1;
        if (count != 0xF) return true;
        if (!fits(content, 1, 1)) return false;
        std::uint8_t sizeMarker = marker(content);
        if (sizeMarker >> 4 != integer || (sizeMarker & 0xF) > 3) return false;
        std::size_t size = std::size_t{1} << (sizeMarker & 0xF);
        if (!fits(content + 1, 1, size)) return false;
        count = bigEndian(content + 1, size);
        content += 1 + size;
        return true;
    }

    bool spend(std::size_t cost) {
        if (cost > budget_) return false;
        budget_ -= cost;
        return true;
    }

    // Reads object `reference` into `slot`; false refuses the document.
    bool read(std::uint64_t reference, int depth, Slot& slot) {
        auto at = objectOffset(reference);
        if (!at || !spend(costPerObject)) return false;
        std::uint8_t kind = marker(*at) >> 4;
        std::uint8_t low = marker(*at) & 0xF;
        switch (kind) {
            case simple:
                if (low == 0x8 || low == 0x9) {
                    slot = PropertyListValue(low == 0x9);
                    return true;
                }
                return low == 0x0 || low == 0xF;  // null and fill: skipped
            case integer: {
                if (low > 4) return false;
                std::size_t size = std::size_t{1} << low;
                if (!fits(*at + 1, 1, size)) return false;
                // Sixteen bytes hold an unsigned 64-bit value in their low half;
                // eight hold a signed one; fewer an unsigned one.
                std::uint64_t bits = size == 16 ? bigEndian(*at + 9, 8) : bigEndian(*at + 1, size);
                slot = PropertyListValue(static_cast<std::int64_t>(bits));
                return true;
            }
            case real: {
                if (low != 2 && low != 3) return false;
                std::size_t size = std::size_t{1} << low;
                if (!fits(*at + 1, 1, size)) return false;
                std::uint64_t bits = bigEndian(*at + 1, size);
                slot = size == 4 ? PropertyListValue(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
                                 : PropertyListValue(std::bit_cast<double>(bits));
                return true;
            }
            case date:
                return low == 3 && fits(*at + 1, 1, 8);
            case uid:
                return fits(*at + 1, 1, low + 1u);
            case data:
            case asciiString:
            case utf16String:
                return readBytes(*at, kind, slot);
            case array:
            case orderedSet:
            case set:
            case dictionary:
                return readContainer(*at, kind, depth, slot);
            default:
                return false;
        }
    }

    bool readBytes(std::size_t at, std::uint8_t kind, Slot& slot) {
        std::uint64_t count = 0;
        std::size_t content = 0;
        std::size_t unit = kind == utf16String ? 2 : 1;
        if (!readCount(at, count, content) || !fits(content, count, unit)) return false;
        std::string_view raw = bytes_.substr(content, static_cast<std::size_t>(count) * unit);
        if (!spend(raw.size())) return false;
        if (kind == data) {
            const auto* first = reinterpret_cast<const std::uint8_t*>(raw.data());
            slot = PropertyListValue(PropertyListValue::Data(first, first + raw.size()));
            return true;
        }
        auto text = kind == asciiString ? ascii(raw) : utf16(raw);
        if (!text) return false;
        endAtNUL(*text);
        slot = PropertyListValue(std::move(*text));
        return true;
    }

    static std::optional<std::string> ascii(std::string_view raw) {
        for (char c : raw) {
            if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        }
        return std::string(raw);
    }

    // Big-endian UTF-16; a lone surrogate becomes U+FFFD.
    std::optional<std::string> utf16(std::string_view raw) const {
        std::string text;
        text.reserve(raw.size());
        auto unit = [&](std::size_t i) {
            return static_cast<char16_t>(static_cast<std::uint8_t>(raw[2 * i]) << 8 |
                                         static_cast<std::uint8_t>(raw[2 * i + 1]));
        };
        std::size_t units = raw.size() / 2;
        for (std::size_t i = 0; i < units; ++i) {
            char32_t c = unit(i);
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c < 0xE000) {
                c = 0xFFFD;
            }
            appendUTF8(text, c);
        }
        return text;
    }

    bool readContainer(std::size_t at, std::uint8_t kind, int depth, Slot& slot) {
        if (depth > maximumDepth) return false;
        std::uint64_t count = 0;
        std::size_t content = 0;
        // A dictionary holds its key references, then its value references.
        std::size_t perEntry = kind == dictionary ? 2 * referenceSize_ : referenceSize_;
        if (!readCount(at, count, content) || !fits(content, count, perEntry)) return false;
        auto referenceAt = [&](std::uint64_t index) {
            return bigEndian(content + static_cast<std::size_t>(index) * referenceSize_, referenceSize_);
        };
        if (kind == dictionary) {
            Dictionary members;
            for (std::uint64_t i = 0; i < count; ++i) {
                auto keyAt = objectOffset(referenceAt(i));
                if (!keyAt) return false;
                std::uint8_t keyKind = marker(*keyAt) >> 4;
                if (keyKind != asciiString && keyKind != utf16String) return false;
                Slot key;
                Slot value;
                if (!spend(costPerObject) || !readBytes(*keyAt, keyKind, key) ||
                    !read(referenceAt(count + i), depth + 1, value)) {
                    return false;
                }
                if (value) members.insert_or_assign(*key->string(), std::move(*value));
            }
            slot = PropertyListValue(std::move(members));
            return true;
        }
        PropertyListValue::Array elements;
        for (std::uint64_t i = 0; i < count; ++i) {
            Slot element;
            if (!read(referenceAt(i), depth + 1, element)) return false;
            if (element) elements.push_back(std::move(*element));
        }
        // Sets have no value of their own: checked like arrays, then skipped.
        if (kind == array) slot = PropertyListValue(std::move(elements));
        return true;
    }

    std::string_view bytes_;
    std::size_t budget_;
    std::size_t offsetSize_ = 0;
    std::size_t referenceSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t rootObject_ = 0;
    std::size_t tableStart_ = 0;
};

}  // namespace

std::optional<Dictionary> readBinaryDictionary(std::string_view bytes) { return BinaryReader(bytes).readRoot(); }

void appendUTF8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace tolvane::property_list
