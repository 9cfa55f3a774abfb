// Clipboard and drag data of a stretch of text: its own bytes exactly, the
// desktop's text with LF breaks, from one piece or many, and the same data
// after the text it came from was edited or let go.
#include "text_mime.h"
#include "text_storage.h"

#include <QTest>

#include <memory>
#include <string>

using namespace std::string_literals;

namespace {

const std::string awkward = "a\xFF\xC3(\0b\r\nc\rd\ne\r\n\r\n\xE2\x82"s;

QByteArray bytesOf(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }

std::string desktopTextOf(std::string s)
{
    for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at)) s.erase(at, 1);
    return s;
}

// The bytes in one loaded piece, or one piece per byte in blocks of at most
// 16 bytes, so that a CR LF lies across pieces and blocks.
std::shared_ptr<TextStorage> storageOf(const std::string &bytes, bool manyPieces)
{
    auto text = manyPieces ? std::make_shared<TextStorage>(4, 16) : std::make_shared<TextStorage>();
    if (!manyPieces) text->Append(bytes.data(), bytes.size());
    else
        for (size_t i = bytes.size(); i-- > 0;) text->Insert(0, bytes.data() + i, 1);
    return text;
}

}  // namespace

class TestTextMime : public QObject {
    Q_OBJECT
private slots:
    void formats()
    {
        TextMime mime(storageOf("ab", false), 0, 2);
        QCOMPARE(mime.formats(), QStringList({PairpadTextMime, "text/plain;charset=utf-8", "text/plain"}));
        QVERIFY(mime.hasFormat(PairpadTextMime) && mime.hasText());
        QVERIFY(!mime.hasFormat("text/html") && !mime.hasHtml() && !mime.hasUrls());
        QVERIFY(mime.data("text/html").isEmpty());
    }

    // Every range of the awkward bytes, from one piece and from many: the
    // pairpad format gives them as they are, text/plain with CR LF made LF
    // (a lone CR or LF kept), as bytes and as a string.
    void bytesSurviveAndTextGetsLF()
    {
        for (const bool manyPieces : {false, true}) {
            const std::shared_ptr<TextStorage> text = storageOf(awkward, manyPieces);
            for (size_t from = 0; from <= awkward.size(); ++from) {
                for (size_t to = from; to <= awkward.size(); ++to) {
                    const TextMime mime(text, from, to - from);
                    const std::string selected = awkward.substr(from, to - from);
                    const QByteArray desktop = bytesOf(desktopTextOf(selected));
                    QCOMPARE(mime.data(PairpadTextMime), bytesOf(selected));
                    QCOMPARE(mime.data("text/plain"), desktop);
                    QCOMPARE(mime.data("text/plain;charset=utf-8"), desktop);
                    QCOMPARE(mime.text(), QString::fromUtf8(desktop));
                }
            }
        }
    }

    // A range reaching past the end is cut there.
    void rangePastTheEnd()
    {
        const TextMime mime(storageOf("abc", false), 1, 99);
        QCOMPARE(mime.data(PairpadTextMime), QByteArray("bc"));
    }

    // The data is what was selected, whatever happened to the text since.
    void unchangedAfterEdits()
    {
        for (const bool manyPieces : {false, true}) {
            std::shared_ptr<TextStorage> text = storageOf(awkward, manyPieces);
            const TextMime mime(text, 1, 12);
            const QByteArray expected = bytesOf(awkward.substr(1, 12));
            text->Erase(0, 5);
            text->Insert(3, "inserted\r\n", 10);
            text->Erase(8, text->LengthBytes());
            QCOMPARE(mime.data(PairpadTextMime), expected);
            text->Insert(0, "more", 4);
            text.reset();
            QCOMPARE(mime.data(PairpadTextMime), expected);
            QCOMPARE(mime.text(), QString::fromUtf8(bytesOf(desktopTextOf(awkward.substr(1, 12)))));
        }
    }
};

QTEST_GUILESS_MAIN(TestTextMime)
#include "test_text_mime.moc"
