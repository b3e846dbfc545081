#include "ui/uinstrumentthread.h"

#include "sequencer/cprogrammlogic.h"
#include "session/cinstrumentside.h"

#include <future>
#include <memory>
#include <utility>

TInstrumentThread::TInstrumentThread(CInstrumentSide& side, bool bThreaded, QObject* parent)
    : QObject(parent), m_side(side), m_threaded(bThreaded) {
    qRegisterMetaType<_sCycleRead>();
    if (m_threaded)
        m_thread = std::thread([this] { Run(); });
}

TInstrumentThread::~TInstrumentThread() {
    StopThread();
}

void TInstrumentThread::StopThread() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_one();
    m_thread.join();
}

void TInstrumentThread::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;
        TJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job(m_side);
        lock.lock();
    }
}

void TInstrumentThread::Post(TJob job) {
    if (!m_threaded) {
        job(m_side);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void TInstrumentThread::Answer(TAnswer answer) {
    if (!m_threaded) {
        answer();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(answer));
    }
    QMetaObject::invokeMethod(this, "DeliverAnswers", Qt::QueuedConnection);
}

void TInstrumentThread::DeliverAnswers() {
    for (;;) {
        TAnswer answer;
        {
            std::lock_guard lock(m_mutex);
            if (m_answers.empty())
                return;
            answer = std::move(m_answers.front());
            m_answers.pop_front();
        }
        answer();
    }
}

void TInstrumentThread::RequestPorts() {
    Post([this](CInstrumentSide& side) {
        const auto names = side.PortNames();
        Answer([this, names] {
            QStringList list;
            if (names)
                for (const std::string& name : *names)
                    list.append(QString::fromUtf8(name.c_str()));
            emit PortsListed(list, names.has_value());
        });
    });
}

void TInstrumentThread::RequestConnect(int port) {
    Post([this, port](CInstrumentSide& side) {
        const bool ok = side.Connect(port);
        Answer([this, port, ok] { emit ConnectDone(port, ok); });
    });
}

void TInstrumentThread::RequestDisconnect() {
    Post([this](CInstrumentSide& side) {
        const bool closed = side.Disconnect();
        Answer([this, closed] { emit DisconnectDone(closed); });
    });
}

void TInstrumentThread::RequestCycleRead(bool bRecordTaken) {
    Post([this, bRecordTaken](CInstrumentSide& side) {
        _sCycleRead read = side.ReadCycle(bRecordTaken);
        read.FailedCommand = std::exchange(m_failedCommand, std::string());
        Answer([this, read] { emit CycleRead(read); });
    });
}

void TInstrumentThread::RequestCycleStart() {
    Post([this](CInstrumentSide& side) {
        const _sCycleStart start = side.StartCycle();
        Answer([this, start] { emit CycleStarted(start.TriggerTime, start.bStarted); });
    });
}

template <typename F> void TInstrumentThread::Command(const char* what, F send) {
    Post([this, what, send](CInstrumentSide& side) {
        for (int attempt = 0; attempt < CProgrammLogic::kCommandAttempts; ++attempt)
            if (send(side))
                return;
        if (m_failedCommand.empty())
            m_failedCommand = what;
    });
}

bool TInstrumentThread::SetSampleCurrent(float currentMa) {
    Command("sample current",
            [currentMa](CInstrumentSide& side) { return side.SetSampleCurrent(currentMa); });
    return true;
}

bool TInstrumentThread::SelectSample(std::uint8_t channel) {
    Command("select sample", [channel](CInstrumentSide& side) { return side.SelectSample(channel); });
    return true;
}

bool TInstrumentThread::SetPid(std::uint8_t channel, float setPointK, float value) {
    Command(channel == 0 ? "PID 0" : "PID 1",
            [=](CInstrumentSide& side) { return side.SetPid(channel, setPointK, value); });
    return true;
}

bool TInstrumentThread::SetTemperature(float setPointK) {
    Command("set point", [setPointK](CInstrumentSide& side) { return side.SetTemperature(setPointK); });
    return true;
}

bool TInstrumentThread::SetMode(int mode) {
    Command(mode == 0 ? "current off" : "current mode",
            [mode](CInstrumentSide& side) { return side.SetMode(mode); });
    return true;
}

bool TInstrumentThread::Shutdown() {
    if (!m_threaded)
        return m_side.Disconnect();
    if (!m_thread.joinable())
        return false;
    // The rest state and the closing of the link come right after the exchange under way; what
    // else was waiting is dropped, and the thread ends once they are done.
    auto closed = std::make_shared<std::promise<bool>>();
    std::future<bool> result = closed->get_future();
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_jobs.clear();
        m_jobs.push_back([closed](CInstrumentSide& side) { closed->set_value(side.Disconnect()); });
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    return result.get();
}
