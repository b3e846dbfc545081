#include "ui/uconnection.h"

#include "session/cmeasuresession.h"
#include "ui/uerrorbox.h"
#include "ui/uinstrumentthread.h"

#include <QActionGroup>
#include <QMenu>

#include <utility>

namespace qm {

TConnection::TConnection(CMeasureSession& session, TInstrumentThread& instrument, QWidget* window)
    : QObject(window), m_session(session), m_instrument(instrument), m_window(window) {
    connect(&m_instrument, &TInstrumentThread::PortsListed, this, &TConnection::OnPortsListed);
    connect(&m_instrument, &TInstrumentThread::ConnectDone, this, &TConnection::OnConnectDone);
    connect(&m_instrument, &TInstrumentThread::DisconnectDone, this, &TConnection::OnDisconnectDone);
}

void TConnection::AddTo(QMenu* device) {
    m_portMenu = device->addMenu(QStringLiteral("Available &Ports"));
    m_portMenu->setObjectName(QStringLiteral("AvailablePorts1"));
    m_portGroup = new QActionGroup(m_window);
    m_portGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
}

void TConnection::BuildPortMenu() {
    m_instrument.RequestPorts();
}

void TConnection::OnPortsListed(const QStringList& names, bool listed) {
    for (QAction* action : m_portGroup->actions())
        m_portGroup->removeAction(action);
    m_portMenu->clear();
    const int count = listed ? int(names.size()) : -1;
    if (listed) {
        for (int i = 0; i < count; ++i) {
            QAction* action = m_portMenu->addAction(QStringLiteral("%1. %2").arg(i + 1).arg(names[i]));
            action->setObjectName(QStringLiteral("Port%1").arg(i));
            action->setCheckable(true);
            action->setData(int(i));
            m_portGroup->addAction(action);
            connect(action, &QAction::triggered, this, [this, action] { OnPortClicked(action); });
        }
        m_portMenu->addSeparator();
    }
    // The mark belongs to the open port; a port that vanished from the list leaves no mark.
    if (m_markedPort >= count)
        m_markedPort = -1;
    ApplyPortMarks();
    QAction* refresh = m_portMenu->addAction(QStringLiteral("&Refresh"), this, &TConnection::BuildPortMenu);
    refresh->setObjectName(QStringLiteral("PortRefresh"));
}

void TConnection::ApplyPortMarks() {
    for (QAction* action : m_portGroup->actions())
        action->setChecked(action->data().toInt() == m_markedPort);
}

void TConnection::OnPortClicked(QAction* action) {
    // Qt has already toggled the entry; the marks follow our own state instead.
    ApplyPortMarks();
    const int port = action->data().toInt();
    if (m_session.IsConnected()) {
        // During a run the question says what disconnecting does to it, and Enter keeps the link.
        const bool running = m_session.IsRunning();
        const QString question =
            running ? QStringLiteral("A measurement is running. Disconnecting suspends it: the instrument is "
                                     "put to rest and the point being measured is measured again from its "
                                     "first mode once a device is connected.\n"
                                     "Do you want to disconnect from device?")
                    : QStringLiteral("Do you want to disconnect from device?");
        if (AskQuestion(m_window, question, running ? QMessageBox::No : QMessageBox::Yes) != QMessageBox::Yes)
            return;
        // The choice is taken up once the link is closed (OnDisconnectDone).
        m_portAfterDisconnect = port;
        DisconnectDevice();
        return;
    }
    TogglePort(port);
}

void TConnection::TogglePort(int port) {
    m_markedPort = m_markedPort == port ? -1 : port;
    ApplyPortMarks();
    if (m_markedPort == port) {
        m_reportConnectFailure = true;
        ConnectDevice(port);
    }
    emit StateChanged();
}

bool TConnection::ConnectDevice(int port) {
    m_instrument.RequestConnect(port);
    return m_session.ConnectedPort() == port;
}

void TConnection::OnConnectDone(int port, bool ok) {
    const bool report = std::exchange(m_reportConnectFailure, false);
    // A run suspended by a disconnection: the disconnection put the instrument to rest (current
    // off, set points 300 K), so the session has the point being measured measured again from its
    // beginning, with its sample, current and set point sent anew; finished points stay.
    m_session.Connected(port, ok);
    if (ok) {
        // The runs record the instrument by the name the port menu gives it.
        for (QAction* action : m_portGroup->actions())
            if (action->data().toInt() == port)
                m_session.SetEndpoint(action->text().remove(QLatin1Char('&')).toStdString());
        emit LinkOpened();
    } else if (report)
        ShowErrorBox(m_window, QStringLiteral("Cannot connected to selected device."));
    emit StateChanged();
}

bool TConnection::DisconnectDevice() {
    if (!m_session.IsConnected())
        return true;
    m_instrument.RequestDisconnect();
    return !m_session.IsConnected();
}

void TConnection::OnDisconnectDone(bool closed) {
    m_session.Disconnected(closed);
    emit LinkClosed(closed);
    const int port = std::exchange(m_portAfterDisconnect, -1);
    if (closed && port >= 0)
        TogglePort(port);
    emit StateChanged();
}

} // namespace qm
