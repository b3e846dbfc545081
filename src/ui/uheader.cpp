/*
 * Builds the window's header of live readouts (ambient and sample temperatures, voltage, current,
 * selected sample and a sample chooser) and the status-bar panes, then fills both from telemetry
 * records. Both BuildHeader and BuildStatusPanes must run before any Show call, since ShowRecord
 * writes to the header labels and the status panes alike. The header has no layout manager: the
 * event filter re-places its children on every resize, and the same filter opens the set-point
 * entry on a double click on the Tamb readout and handles Enter and Esc in it. Set points and
 * sample choices go to the session; a refused set point is reported in a box and the entry stays
 * open.
 */
#include "ui/uheader.h"

#include "model/uglobal.h"
#include "report/ucolors.h"
#include "session/cmeasuresession.h"
#include "ui/uerrorbox.h"
#include "ui/uguide.h"
#include "ui/urunlogview.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {
// Header height in pixels; its top SampleStripHeight holds the selected-sample label and the
// chooser, the rest the four readouts below them.
constexpr int HeaderHeight = 73;
constexpr int SampleStripHeight = 22;
constexpr int SampleComboWidth = 85;

const QString DisconnectedText = QStringLiteral("Device disconnected");
const QString NoAnswerText = QStringLiteral("Device does not answer");

QFont ReadoutFont() {
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(19);
    return font;
}

QLabel* MakePane(const QString& name, const QString& text, QWidget* parent) {
    auto* pane = new QLabel(text, parent);
    pane->setObjectName(name);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    pane->setAutoFillBackground(true);
    pane->setContentsMargins(4, 0, 4, 0);
    return pane;
}

// Black or white, whichever stands out more against background: the settings' colours include
// pure blue, on which black text can hardly be read.
QColor ReadableTextOn(const QColor& background) {
    // sRGB linearisation of each channel, then relative luminance as the weighted sum, and the
    // contrast ratio of black and of white text against it.
    auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double luminance = 0.2126 * linear(background.redF()) + 0.7152 * linear(background.greenF()) +
                             0.0722 * linear(background.blueF());
    // Pure blue: only blue is 1, so luminance is 0.0722; on black 0.1222 / 0.05 is about 2.44, on
    // white 1.05 / 0.1222 is about 8.59, so white text is chosen.
    const double onBlack = (luminance + 0.05) / 0.05;
    const double onWhite = 1.05 / (luminance + 0.05);
    // The two ratios are equal near luminance 0.179; above it, and on a tie, black wins, so white
    // and pale backgrounds get black text.
    return onBlack >= onWhite ? QColor(Qt::black) : QColor(Qt::white);
}

void SetPaneColor(QLabel* pane, const QColor& color) {
    QPalette pal = pane->palette();
    pal.setColor(QPalette::Window, color);
    pal.setColor(QPalette::WindowText, ReadableTextOn(color));
    pane->setPalette(pal);
}

// Read from the application palette at each call, so a pane without a fault has the same face as a
// button.
QColor ButtonFace() {
    return QApplication::palette().color(QPalette::Button);
}
} // namespace

// Parented to window, so it is deleted with it; m_global is the session's settings, read for the
// sample count, temperature range, colours and data rate.
THeader::THeader(CMeasureSession& session, QWidget* window)
    : QObject(window), m_session(session), m_global(session.Global()), m_window(window) {}

QWidget* THeader::BuildHeader() {
    m_header = new QWidget(m_window);
    m_header->setObjectName(QStringLiteral("RzPanelHeader"));
    m_header->setFixedHeight(HeaderHeight);
    // The five readouts share the width equally; below this they would run into each other.
    {
        // The widest expected readout text at the readout font sets the minimum; five times it
        // because each of the five readouts gets a fifth of the width in LayoutHeader.
        const QFontMetrics fm(ReadoutFont());
        int widest = 0;
        for (const char* text : {"Tamb, K = 300.00", "T1, K = 300.00", "V, uV = -999.9", "I, mA = -40.0"})
            widest = std::max(widest, fm.horizontalAdvance(QLatin1String(text)));
        m_header->setMinimumWidth(5 * widest);
    }
    // Header resizes reach eventFilter, which calls LayoutHeader to place every child by hand.
    m_header->installEventFilter(this);

    auto makeLabel = [this](const char* name, bool large) {
        auto* label = new QLabel(m_header);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignCenter);
        if (large)
            label->setFont(ReadoutFont());
        return label;
    };
    m_tambLabel = makeLabel("RzLabel1", true);
    m_tambLabel->setFrameShape(QFrame::Panel);
    m_tambLabel->setFrameShadow(QFrame::Sunken);
    // Double clicks on the Tamb readout reach eventFilter, which opens the set-point entry over
    // it.
    m_tambLabel->installEventFilter(this);
    m_selectedSampleLabel = makeLabel("RzLabel2", false);
    m_t1Label = makeLabel("RzLabel3", true);
    m_t2Label = makeLabel("RzLabel4", true);
    m_voltageLabel = makeLabel("RzLabel5", true);
    m_currentLabel = makeLabel("RzLabel6", true);
    for (QLabel* label : {m_t1Label, m_t2Label, m_voltageLabel, m_currentLabel}) {
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
    }

    m_sampleBox = new QComboBox(m_header);
    m_sampleBox->setObjectName(QStringLiteral("RzComboBoxSample"));
    m_sampleBox->setEditable(false);
    // Items are numbered from 0, so a combo index is the very number OnSampleChosen passes to the
    // session.
    for (int i = 0; i < m_global.SampleCount; ++i)
        m_sampleBox->addItem(QString::asprintf("Sample # %d", i));
    m_sampleBox->setCurrentIndex(0);
    // activated fires only on a user's choice, so setting the index just above sends no selection
    // to the instrument.
    connect(m_sampleBox, &QComboBox::activated, this, &THeader::OnSampleChosen);

    // The set-point entry lies over the Tamb readout (RzLabel1) while it is shown.
    m_setPointEdit = new QDoubleSpinBox(m_header);
    m_setPointEdit->setObjectName(QStringLiteral("RzNumericEditSetPoint"));
    m_setPointEdit->setFont(m_tambLabel->font());
    // Entered set points are kept within the settings' temperature range.
    m_setPointEdit->setRange(m_global.TRange.Tmin, m_global.TRange.Tmax);
    m_setPointEdit->setDecimals(2);
    m_setPointEdit->setAlignment(Qt::AlignCenter);
    // Key presses in the entry pass through eventFilter first, so Enter and Esc are handled there
    // before the spin box sees them.
    m_setPointEdit->installEventFilter(this);
    m_setPointEdit->hide();
    SetToolTips(m_header,
                {
                    {"RzLabel1", "Ambient temperature (PID channel 0). Double-click to type a set point."},
                    {"RzNumericEditSetPoint", "Set point in kelvin: Enter sends it, Esc closes the entry."},
                    {"RzLabel2", "The sample position the instrument has selected."},
                    {"RzComboBoxSample", "Select a sample position on the instrument (not during a run)."},
                    {"RzLabel3", "Sample temperature T1, kelvin."},
                    {"RzLabel4", "Sample temperature T2, kelvin."},
                    {"RzLabel5", "Sample voltage, microvolts."},
                    {"RzLabel6", "Sample current, milliamperes."},
                });
    return m_header;
}

void THeader::BuildStatusPanes(QStatusBar* bar) {
    m_connectionPane = MakePane(QStringLiteral("RzStatusPane1"), DisconnectedText, bar);
    m_connectionPane->setFixedWidth(233);
    m_vacuumPane = MakePane(QStringLiteral("RzStatusPane2"), QStringLiteral("VACUUM"), bar);
    m_vacuumPane->setFixedWidth(95);
    m_pid1Pane = MakePane(QStringLiteral("RzStatusPid1"), QStringLiteral("IDLE"), bar);
    m_pid2Pane = MakePane(QStringLiteral("RzStatusPid2"), QStringLiteral("IDLE"), bar);
    m_pid1Pane->setAlignment(Qt::AlignCenter);
    m_pid2Pane->setAlignment(Qt::AlignCenter);
    m_dacPane = MakePane(QStringLiteral("RzStatusDAC"), QStringLiteral("DAC"), bar);
    m_adcPane = MakePane(QStringLiteral("RzStatusADC"), QStringLiteral("ADC"), bar);
    m_dataRatePane = MakePane(QStringLiteral("RzStatusDataRate"), QString(), bar);
    for (QLabel* pane :
         {m_connectionPane, m_vacuumPane, m_pid1Pane, m_pid2Pane, m_dacPane, m_adcPane, m_dataRatePane})
        bar->addWidget(pane);
    m_noticePane = new TElidedPane(bar);
    m_noticePane->setObjectName(QStringLiteral("RzStatusFiller"));
    m_noticePane->setFrameShape(QFrame::Panel);
    m_noticePane->setFrameShadow(QFrame::Sunken);
    m_noticePane->setContentsMargins(4, 0, 4, 0);
    connect(m_noticePane, &TElidedPane::Clicked, this, &THeader::NoticeClicked);
    bar->addWidget(m_noticePane, 1);
    SetToolTips(bar, {
                         {"RzStatusPane1", "Connection to the instrument."},
                         {"RzStatusPane2", "Vacuum state of the sample chamber."},
                         {"RzStatusPid1", "PID channel 1: temperature and whether it heats or cools."},
                         {"RzStatusPid2", "PID channel 2: temperature and whether it heats or cools."},
                         {"RzStatusDAC", "Red: the instrument reports a DAC fault."},
                         {"RzStatusADC", "Red: the instrument reports an ADC fault."},
                         {"RzStatusDataRate", "Records per second received from the instrument."},
                     });
}

bool THeader::eventFilter(QObject* watched, QEvent* event) {
    // The resize is not consumed: the call falls through to the base filter, which lets it reach
    // the header.
    if (watched == m_header && event->type() == QEvent::Resize) {
        LayoutHeader();
    } else if (watched == m_tambLabel && event->type() == QEvent::MouseButtonDblClick) {
        OpenSetPointEntry();
        return true;
    } else if (watched == m_setPointEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Both the main Return key and the keypad Enter send the set point; consuming them keeps
        // the spin box from acting on them as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnSetPointEntered();
            return true;
        }
        if (key == Qt::Key_Escape) {
            // Esc hides without sending; the typed text stays until the next opening selects it
            // all.
            m_setPointEdit->hide();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void THeader::LayoutHeader() {
    const int w = m_header->width();
    // Tamb takes a fifth of the width and the rest is split in four. Width 1000: Tamb 0 to 200,
    // row 800 wide, readouts 200 each, combo ending at 1000.
    const int label1Width = w * 20 / 100;
    m_tambLabel->setGeometry(0, 0, label1Width, HeaderHeight);
    const int rowLeft = label1Width;
    const int rowWidth = w - label1Width;
    // At least wide enough to show its entry's number beside the style's arrow.
    const int comboWidth = std::max(SampleComboWidth, m_sampleBox->sizeHint().width());
    // max keeps the label's width from going negative when the row is narrower than the combo.
    m_selectedSampleLabel->setGeometry(rowLeft, 0, std::max(0, rowWidth - comboWidth), SampleStripHeight);
    m_sampleBox->setGeometry(rowLeft + rowWidth - comboWidth, 0, comboWidth, SampleStripHeight);
    // Integer division can leave up to three pixels unused at the right edge.
    const int quarter = rowWidth / 4;
    int x = rowLeft;
    for (QLabel* label : {m_t1Label, m_t2Label, m_voltageLabel, m_currentLabel}) {
        label->setGeometry(x, SampleStripHeight, quarter, HeaderHeight - SampleStripHeight);
        x += quarter;
    }
    // An open entry follows the Tamb readout so that it still covers it after a resize.
    if (m_setPointEdit->isVisible())
        m_setPointEdit->setGeometry(m_tambLabel->geometry());
}

void THeader::OpenSetPointEntry() {
    m_setPointEdit->setGeometry(m_tambLabel->geometry());
    m_setPointEdit->show();
    m_setPointEdit->raise();
    m_setPointEdit->setFocus();
    m_setPointEdit->selectAll();
}

void THeader::OnSetPointEntered() {
    // The filter consumes Enter, so the spin box never turns its text into a value by itself; this
    // does it before value() is read.
    m_setPointEdit->interpretText();
    if (const CResult sent = m_session.SetSetPoint(m_setPointEdit->value()); !sent) {
        // On refusal the entry stays open with its text selected, ready to be corrected and sent
        // again.
        ShowErrorBox(m_window, QString::fromStdString(sent.Message));
        m_setPointEdit->setFocus();
        m_setPointEdit->selectAll();
        return;
    }
    m_setPointEdit->hide();
}

void THeader::OnSampleChosen(int index) {
    m_session.SelectSample(index);
}

void THeader::SetSampleChoiceEnabled(bool enabled) {
    m_sampleBox->setEnabled(enabled);
}

void THeader::ShowNothingYet() {
    // A default record fills every readout and pane, then the vacuum pane is blanked, since
    // ShowRecord would otherwise show VACUUM from empty status bits.
    ShowRecord(_sTelemetry{});
    m_vacuumPane->clear();
}

void THeader::ShowNoLiveValues() {
    m_tambLabel->setText(QStringLiteral("Tamb, K = -"));
    m_t1Label->setText(QStringLiteral("T1, K = -"));
    m_t2Label->setText(QStringLiteral("T2, K = -"));
    m_voltageLabel->setText(QStringLiteral("V, uV = -"));
    m_currentLabel->setText(QStringLiteral("I, mA = -"));
    // Both PID panes also return to the idle colour and text.
    for (QLabel* pane : {m_pid1Pane, m_pid2Pane})
        ShowPidIdle(pane);
}

void THeader::ShowPidIdle(QLabel* pane) {
    SetPaneColor(pane, ColorFromSetting(m_global.sPID.ColorIdle));
    pane->setText(QStringLiteral("IDLE"));
}

void THeader::ShowDisconnected() {
    m_connectionPane->setText(DisconnectedText);
}

void THeader::ShowNoAnswer() {
    m_connectionPane->setText(NoAnswerText);
}

void THeader::ShowNotice(const QString& text) {
    // Only the text and tip are set here; a click on the pane reaches NoticeClicked through the
    // connection made in BuildStatusPanes.
    m_noticePane->setText(text);
    m_noticePane->setToolTip(text + QStringLiteral("\n(click for the whole run log)"));
    m_noticePane->update();
}

void THeader::ShowRecord(const _sTelemetry& record) {
    // Values are cast to double because %f reads a double from the variable arguments; %1.2f
    // prints two decimals, so 300 shows as 300.00.
    m_tambLabel->setText(QString::asprintf("Tamb, K = %1.2f", double(record.Pid[0].T)));
    m_t1Label->setText(QString::asprintf("T%d, K = %1.2f", 1, double(record.T1)));
    m_t2Label->setText(QString::asprintf("T%d, K = %1.2f", 2, double(record.T2)));
    m_voltageLabel->setText(QString::asprintf("V, uV = %1.1f", double(record.U)));
    m_currentLabel->setText(QString::asprintf("I, mA = %1.1f", double(record.I)));
    m_selectedSampleLabel->setText(
        QString::asprintf("Current sample selected #%d", record.StatusB & STATUSB_SAMPLE_MASK));
    // The connection pane follows the session's state at each record, not anything in the record
    // itself.
    m_connectionPane->setText(m_session.IsConnected() ? QStringLiteral("Device connected")
                                                      : DisconnectedText);
    m_vacuumPane->setText((record.StatusB & STATUSB_NO_VACUUM) ? QStringLiteral("NO VACUUM")
                                                               : QStringLiteral("VACUUM"));
    SetPaneColor(m_dacPane, (record.StatusB & STATUSB_DAC) ? QColor(Qt::red) : ButtonFace());
    SetPaneColor(m_adcPane, (record.StatusB & STATUSB_ADC) ? QColor(Qt::red) : ButtonFace());
    // DataRate comes from the shared settings, not from the record.
    m_dataRatePane->setText(QString::asprintf("Data Rate = %1.2f PPS", m_global.DataRate));
    QLabel* pidPanes[2] = {m_pid1Pane, m_pid2Pane};
    for (int k = 0; k < 2; ++k) {
        const _sPidState& pid = record.Pid[k];
        // Record channel 0 is shown as PID 1. An active channel takes the heat or cool colour by
        // PID_HEAT and shows its temperature, then (+) and (-) for PID_PLUS and PID_MINUS, both
        // when both are set: channel 0 at 77.3 K with PID_PLUS reads "T1, K = 77.30(+)".
        if (pid.Flags & PID_ACTIVE) {
            SetPaneColor(pidPanes[k], ColorFromSetting((pid.Flags & PID_HEAT) ? m_global.sPID.ColorHeat
                                                                              : m_global.sPID.ColorCool));
            QString text = QString::asprintf("T%d, K = %1.2f", k + 1, double(pid.T));
            if (pid.Flags & PID_PLUS)
                text += QStringLiteral("(+)");
            if (pid.Flags & PID_MINUS)
                text += QStringLiteral("(-)");
            pidPanes[k]->setText(text);
        } else {
            ShowPidIdle(pidPanes[k]);
        }
    }
}

} // namespace qm
