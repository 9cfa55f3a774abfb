// A memo that reads its file on demand, with chunks so small that their ends
// fall inside every kind of break: the text grows to the file's exact text
// while it is counted; edits made meanwhile stay where they were made, are
// undone without undoing the growth, and are the only thing that makes the
// text modified; the top line keeps its text when the count ends; no
// capacity applies; and a file that cannot be read is told of, once, and
// never crashes the program.
#include "disk.h"
#include "exceptions.h"
#include "fake_file_sources.h"
#include "memo.h"
#include "modal.h"
#include "testmain.h"
#include "textfile.h"

#include <QImage>
#include <QMessageBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <QAbstractScrollArea>

#include <memory>
#include <string>

namespace {

constexpr size_t chunkBytes = 7;

// Files from `bytes` on are read on demand, in tiny chunks, from the source
// a test gives (the file itself where it gives none).
struct OnDemand {
    explicit OnDemand(size_t bytes = 0)
    {
        TMemo::SetReadOnDemandBytes(bytes);
        TMemo::SetReadOnDemandChunkBytes(chunkBytes);
    }
    ~OnDemand()
    {
        TMemo::SetReadOnDemandBytes(size_t(256) << 20);
        TMemo::SetReadOnDemandChunkBytes(0);
        TMemo::SetFileSourceOpener({});
    }
    void readFrom(std::shared_ptr<const FileSource> source)
    {
        TMemo::SetFileSourceOpener([source](const std::string &) { return source; });
    }
};

// The rest of a gated file is read once the test ends, however it ends: the
// threads that count it are waited for.
struct OpenedAtEnd {
    explicit OpenedAtEnd(GatedSource &source) : source(source) {}
    ~OpenedAtEnd() { source.Open(); }
    GatedSource &source;
};

std::string fileText(const std::string &file) { return NormalizeLineBreaks(file.data(), file.size()); }

void typeAt(TMemo &memo, long long position, const char *keys)
{
    memo.SetSelStart(position);
    QTest::keyClicks(memo.Widget(), keys);
}

void undoAll(TMemo &memo)
{
    for (int i = 0; i < 100; ++i) QTest::keyClick(memo.Widget(), Qt::Key_Z, Qt::ControlModifier);
}

}  // namespace

class TestMemoOnDemand : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::string path(const char *name) const { return dir.filePath(name).toStdString(); }

    TForm form{"form"};
    TMemo *memo = form.Create<TMemo>(&form, "mm");

    // Until the count is done, and what was counted is in the text.
    bool counted() { return QTest::qWaitFor([&] { return !memo->Growing(); }, 10000); }

private slots:
    void init()
    {
        memo->Lines()->Clear();
        memo->Widget()->resize(300, 120);
        form.Widget()->show();
    }

    // The text grows to the file's text exactly, is never modified by it and
    // leaves nothing to undo.
    void growsToTheFilesText_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("crLf");  // written back as it stands, not with LF breaks
        QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\nthree\r\nfour\r\n") << true;
        QTest::newRow("LF") << QByteArray("one\ntwo\nthree\nfour five six\n") << false;
        QTest::newRow("lone CR") << QByteArray("one\rtwo\rthree\rfour five\r") << true;
        QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd\n\re\r\r\n\n") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("CR LF across a chunk's end") << QByteArray("abcdef\r\nabcde\r\nxyz") << true;
        QTest::newRow("a CR in the last chunk only") << QByteArray("abcdef\nabcdef\nab\r\n") << true;
        QTest::newRow("NUL and long lines") << QByteArray("ab\0cd", 5).repeated(40).append("\n\n") << false;
    }
    void growsToTheFilesText()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, crLf);
        const std::string bytes = file.toStdString();
        writeBytes(path("file.txt"), bytes);
        OnDemand onDemand;
        memo->Lines()->LoadFromFile(path("file.txt"));
        QVERIFY(counted());
        QCOMPARE(memo->Text(), fileText(bytes));
        QCOMPARE(memo->GetTextLenEstimate(), memo->GetTextLen());
        QCOMPARE(memo->Lines()->LineBreaks(), crLf ? TLineBreaks::CrLf : TLineBreaks::Lf);
        QVERIFY(!memo->Modified());
        undoAll(*memo);
        QCOMPARE(memo->Text(), fileText(bytes));
        QVERIFY(!memo->Modified());
    }

    // While the count goes on, the first part shows at once; edits made
    // then stay where they were made, and the text ends as the file's with
    // the edits. Undo takes back the edits, never the growth, and comes back
    // to a text not modified; the top line keeps its text when the count
    // ends.
    void editsWhileCountingStayInPlace()
    {
        std::string bytes;
        for (int i = 0; i < 60; ++i) bytes += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
        writeBytes(path("held.txt"), bytes);
        OnDemand onDemand;
        auto source = std::make_shared<GatedSource>(bytes, 120);
        const OpenedAtEnd opened(*source);
        onDemand.readFrom(source);
        memo->Lines()->LoadFromFile(path("held.txt"));
        QVERIFY(QTest::qWaitFor([&] { return memo->GetTextLen() > 40; }, 10000));
        QVERIFY(memo->Growing());
        QVERIFY(memo->GetTextLen() < 130);
        // The rest is estimated: the text's length and the bar's range.
        QVERIFY(memo->GetTextLenEstimate() > memo->GetTextLen());
        auto *view = static_cast<QAbstractScrollArea *>(memo->Widget());
        QVERIFY(view->verticalScrollBar()->maximum() > 0);
        QVERIFY(QTest::qWaitForWindowExposed(form.Widget()));

        typeAt(*memo, 2, "XY");
        memo->SetSelStart(12);
        QTest::keyClick(memo->Widget(), Qt::Key_Delete);
        QVERIFY(memo->Modified());
        // Ctrl+End answers at once with the end counted so far.
        QTest::keyClick(memo->Widget(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(memo->SelStart(), memo->GetTextLen());
        memo->SetTopLine(2);
        const long long topLine = memo->TopLine();

        source->Open();
        QVERIFY(counted());
        std::string expected = fileText(bytes);
        expected.insert(2, "XY");
        expected.erase(12, 1);
        QCOMPARE(memo->Text(), expected);
        QVERIFY(memo->Modified());
        QCOMPARE(memo->TopLine(), topLine);

        undoAll(*memo);
        QCOMPARE(memo->Text(), fileText(bytes));
        QVERIFY(!memo->Modified());
    }

    // Past what was counted the rows are empty: the lines estimated there
    // are not in the text yet, and the caret at the end is not drawn on them.
    void rowsPastTheCountedTextAreEmpty()
    {
        std::string bytes;
        for (int i = 0; i < 400; ++i) bytes += "the same line of sixty bytes, over and over, to its end....\n";
        writeBytes(path("rows.txt"), bytes);
        OnDemand onDemand;
        TMemo::SetReadOnDemandChunkBytes(1000);
        auto source = std::make_shared<GatedSource>(bytes, 1100);
        const OpenedAtEnd opened(*source);
        onDemand.readFrom(source);
        memo->Widget()->resize(400, 600);
        memo->Lines()->LoadFromFile(path("rows.txt"));
        QVERIFY(QTest::qWaitFor([&] { return memo->GetTextLen() > 900; }, 10000));
        memo->Widget()->setFocus();
        QTRY_VERIFY(memo->Widget()->hasFocus());
        QTest::keyClick(memo->Widget(), Qt::Key_End, Qt::ControlModifier);
        const QImage shown = memo->Widget()->grab().toImage();
        // The text's last rows stand in the view's upper half; the lower
        // quarter, left of the bar, is background only.
        const QRgb background = shown.pixel(shown.width() / 2, shown.height() - 10);
        for (int y = shown.height() * 3 / 4; y < shown.height() - 4; ++y)
            for (int x = 1; x < shown.width() - 30; ++x)
                QVERIFY2(shown.pixel(x, y) == background, qPrintable(QString("drawn at %1,%2").arg(x).arg(y)));
        source->Open();
        QVERIFY(counted());
    }

    // A file with LF breaks saved before its count is done is written back
    // with LF: the save waits for the count, which tells the breaks.
    void savedBeforeTheCountKeepsItsBreaks()
    {
        std::string bytes;
        for (int i = 0; i < 100; ++i) bytes += "line " + std::to_string(i) + "\n";
        writeBytes(path("lf.txt"), bytes);
        OnDemand onDemand;
        auto source = std::make_shared<GatedSource>(bytes, 100);
        const OpenedAtEnd opened(*source);
        onDemand.readFrom(source);
        memo->Lines()->LoadFromFile(path("lf.txt"));
        // Opened once the save waits, in its own event loop.
        QTimer::singleShot(0, [&] { source->Open(); });
        memo->Lines()->SaveToFile(path("lf-saved.txt"));
        QCOMPARE(readBytes(path("lf-saved.txt")), bytes);
        QCOMPARE(memo->Lines()->LineBreaks(), TLineBreaks::Lf);
    }

    // A file read on demand is not bound by the capacity of a text held in
    // memory: it opens and takes edits; one held in memory is still refused.
    void noCapacityForAFileReadOnDemand()
    {
        const std::string bytes(300, 'x');
        writeBytes(path("large.txt"), bytes);
        TMemo::SetCapacity(100);
        {
            OnDemand onDemand(200);
            memo->Lines()->LoadFromFile(path("large.txt"));
            QVERIFY(counted());
            typeAt(*memo, 300, "abc");
            QCOMPARE(memo->Text(), bytes + "abc");
            memo->Lines()->Clear();
        }
        {
            OnDemand onDemand(1000);
            QVERIFY_THROWS_EXCEPTION(EOutOfCapacity, memo->Lines()->LoadFromFile(path("large.txt")));
        }
        TMemo::SetCapacity(TMemo::DefaultCapacity());
    }

    // A file that cannot be read while it is counted, or is cut short once
    // counted and then drawn: the error is told once, and the text keeps
    // what was read.
    void unreadableFileIsToldOnce_data()
    {
        QTest::addColumn<bool>("whileCounting");
        QTest::newRow("while counting") << true;
        QTest::newRow("cut short, then drawn") << false;
    }
    void unreadableFileIsToldOnce()
    {
        QFETCH(bool, whileCounting);
        std::string bytes;
        for (int i = 0; i < 200; ++i) bytes += "row " + std::to_string(i) + "\n";
        writeBytes(path("cut.txt"), bytes);
        OnDemand onDemand;
        auto source = std::make_shared<FakeSource>(bytes);
        onDemand.readFrom(source);
        const std::string told = whileCounting ? "Cannot read file \"" + path("cut.txt") + "\". Input/output error."
                                               : "Cannot read file \"" + path("cut.txt") +
                                                     "\". It is shorter than when it was opened.";
        ModalScript s;
        s.message(QString::fromStdString(told), QMessageBox::Ok);
        if (whileCounting) source->FailBeyond(300);
        memo->Lines()->LoadFromFile(path("cut.txt"));
        if (!whileCounting) {
            QVERIFY(counted());
            source->Truncate(100);
            // The user drags the bar to the end: the rows there are read.
            auto *view = static_cast<QAbstractScrollArea *>(memo->Widget());
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            memo->Widget()->repaint();
        }
        QVERIFY2(QTest::qWaitFor([&] { return s.done(); }, 10000), qPrintable(s.report()));
        QVERIFY(!memo->Growing());
        // Painted again, it is not told again.
        memo->Widget()->repaint();
        QTest::qWait(50);
        QVERIFY2(s.done(), qPrintable(s.report()));
        if (whileCounting) QCOMPARE(memo->Text(), fileText(bytes).substr(0, size_t(memo->GetTextLen())));
        memo->Lines()->Clear();
    }
};

PAIRPAD_TEST_MAIN(TestMemoOnDemand)
#include "test_memo_on_demand.moc"
