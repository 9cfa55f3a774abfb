// The command line: which files open in which pane, what --help and
// --version answer, what is refused, and how names become absolute.
#include "commandline.h"
#include "testmain.h"

#include <QTest>

using TAction = TCommandLine::TAction;
using Strings = std::vector<std::string>;
// Declaring these as metatypes lets QTest::addColumn and QFETCH carry std::vector<std::string> and
// the TAction enum as row data.
Q_DECLARE_METATYPE(Strings)
Q_DECLARE_METATYPE(TAction)

namespace {
// A fixed current folder is passed to ReadCommandLine, so every relative name in the expected rows
// is this folder plus a slash.
const std::string folder = "/home/user/letters";
}

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the whole argument list with the program name first, then the expected
    // action, the first two files as absolute names, and the files left over.
    void readsArguments_data()
    {
        QTest::addColumn<Strings>("arguments");
        QTest::addColumn<TAction>("action");
        QTest::addColumn<Strings>("files");
        QTest::addColumn<Strings>("extra");
        // With this prefix, "a.txt" is expected back as "/home/user/letters/a.txt".
        const std::string f = folder + "/";

        QTest::newRow("nothing") << Strings{"pairpad"} << TAction::Run << Strings{} << Strings{};
        QTest::newRow("left") << Strings{"pairpad", "a.txt"} << TAction::Run << Strings{f + "a.txt"} << Strings{};
        QTest::newRow("left and right, one absolute") << Strings{"pairpad", "a.txt", "/tmp/b.txt"} << TAction::Run
                                                      << Strings{f + "a.txt", "/tmp/b.txt"} << Strings{};
        // Only two panes take files: with a, b, c, d, Files gets a and b and Extra gets c and d.
        QTest::newRow("more than two: the rest left over") << Strings{"pairpad", "a", "b", "c", "d"} << TAction::Run
                                                           << Strings{f + "a", f + "b"} << Strings{f + "c", f + "d"};
        QTest::newRow("--help") << Strings{"pairpad", "--help"} << TAction::PrintHelp << Strings{} << Strings{};
        // A help option anywhere wins, and the files before it are dropped, so both lists come
        // back empty.
        QTest::newRow("-h among files") << Strings{"pairpad", "a", "-h"} << TAction::PrintHelp << Strings{}
                                        << Strings{};
        QTest::newRow("--version") << Strings{"pairpad", "--version"} << TAction::PrintVersion << Strings{}
                                   << Strings{};
        QTest::newRow("-v") << Strings{"pairpad", "-v"} << TAction::PrintVersion << Strings{} << Strings{};
        // After "--", words that look like options are file names, so "-v" and "--help" become
        // files in the folder.
        QTest::newRow("-- ends the options")
            << Strings{"pairpad", "--", "-v", "--help"} << TAction::Run << Strings{f + "-v", f + "--help"} << Strings{};
        QTest::newRow("a lone dash is a file")
            << Strings{"pairpad", "-"} << TAction::Run << Strings{f + "-"} << Strings{};
        // The toolkit's documented options pass, their values too, whatever
        // their place; the files are what is left.
        QTest::newRow("a toolkit option before --help")
            << Strings{"pairpad", "-platform", "xcb", "--help"} << TAction::PrintHelp << Strings{} << Strings{};
        // The toolkit option's value, "offscreen", is skipped with its option, so only "a" is left
        // as a file.
        QTest::newRow("-platform and its value")
            << Strings{"pairpad", "-platform", "offscreen", "a"} << TAction::Run << Strings{f + "a"} << Strings{};
        QTest::newRow("-display among files")
            << Strings{"pairpad", "a", "-display", ":1", "b"} << TAction::Run << Strings{f + "a", f + "b"} << Strings{};
        QTest::newRow("values given with =, options with two dashes")
            << Strings{"pairpad", "-style=fusion", "--qwindowtitle", "T", "-qmljsdebugger=port:1234", "a"}
            << TAction::Run << Strings{f + "a"} << Strings{};
        // In this row "-widgetcount" takes no value, so the "a" after it is the one file.
        QTest::newRow("the rest of the toolkit's options")
            << Strings{"pairpad", "-platformpluginpath", "p",   "-platformtheme", "t", "-plugin",
                       "p",       "-qwindowgeometry",    "9x9", "-qwindowicon",   "i", "-session",
                       "s",       "-geometry",           "9x9", "-stylesheet",    "s", "-widgetcount",
                       "a"}
            << TAction::Run << Strings{f + "a"} << Strings{};
        // Read letter by letter, -reverse would hold -v and start no window.
        QTest::newRow("-reverse is not -r -e -v")
            << Strings{"pairpad", "-reverse", "a"} << TAction::Run << Strings{f + "a"} << Strings{};
        // Refused before the toolkit starts, which without a display would
        // end the program with its own message.
        QTest::newRow("unknown option") << Strings{"pairpad", "--bogus", "a"} << TAction::Refuse << Strings{}
                                        << Strings{};
        // A single-dash word that is neither a known option nor a toolkit option is refused too.
        QTest::newRow("unknown single-dash option")
            << Strings{"pairpad", "-x"} << TAction::Refuse << Strings{} << Strings{};
        QTest::newRow("an option the toolkit does not document")
            << Strings{"pairpad", "-nograb", "a"} << TAction::Refuse << Strings{} << Strings{};
        // A toolkit option at the end with no value after it is refused rather than taken as a
        // file.
        QTest::newRow("a toolkit option without its value")
            << Strings{"pairpad", "a", "-display"} << TAction::Refuse << Strings{} << Strings{};
        // A name that is not UTF-8 must still name its file, byte for byte.
        QTest::newRow("bytes that are not UTF-8") << Strings{"pairpad", "caf\xe9.txt", "\xff\xfe"} << TAction::Run
                                                  << Strings{f + "caf\xe9.txt", f + "\xff\xfe"} << Strings{};
    }
    // The action is compared as an int so that a failure prints two numbers instead of needing a
    // printer for the enum.
    void readsArguments()
    {
        QFETCH(Strings, arguments);
        QFETCH(TAction, action);
        QFETCH(Strings, files);
        QFETCH(Strings, extra);
        const TCommandLine line = ReadCommandLine(arguments, folder);
        QCOMPARE(int(line.Action), int(action));
        QCOMPARE(line.Files, files);
        QCOMPARE(line.Extra, extra);
        // A refused line must carry an error message, and every other line must carry none.
        QCOMPARE(line.Error.empty(), action != TAction::Refuse);
    }

    // The message names the option without its leading dashes: "--bogus" gives "Unknown option
    // 'bogus'.".
    void namesTheUnknownOption()
    {
        const TCommandLine line = ReadCommandLine({"pairpad", "--bogus"}, folder);
        QCOMPARE(line.Error, std::string("Unknown option 'bogus'."));
    }

    // Each row joins a name to a folder; single-dot steps and doubled slashes are dropped but ".."
    // is kept.
    void makesNamesAbsolute_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("absolute");
        QTest::newRow("relative") << "a.txt"
                                  << "/f"
                                  << "/f/a.txt";
        QTest::newRow("in a subfolder") << "sub/a.txt"
                                        << "/f"
                                        << "/f/sub/a.txt";
        // The folder's own trailing slash is not doubled: "/f/" and ".//sub/./a.txt" give
        // "/f/sub/a.txt".
        QTest::newRow("dot steps and doubled slashes") << ".//sub/./a.txt"
                                                       << "/f/"
                                                       << "/f/sub/a.txt";
        QTest::newRow("absolute stays") << "/etc/hosts"
                                        << "/f"
                                        << "/etc/hosts";
        // f/link/.. is not f when link is a symbolic link to another folder.
        QTest::newRow("dot-dot stays") << "link/../a.txt"
                                       << "/f"
                                       << "/f/link/../a.txt";
        QTest::newRow("a trailing slash stays") << "sub/"
                                                << "/f"
                                                << "/f/sub/";
        QTest::newRow("the root") << "/"
                                  << "/f"
                                  << "/";
        // An empty name gains no folder, so nothing empty turns into the folder itself.
        QTest::newRow("empty stays empty") << ""
                                           << "/f"
                                           << "";
        // Without a current folder, a relative name comes back unchanged.
        QTest::newRow("no current folder") << "a.txt"
                                           << ""
                                           << "a.txt";
    }
    void makesNamesAbsolute()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QString, absolute);
        // Both sides go through std::string, so the rows test the byte form the command line hands
        // on.
        QCOMPARE(QString::fromStdString(AbsoluteFileName(name.toStdString(), folder.toStdString())), absolute);
    }

    // ToolkitArgumentCount gives how many leading entries of argv the toolkit may see; with "--"
    // at index 3 it is 3, so "-reverse" after it never reaches the toolkit.
    void toolkitTakesOnlyWhatComesBeforeTheDoubleDash()
    {
        // Writable char arrays stand in for argv, whose entries are char pointers and not string
        // literals.
        char program[] = "pairpad", display[] = "-display", name[] = ":1", dashes[] = "--", file[] = "-reverse";
        char *withDashes[] = {program, display, name, dashes, file};
        QCOMPARE(ToolkitArgumentCount(5, withDashes), 3);
        char *without[] = {program, display, name};
        // With no "--", every entry is counted.
        QCOMPARE(ToolkitArgumentCount(3, without), 3);
    }

    // The help must start with "Usage: " and mention every option and both file arguments.
    void helpListsOptionsAndArguments()
    {
        const QString help = QString::fromStdString(HelpText());
        QVERIFY2(help.startsWith("Usage: "), qPrintable(help));
        for (const char *part : {"[--] [LEFT [RIGHT]]", "-h, --help", "-v, --version", "LEFT", "RIGHT", "-platform"})
            QVERIFY2(help.contains(part), qPrintable(QString("help lacks %1:\n%2").arg(part, help)));
        const QString usage = QString::fromStdString(UsageText());
        // The short usage shares the help's first line and points to --help.
        QCOMPARE(usage.section('\n', 0, 0), help.section('\n', 0, 0));
        QVERIFY2(usage.contains("--help' for more information."), qPrintable(usage));
        // Exactly two line breaks keep the short usage to that first line plus the pointer to
        // --help.
        QCOMPARE(usage.count('\n'), 2);
    }
};

// The class declares Q_OBJECT inside this source file, so its moc output is included right after
// the test main.
PAIRPAD_TEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
