/*
 * Typesets polynomial formulas as a list of runs, each run a piece of text marked as body or
 * superscript. The runs come either from parsing a formula text or straight from polynomial terms.
 * Both paths go through AddTerm, which turns a term's sign, mantissa, decimal exponent and power
 * of X into runs. Measure derives the two fonts and the vertical layout from the canvas's font and
 * device, and Width, Height and Draw all use it. SetCanvas and SetFont must therefore come first
 * for the sizes to match the drawing. A text that does not parse is kept as one body run.
 */
#include "report/uformuladraw.h"

#include "evaluation/ccalcpolinom.h"
#include "evaluation/upolinomtext.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

const QChar MinusSign(0x2212);
const QChar TimesSign(0x00D7);
const QChar DotOperator(0x00B7);

// Superscripts are set at this part of the body size and raised by this part of the body ascent.
constexpr double SupScale = 0.7;
constexpr double SupRise = 0.45;

QString ReadableInt(int value) {
    QString text = QString::number(value);
    // QString::number writes an ASCII hyphen before a negative number, and it is swapped for the
    // minus sign, so -1 reads as −1.
    return value < 0 ? MinusSign + text.mid(1) : text;
}

// A small cursor over the formula text.
class Scanner {
public:
    explicit Scanner(const QString& text) : m_text(text) {}
    bool AtEnd() const { return m_pos >= m_text.size(); }
    QChar Peek() const { return AtEnd() ? QChar() : m_text[m_pos]; }
    bool Take(QChar c) {
        if (Peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    QString Digits() {
        const qsizetype start = m_pos;
        while (!AtEnd() && Peek().isDigit())
            ++m_pos;
        // Returns "" when no digit is at the cursor, which the callers treat as a missing number.
        return m_text.mid(start, m_pos - start);
    }

private:
    // A reference: the text must outlive the scanner, as it does inside Parse.
    const QString& m_text;
    qsizetype m_pos = 0;
};

} // namespace

CFormulaExpr::CFormulaExpr(const QString& text) {
    m_parsed = Parse(text);
    if (!m_parsed)
        m_runs = {Run{text, false}};
}

CFormulaExpr::CFormulaExpr(const std::vector<_sPolinomTerm>& terms) {
    for (std::size_t k = 0; k < terms.size(); ++k) {
        const _sPolinomNumber& coef = terms[k].Coef;
        // A coefficient that is not finite is drawn without its exponent, and a term of power 0
        // gets no X.
        AddTerm(k == 0, coef.bNegative, QString::fromStdString(coef.Mantissa),
                coef.bFinite ? coef.Exponent : 0, terms[k].Power > 0, terms[k].Power);
    }
    // No terms give no runs, so the formula counts as not parsed.
    m_parsed = !m_runs.isEmpty();
}

void CFormulaExpr::AddTerm(bool first, bool negative, const QString& mantissa, int exponent, bool withX,
                           int power) {
    if (first) {
        if (negative)
            m_runs.push_back({QString(MinusSign), false});
    } else {
        // Terms after the first carry their sign as a spaced operator, " + " or " − ".
        m_runs.push_back({QStringLiteral(" %1 ").arg(negative ? MinusSign : QChar('+')), false});
    }
    m_runs.push_back({mantissa, false});
    // A zero exponent adds nothing a reader needs.
    if (exponent != 0) {
        m_runs.push_back({TimesSign + QStringLiteral("10"), false});
        m_runs.push_back({ReadableInt(exponent), true});
    }
    if (withX) {
        m_runs.push_back({DotOperator + QStringLiteral("X"), false});
        // Power 1 is drawn as a plain X. For example, -2.5000000E-01*X^1 becomes " − ",
        // "2.5000000", "×10", superscript "−1", "·X".
        if (power != 1)
            m_runs.push_back({ReadableInt(power), true});
    }
}

// Grammar: term { ('+' | '-') term }, term = [sign] mantissa ['E' [sign] digits] ['*X' ['^' digits]].
bool CFormulaExpr::Parse(const QString& text) {
    Scanner in(text);
    bool first = true;
    while (!in.AtEnd()) {
        bool negative = false;
        if (in.Take('-'))
            negative = true;
        else if (!in.Take('+') && !first)
            return false;

        QString mantissa = in.Digits();
        if (in.Take('.'))
            mantissa += '.' + in.Digits();
        // "5", "5." and ".5" are accepted as mantissas; nothing at all, or a lone ".", is not.
        if (mantissa.isEmpty() || mantissa == ".")
            return false;

        int exponent = 0;
        if (in.Take('E') || in.Take('e')) {
            bool expNegative = false;
            if (in.Take('-'))
                expNegative = true;
            else
                in.Take('+');
            const QString digits = in.Digits();
            // More than four digits are refused, which keeps toInt far from overflow.
            if (digits.isEmpty() || digits.size() > 4)
                return false;
            // E-01 gives an exponent of -1. E+00 gives 0, which AddTerm then leaves out.
            exponent = digits.toInt() * (expNegative ? -1 : 1);
        }

        bool withX = false;
        int power = 1;
        if (in.Take('*')) {
            if (!in.Take('X') && !in.Take('x'))
                return false;
            withX = true;
            if (in.Take('^')) {
                const QString digits = in.Digits();
                if (digits.isEmpty() || digits.size() > 4)
                    return false;
                power = digits.toInt();
            }
        }
        AddTerm(first, negative, mantissa, exponent, withX, power);
        first = false;
    }
    // An empty text gives no runs and counts as not parsed. A failure part way leaves the runs
    // added so far, and the constructor then replaces them with the plain text.
    return !m_runs.isEmpty();
}

void CFormulaExpr::SetCanvas(QPainter* canvas) {
    m_canvas = canvas;
}

void CFormulaExpr::SetFont(int pointSize, bool bold) {
    // A point size below 1 is raised to 1.
    m_pointSize = std::max(1, pointSize);
    m_bold = bold;
}

CFormulaExpr::Metrics CFormulaExpr::Measure() const {
    Metrics m;
    // Without a canvas the default font and its metrics are used, so the sizes may differ from a
    // later drawing on a printer.
    m.body = m_canvas ? m_canvas->font() : QFont();
    m.body.setPointSize(m_pointSize);
    m.body.setBold(m_bold);
    m.sup = m.body;
    m.sup.setPointSizeF(m_pointSize * SupScale);

    QPaintDevice* device = m_canvas ? m_canvas->device() : nullptr;
    const QFontMetrics body = device ? QFontMetrics(m.body, device) : QFontMetrics(m.body);
    const QFontMetrics sup = device ? QFontMetrics(m.sup, device) : QFontMetrics(m.sup);

    const bool hasSup = std::any_of(m_runs.begin(), m_runs.end(), [](const Run& r) { return r.superscript; });
    // Superscripts rise by 45 % of the body ascent, and the baseline sits low enough for the
    // raised superscript to fit below the top. Body ascent 20 and superscript ascent 14 give a
    // rise of 9 and a baseline of max(20, 9 + 14) = 23.
    m.rise = hasSup ? static_cast<int>(std::lround(body.ascent() * SupRise)) : 0;
    m.baseline = hasSup ? std::max(body.ascent(), m.rise + sup.ascent()) : body.ascent();
    // Below the baseline the layout takes the deeper of the body descent and the superscript
    // descent less the rise.
    const int below = hasSup ? std::max(body.descent(), sup.descent() - m.rise) : body.descent();
    m.height = m.baseline + below;
    return m;
}

int CFormulaExpr::RunWidth(const Run& run, const Metrics& m) const {
    QPaintDevice* device = m_canvas ? m_canvas->device() : nullptr;
    const QFont& font = run.superscript ? m.sup : m.body;
    // The metrics are taken on the canvas's device, so a printer gives widths in its own pixels.
    const QFontMetrics fm = device ? QFontMetrics(font, device) : QFontMetrics(font);
    return fm.horizontalAdvance(run.text);
}

int CFormulaExpr::Width() const {
    const Metrics m = Measure();
    int width = 0;
    for (const Run& run : m_runs)
        width += RunWidth(run, m);
    return width;
}

int CFormulaExpr::Height() const {
    return Measure().height;
}

void CFormulaExpr::Draw(int x, int y) const {
    // Without a canvas nothing is drawn, while Width and Height still answer.
    if (!m_canvas)
        return;
    const Metrics m = Measure();
    // save and restore give the painter its font back as the caller left it.
    m_canvas->save();
    int pen = x;
    for (const Run& run : m_runs) {
        m_canvas->setFont(run.superscript ? m.sup : m.body);
        const int baseline = y + m.baseline - (run.superscript ? m.rise : 0);
        m_canvas->drawText(QPoint(pen, baseline), run.text);
        pen += RunWidth(run, m);
    }
    m_canvas->restore();
}

QString CFormulaExpr::PlainText() const {
    QString text;
    for (const Run& run : m_runs)
        text += (run.superscript ? QStringLiteral("^") : QString()) + run.text;
    return text;
}

void DrawPolinom(const CCalcPolinom& poly, QPainter& canvas, int x, int y, int& width, int& height) {
    DrawFormula(PolinomTerms(poly), canvas, x, y, width, height);
}

void DrawFormula(const std::vector<_sPolinomTerm>& terms, QPainter& canvas, int x, int y, int& width,
                 int& height) {
    width = 0;
    height = 0;
    // With no terms, width and height stay 0 and nothing is drawn.
    if (terms.empty())
        return;
    CFormulaExpr expr(terms);
    expr.SetCanvas(&canvas);
    expr.SetFont(10, true);
    expr.Draw(x, y);
    // Width and Height are measured with the canvas and font just used for drawing, so they
    // describe what was drawn.
    width = expr.Width();
    height = expr.Height();
}

} // namespace qm
