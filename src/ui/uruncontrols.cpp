/*
 * Connects the Start and Stop buttons to the measurement session and shows the run's state on the
 * progress strip. The constructor puts both strips under the pane and creates a progress tracker
 * from the session's global values and logic. Begin stamps the run's start, and each Show call
 * reads the tracker at the current time before passing the result to the strip. Start and Stop
 * emit RunStateChanged so the owner can update the buttons through SetButtonStates.
 */
#include "ui/uruncontrols.h"

#include "model/uglobal.h"
#include "sequencer/crunprogress.h"
#include "session/cmeasuresession.h"
#include "ui/ubuttonstrip.h"
#include "ui/uerrorbox.h"
#include "ui/urunprogress.h"

#include <QKeySequence>

#include <chrono>

namespace qm {

namespace {
constexpr int StartStopStripHeight = 32;

// Milliseconds on the steady clock. It never jumps when the system time is changed, but its epoch
// is arbitrary, so the tracker can only use differences between two readings.
std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

TRunControls::TRunControls(CMeasureSession& session, QWidget* pane)
    : QObject(pane), m_session(session),
      m_run(std::make_unique<CRunProgress>(session.Global(), session.Logic())) {
    m_buttons = new TButtonStrip(QStringLiteral("RzPanelStartStop"), StartStopStripHeight,
                                 QStringLiteral("RzBitBtnStop"), QStringLiteral("RzBitBtnStart"), pane);
    // Start is the strip's right button and Stop its left. SetButtonStates uses the same mapping.
    QPushButton* start = m_buttons->Right();
    QPushButton* stop = m_buttons->Left();
    start->setToolTip(QStringLiteral("Start the measurement (F5)"));
    stop->setToolTip(QStringLiteral("Stop the measurement (Shift+F5)"));
    connect(start, &QPushButton::clicked, this, &TRunControls::OnStartClicked);
    connect(stop, &QPushButton::clicked, this, &TRunControls::OnStopClicked);
    m_strip = new TRunProgress(pane);
    m_strip->setToolTip(
        QStringLiteral("How far the run is: points measured, what is measured now, time left."));
    start->setText(QStringLiteral("Start"));
    stop->setText(QStringLiteral("Stop"));
    // After the texts: setting a button's text replaces its shortcut with the text's mnemonic.
    // A disabled button ignores its key, so F5 cannot start a second run.
    start->setShortcut(QKeySequence(Qt::Key_F5));
    stop->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
}

TRunControls::~TRunControls() = default;

QWidget* TRunControls::Buttons() const {
    return m_buttons;
}

// For example, open with no run gives Start on and Stop off. During a run Start is off whether or
// not the instrument is open, and Stop stays on.
void TRunControls::SetButtonStates(bool open, bool running) {
    m_buttons->Right()->setEnabled(open && !running);
    m_buttons->Left()->setEnabled(running);
}

_sRunProgress TRunControls::Progress() const {
    return m_run->Get(WallMs());
}

void TRunControls::Begin() {
    m_run->Begin(WallMs());
}

void TRunControls::ShowRunning() {
    m_strip->ShowRunning(Progress());
}

void TRunControls::ShowSilent(const QString& since) {
    m_strip->ShowSilent(Progress(), since);
}

void TRunControls::ShowEnded() {
    m_strip->ShowEnded(Progress());
}

void TRunControls::Clear() {
    m_strip->Clear();
}

// RunStateChanged is emitted whether or not the start succeeded, so the owner refreshes the
// buttons in both cases.
void TRunControls::OnStartClicked() {
    const TStartResult started = m_session.Start();
    emit RunStateChanged(false);
    if (started == StartOk)
        ShowRunning();
    else
        ShowErrorBox(m_buttons->window(), StartRefusal(started));
}

// The checks run in order. The logic's own start error comes first. Then "nothing to do" is split
// by whether any temperature points exist. Any other result gets the message about samples.
QString TRunControls::StartRefusal(TStartResult result) const {
    const CMeasrueData& store = m_session.Global().MeasureData;
    if (result == StartNotMeasurable)
        return QStringLiteral("The measurement cannot start: %1.")
            .arg(QString::fromStdString(m_session.Logic().GetStartError()));
    if (result == StartNothingToDo && store.GetTemperatureCount() == 0)
        return QStringLiteral("There is nothing to measure: the list of temperature points is empty.\n"
                              "Add reference temperatures with Add first.");
    if (result == StartNothingToDo)
        return QStringLiteral("Every temperature point is already measured.\n"
                              "Add reference temperatures, or start a new measurement with File > New.");
    return QStringLiteral("No sample in use is left to measure.\n"
                          "Switch a sample on in Edit > Samples.");
}

// The question defaults to No, and any answer other than Yes leaves the run going.
void TRunControls::OnStopClicked() {
    if (AskQuestion(m_buttons->window(), QStringLiteral("Do you want to stop measuring process?"),
                    QMessageBox::No) != QMessageBox::Yes)
        return;
    // Without a link the run ends here and the instrument is not spoken to.
    m_session.Stop();
    // Without a link no record comes to say the run ended: the strip says it now.
    if (!m_session.IsRunning())
        ShowEnded();
    emit RunStateChanged(true);
}

} // namespace qm
