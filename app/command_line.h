// The command line of both programs:
//   mirurin [--headless] [--host | --connect ADDRESS | --discover] [--port N] [--name NAME] [--trace]
//   mirurin-headless [--host | --connect ADDRESS | --discover] [--port N] [--name NAME] [--trace]
// with -h/--help and -v/--version in both. The arguments are read once the application object
// exists, so that the desktop program's Qt options (-platform, -style, ...) are Qt's own.
#pragma once

#include "platform/chat_port.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// Which executable reads the command line.
enum class Program { Desktop, Headless };

struct Options {
    bool headless = false;
    bool host = false;
    std::optional<QString> connect; // an empty address: the clipboard, then the last address
    quint16 port = ChatPort;
    std::optional<QString> name;
    bool trace = false;
    bool discover = false; // list the hosts that answer on the local network; always headless
};

// --help or --version: the text goes to standard output and the program ends with status 0.
struct ShownText {
    QString text;
};

// The --connect value that joins the one host that discovery finds.
inline constexpr char16_t AutoConnect[] = u"auto";

struct UsageError {
    QString reason;
};

using CommandLine = std::variant<Options, ShownText, UsageError>;

// The arguments after the program's name.
CommandLine parseCommandLine(const QStringList& arguments, Program program = Program::Desktop);

// Whether the desktop program's arguments need no window (--headless, --help, --version, or a
// wrong option): read before the application object exists, to choose its class.
bool runsWithoutWindow(const QStringList& arguments);

QString programName(Program program);
QString usageText(Program program = Program::Desktop);
QString versionText(Program program = Program::Desktop); // "mirurin 1.0"
