// The ping frame's "Action" button: the program-wide action processor run on entries.
#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"
#include "core/ui/frm_shared.h"
#include "engine/cl_dataproc.h"
#include "toolbox/fr_ping.h"
#include "toolbox/main.h"
#include "toolbox/tbsettings.h"

#include <QTreeWidgetItemIterator>

namespace zeltoolbox {

void TPing_Frame::Action_TBClick()
{
    PPreProcessor proc = FindPreProcByIdx(TbSettings.ActionProcessor.ActPreProcIdx, &PreProcList);
    if (!proc) {
        ShowAppMessageBox(QStringLiteral("No Action-Processor defined!"), QStringLiteral("Zelmora Error"), mtError);
        return;
    }
    QList<TPingTreeItem *> rows;
    for (QTreeWidgetItemIterator it(Ping_VST); *it; ++it)
        if ((*it)->isSelected())
            rows << Row(*it);
    if (rows.size() < 2) {
        TPingTreeItem *f = Row(Ping_VST->currentItem());
        if (f && f->Data.NodeKind == nkEntry && f->Data.entry)
            RunActionProcessor(f, proc);
        return;
    }
    // Tree order; group, top and MAC rows are skipped.
    for (TPingTreeItem *r : rows)
        if (r->Data.NodeKind == nkEntry && r->Data.entry)
            RunActionProcessor(r, proc);
}

void TPing_Frame::RunActionProcessor(TPingTreeItem *Row, PPreProcessor Proc)
{
    if (!Row || !Row->Data.entry || !Proc)
        return;
    // The library is loaded through the program's load guard: only a library root owns and
    // nobody else may write runs inside this root program.
    if (!LoadPreProcLib(Proc) || !DataProcessorLoaded(GetPreProcLibHandle(Proc))) {
        TZelmora_MainForm::LogMsg(QStringLiteral("load Action-Processor failed"), lvInfo);
        return;
    }
    const QString addr = IpToStr(Row->Data.entry->ipAddr);
    TZelmora_MainForm::LogMsg(QStringLiteral("Action-Processor start: ") + addr, lvInfo);
    const QByteArray input = "addr=" + addr.toLatin1() + "\r\nport=\r\nprot=\r\nresp=";
    QString params = TbSettings.ActionProcessor.ActPreProcParam;
    if (params.isEmpty())
        params = Proc->ProcessParams;
    else
        params.replace(QStringLiteral("<!IP-ADDR!>"), addr);
    QByteArray output;
    const qint32 result = CallStartDataProcessorMsg(GetPreProcLibHandle(Proc), input, params, output);
    QString text = QStringLiteral("Action-Processor result: ") + addr + QStringLiteral(" - ") + QString::number(result);
    if (LogProps.LogLevel >= lvDebug)
        text += QStringLiteral(" / ") + QString::fromUtf8(output);
    TZelmora_MainForm::LogMsg(text, lvInfo);
}

} // namespace zeltoolbox
