// The rack clients as the sending and keep-alive threads reach them: a process-wide table from
// a slot's index number to its TZelRackClient. A slot is entered when it is set up
// (TRackStore::SetupRackClientSlot) and taken out first thing when it is freed
// (~TRackClientListEntry), before its client goes.
//
// With(Index, F) runs F with the client while the slot is entered and holds the slot's use
// lock meanwhile; Unregister takes the slot out and then waits on that lock for a call under
// way, so a client is never freed while a thread sends through it. F must not block for long
// (TZelRackClient::Send queues its data and returns). Any thread.
#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

class TZelRackClient;

class TRackClientRegistry {
public:
    void Register(qint32 Index, TZelRackClient *Client);
    // Only when Client is the one entered under Index (nullptr: whichever).
    void Unregister(qint32 Index, TZelRackClient *Client = nullptr);
    // False when no slot has that number (F not called).
    bool With(qint32 Index, const std::function<void(TZelRackClient &)> &F);

private:
    struct TRef {
        std::mutex Use;
        TZelRackClient *Client = nullptr; // nullptr once taken out
    };
    std::mutex m_mutex;
    std::unordered_map<qint32, std::shared_ptr<TRef>> m_refs;
};

TRackClientRegistry &RackClients();
