/*
 * Turns an argument list into one of three results: the options of a run, a text to show, or a
 * usage error. Each parse builds its own parser and option set, and the set has to live until the
 * values are read because its members are the keys to them. The checks run in a fixed order, and
 * the first that applies decides: malformed or unknown options, stray arguments, help, version,
 * then the values and their combinations. Whether a window is needed is decided by the same full
 * parse, so the two answers agree.
 */
#include "command_line.h"

#include <QCommandLineParser>

namespace {

// Qt's own options of a windowed program, with whether each takes a value. QApplication takes
// them out of the arguments; they are known here too so that `mirurin -platform offscreen --help`,
// which runs without a window, reads them the same way.
struct QtOption {
    const char* name;
    // Decides whether the following argument belongs to the option: were it false for platform,
    // `offscreen` would be left over as a positional argument and be refused.
    bool takesValue;
};
constexpr QtOption QtWindowOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"reverse", false},
    {"session", true},         {"display", true},
    {"geometry", true},        {"style", true},
    {"stylesheet", true},      {"widgetcount", false},
    {"nograb", false},         {"dograb", false},
    {"sync", false},           {"qmljsdebugger", true},
};

// The options of the command line; a new option is one member here, one line in its
// constructor, one in readValues and one in the usage text.
struct OptionSet {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}};
    QCommandLineOption headless{QStringLiteral("headless")};
    QCommandLineOption host{QStringLiteral("host")};
    QCommandLineOption connect{QStringLiteral("connect"), QString(), QStringLiteral("ADDRESS")};
    QCommandLineOption port{QStringLiteral("port"), QString(), QStringLiteral("N")};
    QCommandLineOption name{QStringLiteral("name"), QString(), QStringLiteral("NAME")};
    QCommandLineOption trace{QStringLiteral("trace")};
    QCommandLineOption discover{QStringLiteral("discover")};

    OptionSet(QCommandLineParser& parser, Program program) {
        // "-platform" is one option, as Qt reads it, not seven single-letter ones.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        // An option left out of this list would be refused as unknown. The parser keeps copies, so
        // the members serve afterwards only as keys for isSet and value.
        parser.addOptions({help, version, headless, host, connect, port, name, trace, discover});
        if (program == Program::Headless)
            return; // no window, no window options
        for (const QtOption& qt : QtWindowOptions) {
            QCommandLineOption option(QString::fromLatin1(qt.name));
            // A value name makes the parser expect a value; without one the option is a plain
            // switch.
            if (qt.takesValue)
                option.setValueName(QStringLiteral("VALUE"));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
};

// Nothing returned means success, and options.port is written only then.
std::optional<UsageError> readPort(const QString& text, Options& options) {
    bool ok = false;
    // Read into a wider type so that the range check sees the whole number: 70000 is refused,
    // whereas a direct cast to quint16 would make it 4464.
    const uint port = text.toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return UsageError{QStringLiteral("--port needs a port number from 1 to 65535")};
    options.port = quint16(port);
    return std::nullopt;
}

// Needs a parser that has parsed without error. An absent option keeps its default, a repeated one
// counts with its last value, and the first bad value or combination ends the reading.
CommandLine readValues(const QCommandLineParser& parser, const OptionSet& set, Program program) {
    Options options;
    options.headless = program == Program::Headless || parser.isSet(set.headless);
    options.host = parser.isSet(set.host);
    options.trace = parser.isSet(set.trace);
    // Finding the hosts prints a list and ends: it never needs a window.
    options.discover = parser.isSet(set.discover);
    options.headless = options.headless || options.discover;
    // `--connect ""` gives a present but empty optional, which differs from no --connect at all,
    // so an empty address passes here while an empty name is refused below.
    if (parser.isSet(set.connect))
        options.connect = parser.value(set.connect);
    if (parser.isSet(set.name)) {
        if (parser.value(set.name).isEmpty())
            return UsageError{QStringLiteral("--name needs a name")};
        options.name = parser.value(set.name);
    }
    if (parser.isSet(set.port))
        if (const auto error = readPort(parser.value(set.port), options))
            return *error;
    // The optional is tested for presence, not content: `--host --connect ""` is refused too.
    if (options.host && options.connect)
        return UsageError{QStringLiteral("--host and --connect exclude each other")};
    if (options.discover && (options.host || options.connect))
        return UsageError{QStringLiteral("--discover excludes --host and --connect")};
    return options;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments, Program program) {
    QCommandLineParser parser;
    const OptionSet set(parser, program);
    // parse skips the first element as the program's name, so without the prepended one the first
    // real argument would be lost. Unlike process, it reports an error instead of ending the
    // program.
    if (!parser.parse(QStringList{programName(program)} + arguments))
        return UsageError{parser.errorText()};
    if (!parser.positionalArguments().isEmpty())
        return UsageError{QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first())};
    // Tested before the values are checked: `--port 0 --help` shows the help, while an unknown
    // option beside --help has already ended as an error.
    if (parser.isSet(set.help))
        return ShownText{usageText(program)};
    if (parser.isSet(set.version))
        return ShownText{versionText(program) + u'\n'};
    return readValues(parser, set, program);
}

bool runsWithoutWindow(const QStringList& arguments) {
    // The window is made only for a run of the desktop program: help, version and a wrong option
    // are answered on the console.
    const CommandLine parsed = parseCommandLine(arguments, Program::Desktop);
    // Null for a shown text or a usage error; both count as needing no window.
    const auto* options = std::get_if<Options>(&parsed);
    return !options || options->headless;
}

QString programName(Program program) {
    return program == Program::Headless ? QStringLiteral("mirurin-headless") : QStringLiteral("mirurin");
}

QString usageText(Program program) {
    if (program == Program::Headless)
        return QStringLiteral(
            "usage: mirurin-headless [--host | --connect ADDRESS | --discover] [--port N] [--name NAME] [--trace]\n"
            "The chat without a window: the log on standard output, commands on standard input (/help).\n"
            "  --host             start hosting at once\n"
            "  --connect ADDRESS  join the host at ADDRESS at once (\"\" for the last address)\n"
            "                     (auto: the one host that answers on the local network)\n"
            "  --discover         list the hosts on the local network, one line each, and end\n"
            "  --port N           TCP port N instead of 6969 (and UDP port N for finding hosts)\n"
            "  --name NAME        chat name for this run; nothing is stored\n"
            "  --trace            every change of the window's state as one line on standard error\n"
            "  -h, --help         this text\n"
            "  -v, --version      the program's version\n");
    return QStringLiteral(
        "usage: mirurin [--headless] [--host | --connect ADDRESS | --discover] [--port N] [--name NAME]\n"
        "               [--trace]\n"
        "  --headless         run without a window: the log on standard output, commands on standard input\n"
        "  --host             start hosting at once\n"
        "  --connect ADDRESS  join the host at ADDRESS at once (\"\" for the clipboard, then the last "
        "address)\n"
        "                     (auto: the one host that answers on the local network)\n"
        "  --discover         list the hosts on the local network, one line each, and end\n"
        "  --port N           TCP port N instead of 6969 (and UDP port N for finding hosts)\n"
        "  --name NAME        chat name for this run; nothing is stored\n"
        "  --trace            every change of the window as one line on standard error\n"
        "  -h, --help         this text\n"
        "  -v, --version      the program's version\n"
        "Qt's options for windowed programs (-platform, -style, ...) are taken as well.\n");
}

QString versionText(Program program) {
    // MIRURIN_VERSION has to be a string literal, since it is joined to the space before it at
    // compile time.
    return programName(program) + QStringLiteral(" " MIRURIN_VERSION);
}
