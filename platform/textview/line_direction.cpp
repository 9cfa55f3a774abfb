#include "line_direction.h"

#include "utf8_decode.h"

#include <QChar>

#include <algorithm>

namespace {

// How many bytes before an edit a UTF-8 sequence it may change can begin.
constexpr size_t SequenceReachBytes = 3;

}  // namespace

LineDirection::LineDirection(std::string_view line)
{
    if (!scan(line, 0, line.size())) decidingBytes_ = decidingEndBytes_ = line.size();
}

bool LineDirection::scan(std::string_view line, size_t fromBytes, size_t toBytes)
{
    int depth = 0;
    size_t at = fromBytes;
    const auto found = [&](size_t lengthBytes, bool rightToLeft) {
        decidingBytes_ = at, decidingEndBytes_ = at + lengthBytes, rightToLeft_ = rightToLeft;
        lastReadBytes_ += decidingEndBytes_ - fromBytes;
        return true;
    };
    while (at < toBytes) {
        const auto byte = static_cast<unsigned char>(line[at]);
        if (byte < 0x80) {
            // ASCII: only letters are strong, all of them left to right.
            if (depth == 0 && ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z')) return found(1, false);
            ++at;
            continue;
        }
        const DecodedChar d = DecodeUtf8(line.data() + at, line.size() - at);
        if (!d.bad) {
            switch (QChar::direction(d.codePoint)) {
            case QChar::DirLRI:
            case QChar::DirRLI:
            case QChar::DirFSI:
                firstIsolateBytes_ = std::min(firstIsolateBytes_, at);
                ++depth;
                break;
            case QChar::DirPDI:
                firstIsolateBytes_ = std::min(firstIsolateBytes_, at);
                depth = std::max(0, depth - 1);
                break;
            case QChar::DirL:
            case QChar::DirR:
            case QChar::DirAL:
                if (depth > 0) break;
                return found(d.lengthBytes, QChar::direction(d.codePoint) != QChar::DirL);
            default: break;
            }
        }
        at += d.lengthBytes;
    }
    lastReadBytes_ += at - fromBytes;
    return false;
}

void LineDirection::Edited(std::string_view line, size_t atBytes, size_t removedBytes, size_t insertedBytes)
{
    lastReadBytes_ = 0;
    const bool decided = decidingEndBytes_ > decidingBytes_;
    if (decided && atBytes >= decidingEndBytes_) return;
    const size_t oldDecidingBytes = decidingBytes_;
    // Before the edit nothing is strong; the depth there is known only when
    // no isolate control comes before it.
    const bool isolated = firstIsolateBytes_ != size_t(-1);
    const size_t nearBytes = atBytes > SequenceReachBytes ? atBytes - SequenceReachBytes : 0;
    const size_t fromBytes = isolated ? std::min(firstIsolateBytes_, nearBytes) : nearBytes;
    firstIsolateBytes_ = size_t(-1);
    if (!isolated) {
        // What the edit put in, and the sequences it may have joined.
        const size_t nearEndBytes = std::min(line.size(), atBytes + insertedBytes + SequenceReachBytes);
        if (scan(line, fromBytes, nearEndBytes)) return;
        // The old deciding character, untouched and moved by the edit, decides
        // again when the edit brought no isolate control.
        const bool untouched = !decided || atBytes + removedBytes + SequenceReachBytes <= oldDecidingBytes;
        if (untouched && firstIsolateBytes_ == size_t(-1)) {
            if (!decided) {
                decidingBytes_ = decidingEndBytes_ = line.size();
                return;
            }
            const long shift = long(insertedBytes) - long(removedBytes);
            decidingBytes_ = size_t(long(decidingBytes_) + shift);
            decidingEndBytes_ = size_t(long(decidingEndBytes_) + shift);
            return;
        }
        firstIsolateBytes_ = size_t(-1);
    }
    if (!scan(line, fromBytes, line.size())) {
        decidingBytes_ = decidingEndBytes_ = line.size();
        rightToLeft_ = false;
    }
}
