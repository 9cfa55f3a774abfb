// Where no libFuzzer is at hand: the fuzz target's checks over the kept
// corpus and over seeded random inputs weighted towards line breaks and NULs.
#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdint>
#include <random>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

class TestTextFileRandom : public QObject {
    Q_OBJECT
private slots:
    // The target's initializer runs once before any input, as libFuzzer runs it; its arguments are
    // passed as null.
    void initTestCase() { LLVMFuzzerInitialize(nullptr, nullptr); }

    void corpus()
    {
        const QDir dir(FUZZ_CORPUS);
        const QStringList names = dir.entryList(QDir::Files);
        // An empty or missing corpus folder fails the test rather than passing with nothing
        // checked.
        QVERIFY(!names.isEmpty());
        for (const QString &name : names) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        }
    }

    void randomInputs()
    {
        // A fixed seed gives the same 3000 inputs on every run, so a failure repeats.
        std::mt19937 random(4711);
        for (int round = 0; round < 3000; ++round) {
            // random() % 600 + 1 gives 1 to 600 bytes, so an input is never empty.
            std::string input(1 + random() % 600, '\0');
            for (char &c : input) {
                // Each byte is a CR or an LF one time in ten each; the third case yields NUL on
                // every third round and 'x' otherwise; the rest take random() truncated to a char.
                switch (random() % 10) {
                case 0: c = '\r'; break;
                case 1: c = '\n'; break;
                case 2: c = round % 3 ? 'x' : '\0'; break;
                default: c = char(random()); break;
                }
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
        }
    }
};

QTEST_GUILESS_MAIN(TestTextFileRandom)
#include "test_textfile_random.moc"
