#pragma once

#include <QObject>
#include <QStringList>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace qm {

class CMeasureSession;
class TInstrumentThread;

// The connection to the instrument: Device > Available Ports with the open port marked, connecting
// and disconnecting through the instrument thread, and the questions and errors they bring. The
// acquisition follows by signals: it starts when a link opened and stops when it closed.
class TConnection : public QObject {
    Q_OBJECT
public:
    // window is the parent of the message boxes.
    TConnection(CMeasureSession& session, TInstrumentThread& instrument, QWidget* window);

    // Adds the "Available &Ports" submenu to device (filled by BuildPortMenu).
    void AddTo(QMenu* device);
    QMenu* PortMenu() const { return m_portMenu; }
    // Builds the submenu again from the link's interface list.
    void BuildPortMenu();

    // Opens port i, says hello to the instrument. True when connected by the time it returns.
    bool ConnectDevice(int port);
    // Puts the instrument into its rest state and closes the link. True when the link is closed by
    // the time it returns (or was not open).
    bool DisconnectDevice();

signals:
    // A link was opened: the acquisition starts.
    void LinkOpened();
    // The link was asked to close; closed: it did (the acquisition stops).
    void LinkClosed(bool closed);
    // Connected or not, running or not may have changed: the buttons follow.
    void StateChanged();

private:
    void OnPortsListed(const QStringList& names, bool listed);
    void ApplyPortMarks();
    void OnPortClicked(QAction* action);
    void TogglePort(int port);
    void OnConnectDone(int port, bool ok);
    void OnDisconnectDone(bool closed);

    CMeasureSession& m_session;
    TInstrumentThread& m_instrument;
    QWidget* m_window;
    QMenu* m_portMenu = nullptr;
    QActionGroup* m_portGroup = nullptr;
    int m_markedPort = -1;
    // The port chosen while another was open: connected once that one is closed.
    int m_portAfterDisconnect = -1;
    // The connection under way was asked for from the port menu, which reports a failure.
    bool m_reportConnectFailure = false;
};

} // namespace qm
