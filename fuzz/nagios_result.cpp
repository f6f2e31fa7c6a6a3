// The toolbox's reader of a Nagios receiver's answer (NagiosReadResult) on hostile answers.
#include "fuzz/fuzzutil.h"
#include "toolbox/clNagiosThread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    zeltoolbox::NagiosReadResult(QString::fromUtf8(FuzzBytes(data, size)));
    FuzzEndRun();
    return 0;
}
