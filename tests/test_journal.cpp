// The journal of a text's edits: random edit scripts journaled and replayed
// onto the same base, journals cut, damaged and extended as a crash or a
// stale disk leaves them, records forged with good checksums but bad sense,
// and the header.
#include "journal_codec.h"
#include "journal_encoder.h"
#include "journal_replay.h"
#include "journal_salvage.h"
#include "text_hash.h"
#include "text_storage.h"
#include "text_storage_check.h"

#include <QTest>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(ReplayStop)
Q_DECLARE_METATYPE(JournalRefusal)

namespace {

const size_t mebibyte = size_t(1) << 20;

JournalHeader fileHeader()
{
    JournalHeader header;
    for (size_t i = 0; i < sizeof header.salt; ++i) header.salt[i] = uint8_t(17 * i + 3);
    header.base = JournalBase::File;
    header.lineBreaks = JournalLineBreaks::Lf;
    header.path = "/home/u/notes \xc3\xa4.txt";
    header.device = 0x803;
    header.inode = 123456789;
    header.sizeBytes = 4096;
    header.mtimeNs = 1700000000123456789;
    header.textHash = 0x0123456789abcdef;
    return header;
}

// Random bytes, weighted towards CR, LF, NUL and invalid UTF-8.
std::string randomBytes(std::mt19937 &random, size_t count)
{
    static const char alphabet[] = {'\r', '\n', '\r', '\n', '\0', 'a', '\xff', '\xc3', 'b', ' '};
    std::string bytes(count, '\0');
    for (char &c : bytes) c = random() % 4 ? alphabet[random() % sizeof alphabet] : char(random());
    return bytes;
}

struct Shape {
    unsigned seed;
    size_t baseBytes;
    size_t steps;
    size_t editsPerStep;  // at most
    bool large;  // some insertions over a mebibyte
    size_t blockBytes;  // of the storages, tiny to put block ends everywhere
    size_t snapshotAt;  // a snapshot as this step, or none when past the steps
};

// A journal made by editing a text at random, with the text after every step
// and where every step ends in the journal.
struct Journaled {
    std::string base;
    std::string bytes;
    std::vector<std::string> texts;  // after 0, 1, ... steps
    std::vector<size_t> stepEnds;  // journal bytes after 0, 1, ... steps
};

Journaled journaled(const Shape &shape)
{
    std::mt19937 random(shape.seed);
    Journaled out;
    out.base = randomBytes(random, shape.baseBytes);
    TextStorage live(shape.blockBytes);
    live.Append(out.base.data(), out.base.size());
    std::string model = out.base;
    JournalEncoder encoder(fileHeader());
    auto take = [&] { out.bytes += encoder.Take(); };
    take();
    out.texts.push_back(model);
    out.stepEnds.push_back(out.bytes.size());
    for (size_t step = 0; step < shape.steps; ++step) {
        if (step == shape.snapshotAt) {
            encoder.Snapshot(live);
        } else {
            const size_t edits = 1 + random() % shape.editsPerStep;
            for (size_t e = 0; e < edits; ++e) {
                const size_t position = random() % (model.size() + 1);
                size_t count = random() % 3 ? random() % 24 : 0;
                if (shape.large && random() % 4 == 0) count = mebibyte + random() % 3000;
                if (random() % 3 == 0) {
                    encoder.Edit(live.Erase(position, count), live);
                    model.erase(position, count);
                } else {
                    // Some insertions replace the bytes at their place, as typing over a selection does.
                    if (random() % 4 == 0) {
                        const size_t removed = std::min<size_t>(random() % 8, model.size() - position);
                        encoder.Edit(live.Erase(position, removed), live);
                        model.erase(position, removed);
                    }
                    const std::string bytes = randomBytes(random, count);
                    encoder.Edit(live.Insert(position, bytes.data(), bytes.size()), live);
                    model.insert(position, bytes);
                }
                if (random() % 5 == 0) take();  // the writer takes bytes now and then
            }
            encoder.EndStep(live.LengthBytes());
        }
        take();
        out.texts.push_back(model);
        out.stepEnds.push_back(out.bytes.size());
    }
    return out;
}

struct Replayed {
    JournalReplay replay;
    std::string text;
    std::string difference;  // of the storage against its own bytes' lines
};

Replayed replayed(const Journaled &journal, const std::string &bytes, size_t blockBytes = 64)
{
    TextStorage text(blockBytes);
    text.Append(journal.base.data(), journal.base.size());
    Replayed out;
    out.replay = ReplayJournal(bytes.data(), bytes.size(), text);
    out.text = text.Copy(0, text.LengthBytes());
    out.difference = StorageDifference(text, out.text, false);
    return out;
}

// Whole steps of the journal that end at or before `offset`.
size_t stepsBefore(const Journaled &journal, size_t offset)
{
    size_t steps = 0;
    while (steps + 1 < journal.stepEnds.size() && journal.stepEnds[steps + 1] <= offset) ++steps;
    return steps;
}

// A record written as the format's description says, independently of the
// encoder, for forging ones that check out but make no sense.
std::string record(const uint8_t *salt, uint64_t seq, uint8_t type, const std::string &payload)
{
    std::string body;
    journal::PutU64(body, seq);
    body += char(type);
    body += payload;
    uLong crc = crc32(0, salt, journal::saltBytes);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()));
    std::string out;
    journal::PutU32(out, uint32_t(payload.size()));
    journal::PutU32(out, uint32_t(crc));
    return out + body;
}

std::string u64s(std::initializer_list<uint64_t> values)
{
    std::string out;
    for (uint64_t value : values) journal::PutU64(out, value);
    return out;
}

// Records of a journal: offset, payload length and type, read by their lengths.
struct Frame {
    size_t offset;
    size_t payloadBytes;
    uint8_t type;
};

std::vector<Frame> frames(const std::string &bytes)
{
    std::vector<Frame> out;
    for (size_t at = journal::prefixBytes; at + journal::frameBytes <= bytes.size();) {
        const size_t length = journal::GetU32(bytes.data() + at);
        out.push_back({at, length, uint8_t(bytes[at + 16])});
        at += journal::frameBytes + length;
    }
    return out;
}

// What salvage should give, worked out on a plain model that knows of every
// byte whether the base gave it: the bytes edits put in and left in, a CR LF
// for each stretch of base bytes between two of their runs.
std::string salvagedModel(const std::string &bytes, size_t baseBytes, bool &whole)
{
    std::vector<std::pair<char, bool>> text(baseBytes, {'?', true});
    for (const Frame &frame : frames(bytes)) {
        const char *payload = bytes.data() + frame.offset + journal::frameBytes;
        const size_t position = frame.payloadBytes >= 8 ? size_t(journal::GetU64(payload)) : 0;
        switch (journal::RecordType(frame.type)) {
        case journal::RecordType::Insert: {
            std::vector<std::pair<char, bool>> inserted;
            for (size_t i = 8; i < frame.payloadBytes; ++i) inserted.push_back({payload[i], false});
            text.insert(text.begin() + std::ptrdiff_t(position), inserted.begin(), inserted.end());
            break;
        }
        case journal::RecordType::Erase:
            text.erase(text.begin() + std::ptrdiff_t(position),
                       text.begin() + std::ptrdiff_t(position + journal::GetU64(payload + 8)));
            break;
        case journal::RecordType::Snapshot:
            text.clear();
            for (size_t i = 0; i < frame.payloadBytes; ++i) text.push_back({payload[i], false});
            break;
        default: break;
        }
    }
    std::string out;
    whole = true;
    bool baseBetween = false;
    for (const auto &[byte, fromBase] : text) {
        if (fromBase) {
            baseBetween = true;
            whole = false;
            continue;
        }
        if (baseBetween && !out.empty()) out += "\r\n";
        baseBetween = false;
        out += byte;
    }
    return out;
}

}  // namespace

class TestJournal : public QObject {
    Q_OBJECT
private slots:
    // Edit scripts journaled and replayed onto the same base give the text
    // the edits gave, with its lines, step for step.
    void replayRebuildsTheText_data()
    {
        QTest::addColumn<Shape>("shape");
        const size_t none = size_t(-1);
        QTest::newRow("empty base, typing") << Shape{1, 0, 60, 1, false, 16, none};
        QTest::newRow("file base, steps of several edits") << Shape{2, 500, 80, 6, false, 7, none};
        QTest::newRow("tiny blocks, every edit its own step") << Shape{3, 40, 200, 1, false, 1, none};
        QTest::newRow("insertions over a mebibyte") << Shape{4, 3000, 12, 3, true, 4096, none};
        QTest::newRow("a snapshot among the steps") << Shape{5, 200, 40, 4, false, 16, 17};
        QTest::newRow("a snapshot of a large text") << Shape{6, 100, 12, 3, true, 4096, 9};
        QTest::newRow("a snapshot first, onto an empty base") << Shape{7, 0, 20, 3, false, 16, 0};
    }
    void replayRebuildsTheText()
    {
        QFETCH(Shape, shape);
        const Journaled journal = journaled(shape);
        const Replayed whole = replayed(journal, journal.bytes, shape.blockBytes);
        QCOMPARE(whole.replay.refusal, JournalRefusal::None);
        QCOMPARE(whole.replay.stop, ReplayStop::End);
        QCOMPARE(whole.replay.steps, shape.steps);
        QCOMPARE(whole.replay.goodBytes, journal.bytes.size());
        QVERIFY(whole.text == journal.texts.back());
        QCOMPARE(QString::fromStdString(whole.difference), QString());
        // And at every step end on the way.
        for (size_t steps = 0; steps < journal.stepEnds.size(); steps += 1 + shape.steps / 10) {
            const Replayed part = replayed(journal, journal.bytes.substr(0, journal.stepEnds[steps]), 3);
            QCOMPARE(part.replay.steps, steps);
            QCOMPARE(part.replay.stop, ReplayStop::End);
            QVERIFY(part.text == journal.texts[steps]);
            QCOMPARE(QString::fromStdString(part.difference), QString());
        }
    }

    // Without its base (a file changed since), a journal gives the bytes its
    // edits left in the text, in order, and says whether that is all of it.
    void salvageKeepsWhatTheEditsPutIn_data() { replayRebuildsTheText_data(); }
    void salvageKeepsWhatTheEditsPutIn()
    {
        QFETCH(Shape, shape);
        const Journaled journal = journaled(shape);
        bool wholeExpected = false;
        const std::string expected = salvagedModel(journal.bytes, journal.base.size(), wholeExpected);
        TextStorage text(shape.blockBytes);
        bool whole = false;
        const JournalReplay replay = SalvageJournal(journal.bytes.data(), journal.bytes.size(), text, whole);
        QCOMPARE(replay.steps, shape.steps);
        QVERIFY(text.Copy(0, text.LengthBytes()) == expected);
        QCOMPARE(whole, wholeExpected);
        // A journal cut inside its first step holds nothing to salvage.
        const std::string cut = journal.bytes.substr(0, journal.stepEnds[0] + 5);
        TextStorage none;
        QCOMPARE(SalvageJournal(cut.data(), cut.size(), none, whole).steps, size_t(0));
        QCOMPARE(none.LengthBytes(), size_t(0));
    }

    // A large insertion goes in pieces of at most a mebibyte; an empty edit
    // writes nothing.
    void largeInsertionsGoInPieces()
    {
        TextStorage text;
        JournalEncoder encoder(fileHeader());
        const size_t start = encoder.Bytes().size();
        encoder.Edit(text.Insert(0, "", 0), text);
        encoder.Edit(text.Erase(0, 5), text);
        QCOMPARE(encoder.Bytes().size(), start);
        const std::string big(3 * mebibyte + 5, 'x');
        encoder.Insert(0, big.data(), big.size());
        std::vector<size_t> pieces;
        for (const Frame &frame : frames(encoder.Bytes()))
            if (frame.type == uint8_t(journal::RecordType::Insert)) pieces.push_back(frame.payloadBytes - 8);
        QCOMPARE(pieces, (std::vector<size_t>{mebibyte, mebibyte, mebibyte, 5}));
        // The same bytes kept in uneven runs, as a text's blocks hold them,
        // make the same records.
        JournalEncoder fromRuns(fileHeader());
        fromRuns.Insert(0, "", 0);
        const std::vector<size_t> runBytes{1, mebibyte - 2, 7, 2 * mebibyte - 1};
        ByteRuns runs;
        size_t at = 0;
        for (size_t bytes : runBytes) {
            runs.push_back({big.data() + at, bytes});
            at += bytes;
        }
        runs.push_back({big.data() + at, big.size() - at});
        fromRuns.Insert(0, runs);
        QVERIFY(fromRuns.Bytes() == encoder.Bytes());
        // With only the frames built, each piece's bytes written after its
        // frame from where they lie: the same bytes again.
        std::string varied(big.size(), '\0');
        for (size_t i = 0; i < varied.size(); ++i) varied[i] = char(i * 131 % 251);
        JournalEncoder copied(fileHeader()), framed(fileHeader());
        copied.Insert(9, varied.data(), varied.size());
        std::string written = framed.Take();
        for (size_t done = 0; done < varied.size(); done += mebibyte) {
            const size_t bytes = std::min(mebibyte, varied.size() - done);
            const char *from = varied.data() + done;
            framed.InsertFrame(9 + done, {{from, 1}, {from + 1, bytes - 1}});
            written += framed.Take() + std::string(from, bytes);
        }
        QVERIFY(written == copied.Bytes());
    }

    // A journal cut anywhere in its last steps, as a crash mid-write leaves
    // it, replays the steps wholly written and no edit of the next.
    void cutJournalsKeepWholeSteps_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<size_t>("stride");  // cut every this many bytes
        QTest::newRow("small steps") << Shape{11, 300, 30, 5, false, 16, size_t(-1)} << size_t(1);
        QTest::newRow("a large insertion last") << Shape{12, 300, 6, 2, true, 4096, size_t(-1)} << size_t(4093);
    }
    void cutJournalsKeepWholeSteps()
    {
        QFETCH(Shape, shape);
        QFETCH(size_t, stride);
        const Journaled journal = journaled(shape);
        const size_t from = journal.stepEnds[journal.stepEnds.size() - 4];
        // Every `stride` bytes, and every byte around and in each record's frame.
        std::vector<size_t> cuts{journal.bytes.size()};
        for (size_t cut = from; cut < journal.bytes.size(); cut += stride) cuts.push_back(cut);
        for (const Frame &frame : frames(journal.bytes))
            for (size_t cut = frame.offset - 1; frame.offset >= from && cut < frame.offset + journal::frameBytes + 9;
                 ++cut)
                cuts.push_back(cut);
        for (size_t cut : cuts) {
            const Replayed part = replayed(journal, journal.bytes.substr(0, cut));
            const size_t steps = stepsBefore(journal, cut);
            QCOMPARE(part.replay.steps, steps);
            QCOMPARE(part.replay.goodBytes, journal.stepEnds[steps]);
            QCOMPARE(part.replay.stop, cut == journal.stepEnds[steps] ? ReplayStop::End : ReplayStop::TornTail);
            QVERIFY2(part.text == journal.texts[steps], qPrintable(QString("cut at %1").arg(cut)));
            // A writer cutting it there numbers on from where replay stopped.
            JournalEncoder resumed(fileHeader().salt, part.replay.nextSeq);
            resumed.Insert(0, "on", 2);
            resumed.EndStep(part.text.size() + 2);
            const Replayed more = replayed(journal, journal.bytes.substr(0, part.replay.goodBytes) + resumed.Take());
            QCOMPARE(more.replay.stop, ReplayStop::End);
            QCOMPARE(more.replay.steps, steps + 1);
            QVERIFY(more.text == "on" + journal.texts[steps]);
        }
    }

    // A bit flipped anywhere after the header loses the step it falls in and
    // all after it, never an earlier one.
    void flippedBitsKeepTheStepsBefore()
    {
        const Journaled journal = journaled({21, 200, 25, 4, false, 16, 12});
        for (size_t at = journal.stepEnds[0]; at < journal.bytes.size(); ++at) {
            for (int bit : {int(at % 8), int((at + 3) % 8)}) {
                std::string damaged = journal.bytes;
                damaged[at] = char(damaged[at] ^ (1 << bit));
                const Replayed part = replayed(journal, damaged);
                const size_t steps = stepsBefore(journal, at);
                QVERIFY2(part.replay.steps == steps, qPrintable(QString("bit %1 of byte %2").arg(bit).arg(at)));
                QCOMPARE(part.replay.goodBytes, journal.stepEnds[steps]);
                QVERIFY(part.replay.stop != ReplayStop::End);
                QVERIFY(part.text == journal.texts[steps]);
            }
        }
    }

    // What may follow the last good record on a disk: zeros of a file
    // extended but not written, a record written twice, a record of another
    // journal with the very sequence number due, and garbage.
    void tailsAfterTheLastStep_data()
    {
        QTest::addColumn<std::string>("tail");
        QTest::addColumn<ReplayStop>("stop");
        const Journaled journal = journaled({31, 50, 5, 2, false, 16, size_t(-1)});
        const std::vector<Frame> all = frames(journal.bytes);
        const Frame last = all.back();
        const std::string lastRecord = journal.bytes.substr(last.offset);
        // Another journal's record numbered as the next one here, making a
        // step that would check out.
        JournalHeader other = fileHeader();
        other.salt[0] ^= 1;
        JournalEncoder otherEncoder(other);
        for (size_t seq = 1; seq < all.size(); ++seq) otherEncoder.EndStep(0);
        otherEncoder.Take();
        otherEncoder.EndStep(journal.texts.back().size());
        for (size_t zeros : {1, 16, 17, 64, 4096})
            QTest::addRow("%zu zeros", zeros)
                << std::string(zeros, '\0')
                << (zeros < journal::frameBytes ? ReplayStop::TornTail : ReplayStop::BadChecksum);
        QTest::newRow("the last record again") << lastRecord << ReplayStop::BadSequence;
        QTest::newRow("a record of another journal") << otherEncoder.Take() << ReplayStop::BadChecksum;
        QTest::newRow("a length beyond any record")
            << std::string("\xff\xff\xff\xff", 4) + std::string(64, 'g') << ReplayStop::BadRecord;
        QTest::newRow("a length beyond the input")
            << std::string("\x00\x10\x00\x00", 4) + std::string(64, 'g') << ReplayStop::TornTail;
    }
    void tailsAfterTheLastStep()
    {
        QFETCH(std::string, tail);
        QFETCH(ReplayStop, stop);
        const Journaled journal = journaled({31, 50, 5, 2, false, 16, size_t(-1)});
        const Replayed part = replayed(journal, journal.bytes + tail);
        QCOMPARE(part.replay.stop, stop);
        QCOMPARE(part.replay.steps, size_t(5));
        QCOMPARE(part.replay.goodBytes, journal.bytes.size());
        QVERIFY(part.text == journal.texts.back());
    }

    // Records that check out but make no sense stop replay before their
    // step; a sensible one, written from the format alone, is applied.
    void forgedRecords_data()
    {
        QTest::addColumn<std::vector<std::string>>("records");  // after the step that wrote "abc", records 1 and 2
        QTest::addColumn<ReplayStop>("stop");
        QTest::addColumn<std::string>("text");
        const JournalHeader header = fileHeader();
        const uint8_t *salt = header.salt;
        auto r = [&](uint64_t seq, journal::RecordType type, const std::string &payload) {
            return record(salt, seq, uint8_t(type), payload);
        };
        using T = journal::RecordType;
        const std::string end4 = u64s({4});
        QTest::newRow("a sensible step") << std::vector<std::string>{r(3, T::Insert, u64s({1}) + "X"),
                                                                     r(4, T::StepEnd, end4)}
                                         << ReplayStop::End << std::string("aXbc");
        QTest::newRow("a step end naming another length")
            << std::vector<std::string>{r(3, T::Insert, u64s({1}) + "X"), r(4, T::StepEnd, u64s({5}))}
            << ReplayStop::LengthMismatch << std::string("abc");
        QTest::newRow("an insertion beyond the end")
            << std::vector<std::string>{r(3, T::Insert, u64s({4}) + "X"), r(4, T::StepEnd, end4)}
            << ReplayStop::BadRecord << std::string("abc");
        QTest::newRow("an erasure beyond the end")
            << std::vector<std::string>{r(3, T::Erase, u64s({2, 2})), r(4, T::StepEnd, u64s({1}))}
            << ReplayStop::BadRecord << std::string("abc");
        QTest::newRow("an erasure of a length that wraps")
            << std::vector<std::string>{r(3, T::Erase, u64s({1, ~uint64_t(0)})), r(4, T::StepEnd, u64s({2}))}
            << ReplayStop::BadRecord << std::string("abc");
        QTest::newRow("an erasure of the wrong size")
            << std::vector<std::string>{r(3, T::Erase, u64s({1})), r(4, T::StepEnd, u64s({2}))} << ReplayStop::BadRecord
            << std::string("abc");
        QTest::newRow("an insertion without a position")
            << std::vector<std::string>{r(3, T::Insert, "X"), r(4, T::StepEnd, end4)} << ReplayStop::BadRecord
            << std::string("abc");
        QTest::newRow("an unknown type") << std::vector<std::string>{record(salt, 3, 99, ""),
                                                                     r(4, T::StepEnd, u64s({3}))}
                                         << ReplayStop::BadRecord << std::string("abc");
        QTest::newRow("a second header") << std::vector<std::string>{r(3, T::Header, std::string(80, '\0')),
                                                                     r(4, T::StepEnd, u64s({3}))}
                                         << ReplayStop::BadRecord << std::string("abc");
        QTest::newRow("a record skipped")
            << std::vector<std::string>{r(4, T::Insert, u64s({1}) + "X"), r(5, T::StepEnd, end4)}
            << ReplayStop::BadSequence << std::string("abc");
        QTest::newRow("a step not ended")
            << std::vector<std::string>{r(3, T::Insert, u64s({0}) + "X")} << ReplayStop::TornTail << std::string("abc");
    }
    void forgedRecords()
    {
        QFETCH(std::vector<std::string>, records);
        QFETCH(ReplayStop, stop);
        QFETCH(std::string, text);
        JournalEncoder encoder(fileHeader());
        encoder.Insert(0, "abc", 3);
        encoder.EndStep(3);
        std::string bytes = encoder.Bytes();
        for (const std::string &r : records) bytes += r;
        TextStorage storage;
        const JournalReplay replay = ReplayJournal(bytes.data(), bytes.size(), storage);
        QCOMPARE(replay.stop, stop);
        QCOMPARE(replay.steps, stop == ReplayStop::End ? size_t(2) : size_t(1));
        QVERIFY(storage.Copy(0, 99) == text);
    }

    // The header comes back as written, before any step.
    void headerRoundTrips_data()
    {
        QTest::addColumn<JournalHeader>("header");
        QTest::newRow("an empty base") << JournalHeader{};
        QTest::newRow("a file") << fileHeader();
        JournalHeader extremes = fileHeader();
        extremes.device = extremes.inode = extremes.sizeBytes = extremes.textHash = ~uint64_t(0);
        extremes.mtimeNs = -1;  // before 1970
        extremes.path = "/" + std::string(5000, 'p') + std::string(1, '\0') + "\r\n";
        extremes.lineBreaks = JournalLineBreaks::CrLf;
        QTest::newRow("extreme values and a long path") << extremes;
    }
    void headerRoundTrips()
    {
        QFETCH(JournalHeader, header);
        const std::string bytes = JournalEncoder(header).Bytes();
        JournalHeader read;
        QCOMPARE(ReadJournalHeader(bytes.data(), bytes.size(), read), JournalRefusal::None);
        QVERIFY(read == header);
        TextStorage text;
        text.Append("base", 4);
        const JournalReplay replay = ReplayJournal(bytes.data(), bytes.size(), text);
        QCOMPARE(replay.refusal, JournalRefusal::None);
        QVERIFY(replay.header == header);
        QCOMPARE(replay.stop, ReplayStop::End);
        QCOMPARE(replay.goodBytes, bytes.size());
        QCOMPARE(text.Copy(0, 9), std::string("base"));
    }

    // A file that is no journal of this version is refused and the text left
    // alone, whatever part of its start is wrong.
    void refusedJournals_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<JournalRefusal>("refusal");
        JournalEncoder encoder(fileHeader());
        encoder.Insert(0, "x", 1);
        encoder.EndStep(5);
        const std::string good = encoder.Bytes();
        const size_t headerEnd = frames(good)[1].offset;
        QTest::newRow("an empty file") << std::string() << JournalRefusal::NotJournal;
        QTest::newRow("a short magic") << good.substr(0, 7) << JournalRefusal::NotJournal;
        QTest::newRow("a text file") << std::string("PAIRPAD is an editor\n") << JournalRefusal::NotJournal;
        QTest::newRow("the magic alone") << good.substr(0, 8) << JournalRefusal::BadHeader;
        for (uint32_t other : {0u, journal::newestVersion + 1, 0x01000000u}) {
            std::string bytes = good;
            std::string field;
            journal::PutU32(field, other);
            bytes.replace(8, 4, field);
            QTest::addRow("version %u", other) << bytes << JournalRefusal::UnknownVersion;
        }
        for (size_t cut = journal::prefixBytes; cut < headerEnd; cut += 7)
            QTest::addRow("header cut at %zu", cut) << good.substr(0, cut) << JournalRefusal::BadHeader;
        for (size_t at = 0; at < headerEnd; at += 3) {
            std::string bytes = good;
            bytes[at] = char(bytes[at] ^ 0x20);
            const JournalRefusal refusal = at < 8    ? JournalRefusal::NotJournal
                                           : at < 12 ? JournalRefusal::UnknownVersion
                                                     : JournalRefusal::BadHeader;
            QTest::addRow("bit flipped in byte %zu", at) << bytes << refusal;
        }
        const JournalHeader header = fileHeader();
        for (uint8_t kind : {2, 255}) {
            std::string payload;
            journal::PutHeaderPayload(payload, header);
            payload[journal::saltBytes] = char(kind);
            const std::string prefix = good.substr(0, journal::prefixBytes);
            QTest::addRow("base kind %d", kind)
                << prefix + record(header.salt, 0, uint8_t(journal::RecordType::Header), payload)
                << JournalRefusal::BadHeader;
        }
        std::string payload;
        journal::PutHeaderPayload(payload, header);
        QTest::newRow("a header numbered 1")
            << good.substr(0, journal::prefixBytes) +
                   record(header.salt, 1, uint8_t(journal::RecordType::Header), payload)
            << JournalRefusal::BadHeader;
        QTest::newRow("a path longer than the record")
            << good.substr(0, journal::prefixBytes) +
                   record(header.salt, 0, uint8_t(journal::RecordType::Header), payload.substr(0, payload.size() - 1))
            << JournalRefusal::BadHeader;
        QTest::newRow("bytes after the path")
            << good.substr(0, journal::prefixBytes) +
                   record(header.salt, 0, uint8_t(journal::RecordType::Header), payload + "x")
            << JournalRefusal::BadHeader;
    }
    void refusedJournals()
    {
        QFETCH(std::string, bytes);
        QFETCH(JournalRefusal, refusal);
        JournalHeader header;
        QCOMPARE(ReadJournalHeader(bytes.data(), bytes.size(), header), refusal);
        TextStorage text;
        text.Append("abcd", 4);
        const JournalReplay replay = ReplayJournal(bytes.data(), bytes.size(), text);
        QCOMPARE(replay.refusal, refusal);
        QCOMPARE(replay.steps, size_t(0));
        QCOMPARE(text.Copy(0, 9), std::string("abcd"));
    }

    // The base's hash is the same however the reader cuts the text, is
    // zlib's CRC-32 and Adler-32 (a loader may compute it with zlib alone),
    // and tells texts apart that differ in one byte or in length.
    void textHash()
    {
        auto hash = [](const std::string &text, size_t piece) {
            TextHash h;
            for (size_t at = 0; at < text.size(); at += piece)
                h.Add(text.data() + at, std::min(piece, text.size() - at));
            return h.Value();
        };
        QCOMPARE(hash("123456789", 9), uint64_t(0xCBF43926091E01DEull));
        QCOMPARE(TextHash().Value(), uint64_t(1));
        std::mt19937 random(5);
        const std::string text = randomBytes(random, 100000);
        for (size_t piece : {1, 7, 4096, 100000}) QCOMPARE(hash(text, piece), hash(text, 100000));
        std::string changed = text;
        changed[54321] ^= 1;
        QVERIFY(hash(changed, 4096) != hash(text, 4096));
        QVERIFY(hash(text + std::string(1, '\0'), 4096) != hash(text, 4096));
    }
};

QTEST_GUILESS_MAIN(TestJournal)
#include "test_journal.moc"
