#pragma once

#include "instrument/cinstrumentcommands.h"
#include "sequencer/cacquisitionloop.h"

#include <QObject>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>

class CInstrumentSide;

Q_DECLARE_METATYPE(_sCycleRead)

// The instrument's own thread in the window. It alone touches the device and its link (through
// CInstrumentSide): the acquisition ticks, connecting and disconnecting, and every command the
// window and the sequencer send, one after the other in the order they were asked for, so no
// exchange needs a lock. Requests return at once; what the instrument answered comes back by value
// through the signals below, queued to the window's thread. The window never waits on the
// instrument.
//
// Without a thread (bThreaded false) every request is done at once on the caller's thread and the
// signals come before the request returns: the tests drive the window that way, tick by tick.
class TInstrumentThread : public QObject, public CInstrumentCommands {
    Q_OBJECT
public:
    // side must outlive this object.
    TInstrumentThread(CInstrumentSide& side, bool bThreaded, QObject* parent = nullptr);
    // Ends the thread (see Shutdown).
    ~TInstrumentThread() override;

    bool IsThreaded() const { return m_threaded; }

    void RequestPorts();
    void RequestConnect(int port);
    void RequestDisconnect();
    void RequestCycleRead();
    void RequestCycleStart();

    // Queued commands: each returns true when it was taken in.
    bool SetSampleCurrent(float currentMa) override;
    bool SelectSample(std::uint8_t channel) override;
    bool SetPid(std::uint8_t channel, float setPointK, float value) override;
    bool SetTemperature(float setPointK) override;
    bool SetMode(int mode) override;

    // At the end of the program: requests still waiting are dropped, the instrument is put into its
    // rest state and the link closed, waited for at most timeout; then the thread ends after the
    // exchange under way. True when the link was closed in time. Later requests are ignored.
    bool Shutdown(std::chrono::milliseconds timeout);

signals:
    // The port list (listed false: the link cannot list its ports).
    void PortsListed(QStringList names, bool listed);
    void ConnectDone(int port, bool ok);
    void DisconnectDone(bool closed);
    void CycleRead(_sCycleRead read);
    void CycleStarted(quint32 triggerTime);

private:
    CInstrumentSide& m_side;
    const bool m_threaded;
    QThread m_thread;
    QObject* m_context = nullptr; // lives in m_thread; queued jobs run in its event loop
    std::atomic<bool> m_closing{false};

    // Runs job on the instrument's thread, after every job asked for before it.
    void Post(std::function<void(CInstrumentSide&)> job);
};
