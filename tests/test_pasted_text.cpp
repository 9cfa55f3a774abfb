// What a paste or a drop puts into the memo, written piece by piece as into
// the storage's room: line breaks made CR LF and the text cut at a NUL, the
// same whether it comes from another program or from the memo's own text
// kept in many blocks, and wherever a CR LF falls between pieces.
#include "pasted_text.h"
#include "text_mime.h"
#include "textfile.h"
#include "testmain.h"

#include <QMimeData>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

Q_DECLARE_METATYPE(std::string)

namespace {

constexpr size_t piece = PastedText::pieceBytes;

// What the memo holds of the bytes: up to a NUL, breaks made CR LF.
std::string expected(const std::string &given)
{
    const std::string kept = given.substr(0, given.find('\0'));
    return NormalizeLineBreaks(kept.data(), kept.size());
}

std::string written(const PastedText &text)
{
    std::vector<char> room(PastedText::leastRoom);
    PastedText::Reader reader(text);
    std::string out;
    while (const size_t bytes = reader.Next(room.data())) out.append(room.data(), bytes);
    return out;
}

// The bytes as the memo's own text keeps them: in blocks of at most 16 bytes,
// one piece per insertion, so that a CR LF lies across runs.
std::shared_ptr<TextStorage> storageOf(const std::string &bytes)
{
    auto text = std::make_shared<TextStorage>(4, 16);
    for (size_t at = 0; at < bytes.size(); at += 5)
        text->Insert(at, bytes.data() + at, std::min<size_t>(5, bytes.size() - at));
    return text;
}

// A text longer than a piece with `around` in it, its byte `at` the last of the first piece.
std::string atPieceEnd(const std::string &around, size_t at, char filler = 'x')
{
    std::string text(piece + 40, filler);
    text.replace(piece - 1 - at, around.size(), around);
    return text;
}

}  // namespace

class TestPastedText : public QObject {
    Q_OBJECT
private slots:
    void breaksAndNul_data()
    {
        QTest::addColumn<std::string>("given");
        QTest::newRow("empty") << ""s;
        QTest::newRow("CR LF kept") << "a\r\nb\r\n"s;
        QTest::newRow("lone breaks") << "a\nb\rc\r\r\nd\n\re\r"s;
        QTest::newRow("NUL ends it") << "ab\r\0c\nd"s;
        QTest::newRow("NUL first") << "\0abc"s;
        QTest::newRow("bad bytes") << "a\xFF\xFE"
                                      "b\r\nc"s;
        QTest::newRow("CR LF across pieces") << atPieceEnd("\r\n", 0);
        QTest::newRow("lone CR ends a piece") << atPieceEnd("a\rb", 1);
        QTest::newRow("lone LF starts a piece") << atPieceEnd("a\nb", 0);
        QTest::newRow("CR, then NUL after the piece") << atPieceEnd("\r\0"s, 0);
        QTest::newRow("breaks only, across pieces") << atPieceEnd("\r\n", 0, '\r');
        QTest::newRow("CR at the very end") << std::string(piece, 'x') + "\r";
    }
    void breaksAndNul()
    {
        QFETCH(std::string, given);
        QMimeData desktop;
        desktop.setData(PairpadTextMime, QByteArray(given.data(), qsizetype(given.size())));
        const TextMime own(storageOf(given), 0, given.size());
        for (const QMimeData *source :
             {static_cast<const QMimeData *>(&desktop), static_cast<const QMimeData *>(&own)}) {
            const PastedText text(source);
            const std::string out = written(text);
            QVERIFY(out == expected(given));
            QCOMPARE(text.Bytes(), out.size());
            QCOMPARE(text.Empty(), out.empty());
            QCOMPARE(text.GivenBytes(), given.size());
        }
    }

    // Another program's text comes as UTF-8.
    void desktopText()
    {
        QMimeData desktop;
        desktop.setText(QString::fromUtf8("\xC3\xA9t\xC3\xA9\nhiver"));
        QVERIFY(written(PastedText(&desktop)) == "\xC3\xA9t\xC3\xA9\r\nhiver");
    }
};

PAIRPAD_TEST_MAIN(TestPastedText)
#include "test_pasted_text.moc"
