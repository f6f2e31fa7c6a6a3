// The decoders of telegram texts: hex texts as the pages, lists and the INI files hold them
// (GenRout's hex routines and the telegram preparation of server and client) and the escaped
// form of stored texts with line breaks (DecodeClSvrText). Round trips must give back what
// went in.
#include "core/GenRout.h"
#include "engine/clserv_session.h"
#include "engine/gen_datadefs_clserv.h"
#include "fuzz/fuzzutil.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    const QByteArray bytes = FuzzBytes(data, size);
    const QString text = QString::fromUtf8(bytes);

    HexToText(text);
    const QByteArray raw = HexToStr(text);
    QByteArray buf;
    qint32 len = 0;
    HexToBuffer(text, buf, len);
    char small[16];
    HexToBuffer(text, small, qint32(sizeof small), len);
    HexToDecStr(text);
    HexToUtf16Str(text);
    OidHexToText(text);
    NormalizeHexStr(text);
    CleanHexStr(text, true);
    FormatHexStr(text, 4, 2, QLatin1Char(' '));
    IsHexListStr(text);

    // Bytes to hex and back.
    QByteArray back;
    qint32 backLen = 0;
    if (!bytes.isEmpty() && (!HexToBuffer(BufferToHex(bytes), back, backLen) || back != bytes))
        std::abort();

    // The stored form of a text and back.
    DecodeClSvrText(text);
    if (DecodeClSvrText(EncodeClSvrText(text)) != text)
        std::abort();

    for (const bool isText : {true, false}) {
        TClSvrTelegram t;
        ClSvrPrepareTelegram(text, text, isText, nullptr, isText, &t);
        TClSvrTelegram c;
        ClSvrPrepareClientTelegram(text, text, isText, nullptr, !isText, &c);
    }
    FuzzEndRun();
    return 0;
}
