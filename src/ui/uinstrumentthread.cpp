/*
 * Runs every device exchange on one worker thread fed by a first-in, first-out queue of jobs, and
 * carries each result back to the window's thread as a queued answer. Post appends a job to
 * m_jobs, and Run takes the jobs one at a time and runs them with the mutex released. Answer
 * appends a closure to m_answers and asks Qt to run DeliverAnswers on this object's thread, which
 * empties that queue in order. Every request and command is built the same way: a job that calls
 * CInstrumentSide, then an answer that emits a signal, calls the caller's callback or records a
 * failed command. With bThreaded false both steps run inline on the caller's thread. StopThread
 * and Shutdown both block further requests, drop waiting jobs and join the thread.
 */
#include "ui/uinstrumentthread.h"

#include "session/cinstrumentside.h"

#include <future>
#include <memory>
#include <utility>

namespace qm {

TInstrumentThread::TInstrumentThread(CInstrumentSide& side, bool bThreaded, QObject* parent)
    : QObject(parent), m_side(side), m_threaded(bThreaded) {
    // m_thread is the last member, so every member Run uses is already initialized when the thread
    // starts.
    if (m_threaded)
        m_thread = std::thread([this] { Run(); });
}

TInstrumentThread::~TInstrumentThread() {
    // After Shutdown, or when there is no thread, the thread is not joinable and this returns at
    // once.
    StopThread();
}

void TInstrumentThread::StopThread() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_stop = true;
        // Only waiting jobs are dropped; a job already running finishes, because Run looks at the
        // queue only between jobs. From here on m_closing turns every Post into a no-op.
        m_jobs.clear();
    }
    m_wake.notify_one();
    m_thread.join();
}

void TInstrumentThread::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The predicate covers spurious wake-ups and a notify sent before the wait began.
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        // With jobs left, they still run after m_stop is set, so the thread ends only once the
        // queue is empty (Shutdown relies on this for its disconnect job).
        if (m_jobs.empty())
            return;
        TJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Unlocked during the exchange, so Post and Answer on other threads do not wait for a slow
        // instrument.
        lock.unlock();
        job(m_side);
        lock.lock();
    }
}

void TInstrumentThread::Post(TJob job) {
    if (!m_threaded) {
        // The job's own Answer also runs inline, so its signal is emitted before Post returns.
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
    // Queued, so DeliverAnswers runs later on the thread this object lives in. Several wake-ups
    // may be queued for one batch; the later ones find the queue empty and return.
    QMetaObject::invokeMethod(this, "DeliverAnswers", Qt::QueuedConnection);
}

void TInstrumentThread::DeliverAnswers() {
    for (;;) {
        TAnswer answer;
        {
            std::lock_guard lock(m_mutex);
            if (m_answers.empty())
                return;
            // Each answer runs outside the lock, so the instrument thread can keep appending while
            // it runs; order stays first in, first out.
            answer = std::move(m_answers.front());
            m_answers.pop_front();
        }
        answer();
    }
}

void TInstrumentThread::RequestPorts() {
    Post([this](CInstrumentSide& side) {
        const auto names = side.PortNames();
        // names is copied into the answer, so the list crosses threads by value. When the side
        // returns no list, an empty list is emitted with listed false.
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

void TInstrumentThread::RequestJob(std::function<void()> job) {
    Post([job = std::move(job)](CInstrumentSide&) { job(); });
}

void TInstrumentThread::RequestCycleRead(bool bRecordTaken, TReadAnswer answer) {
    Post([this, bRecordTaken, answer = std::move(answer)](CInstrumentSide& side) {
        const _sCycleRead read = side.ReadCycle(bRecordTaken);
        Answer([answer, read] { answer(read); });
    });
}

void TInstrumentThread::RequestCycleStart(TStartAnswer answer) {
    Post([this, answer = std::move(answer)](CInstrumentSide& side) {
        const _sCycleStart start = side.StartCycle();
        Answer([answer, start] { answer(start); });
    });
}

template <typename F> void TInstrumentThread::Command(F send) {
    Post([this, send](CInstrumentSide& side) {
        if (send(side))
            return;
        // The failing command's name is taken on the instrument thread right after the failed
        // send; on the window's thread only the first failure since the last TakeFailedCommand is
        // kept.
        Answer([this, failed = side.TakeFailedCommand()] {
            if (m_failedCommand.empty())
                m_failedCommand = failed;
        });
    });
}

bool TInstrumentThread::SetSampleCurrent(float currentMa) {
    Command([currentMa](CInstrumentSide& side) { return side.SetSampleCurrent(currentMa); });
    // true only means the command was handed to Post; whether it went through is known later,
    // through TakeFailedCommand.
    return true;
}

bool TInstrumentThread::SelectSample(std::uint8_t channel) {
    Command([channel](CInstrumentSide& side) { return side.SelectSample(channel); });
    return true;
}

bool TInstrumentThread::SetPid(std::uint8_t channel, float setPointK, float value) {
    Command([=](CInstrumentSide& side) { return side.SetPid(channel, setPointK, value); });
    return true;
}

bool TInstrumentThread::SetTemperature(float setPointK) {
    Command([setPointK](CInstrumentSide& side) { return side.SetTemperature(setPointK); });
    return true;
}

bool TInstrumentThread::SetMode(int mode) {
    Command([mode](CInstrumentSide& side) { return side.SetMode(mode); });
    return true;
}

std::string TInstrumentThread::TakeFailedCommand() {
    // Returns the name and leaves the member empty, so the next failure is recorded again.
    return std::exchange(m_failedCommand, std::string());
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
        // The disconnect becomes the only job left, and m_stop makes Run return as soon as it is
        // done.
        m_jobs.clear();
        m_jobs.push_back([closed](CInstrumentSide& side) { closed->set_value(side.Disconnect()); });
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    // The job has set the value before join returns, so get does not block.
    return result.get();
}

} // namespace qm
