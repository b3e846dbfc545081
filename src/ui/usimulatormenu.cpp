/*
 * Adds simulator entries to the device menu and handles them. AddTo puts in a checkable speed
 * group only when the control offers SetSpeed, and a copy-samples entry only when it offers
 * GetConfig, its enabled state refreshed each time the menu shows. OnCopySamples writes the
 * simulator's descriptions into the session's samples through EditSample, emits SamplesCopied and
 * reports the changed samples in a non-modal box that replaces any earlier one.
 */
#include "ui/usimulatormenu.h"

#include "files/usaveloadfile.h"
#include "session/cmeasuresession.h"
#include "simulator/csimconfig.h"
#include "ui/uerrorbox.h"

#include <QActionGroup>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace qm {

// Parented to window, so it lives as long as the window whose menu it fills.
TSimulatorMenu::TSimulatorMenu(const TSimulatorControl& sim, CMeasureSession& session, QWidget* window)
    : QObject(window), m_sim(sim), m_session(session), m_window(window) {}

void TSimulatorMenu::AddTo(QMenu* device) {
    if (m_sim.SetSpeed) {
        device->addSeparator();
        m_speedMenu = device->addMenu(QStringLiteral("Simulator &speed"));
        m_speedMenu->setObjectName(QStringLiteral("SimulatorSpeed1"));
        m_speedGroup = new QActionGroup(m_window);
        // Without GetSpeed the current speed counts as 1, so x1 starts checked.
        const double current = m_sim.GetSpeed ? m_sim.GetSpeed() : 1.0;
        // Each factor is kept as the action's data, which OnSpeedChosen reads back; the action
        // group keeps one choice checked.
        for (int factor : {1, 10, 60}) {
            QAction* action = m_speedMenu->addAction(QStringLiteral("x%1").arg(factor));
            action->setCheckable(true);
            action->setData(factor);
            // Compared with a tolerance since the speed is a double; a speed such as 5 checks no
            // entry.
            action->setChecked(std::abs(current - factor) < 1e-9);
            m_speedGroup->addAction(action);
        }
        connect(m_speedGroup, &QActionGroup::triggered, this, &TSimulatorMenu::OnSpeedChosen);
    }
    if (m_sim.GetConfig) {
        QAction* copy = device->addAction(QStringLiteral("Copy simulator &samples"), this,
                                          &TSimulatorMenu::OnCopySamples);
        copy->setObjectName(QStringLiteral("CopySimulatorSamples1"));
        // The real samples' descriptions are not the simulator's business while an instrument is open.
        connect(device, &QMenu::aboutToShow, copy, [this, copy] { copy->setEnabled(MayCopySamples()); });
    }
}

void TSimulatorMenu::OnSpeedChosen(QAction* action) {
    if (!m_sim.SetSpeed)
        return;
    m_sim.SetSpeed(action->data().toDouble());
    emit SpeedChanged();
}

bool TSimulatorMenu::MayCopySamples() const {
    // Allowed with a config when no instrument is connected, or when IsActive exists and answers
    // true.
    return m_sim.GetConfig && (!m_session.IsConnected() || (m_sim.IsActive && m_sim.IsActive()));
}

void TSimulatorMenu::OnCopySamples() {
    // Checked again because the entry's enabled state was set only when the menu last showed.
    if (!MayCopySamples())
        return;
    const _sSimConfig config = m_sim.GetConfig();
    // Only the shorter count is copied: 3 simulator samples and 5 session samples fill positions 0
    // to 2 and leave 3 and 4 as they are.
    const std::size_t n = std::min(config.Samples.size(), m_session.SampleCount());
    auto describe = [](const CSample& s) {
        return QString::asprintf("%.2f x %.2f x %.2f mm, lead wire %.2f x %.3f mm, %.2f mA", s.GetA(usMilli),
                                 s.GetB(usMilli), s.GetL(usMilli), s.GetWireL(usMilli), s.GetWireD(usMilli),
                                 s.GetCurrent(usMilli));
    };
    QStringList changes;
    for (std::size_t i = 0; i < n; ++i) {
        const CSample before = m_session.Sample(i);
        CSample sample = before;
        ApplySimSample(config.Samples[i], static_cast<std::int32_t>(i), sample);
        // The descriptions are part of the measurement file: a saved measurement is saved no more.
        const bool differs = SavedDescriptionDiffers(before, sample);
        if (const CResult edited = m_session.EditSample(i, sample); !edited) {
            ShowErrorBox(m_window, QString::fromStdString(edited.Message));
            // Stops at the first refusal; samples before it stay copied, and SamplesCopied is
            // still emitted.
            break;
        }
        if (differs) {
            changes << QStringLiteral("Sample # %1: %2\n    was %3")
                           .arg(i)
                           .arg(describe(sample), describe(before));
        }
    }
    emit SamplesCopied();
    // Said beside the window, not in the way: a rehearsal copies the descriptions on its own.
    delete m_window->findChild<QMessageBox*>(QStringLiteral("InformationBox"));
    auto* box = new QMessageBox(
        QMessageBox::Information, QStringLiteral("Copy simulator samples"),
        changes.isEmpty()
            ? QStringLiteral("The samples already have the simulator's descriptions; nothing changed.")
            : QStringLiteral("The simulator's descriptions were copied into %1 of %2 samples.")
                  .arg(changes.size())
                  .arg(n),
        QMessageBox::Ok, m_window);
    box->setObjectName(QStringLiteral("InformationBox"));
    // Freed when closed, since nothing else keeps the pointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_ShowWithoutActivating); // F5 still reaches the window
    if (!changes.isEmpty())
        box->setInformativeText(changes.join(QLatin1Char('\n')));
    box->show();
}

} // namespace qm
