// The base direction of a line, found as Unicode's bidi algorithm finds a
// paragraph's (rules P2 and P3): right to left when its first strong
// character, not counting those between an isolate initiator and its matching
// PDI, is of class R or AL; left to right when it is of class L, or when there
// is none. This is what QTextLayout and QPlainTextEdit do for a paragraph of
// automatic direction.
// The line is read only as far as that character. An edit after it reads
// nothing; one before it reads what it inserted and a few bytes around (a bad
// byte may join a sequence); only an edit that removes the deciding character,
// or one after an isolate control, reads on from there.
#pragma once

#include <cstddef>
#include <string_view>

class LineDirection {
public:
    explicit LineDirection(std::string_view line = {});

    // The line's bytes after an edit at `atBytes`: `insertedBytes` in place of
    // `removedBytes`.
    void Edited(std::string_view line, size_t atBytes, size_t removedBytes, size_t insertedBytes);

    bool RightToLeft() const { return rightToLeft_; }
    // Where the deciding character begins; the line's length when there is none.
    size_t DecidingBytes() const { return decidingBytes_; }
    // Bytes read by the last call, for checking that an edit reads little.
    size_t LastReadBytes() const { return lastReadBytes_; }

private:
    // Reads from `fromBytes`, at no isolate depth, until the deciding
    // character or `toBytes`; answers whether it found one.
    bool scan(std::string_view line, size_t fromBytes, size_t toBytes);

    size_t decidingBytes_ = 0;
    size_t decidingEndBytes_ = 0;
    // The first isolate control before the deciding character, if any: the
    // depth after it is known only by reading from there.
    size_t firstIsolateBytes_ = size_t(-1);
    bool rightToLeft_ = false;
    size_t lastReadBytes_ = 0;
};
