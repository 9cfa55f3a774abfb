#include "journal_salvage.h"

#include <algorithm>
#include <cstring>

JournalReplay SalvageJournal(const char *data, size_t bytes, TextStorage &text, bool &whole, size_t maxBaseBytes)
{
    whole = false;
    // The edits are replayed onto a stand-in for the base, bytes that the
    // text's blocks tell apart from every byte an edit put in. Every line
    // break of a file may have become two bytes.
    size_t baseLength = 0;
    JournalReplay nothing;
    nothing.refusal = ReadJournalHeader(data, bytes, nothing.header);
    if (nothing.refusal != JournalRefusal::None || !JournalBaseLength(data, bytes, baseLength) ||
        baseLength > maxBaseBytes || baseLength / 2 > nothing.header.sizeBytes)
        return nothing;
    TextStorage replayed;
    for (size_t filled = 0; filled < baseLength;) {
        size_t room = 0;
        char *at = replayed.Room(1, baseLength - filled, room);
        room = std::min(room, baseLength - filled);
        std::memset(at, 0, room);
        replayed.Wrote(room);
        filled += room;
    }
    const std::vector<ByteSpan> base = replayed.SpansOf(0, baseLength);
    const JournalReplay replay = ReplayJournal(data, bytes, replayed);

    // The part of a span that lies outside the stand-in: spans of the base
    // come first in their blocks, so an edit's bytes can only follow them.
    auto insertedPart = [&base](ByteSpan span) {
        for (const ByteSpan &b : base) {
            if (b.block != span.block) continue;
            const BlockOffset baseEnd = b.startBytes + b.lengthBytes;
            if (span.startBytes + span.lengthBytes <= b.startBytes || span.startBytes >= baseEnd) continue;
            const BlockOffset end = span.startBytes + span.lengthBytes;
            span.lengthBytes = end > baseEnd ? end - baseEnd : 0;
            span.startBytes = baseEnd;
        }
        return span;
    };
    whole = true;
    bool baseBetween = false;
    for (const ByteSpan &span : replayed.SpansOf(0, replayed.LengthBytes())) {
        const ByteSpan inserted = insertedPart(span);
        if (inserted.lengthBytes < span.lengthBytes) baseBetween = true, whole = false;
        if (!inserted.lengthBytes) continue;
        if (baseBetween && text.LengthBytes()) text.Append("\r\n", 2);
        baseBetween = false;
        replayed.ForEachRunOf(inserted, [&](const char *data, size_t n) {
            text.Append(data, n);
            return true;
        });
    }
    return replay;
}
