// The data evaluation of a probe answer: whether an answer, given as hex text, satisfies one
// entry of the toolbox's rule list (the rules file "rules_<n>.xml", read into the program's
// automatic-response list). It is the suite's one rule matcher (engine/thrdAutoResp) with the
// evaluation's options (DataEvalOptions):
//   - no entry, an entry without rules, or empty data: false;
//   - a byte count below 1 takes the whole answer; the first byte must lie within the answer,
//     and an integer or string rule whose part is empty or shorter than its byte count never
//     matches; searches look at byte boundaries only;
//   - an integer rule compares the answer's value with the rule's value (V op R);
//   - the rules' own active flags are not consulted; AND needs every rule, OR one;
//   - a processor rule gets every byte of the answer (zero bytes included); its library is
//     loaded on first use, under the program's library guard (a root program loads only
//     libraries that root owns and nobody else may write), and its handle is kept in the rule's
//     processor use. With bProcOut set, the output must equal sProcOut.
//
// Threads: the ping workers and the probes' receive threads evaluate at the same time against
// the same list; the list must not change while passes run. The first load of a rule's
// library is serialised by one lock, so two passes never write the handle at once.
#pragma once

#include "core/gen_datadefs.h"
#include "engine/thrdAutoResp.h"

#include <QString>

namespace zeltoolbox {

TRuleMatchOptions DataEvalOptions();
bool EvaluateRules(const TAutoListEntry *Entry, const QString &HexData);

} // namespace zeltoolbox
