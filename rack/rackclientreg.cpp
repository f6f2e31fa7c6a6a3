// The rack clients as the worker threads reach them (see the header).
#include "rack/rackclientreg.h"

void TRackClientRegistry::Register(qint32 Index, TZelRackClient *Client)
{
    if (Index < 0 || !Client)
        return;
    auto ref = std::make_shared<TRef>();
    ref->Client = Client;
    std::lock_guard<std::mutex> lk(m_mutex);
    m_refs[Index] = std::move(ref);
}

void TRackClientRegistry::Unregister(qint32 Index, TZelRackClient *Client)
{
    std::shared_ptr<TRef> ref;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        auto it = m_refs.find(Index);
        // If index 7 was entered again for client B, a late Unregister(7, A) leaves B's entry
        // alone.
        if (it == m_refs.end() || (Client && it->second->Client != Client))
            return;
        ref = std::move(it->second);
        m_refs.erase(it);
    }
    // m_mutex is already released, so other slots stay usable during the wait. Use is not
    // recursive: F must not unregister its own slot.
    std::lock_guard<std::mutex> use(ref->Use); // waits for a send under way
    ref->Client = nullptr;
}

bool TRackClientRegistry::With(qint32 Index, const std::function<void(TZelRackClient &)> &F)
{
    std::shared_ptr<TRef> ref;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        auto it = m_refs.find(Index);
        if (it == m_refs.end())
            return false;
        // The shared copy keeps the TRef and its mutex alive even if Unregister erases the entry
        // now.
        ref = it->second;
    }
    std::lock_guard<std::mutex> use(ref->Use);
    // Unregister may have finished between the lookup and this lock; the cleared pointer shows it.
    if (!ref->Client)
        return false;
    F(*ref->Client);
    return true;
}

TRackClientRegistry &RackClients()
{
    static TRackClientRegistry r;
    return r;
}
