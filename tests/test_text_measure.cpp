// Measuring text for the text view: which runs of a line take the fast path,
// the fast path's widths and rows against QTextLayout's on a corpus of scripts
// and fonts, the rows' own rules, and the x of places far into a 20 MB line.
#include "advances.h"
#include "graphemes.h"
#include "line_measure.h"
#include "line_wrap.h"
#include "run_classifier.h"
#include "shaped_run.h"
#include "testmain.h"
#include "utf16_of.h"
#include "utf8_decode.h"

#include <QFontDatabase>
#include <QRandomGenerator>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>
#include <memory>
#include <string>

namespace {

// A font of the given family and pixel size, with everything measuring it needs.
struct Measuring {
    Measuring(const QString &family, int pixelSize, bool bold = false, bool italic = false)
    {
        QFont font(family);
        font.setPixelSize(pixelSize);
        font.setBold(bold);
        font.setItalic(italic);
        advances = std::make_unique<AdvanceCache>(font);
        classifier = std::make_unique<RunClassifier>(*advances);
    }
    std::unique_ptr<AdvanceCache> advances;
    std::unique_ptr<RunClassifier> classifier;
};

// A QTextLayout of the whole text on one line, unwrapped, or wrapped at a width.
struct Reference {
    Reference(const QString &text, const QFont &font, double tabStopPx, double wrapWidthPx = 0) : layout(text, font)
    {
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setTabStopDistance(tabStopPx);
        option.setWrapMode(wrapWidthPx > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            if (wrapWidthPx > 0) line.setLineWidth(wrapWidthPx);
        }
        layout.endLayout();
    }
    QTextLayout layout;
};

// The line's runs as text: F for fast, T tab, B box, S shaped, each with its bytes.
QString runsOf(RunClassifier &classifier, const std::string &line)
{
    QString runs;
    for (size_t at = 0; at < line.size();) {
        const Run run = classifier.runAt(line, at);
        runs += QString("FTBS"[int(run.kind)]) + "[" +
                QString::fromUtf8(line.data() + run.beginBytes, qsizetype(run.endBytes - run.beginBytes)) + "]";
        at = run.endBytes;
    }
    return runs;
}

bool allFast(RunClassifier &classifier, const std::string &line)
{
    for (size_t at = 0; at < line.size();) {
        const Run run = classifier.runAt(line, at);
        if (run.kind == RunKind::Shaped || run.kind == RunKind::Box) return false;
        at = run.endBytes;
    }
    return true;
}

// Rows as text, joined by "|".
QString rowsOf(const std::string &line, const std::vector<size_t> &starts)
{
    QStringList rows;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : line.size();
        rows << QString::fromUtf8(line.data() + starts[i], qsizetype(end - starts[i]));
    }
    return rows.join('|');
}

struct FontCase {
    const char *family;
    int pixelSize;
    bool bold;
    bool italic;
};
// Fonts scripts/setup installs.
const FontCase corpusFonts[] = {
    {"DejaVu Sans", 13, false, false},         {"DejaVu Sans Mono", 15, false, false},
    {"DejaVu Serif", 17, true, false},         {"DejaVu Sans", 11, false, true},
    {"WenQuanYi Micro Hei", 14, false, false}, {"Loma", 16, false, false},
    {"Lohit Devanagari", 15, false, false},
};

struct TextCase {
    const char *name;
    const char *utf8;
    bool wrapAsLayout;  // its only break opportunities are spaces, as the rows' own
};
const TextCase corpus[] = {
    {"Latin", "The quick brown fox jumps over the lazy dog, 0123456789 times; (really) [sure] {yes} 'q' \"qq\"", true},
    {"ASCII symbols", "!#$%&()*+,-./:;<=>?@[\\]^_`{|}~", false},
    {"Latin accents", "Ærøskøbing façade naïve coöperate Łódź Şişli Ångström straße ĳssel œuvre", true},
    {"ligatures", "office fluffy fjord affine waffle", true},
    {"long word", "a Donaudampfschifffahrtsgesellschaftskapitänsmützenabzeichen in a row", true},
    {"spaces", "several   spaces    between     words and a trailing one ", true},
    {"Cyrillic", "Съешь же ещё этих мягких французских булок да выпей чаю", true},
    {"Greek", "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία και άλλα πολλά", true},
    {"CJK", "我能吞下玻璃而不伤身体私はガラスを食べられます", true},
    {"Hangul", "나는 유리를 먹을 수 있어요", false},
    {"tabs", "key\tvalue\t\tend", false},
    {"tab first", "\tindented\tline", false},
    {"combining marks",
     "cafe\xCC\x81 n\xCC\x83o Z\xCC\xB5"
     "a\xCC\xB7l\xCC\xB8g\xCC\xB6o\xCC\xB4",
     false},
    {"Arabic", "أنا قادر على أكل الزجاج و هذا لا يؤلمني", false},
    {"Hebrew", "אני יכול לאכול זכוכית וזה לא מזיק לי", false},
    {"Devanagari", "मैं काँच खा सकता हूँ और मुझे उससे कोई चोट नहीं पहुंचती", false},
    {"Thai", "ฉันกินกระจกได้ แต่มันไม่ทำให้ฉันเจ็บ", false},
    {"emoji", "thumbs 👍🏽 family 👨‍👩‍👧 heart ❤️ flag 🇫🇷 end", false},
    {"mixed directions", "Hello שלום world مرحبا 123 end (עברית) done", false},
    {"invalid bytes", "bad \xFF\xFE bytes \xC3( and \xE2\x82 cut \x01\x7F ctrl \xC2\x85 nel", false},
};

// A line of pieces picked at random up to a length, and places in it picked
// at random, in order, its end among them.
struct RandomLine {
    std::string line;
    std::vector<size_t> places;
};
RandomLine randomLine(std::initializer_list<const char *> pieces, size_t bytes, int placeCount, quint32 seed)
{
    RandomLine r;
    QRandomGenerator random(seed);
    const std::vector<const char *> choices(pieces);
    while (r.line.size() < bytes) r.line += choices[random.bounded(int(choices.size()))];
    for (int i = 0; i < placeCount; ++i) r.places.push_back(random.bounded(quint64(r.line.size() + 1)));
    r.places.push_back(r.line.size());
    std::sort(r.places.begin(), r.places.end());
    return r;
}

}  // namespace

class TestTextMeasure : public QObject {
    Q_OBJECT

    // How far the ink of the text's glyphs reaches past their advances, at most.
    static double maxOverhangPx(const QFont &font, const QString &text)
    {
        const QRawFont raw = QRawFont::fromFont(font);
        double most = 0;
        for (const quint32 glyph : raw.glyphIndexesForString(text)) {
            QPointF advance;
            raw.advancesForGlyphIndexes(&glyph, &advance, 1);
            most = std::max(most, raw.boundingRect(glyph).right() - advance.x());
        }
        return most + 1.0 / 64;
    }

    // Whether a row wrapped at the width has a word ending so close to the
    // width that the ink of its last glyph may reach past it: QTextLayout
    // makes room for that ink, the rows count advances only.
    static bool nearInk(LineMeasure &measure, const std::string &line, double widthPx, double overhangPx)
    {
        const std::vector<size_t> rows = WrapLine(measure, widthPx);
        for (size_t r = 0; r < rows.size(); ++r) {
            const double startPx = measure.xAtPx(rows[r]);
            for (size_t at = rows[r] + 1; at <= line.size(); ++at) {
                const double px = measure.xAtPx(at) - startPx;
                const bool wordEnd = (at == line.size() || line[at] == ' ') && line[at - 1] != ' ';
                if (wordEnd && px > widthPx - overhangPx && px <= widthPx + 0.02) return true;
                if (px > widthPx) break;
            }
        }
        return false;
    }

    // Checks that every row but the last fits, unless it is one grapheme, and
    // that a row cut inside a word could not take the next one; answers
    // whether any row was cut so.
    static bool checkCuts(LineMeasure &measure, const std::string &line, const std::vector<size_t> &rows,
                          double widthPx)
    {
        bool cut = false;
        for (size_t r = 0; r + 1 < rows.size(); ++r) {
            size_t end = rows[r + 1];
            while (end > rows[r] + 1 && line[end - 1] == ' ') --end;
            const size_t next = rows[r] + DecodeUtf8(&line[rows[r]], line.size() - rows[r]).lengthBytes;
            const double px = measure.xAtPx(end) - measure.xAtPx(rows[r]);
            if (end > next && px > widthPx) return QTest::qVerify(false, "row fits", "", __FILE__, __LINE__), cut;
            if (line[rows[r + 1] - 1] == ' ') continue;
            cut = true;
            const size_t after = end + DecodeUtf8(&line[end], line.size() - end).lengthBytes;
            if (measure.xAtPx(after) - measure.xAtPx(rows[r]) <= widthPx)
                return QTest::qVerify(false, "cut row takes what fits", "", __FILE__, __LINE__), cut;
        }
        return cut;
    }

private slots:
    void initTestCase()
    {
        const QStringList families = QFontDatabase::families();
        for (const FontCase &font : corpusFonts) {
            QVERIFY2(families.contains(font.family),
                     qPrintable(QString("font missing, run scripts/setup: ") + font.family));
        }
    }

    // Which stretches of a line go the fast way, and which are shaped.
    void classifier_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("runs");
        const QString sans = "DejaVu Sans", cjk = "WenQuanYi Micro Hei";
        QTest::newRow("Latin") << sans << QByteArray("Hello, world!") << "F[Hello, world!]";
        QTest::newRow("precomposed accents") << sans << QByteArray("café naïve") << "F[café naïve]";
        QTest::newRow("Cyrillic, Greek") << sans << QByteArray("Привет мир Καλημέρα") << "F[Привет мир Καλημέρα]";
        QTest::newRow("tab") << sans << QByteArray("a\tb") << "F[a]T[\t]F[b]";
        QTest::newRow("combining mark takes its base")
            << sans << QByteArray("cafe\xCC\x81 ok") << "F[caf]S[e\xCC\x81]F[ ok]";
        QTest::newRow("Hebrew between spaces")
            << sans << QByteArray("abc שלום עולם def") << "F[abc ]S[שלום]F[ ]S[עולם]F[ def]";
        QTest::newRow("Hebrew against Latin") << sans << QByteArray("abcשלום") << "F[abc]S[שלום]";
        QTest::newRow("Arabic") << sans << QByteArray("مرحبا بالعالم") << "S[مرحبا]F[ ]S[بالعالم]";
        QTest::newRow("Arabic-Indic digits") << sans << QByteArray("١٢٣") << "S[١٢٣]";
        QTest::newRow("Arabic question mark, a common character") << sans << QByteArray("a؟") << "F[a]S[؟]";
        QTest::newRow("Arabic comma between words") << sans << QByteArray("كلمة، كلمة") << "S[كلمة]F[، ]S[كلمة]";
        // Devanagari is drawn in a font of its own (Lohit Devanagari), and so
        // are the spaces, digits and punctuation after it, and those that
        // lead to it from the start of a stretch.
        QTest::newRow("Devanagari") << sans << QByteArray("नमस्ते दुनिया") << "S[नमस्ते दुनिया]";
        QTest::newRow("Devanagari, common characters after it")
            << sans << QByteArray("ab नमस्ते 12, (दुनिया) cd") << "F[ab ]S[नमस्ते 12, (दुनिया) ]F[cd]";
        QTest::newRow("Devanagari, common characters before it")
            << sans << QByteArray("  (नमस्ते\t 1 दुनिया") << "S[  (नमस्ते]T[\t]S[ 1 दुनिया]";
        QTest::newRow("Devanagari in its own font")
            << QString("Lohit Devanagari") << QByteArray("नमस्ते 12 ab") << "S[नमस्ते]F[ 12 ab]";
        QTest::newRow("Devanagari after a fast run") << sans << QByteArray("a1 दुनिया") << "F[a1 ]S[दुनिया]";
        QTest::newRow("Thai") << sans << QByteArray("สวัสดี") << "S[สวัสดี]";
        QTest::newRow("emoji with a modifier") << sans << QByteArray("ok 👍🏽 go") << "F[ok ]S[👍🏽]F[ go]";
        QTest::newRow("family emoji") << sans << QByteArray("👨‍👩‍👧") << "S[👨‍👩‍👧]";
        QTest::newRow("variation selector") << sans << QByteArray("a❤️b") << "F[a]S[❤️]F[b]";
        QTest::newRow("zero-width joiner") << sans << QByteArray("a\u200Db") << "S[a\u200D]F[b]";
        QTest::newRow("zero-width non-joiner") << sans << QByteArray("a\u200Cb") << "S[a\u200C]F[b]";
        QTest::newRow("bidi control") << sans << QByteArray("a\u202Eb\u202Cc") << "F[a]S[\u202E]F[b]S[\u202C]F[c]";
        QTest::newRow("soft hyphen") << sans << QByteArray("ab\u00ADcd") << "F[ab]S[\u00AD]F[cd]";
        QTest::newRow("no glyph: CJK in DejaVu") << sans << QByteArray("a 中文") << "F[a ]S[中文]";
        QTest::newRow("CJK in a CJK font") << cjk << QByteArray("中文 かな カナ") << "F[中文 かな カナ]";
        QTest::newRow("Hangul syllables") << cjk << QByteArray("한국어") << "F[한국어]";
        QTest::newRow("conjoining jamo") << cjk << QByteArray("\u1100\u1161 x") << "S[\u1100\u1161]F[ x]";
        QTest::newRow("outside the BMP") << cjk << QByteArray("\xF0\xA0\x80\x80") << "S[\xF0\xA0\x80\x80]";
        QTest::newRow("private use") << sans << QByteArray("\uE000") << "S[\uE000]";
        QTest::newRow("bad bytes") << sans
                                   << QByteArray("a\xFF"
                                                 "b\xC3")
                                   << "F[a]B[\xFF]F[b]B[\xC3]";
        QTest::newRow("cut sequence") << sans << QByteArray("\xE2\x82z") << "B[\xE2]B[\x82]F[z]";
        QTest::newRow("encoded surrogate") << sans << QByteArray("\xED\xA0\x80") << "B[\xED]B[\xA0]B[\x80]";
        QTest::newRow("overlong") << sans << QByteArray("\xC0\xAF") << "B[\xC0]B[\xAF]";
        QTest::newRow("controls") << sans << QByteArray("\x01\x7F\xC2\x85\r") << "B[\x01]B[\x7F]B[\xC2\x85]B[\r]";
        QTest::newRow("line separator") << sans << QByteArray("a\u2028b") << "F[a]B[\u2028]F[b]";
    }
    void classifier()
    {
        QFETCH(QString, family);
        QFETCH(QByteArray, line);
        QFETCH(QString, runs);
        Measuring m(family, 13);
        QCOMPARE(runsOf(*m.classifier, line.toStdString()), runs);
    }

    // A long stretch that needs shaping is laid out in pieces of bounded
    // size, each cut where a grapheme ends.
    void longShapedStretchIsCut()
    {
        Measuring m("DejaVu Sans", 13);
        std::string line;
        while (line.size() < 6000) line += "क्षि👨‍👩‍👧e\xCC\x81\xCC\x88";
        std::vector<size_t> offsets;
        const QString text = Utf16Of(line, offsets);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        std::vector<bool> boundary(line.size() + 1, false);
        for (qsizetype at = 0; at != -1; at = graphemes.toNextBoundary()) boundary[offsets[size_t(at)]] = true;
        for (size_t at = 0; at < line.size();) {
            const Run run = m.classifier->runAt(line, at);
            QCOMPARE(int(run.kind), int(RunKind::Shaped));
            QVERIFY2(boundary[run.endBytes],
                     qPrintable(QString("run ends inside a grapheme at byte %1").arg(run.endBytes)));
            QVERIFY(run.endBytes - run.beginBytes <= RunClassifier::MaxShapedRunBytes);
            at = run.endBytes;
        }
    }

    // Every fast run of every text of the corpus, in every font, against a
    // QTextLayout of that run: the x of each character boundary within a
    // pixel. A text that is fast throughout is also compared whole, tabs
    // included, and its rows at several widths.
    void fastPathAgreesWithLayout_data()
    {
        QTest::addColumn<int>("font");
        QTest::addColumn<int>("text");
        for (int f = 0; f < int(std::size(corpusFonts)); ++f) {
            for (int t = 0; t < int(std::size(corpus)); ++t) {
                const FontCase &font = corpusFonts[f];
                QTest::addRow("%s %dpx%s%s, %s", font.family, font.pixelSize, font.bold ? " bold" : "",
                              font.italic ? " italic" : "", corpus[t].name)
                    << f << t;
            }
        }
    }
    void fastPathAgreesWithLayout()
    {
        QFETCH(int, font);
        QFETCH(int, text);
        const FontCase &fc = corpusFonts[font];
        const TextCase &tc = corpus[text];
        Measuring m(fc.family, fc.pixelSize, fc.bold, fc.italic);
        AdvanceCache &advances = *m.advances;
        const std::string line = tc.utf8;
        LineMeasure measure(*m.classifier, line);

        for (size_t at = 0; at < line.size();) {
            const Run run = m.classifier->runAt(line, at);
            at = run.endBytes;
            if (run.kind != RunKind::Fast) continue;
            std::vector<size_t> offsets;
            const std::string_view bytes = std::string_view(line).substr(run.beginBytes, run.endBytes - run.beginBytes);
            Reference ref(Utf16Of(bytes, offsets), advances.measuredFont(), advances.tabStopPx());
            const QTextLine refLine = ref.layout.lineAt(0);
            const double startPx = measure.xAtPx(run.beginBytes);
            for (size_t u = 0; u < offsets.size(); ++u) {
                const double ours = measure.xAtPx(run.beginBytes + offsets[u]) - startPx;
                const double theirs = refLine.cursorToX(int(u));
                QVERIFY2(std::fabs(ours - theirs) <= 1,
                         qPrintable(QString("run \"%1\" at byte %2: %3 px, QTextLayout %4 px")
                                        .arg(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())))
                                        .arg(offsets[u])
                                        .arg(ours)
                                        .arg(theirs)));
            }
        }

        // Tabs follow the memo's rule, not QTextLayout's (tabStops).
        if (!allFast(*m.classifier, line) || line.find('\t') != std::string::npos) return;
        std::vector<size_t> offsets;
        const QString text16 = Utf16Of(line, offsets);
        Reference ref(text16, advances.measuredFont(), advances.tabStopPx());
        for (size_t u = 0; u < offsets.size(); ++u) {
            const double ours = measure.xAtPx(offsets[u]);
            const double theirs = ref.layout.lineAt(0).cursorToX(int(u));
            QVERIFY2(std::fabs(ours - theirs) <= 1,
                     qPrintable(QString("at byte %1: %2 px, QTextLayout %3 px").arg(offsets[u]).arg(ours).arg(theirs)));
        }

        if (!tc.wrapAsLayout) return;
        const double width = measure.widthPx();
        const double overhangPx = maxOverhangPx(advances.measuredFont(), text16);
        for (const double share : {0.13, 0.27, 0.41, 0.66}) {
            double rowPx = std::floor(width * share) + 0.5;
            for (int tries = 0; tries < 40 && nearInk(measure, line, rowPx, overhangPx); ++tries)
                rowPx -= overhangPx / 4;
            QVERIFY(!nearInk(measure, line, rowPx, overhangPx));
            const std::vector<size_t> ours = WrapLine(measure, rowPx);
            // QTextLayout cuts a word that a glyph's ink reaches out of by rules
            // of its own; the rows cut where the advances say.
            if (checkCuts(measure, line, ours, rowPx) && overhangPx > 1.0 / 32) continue;
            if (QTest::currentTestFailed()) return;
            Reference wrapped(text16, advances.measuredFont(), advances.tabStopPx(), rowPx);
            std::vector<size_t> theirs;
            for (int i = 0; i < wrapped.layout.lineCount(); ++i) {
                theirs.push_back(offsets[size_t(wrapped.layout.lineAt(i).textStart())]);
            }
            QCOMPARE(rowsOf(line, ours), rowsOf(line, theirs));
        }
    }

    // A line of a script that Qt draws in a font of its own, with spaces,
    // digits and punctuation among its words: each grapheme boundary lies
    // where a QTextLayout of the whole line puts it, and the rows break where
    // that layout's do.
    void ownFontScriptAgreesWithLayout_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<QByteArray>("line");
        // Rows end after leading spaces (wrapRules), QTextLayout's do not.
        QTest::addColumn<bool>("wrapAsLayout");
        const QByteArray prose = "मैं काँच खा सकता हूँ और मुझे उससे कोई चोट नहीं पहुंचती, 1 2 3 (क्षत्रिय) श्री";
        QTest::newRow("DejaVu Sans") << "DejaVu Sans" << 13 << prose << true;
        QTest::newRow("Loma") << "Loma" << 16 << prose << true;
        QTest::newRow("WenQuanYi Micro Hei") << "WenQuanYi Micro Hei" << 14 << prose << true;
        QTest::newRow("leading spaces") << "DejaVu Sans" << 13 << QByteArray("      क्षत्रिय श्री द्वार") << false;
        QTest::newRow("among Latin words")
            << "DejaVu Sans" << 13 << QByteArray("the word नमस्ते means hello, दुनिया 42 world") << true;
    }
    void ownFontScriptAgreesWithLayout()
    {
        QFETCH(QString, family);
        QFETCH(int, pixelSize);
        QFETCH(QByteArray, line);
        QFETCH(bool, wrapAsLayout);
        Measuring m(family, pixelSize);
        const std::string bytes = line.toStdString();
        LineMeasure measure(*m.classifier, bytes);
        std::vector<size_t> offsets;
        const QString text = Utf16Of(bytes, offsets);
        Reference ref(text, m.advances->shapedFont(), m.advances->tabStopPx());
        for (const qsizetype at : GraphemeBoundariesOf(text)) {
            const double ours = measure.xAtPx(offsets[size_t(at)]);
            const double theirs = ref.layout.lineAt(0).cursorToX(int(at));
            QVERIFY2(
                std::fabs(ours - theirs) <= 0.5,
                qPrintable(
                    QString("at byte %1: %2 px, QTextLayout %3 px").arg(offsets[size_t(at)]).arg(ours).arg(theirs)));
        }
        if (!wrapAsLayout) return;
        const double width = measure.widthPx();
        for (const double share : {0.21, 0.34, 0.55, 0.8}) {
            const double rowPx = std::floor(width * share) + 0.5;
            Reference wrapped(text, m.advances->shapedFont(), m.advances->tabStopPx(), rowPx);
            std::vector<size_t> theirs;
            for (int i = 0; i < wrapped.layout.lineCount(); ++i)
                theirs.push_back(offsets[size_t(wrapped.layout.lineAt(i).textStart())]);
            QCOMPARE(rowsOf(bytes, WrapLine(measure, rowPx)), rowsOf(bytes, theirs));
        }
    }

    // A shaped run's graphemes, each at the width of what comes before it in
    // the order of the text, right to left as well as left to right.
    void shapedRunGraphemes_data()
    {
        QTest::addColumn<QByteArray>("run");
        QTest::addColumn<QList<int>>("boundaries");
        // Whether what comes before each boundary, laid out alone, is laid out
        // as in the whole: not where the emoji takes the font of the script
        // after it.
        QTest::addColumn<bool>("prefixesAlone");
        QTest::newRow("Hebrew") << QByteArray("שלום") << QList<int>{0, 2, 4, 6, 8} << true;
        QTest::newRow("marks") << QByteArray("e\xCC\x81o\xCC\x88\xCC\x81") << QList<int>{0, 3, 8} << true;
        QTest::newRow("emoji") << QByteArray("👍🏽👨‍👩‍👧") << QList<int>{0, 8, 26} << true;
        // Qt breaks inside other graphemes once Devanagari or Thai is in the text.
        QTest::newRow("emoji before Devanagari") << QByteArray("👍🏽मैं") << QList<int>{0, 8, 17} << false;
        QTest::newRow("family before Thai") << QByteArray("👨‍👩‍👧ก") << QList<int>{0, 18, 21} << false;
        QTest::newRow("flags before Thai") << QByteArray("🇫🇷🇩🇪ก") << QList<int>{0, 8, 16, 19} << false;
    }
    void shapedRunGraphemes()
    {
        QFETCH(QByteArray, run);
        QFETCH(QList<int>, boundaries);
        QFETCH(bool, prefixesAlone);
        Measuring m("DejaVu Sans", 13);
        const std::string bytes = run.toStdString();
        const ShapedRun shaped(m.advances->shapedFont(), bytes);
        QList<int> found;
        double previousPx = 0;
        for (const ShapedRun::Boundary &b : shaped.graphemeBoundaries()) {
            found << int(b.bytes);
            QVERIFY(b.px >= previousPx);
            previousPx = b.px;
            if (!prefixesAlone) continue;
            Reference prefix(QString::fromUtf8(run.left(int(b.bytes))), m.advances->shapedFont(), 1);
            const double theirs = b.bytes ? prefix.layout.lineAt(0).horizontalAdvance() : 0;
            QVERIFY2(std::fabs(b.px - theirs) <= 1,
                     qPrintable(QString("at byte %1: %2 px, QTextLayout of what comes before %3 px")
                                    .arg(b.bytes)
                                    .arg(b.px)
                                    .arg(theirs)));
        }
        QCOMPARE(found, boundaries);
        QCOMPARE(shaped.graphemeBoundaries().back().px, shaped.widthPx());
    }

    // The rows' own rules, in a font whose ASCII characters are all as wide:
    // widths are given in characters.
    void wrapRules_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("columns");
        QTest::addColumn<QString>("rows");
        QTest::newRow("at spaces") << QByteArray("aaa bbb ccc") << 7.0 << "aaa bbb |ccc";
        QTest::newRow("spaces hang past the width") << QByteArray("aaa      bbb") << 4.0 << "aaa      |bbb";
        QTest::newRow("a word wider than a row") << QByteArray("abcdefghij") << 4.0 << "abcd|efgh|ij";
        QTest::newRow("a wide word starts a row") << QByteArray("ab abcdefghij") << 4.0 << "ab |abcd|efgh|ij";
        QTest::newRow("a row as wide as the width") << QByteArray("abcd efgh") << 4.0 << "abcd |efgh";
        QTest::newRow("narrower than a character") << QByteArray("abc") << 0.5 << "a|b|c";
        QTest::newRow("leading spaces") << QByteArray("   abcd") << 4.0 << "   |abcd";
        QTest::newRow("after a tab") << QByteArray("ab\tcd") << 4.0 << "ab\t|cd";
        QTest::newRow("graphemes stay whole") << QByteArray("aae\xCC\x81"
                                                            "e\xCC\x81"
                                                            "e\xCC\x81")
                                              << 3.0
                                              << "aae\xCC\x81|e\xCC\x81"
                                                 "e\xCC\x81";
        QTest::newRow("bad bytes") << QByteArray("ab\xFF\xFF\xFF") << 3.0 << "ab|\xFF\xFF|\xFF";
        QTest::newRow("empty") << QByteArray("") << 4.0 << "";
    }
    void wrapRules()
    {
        QFETCH(QByteArray, line);
        QFETCH(double, columns);
        QFETCH(QString, rows);
        Measuring m("DejaVu Sans Mono", 16);
        const std::string bytes = line.toStdString();
        LineMeasure measure(*m.classifier, bytes);
        const double columnPx = m.advances->advancePx('a');
        QCOMPARE(m.advances->advancePx('b'), columnPx);
        QCOMPARE(rowsOf(bytes, WrapLine(measure, columns * columnPx + 0.01)), rows);
    }

    // Where a click at an x puts the caret: the nearest boundary of a
    // character, or of a grapheme inside a shaped run. Places in characters.
    void boundaryNearest_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("columns");
        QTest::addColumn<int>("bytes");
        QTest::newRow("left of the line") << QByteArray("abc") << -2.0 << 0;
        QTest::newRow("nearer the start of a character") << QByteArray("abc") << 1.4 << 1;
        QTest::newRow("nearer its end") << QByteArray("abc") << 1.6 << 2;
        QTest::newRow("past the end") << QByteArray("abc") << 9.0 << 3;
        QTest::newRow("inside a two-byte character") << QByteArray("aéb") << 1.7 << 3;
        QTest::newRow("grapheme of a mark") << QByteArray("ae\xCC\x81"
                                                          "b")
                                            << 1.7 << 4;
        QTest::newRow("empty line") << QByteArray("") << 1.0 << 0;
    }
    void boundaryNearest()
    {
        QFETCH(QByteArray, line);
        QFETCH(double, columns);
        QFETCH(int, bytes);
        Measuring m("DejaVu Sans Mono", 16);
        const std::string text = line.toStdString();
        LineMeasure measure(*m.classifier, text);
        QCOMPARE(int(measure.boundaryNearestPx(columns * m.advances->advancePx('a'))), bytes);
    }

    // A tab reaches the next stop, 8 spaces apart, or the one after when the
    // next is less than 2 px away, as the memo's tabs do.
    void tabStops_data()
    {
        QTest::addColumn<double>("fromPx");
        QTest::addColumn<double>("toPx");
        QTest::newRow("at the start") << 0.0 << 40.0;
        QTest::newRow("before a stop") << 30.0 << 40.0;
        QTest::newRow("at a stop") << 40.0 << 80.0;
        QTest::newRow("less than 2 px before a stop") << 38.5 << 80.0;
        QTest::newRow("2 px before a stop") << 38.0 << 80.0;
        QTest::newRow("far along") << 401.0 << 440.0;
    }
    void tabStops()
    {
        QFETCH(double, fromPx);
        QFETCH(double, toPx);
        QCOMPARE(TabEndPx(fromPx, 40), toPx);
    }

    // Far into a 20 MB line of fast characters, tabs and bad bytes, the x of
    // a position found through the checkpoints is the plain sum from the
    // line's start; with shaped runs in it too, asking in a random order
    // answers what asking in order does.
    void longLine()
    {
        Measuring m("DejaVu Sans", 13);
        AdvanceCache &advances = *m.advances;
        const auto [line, places] =
            randomLine({"word ", "wörd ", "слово ", "\t", "\xFF", "€", "ab", "  "}, 20u << 20, 1000, 19);

        // The plain sum, kept at those places.
        std::vector<double> sums;
        double px = 0;
        size_t next = 0;
        for (size_t at = 0; next < places.size();) {
            const DecodedChar d = at < line.size() ? DecodeUtf8(&line[at], line.size() - at) : DecodedChar{0, 1, false};
            // A place inside a character has the x of its start.
            for (; next < places.size() && places[next] < at + d.lengthBytes; ++next) sums.push_back(px);
            if (d.bad) px += advances.boxWidthPx();
            else if (d.codePoint == '\t') px = TabEndPx(px, advances.tabStopPx());
            else px += advances.advancePx(d.codePoint);
            at += d.lengthBytes;
        }
        QCOMPARE(sums.size(), places.size());

        std::vector<size_t> order(places.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
        LineMeasure measure(*m.classifier, line);
        for (size_t i : order) QCOMPARE(measure.xAtPx(places[i]), sums[i]);
    }

    // With shaped runs in the line too, asked in a random order: the sum run
    // by run, each shaped run laid out on its own.
    void longLineWithShapedRuns()
    {
        Measuring m("DejaVu Sans", 13);
        AdvanceCache &advances = *m.advances;
        const auto [line, places] =
            randomLine({"word ", "e\xCC\x81 ", "שלום ", "\t", "\xFF", "मैं ", "ab", "👍🏽"}, 256u << 10, 300, 23);

        std::vector<double> sums;
        double px = 0;
        size_t next = 0;
        for (size_t at = 0; next < places.size();) {
            const Run run = at < line.size() ? m.classifier->runAt(line, at) : Run{RunKind::Fast, at, at + 1};
            const std::string_view bytes = std::string_view(line).substr(at, run.endBytes - at);
            const ShapedRun shaped(advances.shapedFont(), run.kind == RunKind::Shaped ? bytes : "");
            for (; next < places.size() && places[next] < run.endBytes; ++next) {
                if (run.kind == RunKind::Shaped) sums.push_back(px + shaped.xAtPx(places[next] - at));
                else if (run.kind != RunKind::Fast) sums.push_back(px);
                else {
                    double inside = px;
                    for (size_t c = at; c < line.size();) {
                        const DecodedChar d = DecodeUtf8(&line[c], line.size() - c);
                        if (c + d.lengthBytes > places[next]) break;
                        inside += advances.advancePx(d.codePoint);
                        c += d.lengthBytes;
                    }
                    sums.push_back(inside);
                }
            }
            if (run.kind == RunKind::Shaped) px += shaped.widthPx();
            else if (run.kind == RunKind::Tab) px = TabEndPx(px, advances.tabStopPx());
            else if (run.kind == RunKind::Box) px += advances.boxWidthPx();
            else {
                for (size_t c = at; c < run.endBytes && c < line.size();) {
                    const DecodedChar d = DecodeUtf8(&line[c], line.size() - c);
                    px += advances.advancePx(d.codePoint);
                    c += d.lengthBytes;
                }
            }
            at = run.endBytes;
        }

        LineMeasure measure(*m.classifier, line);
        for (size_t i = places.size(); i-- > 0;) {
            const size_t j = (i * 7919) % places.size();
            QCOMPARE(measure.xAtPx(places[j]), sums[j]);
        }
        // A click at the x of a place finds the boundary it belongs to.
        LineMeasure clicked(*m.classifier, line);
        for (size_t i = places.size(); i-- > 0;) {
            const size_t j = (i * 7919) % places.size();
            const size_t found = clicked.boundaryNearestPx(sums[j]);
            QVERIFY(found <= places[j]);
            QCOMPARE(clicked.xAtPx(found), sums[j]);
        }
    }

    // Rows found from a row start in the middle of a long line, in a measure
    // that has not seen the line yet, are those found from the line's start:
    // also from a row that starts inside a shaped run.
    void wrapResumesFromARowStart()
    {
        Measuring m("DejaVu Sans", 13);
        const std::string pieces[] = {"word ", "e\xCC\x81", "שלוםעולםשלוםעולםשלום ",      "\t",
                                      "\xFF",  "मैंमैंमैंमैंमैंमैंमैंमैं ", "abcdefghijklmnopqrstuvwxyz", "👍🏽"};
        std::string line;
        QRandomGenerator random(29);
        while (line.size() < (16u << 10)) line += pieces[random.bounded(int(std::size(pieces)))];
        const double rowPx = 150;
        LineMeasure measure(*m.classifier, line);
        const std::vector<size_t> rows = WrapLine(measure, rowPx);
        int insideShaped = 0;
        for (size_t k = 1; k + 3 < rows.size(); ++k) {
            const bool inside = measure.walkerAt(rows[k]).cursor().bytes != rows[k];
            if (!inside && k % 20 != 0) continue;
            insideShaped += inside;
            LineMeasure fresh(*m.classifier, line);
            LineWrapper wrapper(fresh, rowPx, rows[k]);
            for (size_t next = k + 1; next <= k + 3; ++next) QCOMPARE(wrapper.nextRow(), rows[next]);
        }
        QVERIFY(insideShaped > 10);
    }
};

PAIRPAD_TEST_MAIN(TestTextMeasure)
#include "test_text_measure.moc"
