// A processor bar that only chooses (no start, no dialog), bound to the processor use of an
// automatic-response entry or of a rule (the entry dialog and the rule dialog): the bar shows
// the use, a choice or new parameters go into the use at once. GUI thread only; neither the bar
// nor the use is owned.
#pragma once

#include "core/gen_datadefs.h"

class TPreProcessor_Frame;

// The bar shows Use's processor, parameters and working directory (none without a use), with
// the main window's form as owner form; the bar may not start the processor.
void ShowProcessorUse(TPreProcessor_Frame *Frame, PClSvrPreProcessor Use);
// Use lets its loaded library go and takes the bar's processor with that processor's own
// parameters, or none.
void TakeChosenProcessor(TPreProcessor_Frame *Frame, PClSvrPreProcessor Use);
// Use takes the bar's parameters.
void TakeProcessorUseParams(TPreProcessor_Frame *Frame, PClSvrPreProcessor Use);
// Use forgets its processor: no library, no index, no parameters.
void ClearProcessorUse(PClSvrPreProcessor Use);
