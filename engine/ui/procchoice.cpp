/*
 * Copies a processor choice between a bar and a use. Showing goes from the use to the bar, taking
 * goes from the bar to the use, and nothing is saved to a file here. Only showing accepts a null
 * use.
 */
#include "engine/ui/procchoice.h"

#include "engine/ui/clserv_mainwnd.h"
#include "engine/ui/fr_preproc.h"

void ShowProcessorUse(TPreProcessor_Frame *Frame, PClSvrPreProcessor Use)
{
    Frame->Processor = Use ? Use->Proc : nullptr;
    Frame->InitParams = Use ? Use->InitParams : QString();
    Frame->ProcessParams = Use ? Use->ProcessParams : QString();
    Frame->WorkDir = Use ? Use->WorkDir : QString();
    Frame->OwnerForm = ClSvrMainForm ? ClSvrMainForm->Form : nullptr;
    Frame->SetStartAllowed(false);
}

void TakeChosenProcessor(TPreProcessor_Frame *Frame, PClSvrPreProcessor Use)
{
    Use->LibHandle.reset();
    // The parameters come from the processor's own record, not from the bar, so a new choice
    // replaces those edited for the previous one.
    if (PPreProcessor p = Frame->Processor) {
        Use->idx = p->idx;
        Use->Proc = p;
        Use->InitParams = p->InitParams;
        Use->ProcessParams = p->ProcessParams;
    } else {
        ClearProcessorUse(Use);
    }
}

void TakeProcessorUseParams(TPreProcessor_Frame *Frame, PClSvrPreProcessor Use)
{
    Use->InitParams = Frame->InitParams;
    Use->ProcessParams = Frame->ProcessParams;
}

void ClearProcessorUse(PClSvrPreProcessor Use)
{
    Use->LibHandle.reset();
    Use->idx = -1;
    Use->Proc = nullptr;
    Use->InitParams.clear();
    Use->ProcessParams.clear();
}
