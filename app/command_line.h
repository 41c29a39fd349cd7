// The command line: mirurin [--headless] [--host | --connect ADDRESS | --discover] [--port N] [--name NAME] [--trace]
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

struct Options {
    bool headless = false;
    bool host = false;
    std::optional<QString> connect; // an empty address: the clipboard, then the last address
    quint16 port = 6969;
    std::optional<QString> name;
    bool trace = false;
    bool discover = false; // list the hosts that answer on the local network; always headless
};

// The --connect value that joins the one host that discovery finds.
inline constexpr char16_t AutoConnect[] = u"auto";

struct UsageError {
    QString reason;
};

std::variant<Options, UsageError> parseCommandLine(const QStringList& arguments);

QString usageText();
