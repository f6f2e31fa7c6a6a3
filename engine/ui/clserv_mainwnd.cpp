/*
 * Holds the process-wide main-window pointer and two factory registries, one keyed by page and one
 * with a single entry, where a later registration replaces the earlier.
 */
#include "engine/ui/clserv_mainwnd.h"

#include <QHash>

TClSvrMainWindow *ClSvrMainForm = nullptr;

namespace {

// Built on first use: registrations run during static initialisation.
QHash<qint32, TClSvrPageFactory> &pageFactories()
{
    static QHash<qint32, TClSvrPageFactory> f;
    return f;
}

TClSvrClientsFactory &clientsFactory()
{
    static TClSvrClientsFactory f;
    return f;
}

} // namespace

void RegisterClSvrPage(TClSvrPage Page, TClSvrPageFactory Factory)
{
    pageFactories().insert(qint32(Page), std::move(Factory));
}

TClSvrPageFactory FindClSvrPage(TClSvrPage Page)
{
    // An unregistered page yields a default-constructed function; calling it would throw
    // std::bad_function_call.
    return pageFactories().value(qint32(Page));
}

void RegisterClSvrClientsWindow(TClSvrClientsFactory Factory)
{
    clientsFactory() = std::move(Factory);
}

TClSvrClientsFactory FindClSvrClientsWindow()
{
    return clientsFactory();
}
