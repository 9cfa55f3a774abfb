#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstring>

namespace {

// Arguments are bytes: Latin-1 carries every byte through the parser unchanged,
// so a file name that is not valid UTF-8 still names its file.
QString fromBytes(const std::string &bytes) { return QString::fromLatin1(bytes.data(), int(bytes.size())); }
std::string toBytes(const QString &text) { return text.toLatin1().toStdString(); }

// The toolkit's documented options (QGuiApplication's, QApplication's and
// those of X11), which the toolkit takes out of the arguments itself. Every
// other option is refused before the toolkit starts: without a display it
// would end the program before a word of usage.
struct TToolkitOption {
    const char *name;
    bool takesValue;
};
const TToolkitOption toolkitOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"reverse", false},        {"display", true},
    {"geometry", true},        {"style", true},
    {"stylesheet", true},      {"widgetcount", false},
    {"qmljsdebugger", true},
};

struct TParser {
    QCommandLineParser parser;
    QCommandLineOption help{{"h", "help"}, "Print this help and exit."};
    QCommandLineOption version{{"v", "version"}, "Print the version and exit."};

    TParser()
    {
        // One dash or two alike, so that a toolkit option such as -reverse is
        // never read as the letters -r -e -v ...
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(
            "Shows two plain-text files side by side, LEFT in the left pane and RIGHT in the right one.\n"
            "Options of the Qt toolkit, such as -platform NAME and -display DISPLAY, work too;\n"
            "after -- every argument is a file name.");
        parser.addOption(help);
        parser.addOption(version);
        for (const TToolkitOption &o : toolkitOptions) {
            QCommandLineOption option(o.name, QString(), o.takesValue ? "value" : QString());
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
        parser.addPositionalArgument("LEFT", "The file for the left pane.", "[--] [LEFT");
        parser.addPositionalArgument("RIGHT", "The file for the right pane.", "[RIGHT]]");
    }
};

}  // namespace

TCommandLine ReadCommandLine(const std::vector<std::string> &arguments, const std::string &folder)
{
    QStringList list;
    for (const std::string &argument : arguments) list << fromBytes(argument);
    TParser p;
    TCommandLine line;
    const bool understood = p.parser.parse(list);
    if (p.parser.isSet(p.help)) line.Action = TCommandLine::TAction::PrintHelp;
    else if (p.parser.isSet(p.version)) line.Action = TCommandLine::TAction::PrintVersion;
    else if (!understood) {
        line.Action = TCommandLine::TAction::Refuse;
        line.Error = toBytes(p.parser.errorText());
    }
    if (line.Action != TCommandLine::TAction::Run) return line;
    for (const QString &name : p.parser.positionalArguments()) {
        std::vector<std::string> &to = line.Files.size() < 2 ? line.Files : line.Extra;
        to.push_back(AbsoluteFileName(toBytes(name), folder));
    }
    return line;
}

int ToolkitArgumentCount(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0) return i;
    return argc;
}

std::string AbsoluteFileName(const std::string &name, const std::string &folder)
{
    if (name.empty() || (name.front() != '/' && folder.empty())) return name;
    const std::string path = name.front() == '/' ? name : folder + "/" + name;
    std::string result;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string step = path.substr(start, end - start);
        if (!step.empty() && step != ".") result += "/" + step;
        start = end + 1;
    }
    // A trailing slash asks for a folder; keep it so the name means what it said.
    if (path.back() == '/' || result.empty()) result += "/";
    return result;
}

std::string NotOpenedText(const std::vector<std::string> &extra)
{
    std::string text = "Two files at most can be open, one in each pane. Not opened:";
    for (const std::string &name : extra) text += "\r\n" + name;
    return text;
}

std::string HelpText() { return TParser().parser.helpText().toLocal8Bit().toStdString(); }

std::string UsageText()
{
    const std::string help = HelpText();
    const std::string program = QCoreApplication::arguments().constFirst().toLocal8Bit().toStdString();
    return help.substr(0, help.find('\n') + 1) + "Try '" + program + " --help' for more information.\n";
}
