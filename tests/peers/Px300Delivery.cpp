/*
 * Plays one simulator output onto a connection: the delay first, then the pieces, with a timed gap
 * or a wait for a release between them. The pacer's mutex guards the stop flag and both counters,
 * so a stop from another thread ends either kind of wait.
 */
#include "tests/peers/Px300Delivery.h"

bool Px300Pacer::Pause(std::chrono::milliseconds d)
{
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, d, [&] { return m_bStop; });
    return !m_bStop;
}

bool Px300Pacer::WaitRelease()
{
    std::unique_lock lock(m_mutex);
    // Releases are counted, not flagged: with 2 released and 1 used this returns at once and uses
    // the second.
    m_cv.wait(lock, [&] { return m_bStop || m_nReleased > m_nUsed; });
    if (m_bStop)
        return false;
    ++m_nUsed;
    return true;
}

void Px300Pacer::Release()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_nReleased;
    }
    m_cv.notify_all();
}

void Px300Pacer::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_cv.notify_all();
}

void Px300Pacer::Restart()
{
    std::lock_guard lock(m_mutex);
    m_bStop = false;
    m_nReleased = m_nUsed = 0;
}

bool Px300Pacer::Stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_bStop;
}

Px300Delivered Px300Deliver(const Px300Output& out, Px300Pacer& pacer, const Px300WriteFn& write)
{
    if (out.delay.count() > 0 && !pacer.Pause(out.delay))
        return Px300Delivered::Failed;
    for (size_t i = 0; i < out.pieces.size(); ++i) {
        // The waits lie between pieces, so three pieces make two waits.
        if (i > 0) {
            const bool bGoOn = out.bHold ? pacer.WaitRelease() : pacer.Pause(out.gap);
            if (!bGoOn)
                return Px300Delivered::Failed;
        }
        const auto& piece = out.pieces[i];
        if (!piece.empty() && !write(piece.data(), piece.size()))
            return Px300Delivered::Failed;
    }
    return out.bDrop ? Px300Delivered::Drop : Px300Delivered::Done;
}
