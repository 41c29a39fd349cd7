// The command line: what each option sets, and every form that is refused.
#include "app/command_line.h"

#include <QTest>

namespace {

// The options as one comparable line: "headless host connect=ADDRESS port=N name=NAME trace".
QString shown(const Options& o) {
    // The order of the parts is fixed here, so an expected line follows this order and not that of
    // the arguments.
    QStringList parts;
    if (o.headless)
        parts << "headless";
    if (o.host)
        parts << "host";
    // Tests presence, not emptiness: an empty address shows as "connect=", while no --connect at
    // all shows nothing.
    if (o.connect)
        parts << "connect=" + *o.connect;
    // Shown even when no option set it, so rows without --port expect the default 6969.
    parts << "port=" + QString::number(o.port);
    if (o.name)
        parts << "name=" + *o.name;
    if (o.trace)
        parts << "trace";
    // Comes last, after trace, and only when set.
    if (o.discover)
        parts << "discover";
    return parts.join(' ');
}

} // namespace

// Each test is a pair: the _data slot fills a table and Qt Test runs the slot of the same name
// once per row. The parse result holds one of several alternatives, Options, UsageError or
// ShownText, and the tests check which one came out before they look inside it.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void accepted_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("options");
        QTest::newRow("nothing: the desktop program on 6969") << QStringList{} << "port=6969";
        QTest::newRow("headless host") << QStringList{"--headless", "--host"} << "headless host port=6969";
        QTest::newRow("connect") << QStringList{"--connect", "192.168.1.10"}
                                 << "connect=192.168.1.10 port=6969";
        // An empty value is still a value: this is accepted, while --connect as the last argument,
        // with nothing after it, is refused below.
        QTest::newRow("connect to nothing: clipboard, then last address")
            << QStringList{"--connect", ""} << "connect= port=6969";
        QTest::newRow("value after =")
            << QStringList{"--connect=127.0.0.1", "--port=7000"} << "connect=127.0.0.1 port=7000";
        QTest::newRow("empty value after =") << QStringList{"--connect="} << "connect= port=6969";
        QTest::newRow("highest port") << QStringList{"--port", "65535"} << "port=65535";
        QTest::newRow("name") << QStringList{"--name", "けん"} << "port=6969 name=けん";
        QTest::newRow("everything, any order")
            << QStringList{"--trace", "--name", "a b", "--port", "1", "--connect", "x", "--headless"}
            << "headless connect=x port=1 name=a b trace";
        QTest::newRow("the last value counts") << QStringList{"--port", "1", "--port", "2"} << "port=2";
        // Whatever follows --name is its value, so --help here is a name and shows no usage text.
        QTest::newRow("a value that looks like an option")
            << QStringList{"--name", "--help"} << "port=6969 name=--help";
        // The first two take a value and -reverse takes none; --host at the end shows that the
        // parser skips the right number of arguments and goes on reading.
        QTest::newRow("Qt's window options, when QApplication left them")
            << QStringList{"-platform", "offscreen", "-style", "fusion", "-reverse", "--host"}
            << "host port=6969";
        // The row gives no --headless, yet the expected line has it: --discover sets both.
        QTest::newRow("discover: always headless") << QStringList{"--discover"} << "headless port=6969 discover";
        QTest::newRow("discover on another port")
            << QStringList{"--discover", "--port", "7000"} << "headless port=7000 discover";
    }
    void accepted() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, options);
        const auto parsed = parseCommandLine(arguments);
        const Options* o = std::get_if<Options>(&parsed);
        // The condition keeps std::get<UsageError> from throwing when the parse gave Options; for
        // a refused line the reason becomes the failure message. A failed check returns here,
        // before o is dereferenced.
        QVERIFY2(o, qPrintable(o ? QString() : std::get<UsageError>(parsed).reason));
        QCOMPARE(shown(*o), options);
    }

    // The rows carry arguments only: the test asks for a UsageError with some reason, so the
    // wording can change freely.
    void refused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList{"--bogus"};
        QTest::newRow("an unknown single-dash option") << QStringList{"-x"};
        QTest::newRow("a word") << QStringList{"host"};
        QTest::newRow("connect without its value") << QStringList{"--connect"};
        QTest::newRow("port without its value") << QStringList{"--headless", "--port"};
        // 0 and 65536 lie just outside the range whose ends, 1 and 65535, are accepted above.
        QTest::newRow("port 0") << QStringList{"--port", "0"};
        QTest::newRow("port too high") << QStringList{"--port", "65536"};
        QTest::newRow("port not a number") << QStringList{"--port", "http"};
        QTest::newRow("negative port") << QStringList{"--port", "-1"};
        // Unlike --connect=, where an empty value is accepted, port and name need some text.
        QTest::newRow("empty port") << QStringList{"--port="};
        QTest::newRow("empty name") << QStringList{"--name", ""};
        QTest::newRow("both roles") << QStringList{"--host", "--connect", "127.0.0.1"};
        QTest::newRow("a value for a flag") << QStringList{"--headless=yes"};
        // A request for help does not excuse the rest of the line: the unknown option still makes
        // it an error.
        QTest::newRow("help with a wrong option") << QStringList{"--help", "--bogus"};
        QTest::newRow("Qt's option without its value") << QStringList{"-platform"};
        QTest::newRow("discover and host") << QStringList{"--discover", "--host"};
        // Here --discover comes second and in the row before it comes first, so the conflict has
        // to be found in either order.
        QTest::newRow("discover and connect") << QStringList{"--connect", "auto", "--discover"};
    }
    void refused() {
        QFETCH(QStringList, arguments);
        const auto parsed = parseCommandLine(arguments);
        QVERIFY(std::holds_alternative<UsageError>(parsed));
        QVERIFY(!std::get<UsageError>(parsed).reason.isEmpty());
    }

    void shownText_data() {
        QTest::addColumn<int>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("startsWith");
        // The program goes through the table as an int and is cast back to Program in the test.
        const int desktop = int(Program::Desktop), headless = int(Program::Headless);
        QTest::newRow("--help") << desktop << QStringList{"--help"} << "usage: mirurin [--headless]";
        // The " [" after the name matters: "usage: mirurin" alone would also match the usage of
        // mirurin-headless.
        QTest::newRow("-h among options") << desktop << QStringList{"--host", "-h"} << "usage: mirurin [";
        QTest::newRow("-h of mirurin-headless")
            << headless << QStringList{"-h"} << "usage: mirurin-headless [";
        // The newline ends the version: without it, a longer version that merely begins with the
        // same digits would pass as well.
        QTest::newRow("--version") << desktop << QStringList{"--version"} << "mirurin " MIRURIN_VERSION "\n";
        QTest::newRow("-v") << desktop << QStringList{"-v"} << "mirurin " MIRURIN_VERSION "\n";
        QTest::newRow("-v of mirurin-headless")
            << headless << QStringList{"-v"} << "mirurin-headless " MIRURIN_VERSION "\n";
        // -v stands first and the usage is still expected, so help wins whatever the order.
        QTest::newRow("help before version") << desktop << QStringList{"-v", "-h"} << "usage: ";
    }
    void shownText() {
        QFETCH(int, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, startsWith);
        const auto parsed = parseCommandLine(arguments, Program(program));
        const ShownText* shown = std::get_if<ShownText>(&parsed);
        QVERIFY(shown);
        QVERIFY2(shown->text.startsWith(startsWith), qPrintable(shown->text));
    }

    void theHeadlessProgramIsAlwaysHeadless_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no option") << QStringList{};
        // --headless is redundant for this program but must not be refused, so the same arguments
        // work with both programs.
        QTest::newRow("--headless as well, as with mirurin") << QStringList{"--headless", "--host"};
    }
    void theHeadlessProgramIsAlwaysHeadless() {
        QFETCH(QStringList, arguments);
        const auto parsed = parseCommandLine(arguments, Program::Headless);
        QVERIFY(std::holds_alternative<Options>(parsed));
        QVERIFY(std::get<Options>(parsed).headless);
    }

    void runsWithoutWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("withoutWindow");
        QTest::newRow("the desktop program") << QStringList{"--host"} << false;
        QTest::newRow("Qt's options for the window") << QStringList{"-platform", "xcb"} << false;
        QTest::newRow("headless") << QStringList{"--trace", "--headless"} << true;
        QTest::newRow("help") << QStringList{"-h"} << true;
        QTest::newRow("version") << QStringList{"--version"} << true;
        // A refused line counts as running without a window, as do help and version above.
        QTest::newRow("a wrong option") << QStringList{"--bogus"} << true;
        // Must be false because --headless is the value of --name here; a plain search of the
        // arguments for that text would give true.
        QTest::newRow("a name that reads like an option") << QStringList{"--name", "--headless"} << false;
    }
    void runsWithoutWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, withoutWindow);
        // The :: is needed: inside the class the plain name finds this slot, which takes no
        // arguments, and hides the function under test.
        QCOMPARE(::runsWithoutWindow(arguments), withoutWindow);
    }

    void theUsageNamesEveryOption_data() {
        QTest::addColumn<int>("program");
        QTest::addColumn<QStringList>("options");
        // Written out by hand, so a new option is checked only once it is added here. --headless
        // is expected of the desktop program alone; nothing checks that the other usage leaves it
        // out.
        const QStringList common{"--host", "--connect", "--port", "--name", "--trace", "--discover", "--help", "--version"};
        QTest::newRow("mirurin") << int(Program::Desktop) << common + QStringList{"--headless"};
        QTest::newRow("mirurin-headless") << int(Program::Headless) << common;
    }
    void theUsageNamesEveryOption() {
        QFETCH(int, program);
        QFETCH(QStringList, options);
        const QString usage = usageText(Program(program));
        for (const QString& option : options)
            QVERIFY2(usage.contains(option), qPrintable(option));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
