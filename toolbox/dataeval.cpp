/*
 * Evaluates a probe answer by handing it to AutoRespEntryMatches with one fixed option set, whose
 * ProcLibrary callback loads a rule's processor library when it is first needed.
 */
#include "toolbox/dataeval.h"

#include "engine/cl_dataproc.h"

#include <mutex>

namespace zeltoolbox {

namespace {

std::mutex g_loadMutex;

// The rule's processor use, its library loaded on first use.
TLibHandle ruleLibrary(const TRuleListEntry &Rule)
{
    // Held across both the check and the load, so a second thread waits and then finds the library
    // loaded.
    std::lock_guard<std::mutex> lk(g_loadMutex);
    PClSvrPreProcessor use = Rule.Proc;
    if (!use || !use->Proc)
        return {};
    if (!DataProcessorLoaded(use->LibHandle))
        LoadDataProcessorCopy(use);
    return use->LibHandle;
}

} // namespace

TRuleMatchOptions DataEvalOptions()
{
    TRuleMatchOptions o;
    o.WholeDataWhenNoBytes = true;
    o.DataValueFirst = true;
    o.EveryRuleTakesPart = true;
    o.NothingMatchesEmpty = true;
    o.ProcGetsBytes = true;
    o.ProcLibrary = ruleLibrary;
    return o;
}

bool EvaluateRules(const TAutoListEntry *Entry, const QString &HexData)
{
    if (!Entry)
        return false;
    static const TRuleMatchOptions opt = DataEvalOptions();
    return AutoRespEntryMatches(*Entry, HexData, opt);
}

} // namespace zeltoolbox
