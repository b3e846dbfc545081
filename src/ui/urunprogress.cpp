/*
 * A bar showing points done against the total, above a word-wrapped line of text. Each Show method
 * refreshes the bar from the same progress snapshot and writes its own text; Clear hides both. The
 * constructor ends with Clear, so the strip starts hidden.
 */
#include "ui/urunprogress.h"

#include "model/cmeasuredata.h"
#include "sequencer/crunprogress.h"

#include <QLabel>
#include <QProgressBar>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

TRunProgress::TRunProgress(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RunProgress"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(1);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("RunProgressBar"));
    m_bar->setTextVisible(true);
    m_bar->setMaximumHeight(fontMetrics().height() + 4);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("RunProgressText"));
    m_text->setWordWrap(true);
    column->addWidget(m_bar);
    column->addWidget(m_text);
    Clear();
}

void TRunProgress::ShowBar(const _sRunProgress& p) {
    // The upper limit is at least 1. For 0 of 0 points the range is 0..1, not 0..0, which
    // QProgressBar would draw as a busy indicator. The text still reads "0/0 points".
    m_bar->setRange(0, std::max(p.iTotal, 1));
    m_bar->setValue(p.iDone);
    m_bar->setFormat(QStringLiteral("%1/%2 points").arg(p.iDone).arg(p.iTotal));
}

void TRunProgress::ShowRunning(const _sRunProgress& p) {
    ShowBar(p);
    QString text;
    // A negative temperature index means no point is being measured. In that case only the time
    // line is shown.
    if (p.iTemperature >= 0)
        text =
            QString::asprintf("T = %.2f K, sample %d, %s\n", p.dTref, p.iSample, MeasureModeLabel(p.iMode));
    if (p.bEstimate)
        text +=
            QStringLiteral("about %1 left").arg(QString::fromStdString(FormatRunDuration(p.iRemainingMs)));
    else
        text += QStringLiteral("time left not known yet");
    m_text->setText(text);
    m_bar->show();
    m_text->show();
}

void TRunProgress::ShowSilent(const _sRunProgress& p, const QString& since) {
    ShowBar(p);
    m_text->setText(QStringLiteral("instrument not answering since %1").arg(since));
    m_bar->show();
    m_text->show();
}

void TRunProgress::ShowEnded(const _sRunProgress& p) {
    ShowBar(p);
    // This is the local time of day. The elapsed time comes from the tracker.
    const QString when = QTime::currentTime().toString(QStringLiteral("HH:mm"));
    const QString took = QString::fromStdString(FormatRunDuration(p.iElapsedMs));
    // For example, 12 of 12 points reads as finished and 7 of 12 as stopped with "7 of 12". An
    // empty run, 0 of 0, also counts as finished.
    if (p.iDone >= p.iTotal)
        m_text->setText(QStringLiteral("Run finished at %1 (%2): every point is measured.").arg(when, took));
    else
        m_text->setText(QStringLiteral("Run stopped at %1 (%2): %3 of %4 points measured.")
                            .arg(when, took)
                            .arg(p.iDone)
                            .arg(p.iTotal));
    m_bar->show();
    m_text->show();
}

void TRunProgress::Clear() {
    m_bar->hide();
    m_text->clear();
    m_text->hide();
}

QString TRunProgress::Text() const {
    return m_text->text();
}

} // namespace qm
