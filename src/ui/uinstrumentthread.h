#pragma once

#include "instrument/cinstrumentcommands.h"
#include "session/ctickinstrument.h"

#include <QObject>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qm {

class CInstrumentSide;

// The instrument's own thread in the window. It alone touches the device and its link (through
// CInstrumentSide): the acquisition ticks, connecting and disconnecting, and every command the
// window and the sequencer send, one after the other in the order they were asked for, so no
// exchange needs a lock. Requests return at once; what the instrument answered comes back by value,
// queued to the window's thread, as the signals below and as the answers of the session's ticks
// (CTickInstrument). The window never waits on the instrument.
//
// Without a thread (bThreaded false) every request is done at once on the caller's thread and the
// signals come before the request returns: the tests drive the window that way, tick by tick.
class TInstrumentThread : public QObject, public CInstrumentCommands, public CTickInstrument {
    Q_OBJECT
public:
    // side must outlive this object.
    TInstrumentThread(CInstrumentSide& side, bool bThreaded, QObject* parent = nullptr);
    // Ends the thread after the exchange under way; requests still waiting are dropped.
    ~TInstrumentThread() override;

    bool IsThreaded() const { return m_threaded; }

    void RequestPorts();
    void RequestConnect(int port);
    void RequestDisconnect();
    // What else lives on the instrument thread (the built-in simulator's clock) is changed only
    // there: job runs after every request before it.
    void RequestJob(std::function<void()> job);

    // The halves of an acquisition tick; the answers come on the window's thread.
    void RequestCycleRead(bool bRecordTaken, TReadAnswer answer) override;
    void RequestCycleStart(TStartAnswer answer) override;

    // Queued commands: each returns true when it was taken in. On the instrument thread the side
    // gives each its attempts; the name of one that failed them all comes back to the window's
    // thread, before the answers of the requests that followed it, for TakeFailedCommand.
    bool SetSampleCurrent(float currentMa) override;
    bool SelectSample(std::uint8_t channel) override;
    bool SetPid(std::uint8_t channel, float setPointK, float value) override;
    bool SetTemperature(float setPointK) override;
    bool SetMode(int mode) override;
    std::string TakeFailedCommand() override;

    // At the end of the program: requests still waiting are dropped, and right after the exchange
    // under way the instrument is put into its rest state and the link closed; then the thread
    // ends. Every exchange is bounded by the link's reply time-out, so with a silent instrument this
    // takes about 2 s at most. True when the link was closed. Later requests are ignored.
    bool Shutdown();

signals:
    // The port list (listed false: the link cannot list its ports).
    void PortsListed(QStringList names, bool listed);
    void ConnectDone(int port, bool ok);
    void DisconnectDone(bool closed);

private:
    using TJob = std::function<void(CInstrumentSide&)>;
    // An answer made on the instrument thread, run on the window's thread (it emits a signal).
    using TAnswer = std::function<void()>;

    CInstrumentSide& m_side;
    const bool m_threaded;

    // Requests and answers cross between the threads here, under the mutex; Qt only carries the
    // wake-up for DeliverAnswers.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<TJob> m_jobs;
    std::deque<TAnswer> m_answers;
    bool m_closing = false; // no more requests are taken in
    bool m_stop = false;    // the thread ends once its queue is empty
    std::thread m_thread;

    // Only the window's thread touches it: the first command that failed since the last
    // TakeFailedCommand, as the instrument thread answered.
    std::string m_failedCommand;

    // Runs job on the instrument's thread, after every job asked for before it.
    void Post(TJob job);
    // A command, sent by the side on the instrument thread.
    template <typename F> void Command(F send);
    // From the instrument thread: runs answer on the window's thread.
    void Answer(TAnswer answer);
    Q_INVOKABLE void DeliverAnswers();
    void Run();
    void StopThread();
};

} // namespace qm
