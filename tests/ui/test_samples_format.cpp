// Number patterns of the edits and tables, and the reading of stored sample numbers written by
// this and earlier versions (grouping, comma decimals, parentheses).

#include "ui/unumberformat.h"

#include <QLocale>
#include <QTest>

#include <cmath>

using namespace qm;

// Holds the Qt test cases for the number patterns and the loose number readers. QTest runs each
// private slot as a test, and a slot ending in _data supplies the named rows for the slot of the
// same name without the suffix.
class TestSamplesFormat : public QObject {
    Q_OBJECT
private slots:
    void formatNumber_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("expected");
        // The lambda takes the expected text before the separators, so that d and g can default to
        // a point decimal and comma grouping. It then pushes the values in the column order value,
        // pattern, decimal, group, expected.
        auto row = [](const char* name, double v, const char* p, const char* e, const char* d = ".",
                      const char* g = ",") {
            QTest::newRow(name) << v << QString(p) << QString(d) << QString(g) << QString(e);
        };
        row("grouped thousand", 1000, ",0.##;(,0)", "1,000");
        row("grouped million with decimals", 1234567.891, ",0.##;(,0)", "1,234,567.89");
        row("optional decimals dropped", 5, ",0.##;(,0)", "5");
        row("one optional decimal", 2.5, ",0.##;(,0)", "2.5");
        row("four optional decimals", 0.123456, ",0.####;(,0)", "0.1235");
        // The negative section (,0) allows no decimals, so -1.5 rounds half away from zero to 2
        // and is shown in parentheses without a minus sign.
        row("negative section has no decimals", -1.5, ",0.##;(,0)", "(2)");
        row("negative section grouped", -12345.4, ",0.##;(,0)", "(12,345)");
        // -0.3 rounds to 0 under the decimal-free negative section, and the expected result is a
        // plain 0, not (0).
        row("negative rounding to zero shows zero", -0.3, ",0.##;(,0)", "0");
        row("two to four decimals, two", 2.5, "0.00##", "2.50");
        row("two to four decimals, four", 1.23456, "0.00##", "1.2346");
        row("fixed two", 301.5, "0.00", "301.50");
        row("fixed one, negative without section", -12.34, "0.0", "-12.3");
        row("minus zero is zero", -0.001, "0.00", "0.00");
        row("half away from zero", 0.125, "0.00", "0.13");
        // The double nearest 2.675 lies a little below it. The expected 2.68 shows that rounding
        // follows the decimal digits rather than the binary value.
        row("rounding on the decimal form", 2.675, "0.00", "2.68");
        row("carry into a new digit", 9.995, "0.00", "10.00");
        row("zero", 0, ",0.##;(,0)", "0");
        // Three sections are used: positive, negative and zero. A zero value takes the third,
        // whose quoted text is printed without the quotes.
        row("zero section", 0, "0.0;-0.0;'nil'", "nil");
        row("literal text around", 3.14159, "'T=' 0.00 K", "T= 3.14 K");
        row("comma decimal, blank grouping", 1234.5, ",0.##", "1 234,5", ",", " ");
        row("comma decimal fixed", 2.5, "0.00", "2,50", ",", ".");
        // An empty grouping string means that no group separator is inserted, even though the
        // pattern would allow it.
        row("no grouping wanted", 1000, "0.##", "1000", ".", "");
        row("huge", 1e20, ",0", "100,000,000,000,000,000,000");
        row("not a number", std::nan(""), "0.00", "NAN");
    }
    void formatNumber() {
        QFETCH(double, value);
        QFETCH(QString, pattern);
        QFETCH(QString, decimal);
        QFETCH(QString, group);
        QFETCH(QString, expected);
        // The separators are built as decimal first, then grouping.
        const TNumberSeparators sep{decimal.toStdString(), group.toStdString()};
        QCOMPARE(QString::fromStdString(FormatNumber(value, pattern.toStdString(), sep)), expected);
    }

    // The expected counts include both required 0 and optional # places after the point in the
    // first section. For "0.00##" that gives 2 + 2 = 4.
    void patternMaxDecimals() {
        QCOMPARE(PatternMaxDecimals(",0.##;(,0)"), 2);
        QCOMPARE(PatternMaxDecimals(",0.####;(,0)"), 4);
        QCOMPARE(PatternMaxDecimals("0.00##"), 4);
        QCOMPARE(PatternMaxDecimals("0"), 0);
    }

    // One number as the operator types it or an older list stored it.
    void parseLooseNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("hint");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("expected");
        // The hint is stored as an int column and cast back to char at the call. A hint of 0 means
        // no declared decimal separator, while ',' or '.' fixes which one is the decimal.
        auto row = [](const char* t, char hint, bool ok, double e) {
            QTest::newRow(t) << QString::fromUtf8(t) << int(hint) << ok << e;
        };
        row("1000", 0, true, 1000);
        row("2.5", 0, true, 2.5);
        row("2,5", 0, true, 2.5);
        row("0,125", 0, true, 0.125);
        row("1.125", 0, true, 1.125); // what this program writes for a 1.125 mm wire
        row("1,000", 0, true, 1000);  // grouping of the display format
        row("1.000", 0, true, 1000);  // a decimal never ends in zero in these formats
        row("1,125", ',', true, 1.125);
        // With '.' declared as the decimal, the zero-ending rule gives way, and 1.000 reads as
        // one.
        row("1.000", '.', true, 1.0);
        row("1,234,567.89", 0, true, 1234567.89);
        row("1.234.567,89", 0, true, 1234567.89);
        // The literal is split so that the hex escape ends at A0 and cannot swallow the following
        // digits. The bytes form a UTF-8 no-break space used as grouping.
        row("1\xC2\xA0"
            "000,5",
            ',', true, 1000.5);
        row("(2)", 0, true, -2);
        row("-3.5", 0, true, -3.5);
        row("+4", 0, true, 4);
        row("1e-3", 0, true, 0.001);
        row("", 0, false, 0);
        row("-", 0, false, 0);
        row("abc", 0, false, 0);
        // Several commas with groups shorter than three digits are rejected, as are a point
        // followed by a comma, a minus combined with parentheses, and an exponent beyond double
        // range.
        row("1,2,3", 0, false, 0);
        row("1.5,3", 0, false, 0);
        row("-(2)", 0, false, 0);
        row("1e999", 0, false, 0);
    }
    void parseLooseNumber() {
        QFETCH(QString, text);
        QFETCH(int, hint);
        QFETCH(bool, ok);
        QFETCH(double, expected);
        const std::optional<double> value = ParseLooseNumber(text.toStdString(), static_cast<char>(hint));
        QCOMPARE(value.has_value(), ok);
        // The value is dereferenced only when a result is expected, because a rejected text yields
        // an empty optional.
        if (ok)
            QCOMPARE(*value, expected);
    }

    // A whole stored entry: the decimal separator of one number decides the ambiguous others.
    void parseLooseNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // values joined by blanks, or "-" for unreadable
        QTest::newRow("written by this program") << "2.5 2.5 5 1000 0.1 40"
                                                 << "2.5 2.5 5 1000 0.1 40";
        QTest::newRow("point decimals, comma grouping") << "2.5 2.5 5 1,000 0.1 40"
                                                        << "2.5 2.5 5 1000 0.1 40";
        QTest::newRow("comma decimals, point grouping") << "2,5 2,5 5 1.000 0,1 40"
                                                        << "2.5 2.5 5 1000 0.1 40";
        // Taken alone, 1,125 could be grouping. Here the comma decimal in 2,5 decides that it
        // means 1.125.
        QTest::newRow("comma decimals decide 1,125") << "2,5 1 1 1 1,125 1"
                                                     << "2.5 1 1 1 1.125 1";
        QTest::newRow("tabs and extra blanks") << "  1\t2  3 4 5 6 "
                                               << "1 2 3 4 5 6";
        // Empty text still yields a result, an empty list, which is unlike an unreadable entry.
        QTest::newRow("empty") << ""
                               << "";
        // A single unreadable token makes the whole entry fail, not just that number.
        QTest::newRow("a word") << "1 2 x 4 5 6"
                                << "-";
    }
    void parseLooseNumbers() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto values = ParseLooseNumbers(text.toStdString());
        if (expected == "-") {
            QVERIFY(!values);
            return;
        }
        QVERIFY(values);
        QStringList got;
        for (double v : *values)
            got << QString::number(v, 'g', QLocale::FloatingPointShortest);
        QCOMPARE(got.join(' '), expected);
    }
};

// No application object is created. The moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_APPLESS_MAIN(TestSamplesFormat)
#include "test_samples_format.moc"
