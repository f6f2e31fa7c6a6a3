/*
 * Loads and saves the suite's record lists as XML files and the serial-port settings as an INI
 * section, and loads or unloads the processor libraries. The XML readers go through openList,
 * create a record, set it up with its Init routine, overwrite what the file holds and append it;
 * they never empty the target list first. The writers build a whole document in memory and hand it
 * to saveList, which reports the outcome. Processor uses are linked by number through the global
 * PreProcList, so the processor list has to be read before the automatic-response list and the
 * processor assignments. The serial part converts between stored ordinals, TSerialSettings and a
 * QSerialPort.
 */
#include "core/gen_listfiles.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "platform/IniFile.h"
#include "platform/XmlList.h"

#include <QFileInfo>
#include <QSerialPort>

#include <limits>

namespace {

// Error is optional in the whole interface; a null pointer just drops the text, while the log
// entry is still made by the caller.
void setError(QString *Error, const QString &text)
{
    if (Error)
        *Error = text;
}

// Opens a list file: true with load.Root set when it parsed, true with a null Root when it is
// missing, false (logged) when it could not be read or parsed or holds another root element:
// such a file is marked damaged, so the next save keeps it as "<name>.bad" first.
bool openList(const QString &FileName, const QString &RootTag, const QString &what, TXmlListLoad &load, QString *Error)
{
    // Emptied first, so that the paths that answer true do not leave the text of an earlier call
    // in the caller's string.
    setError(Error, QString());
    // No file name counts as no list: the answer is true and load stays as the caller made it,
    // with a null Root, which readers take as nothing to read.
    if (FileName.isEmpty())
        return true;
    load = XmlListOpen(FileName);
    if (load.Status == TXmlLoadStatus::Missing)
        return true;
    // Root is nulled on failure, so a caller that looks at it after a false answer finds no
    // element to walk.
    if (!load.Ok()) {
        const QString text = QStringLiteral("read %1 failed: %2: %3").arg(what, FileName, load.ErrorText);
        QueueLog(text, lvError);
        setError(Error, text);
        load.Root = QDomElement();
        return false;
    }
    // The file parsed, so this test is what catches a list of another kind, for example an
    // <urllist> file opened as <messagelist>. The comparison is case-sensitive.
    if (load.Root.tagName() != RootTag) {
        const QString text = QStringLiteral("read %1 failed: %2: root element <%3> is not <%4>")
                                 .arg(what, FileName, load.Root.tagName(), RootTag);
        QueueLog(text, lvError);
        setError(Error, text);
        XmlMarkDamaged(FileName);
        load.Root = QDomElement();
        return false;
    }
    return true;
}

// Common end of the writers: success empties Error, failure logs one line and returns the same
// text in Error. The parameter what only names the list in that text.
bool saveList(const QDomDocument &doc, const QString &FileName, const QString &what, QString *Error)
{
    QString err;
    if (XmlListSave(doc, FileName, &err)) {
        setError(Error, QString());
        return true;
    }
    const QString text = QStringLiteral("write %1 failed (%2)").arg(what, err);
    QueueLog(text, lvError);
    setError(Error, text);
    return false;
}

// A flag is read as a 32-bit number and takes its lowest byte: "0" false, "1" true, "256"
// false, "2" true; text that is not a number keeps the value.
bool readFlag(const QDomElement &rec, const QString &field, bool &value)
{
    qint32 v = 0;
    if (!XmlReadInt(rec, field, v))
        return false;
    // Only the low byte counts, so -1 (0xFF in that byte) is true as well, and 512 is false.
    value = (v & 0xFF) != 0;
    return true;
}

// An enumeration by ordinal; a number outside the enumeration keeps the value.
template <typename E>
bool readEnum(const QDomElement &rec, const QString &field, E &value, int count)
{
    return XmlReadEnum(rec, field, value, count);
}

// ---- messages ----

void readMsgEntry(const QDomElement &rec, TMsgListEntry &e)
{
    // A flag that cannot be read keeps what InitMsgListEntry set, so the entry must be initialised
    // before this call. bChecked and DllMsg are left alone because they are not stored.
    XmlReadString(rec, QStringLiteral("sName"), e.sName);
    XmlReadString(rec, QStringLiteral("sData"), e.sData);
    readFlag(rec, QStringLiteral("bText"), e.bText);
    readFlag(rec, QStringLiteral("bCat"), e.bCat);
    XmlReadString(rec, QStringLiteral("sInfo"), e.sInfo);
    XmlReadInt(rec, QStringLiteral("iPause"), e.iPause);
}

// ---- processor uses ----

// Links use to the processor of PreProcList named by the field procField and reads its
// parameters; without such a processor the use stays unlinked with empty parameters.
void readProcUse(const QDomElement &rec, const QString &procField, const QString &initField,
                 const QString &processField, TClSvrPreProcessor &use)
{
    // When the number cannot be read at all, the use is left exactly as it was, link and
    // parameters included. That differs from a number that was read but matches no processor,
    // which clears the use below.
    qint32 idx = -1;
    if (!XmlReadInt(rec, procField, idx))
        return;
    // A negative number means no processor and needs no lookup. For the others PreProcList must
    // already be filled, since an empty list would unlink the use.
    PPreProcessor p = idx >= 0 ? FindPreProcByIdx(idx, &PreProcList) : nullptr;
    use.Proc = p;
    if (!p) {
        // The unknown number is not kept: with proc_idx 7 and no processor 7 in PreProcList, the
        // use holds -1 and empty parameters, and addProcUse writes just that at the next save.
        use.idx = -1;
        use.InitParams.clear();
        use.ProcessParams.clear();
        return;
    }
    // Parameters are taken over only after the link is made, because they belong to the processor
    // they were entered for.
    use.idx = p->idx;
    XmlReadString(rec, initField, use.InitParams);
    XmlReadString(rec, processField, use.ProcessParams);
}

void readRule(const QDomElement &rec, TRuleListEntry &r)
{
    XmlReadString(rec, QStringLiteral("sInfo"), r.sInfo);
    XmlReadString(rec, QStringLiteral("sName"), r.sName);
    XmlReadInt(rec, QStringLiteral("iPos"), r.iPos);
    XmlReadInt(rec, QStringLiteral("iBytes"), r.iBytes);
    readFlag(rec, QStringLiteral("bAct"), r.bAct);
    XmlReadInt64(rec, QStringLiteral("maskVal"), r.maskVal);
    // Unlike the comparison and the rule type below, a mask operation outside 0..3 is not taken
    // over; the rule keeps the one it was initialised with.
    readEnum(rec, QStringLiteral("maskOP"), r.maskOP, ValueOperatorCount);
    XmlReadString(rec, QStringLiteral("resValStr"), r.resValStr);
    XmlReadInt64(rec, QStringLiteral("resValInt"), r.resValInt);
    // The comparison and the rule type keep a number outside their enumeration: such a rule
    // never matches (the engine's rule), and it is written back as it was read.
    qint32 ord = 0;
    // The enumerations have a fixed qint32 base, so the cast can hold an ordinal such as 99
    // without changing it. Code that switches on these two fields must therefore expect values
    // without a name.
    if (XmlReadInt(rec, QStringLiteral("resOP"), ord))
        r.resOP = static_cast<TResultOperator>(ord);
    if (XmlReadInt(rec, QStringLiteral("rulrType"), ord))
        r.rulrType = static_cast<TRuleType>(ord);
    readFlag(rec, QStringLiteral("bProcOut"), r.bProcOut);
    XmlReadString(rec, QStringLiteral("sProcOut"), r.sProcOut);
    // The processor fields are read into the use record that the rule already owns; a rule without
    // one skips them.
    if (r.Proc)
        readProcUse(rec, QStringLiteral("proc_idx"), QStringLiteral("proc_InitParams"),
                    QStringLiteral("proc_ProcessParams"), *r.Proc);
}

// Writes the three fields that readProcUse reads back, under the names its callers pass. A null
// use is written like an unassigned one, as -1 with two empty strings, so the fields are present
// in either case.
void addProcUse(QDomElement &rec, const TClSvrPreProcessor *use)
{
    XmlAddInt(rec, QStringLiteral("proc_idx"), use ? use->idx : -1);
    XmlAddString(rec, QStringLiteral("proc_InitParams"), use ? use->InitParams : QString());
    XmlAddString(rec, QStringLiteral("proc_ProcessParams"), use ? use->ProcessParams : QString());
}

// A trial load: the local TDynLib ends with the function, so nothing is kept in a record. The
// lasting load is done by LoadPreProcLib. An empty path, a missing file or a directory is turned
// down before the loader is asked.
bool libraryLoads(const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    TDynLib lib;
    return lib.Load(fileName);
}

} // namespace

// ---- messages -----------------------------------------------------------------------------

bool ReadMsgEntriesXml(const QString &FileName, const QString &RootTag, const QString &EntryTag,
                       QList<PMsgListEntry> *List, QString *Error)
{
    // RootTag serves twice, as the expected root element and as the name of the list in error
    // texts.
    TXmlListLoad load;
    if (!openList(FileName, RootTag, RootTag, load, Error))
        return false;
    // List is tested only after the file was opened, so a damaged file is still reported when the
    // caller passes no list.
    if (load.Root.isNull() || !List)
        return true;
    for (const QDomElement &rec : XmlRecords(load.Root, EntryTag)) {
        auto *e = new TMsgListEntry;
        // Initialised before reading, so that flags absent from the file have a defined value.
        InitMsgListEntry(e);
        readMsgEntry(rec, *e);
        // List takes ownership. The entries go behind those already there, so reading the same
        // file twice without clearing the list doubles them.
        List->append(e);
    }
    return true;
}

bool WriteMsgEntriesXml(const QString &FileName, const QString &RootTag, const QString &EntryTag,
                        const QList<PMsgListEntry> *List, QString *Error)
{
    // A null List is saved like an empty one: the file then holds the root element alone.
    QDomElement root;
    QDomDocument doc = XmlListNewDocument(RootTag, root);
    if (List)
        for (PMsgListEntry e : *List) {
            if (!e)
                continue;
            QDomElement rec = XmlAddRecord(root, EntryTag);
            XmlAddString(rec, QStringLiteral("sName"), e->sName);
            XmlAddString(rec, QStringLiteral("sData"), e->sData);
            XmlAddBool(rec, QStringLiteral("bText"), e->bText);
            XmlAddBool(rec, QStringLiteral("bCat"), e->bCat);
            XmlAddString(rec, QStringLiteral("sInfo"), e->sInfo);
            XmlAddInt(rec, QStringLiteral("iPause"), e->iPause);
        }
    return saveList(doc, FileName, RootTag, Error);
}

// Root and record tag are the file format. They must stay the same here and in WriteMsgListXml,
// otherwise openList turns down the program's own file or no record is found.
bool ReadMsgListXml(const QString &FileName, QString *Error)
{
    return ReadMsgEntriesXml(FileName, QStringLiteral("messagelist"), QStringLiteral("msg_entry"), &MsgList, Error);
}

bool WriteMsgListXml(const QString &FileName, QString *Error)
{
    return WriteMsgEntriesXml(FileName, QStringLiteral("messagelist"), QStringLiteral("msg_entry"), &MsgList, Error);
}

// ---- automatic-response list --------------------------------------------------------------

bool ReadAutoListXml(const QString &FileName, QString *Error)
{
    // Fills the global AutoRespList without a lock, so the automatic-response thread must be
    // stopped during the call.
    TXmlListLoad load;
    if (!openList(FileName, QStringLiteral("AutoResponseList"), QStringLiteral("automatic-response list"), load, Error))
        return false;
    if (load.Root.isNull())
        return true;
    // The instance number becomes part of the working directory of the processor uses: instance 2
    // with appId 101 gives "Procs_2_101/".
    const qint32 inst = GetInstanceNo();
    for (const QDomElement &rec : XmlRecords(load.Root, QStringLiteral("Auto_entry"))) {
        auto *e = new TAutoListEntry;
        InitAutoListEntry(e, inst);
        // Read with 64 bits, so that a number such as 4294967295, which fits the unsigned idx
        // field, is compared in full and turned down by the range test.
        qint64 idx = 0;
        // Identifiers outside 0..2^31-2 would wrap the counter; such an entry keeps its new one.
        if (XmlReadInt64(rec, QStringLiteral("idx"), idx) && idx >= 0 && idx < std::numeric_limits<qint32>::max()) {
            // The stored identifier replaces the new one, and the counter is raised at once: after
            // idx 41 the next new entry gets a number above 41 and cannot collide with it.
            e->idx = static_cast<quint32>(idx);
            NoteAutoListIdx(e->idx);
        }
        XmlReadString(rec, QStringLiteral("sName"), e->sName);
        XmlReadString(rec, QStringLiteral("sData"), e->sData);
        readFlag(rec, QStringLiteral("bAct"), e->bAct);
        readFlag(rec, QStringLiteral("bAckn"), e->bAckn);
        readFlag(rec, QStringLiteral("bAndRuleList"), e->bAndRuleList);
        readFlag(rec, QStringLiteral("bText"), e->bText);
        // The use record is dereferenced without a test, so InitAutoListEntry has to provide one;
        // for rules, readRule makes that test itself.
        readProcUse(rec, QStringLiteral("proc_idx"), QStringLiteral("proc_InitParams"),
                    QStringLiteral("proc_ProcessParams"), *e->Proc);
        const QDomElement rules = XmlField(rec, QStringLiteral("RuleEntries"));
        // An entry without a RuleEntries element is dropped as a whole, and FreeAutoListEntry also
        // releases the processor use it owns. An element that is present but empty is fine and
        // gives an entry with no rules.
        if (rules.isNull()) {
            FreeAutoListEntry(e);
            continue;
        }
        // Only RuleEntry elements are rules; anything else inside RuleEntries is skipped.
        for (const QDomElement &r : XmlRecords(rules, QStringLiteral("RuleEntry"))) {
            auto *rule = new TRuleListEntry;
            InitRuleListEntry(rule, inst);
            readRule(r, *rule);
            e->RuleEntries.append(rule);
        }
        // Appended last, when the rules are in place; from here AutoRespList owns the entry and,
        // through it, the rules.
        AutoRespList.append(e);
    }
    return true;
}

bool WriteAutoListXml(const QString &FileName, QString *Error)
{
    QDomElement root;
    QDomDocument doc = XmlListNewDocument(QStringLiteral("AutoResponseList"), root);
    for (PAutoListEntry e : AutoRespList) {
        if (!e)
            continue;
        QDomElement rec = XmlAddRecord(root, QStringLiteral("Auto_entry"));
        // Written as unsigned text because idx is a quint32; a value above 2^31-1 would turn
        // negative in a qint32 field.
        XmlAddString(rec, QStringLiteral("idx"), QString::number(e->idx));
        XmlAddString(rec, QStringLiteral("sName"), e->sName);
        XmlAddString(rec, QStringLiteral("sData"), e->sData);
        XmlAddBool(rec, QStringLiteral("bAct"), e->bAct);
        XmlAddBool(rec, QStringLiteral("bAckn"), e->bAckn);
        XmlAddBool(rec, QStringLiteral("bAndRuleList"), e->bAndRuleList);
        XmlAddBool(rec, QStringLiteral("bText"), e->bText);
        addProcUse(rec, e->Proc);
        // Added even when the entry has no rules, because ReadAutoListXml discards an entry that
        // lacks this element.
        QDomElement rules = XmlAddRecord(rec, QStringLiteral("RuleEntries"));
        for (PRuleListEntry r : e->RuleEntries) {
            if (!r)
                continue;
            QDomElement re = XmlAddRecord(rules, QStringLiteral("RuleEntry"));
            XmlAddString(re, QStringLiteral("sName"), r->sName);
            XmlAddString(re, QStringLiteral("sInfo"), r->sInfo);
            XmlAddInt(re, QStringLiteral("iPos"), r->iPos);
            XmlAddInt(re, QStringLiteral("iBytes"), r->iBytes);
            XmlAddBool(re, QStringLiteral("bAct"), r->bAct);
            XmlAddInt64(re, QStringLiteral("maskVal"), r->maskVal);
            XmlAddEnum(re, QStringLiteral("maskOP"), r->maskOP);
            XmlAddString(re, QStringLiteral("resValStr"), r->resValStr);
            XmlAddInt64(re, QStringLiteral("resValInt"), r->resValInt);
            XmlAddEnum(re, QStringLiteral("resOP"), r->resOP);
            XmlAddEnum(re, QStringLiteral("rulrType"), r->rulrType);
            XmlAddBool(re, QStringLiteral("bProcOut"), r->bProcOut);
            XmlAddString(re, QStringLiteral("sProcOut"), r->sProcOut);
            addProcUse(re, r->Proc);
        }
    }
    return saveList(doc, FileName, QStringLiteral("automatic-response list"), Error);
}

// ---- processor list -----------------------------------------------------------------------

bool ReadPreprocListXml(const QString &FileName, QList<PPreProcessor> *List, QString *Error)
{
    // Has to run before the readers that link uses to processors, when List is PreProcList: they
    // look numbers up there and unlink what they do not find.
    TXmlListLoad load;
    if (!openList(FileName, QStringLiteral("ZelPreprocList"), QStringLiteral("processor list"), load, Error))
        return false;
    if (load.Root.isNull() || !List)
        return true;
    for (const QDomElement &rec : XmlRecords(load.Root, QStringLiteral("ZelPreproc_Entry"))) {
        auto *p = new TPreProcessor;
        InitPreProcessor(p);
        // The length limit is applied on reading too, since the file may hold a longer name: 130
        // characters come down to 100, or to 99 if the cut would split a surrogate pair.
        if (XmlReadString(rec, QStringLiteral("sName"), p->sName))
            p->sName = CutPreProcName(p->sName);
        XmlReadString(rec, QStringLiteral("sDllFn"), p->sDllFn);
        // The counter is raised even if the record is dropped further down. If processor 12 fails
        // to load, a processor added in this run still gets a number above 12, so a use that
        // refers to 12 is not tied to a different library.
        if (XmlReadInt(rec, QStringLiteral("idx"), p->idx))
            NotePreProcIdx(p->idx);
        XmlReadString(rec, QStringLiteral("InitParams"), p->InitParams);
        XmlReadString(rec, QStringLiteral("ProcessParams"), p->ProcessParams);
        XmlReadString(rec, QStringLiteral("sAddInfo"), p->sAddInfo);
        // Only processors whose library can be loaded now enter the list. The others are logged
        // and freed, and a later save of the list no longer contains them.
        if (!libraryLoads(p->sDllFn)) {
            QueueLog(QStringLiteral("data processor not loaded: %1 (%2)").arg(p->sName, p->sDllFn), lvWarn);
            FreePreProcessor(p);
            continue;
        }
        List->append(p);
    }
    return true;
}

bool WritePreprocListXml(const QString &FileName, const QList<PPreProcessor> *List, QString *Error)
{
    // An empty name is a success with nothing written. The other XML writers here have no such
    // test and pass the name on to XmlListSave.
    setError(Error, QString());
    if (FileName.isEmpty())
        return true;
    QDomElement root;
    QDomDocument doc = XmlListNewDocument(QStringLiteral("ZelPreprocList"), root);
    if (List)
        for (PPreProcessor p : *List) {
            if (!p)
                continue;
            QDomElement rec = XmlAddRecord(root, QStringLiteral("ZelPreproc_Entry"));
            XmlAddString(rec, QStringLiteral("sName"), p->sName);
            XmlAddString(rec, QStringLiteral("sDllFn"), p->sDllFn);
            XmlAddInt(rec, QStringLiteral("idx"), p->idx);
            XmlAddString(rec, QStringLiteral("InitParams"), p->InitParams);
            XmlAddString(rec, QStringLiteral("ProcessParams"), p->ProcessParams);
            XmlAddString(rec, QStringLiteral("sAddInfo"), p->sAddInfo);
        }
    return saveList(doc, FileName, QStringLiteral("processor list"), Error);
}

// ---- processor assignments ----------------------------------------------------------------

bool ReadClSvrProcsXml(const QString &FileName, QList<PClSvrPreProcessor> *List, QString *Error)
{
    // Needed here because the return for a null List comes before openList, which would otherwise
    // empty Error.
    setError(Error, QString());
    if (!List)
        return true;
    TXmlListLoad load;
    if (!openList(FileName, QStringLiteral("ClSvrProcs"), QStringLiteral("processor assignments"), load, Error))
        return false;
    if (load.Root.isNull())
        return true;
    const qint32 inst = GetInstanceNo();
    // Position in the file decides the slot: the third Proc_Entry gets appId 2, whatever its
    // stored appId field says. Counting starts at 0 even if List already has entries, so List
    // should be empty on entry.
    qint32 k = 0;
    for (const QDomElement &rec : XmlRecords(load.Root, QStringLiteral("Proc_Entry"))) {
        auto *use = new TClSvrPreProcessor;
        InitClSvrPreProcessor(use, k, inst);
        ++k;
        qint32 idx = -1;
        // With -1, an unreadable number or an unknown processor, the use stays as initialised and
        // its parameters are not read. It is still appended, so the records after it keep their
        // slots.
        if (XmlReadInt(rec, QStringLiteral("idx"), idx) && idx >= 0) {
            if (PPreProcessor p = FindPreProcByIdx(idx, &PreProcList)) {
                use->Proc = p;
                use->idx = p->idx;
                XmlReadString(rec, QStringLiteral("InitParams"), use->InitParams);
                XmlReadString(rec, QStringLiteral("ProcessParams"), use->ProcessParams);
            }
        }
        List->append(use);
    }
    return true;
}

void AddDefaultClSvrProcs(QList<PClSvrPreProcessor> *List)
{
    // Tops the list up to the six frame slots, appId 0..5. The current size serves as the next
    // appId, which fits because ReadClSvrProcsXml numbers its records from 0 without gaps: after
    // four records, slots 4 and 5 are added. A list of six or more is left alone.
    if (!List)
        return;
    const qint32 inst = GetInstanceNo();
    while (List->size() < 6) {
        auto *use = new TClSvrPreProcessor;
        InitClSvrPreProcessor(use, static_cast<qint32>(List->size()), inst);
        List->append(use);
    }
}

bool WriteClSvrProcsXml(const QString &FileName, const QList<PClSvrPreProcessor> *List, QString *Error)
{
    QDomElement root;
    QDomDocument doc = XmlListNewDocument(QStringLiteral("ClSvrProcs"), root);
    if (List)
        for (PClSvrPreProcessor use : *List) {
            if (!use)
                continue;
            QDomElement rec = XmlAddRecord(root, QStringLiteral("Proc_Entry"));
            XmlAddInt(rec, QStringLiteral("idx"), use->idx);
            XmlAddString(rec, QStringLiteral("InitParams"), use->InitParams);
            XmlAddString(rec, QStringLiteral("ProcessParams"), use->ProcessParams);
            XmlAddInt(rec, QStringLiteral("appId"), use->appId);
        }
    return saveList(doc, FileName, QStringLiteral("processor assignments"), Error);
}

// Changes the list before saving it: a use whose processor is no longer in PreProcList is set to
// none. The test goes by idx and does not follow use->Proc, which may point to a record already
// freed. The parameter texts stay in the use and are written with idx -1.
bool SaveClSvrProcsXml(const QString &FileName, QList<PClSvrPreProcessor> *List, QString *Error)
{
    if (List)
        for (PClSvrPreProcessor use : *List) {
            if (use && !FindPreProcByIdx(use->idx, &PreProcList)) {
                use->idx = -1;
                use->Proc = nullptr;
            }
        }
    return WriteClSvrProcsXml(FileName, List, Error);
}

// ---- processor libraries ------------------------------------------------------------------

bool LoadPreProcLib(PPreProcessor Proc)
{
    if (!Proc)
        return false;
    // The old handle is released first, so after a failure the record holds no library instead of
    // an outdated one. Copies of the record that share the old library keep it loaded.
    Proc->LibHandle.reset();
    // Only a library file that belongs to a processor of PreProcList is loaded, so the processor
    // must be listed before this call.
    if (!FindPreProcByDll(Proc->sDllFn, &PreProcList))
        return false;
    auto lib = std::make_shared<TDynLib>();
    if (!lib->Load(Proc->sDllFn))
        return false;
    // Stored only after a successful load, so a failed attempt leaves LibHandle null.
    Proc->LibHandle = lib;
    return true;
}

bool UnloadPreProcLib(PPreProcessor Proc)
{
    // For a processor whose file is not in PreProcList nothing happens and its handle stays.
    // Unload before taking the processor off the list, or leave it to FreePreProcessor.
    if (!Proc || !FindPreProcByDll(Proc->sDllFn, &PreProcList))
        return false;
    const bool loaded = Proc->LibHandle != nullptr;
    // Gives up this record's share only; the library leaves memory when the last holder has
    // released it. The answer says whether the record held one, not whether the library is gone.
    Proc->LibHandle.reset();
    return loaded;
}

void LoadPreProcLibs(QList<PPreProcessor> *List)
{
    // Results are ignored so that one library that fails does not stop the rest; PreProcLibLoaded
    // tells afterwards which ones succeeded. Null items are handled by LoadPreProcLib.
    if (List)
        for (PPreProcessor p : *List)
            LoadPreProcLib(p);
}

void UnloadPreProcLibs(QList<PPreProcessor> *List)
{
    if (List)
        for (PPreProcessor p : *List)
            UnloadPreProcLib(p);
}

bool PreProcLibLoaded(PPreProcessor Proc)
{
    return Proc && Proc->LibHandle && Proc->LibHandle->Loaded();
}

TLibHandle GetPreProcLibHandle(PPreProcessor Proc)
{
    // The caller gets a share of its own: the library stays loaded while that handle is held, even
    // if UnloadPreProcLib is called for the record meanwhile.
    return Proc ? Proc->LibHandle : TLibHandle();
}

// ---- URL list -----------------------------------------------------------------------------

bool ReadUrlListXml(const QString &FileName, QString *Error)
{
    TXmlListLoad load;
    if (!openList(FileName, QStringLiteral("urllist"), QStringLiteral("URL list"), load, Error))
        return false;
    if (load.Root.isNull())
        return true;
    for (const QDomElement &rec : XmlRecords(load.Root, QStringLiteral("url_entry"))) {
        auto *e = new TUrlListEntry;
        // Only the request itself is stored. Id, times, result and statistics are not in the file,
        // so they keep what the initialisation set.
        InitUrlListEntry(e);
        XmlReadString(rec, QStringLiteral("reqUrl"), e->reqUrl);
        XmlReadString(rec, QStringLiteral("sInfo"), e->sInfo);
        readFlag(rec, QStringLiteral("bActive"), e->bActive);
        readFlag(rec, QStringLiteral("bHttps"), e->bHttps);
        qint32 m = 0;
        // The method is one byte, so the low byte is taken as in readFlag: 257 gives 1, httpPost,
        // while 2 is outside the enumeration and leaves the initial method.
        if (XmlReadInt(rec, QStringLiteral("reqMethod"), m) && (m & 0xFF) < HttpMethodCount)
            e->reqMethod = static_cast<THttpMethod>(m & 0xFF);
        XmlReadString(rec, QStringLiteral("sUploadFn"), e->sUploadFn);
        XmlReadString(rec, QStringLiteral("header_sUserAgent"), e->Header.sUserAgent);
        XmlReadString(rec, QStringLiteral("header_sMimeType"), e->Header.sMimeType);
        XmlReadString(rec, QStringLiteral("header_sAddLines"), e->Header.sAddLines);
        // Added only when completely filled, since other threads can reach the entry from this
        // point on.
        UrlList.Add(e);
    }
    return true;
}

bool WriteUrlListXml(const QString &FileName, QString *Error)
{
    QDomElement root;
    QDomDocument doc = XmlListNewDocument(QStringLiteral("urllist"), root);
    {
        // The document is built under the lock; the file is written after it is released.
        TThreadList<PUrlListEntry>::Guard g(UrlList);
        for (PUrlListEntry e : *g) {
            if (!e)
                continue;
            QDomElement rec = XmlAddRecord(root, QStringLiteral("url_entry"));
            XmlAddString(rec, QStringLiteral("reqUrl"), e->reqUrl);
            XmlAddString(rec, QStringLiteral("sInfo"), e->sInfo);
            XmlAddBool(rec, QStringLiteral("bActive"), e->bActive);
            XmlAddBool(rec, QStringLiteral("bHttps"), e->bHttps);
            XmlAddInt(rec, QStringLiteral("reqMethod"), static_cast<qint32>(e->reqMethod));
            XmlAddString(rec, QStringLiteral("sUploadFn"), e->sUploadFn);
            XmlAddString(rec, QStringLiteral("header_sUserAgent"), e->Header.sUserAgent);
            XmlAddString(rec, QStringLiteral("header_sMimeType"), e->Header.sMimeType);
            XmlAddString(rec, QStringLiteral("header_sAddLines"), e->Header.sAddLines);
        }
    }
    return saveList(doc, FileName, QStringLiteral("URL list"), Error);
}

// ---- serial settings ----------------------------------------------------------------------

namespace {

template <typename E>
E iniEnum(const TIniFile &Ini, const QString &key, E def, int count)
{
    // A number outside the enumeration falls back to the default and is not clamped: BaudRate=31
    // with 31 rates (0..30) gives br9600, not the highest rate.
    const qint32 v = Ini.ReadInteger(QStringLiteral("Serial"), key, static_cast<qint32>(def));
    return v >= 0 && v < count ? static_cast<E>(v) : def;
}

} // namespace

bool ReadSerialSettings(TSerialSettings &Settings, QSerialPort *Port, const TIniFile &Ini)
{
    const QString sec = QStringLiteral("Serial");
    Settings.BaudRate = iniEnum(Ini, QStringLiteral("BaudRate"), br9600, BaudRateCount);
    Settings.DataBits = iniEnum(Ini, QStringLiteral("DataBits"), db8bits, DataBitsCount);
    Settings.StopBits = iniEnum(Ini, QStringLiteral("StopBits"), sbOne, StopBitsCount);
    Settings.Parity = iniEnum(Ini, QStringLiteral("Parity"), pNone, ParityCount);
    Settings.FlowCtrl = iniEnum(Ini, QStringLiteral("FlowCtrl"), fcXonXoff, FlowControlCount);
    Settings.Device = Ini.ReadString(sec, QStringLiteral("Device"), QStringLiteral("none"));
    const QString crlf = Ini.ReadString(sec, QStringLiteral("LineCrLf"), QString());
    // Only the first character counts: "1" and "10" switch line mode on, while "0", "true" or an
    // empty value leave it off.
    Settings.LineCrLf = crlf.isEmpty() ? false : crlf.startsWith(QLatin1Char('1'));
    // The port is set before the read error is looked at, so after a false answer both Settings
    // and Port may already hold the new values or defaults.
    if (Port)
        ApplySerialSettings(Settings, Port);
    if (Ini.ReadFailed()) {
        QueueLog(QStringLiteral("read serial settings failed: ") + Ini.LastError(), lvError);
        return false;
    }
    return true;
}

bool WriteSerialSettings(const TSerialSettings &Settings, TIniFile &Ini)
{
    const QString sec = QStringLiteral("Serial");
    bool ok = Ini.WriteInteger(sec, QStringLiteral("BaudRate"), Settings.BaudRate);
    // The write stands left of && on purpose: with ok first, a failed write would make the && skip
    // the remaining ones. This way each key is tried and one failure still makes the result false.
    ok = Ini.WriteInteger(sec, QStringLiteral("DataBits"), Settings.DataBits) && ok;
    ok = Ini.WriteInteger(sec, QStringLiteral("StopBits"), Settings.StopBits) && ok;
    ok = Ini.WriteInteger(sec, QStringLiteral("Parity"), Settings.Parity) && ok;
    ok = Ini.WriteInteger(sec, QStringLiteral("FlowCtrl"), Settings.FlowCtrl) && ok;
    ok = Ini.WriteString(sec, QStringLiteral("Device"), Settings.Device) && ok;
    ok = Ini.WriteBool(sec, QStringLiteral("LineCrLf"), Settings.LineCrLf) && ok;
    if (!ok)
        QueueLog(QStringLiteral("write serial settings failed: ") + Ini.LastError(), lvError);
    return ok;
}

void ApplySerialSettings(const TSerialSettings &Settings, QSerialPort *Port)
{
    if (!Port)
        return;
    const qint32 baud = BaudRateValue(Settings.BaudRate);
    // BaudRateValue answers -1 outside the enumeration; such a rate is skipped and the port keeps
    // the one it has.
    if (baud > 0)
        Port->setBaudRate(baud);
    // The tables below are indexed by the stored ordinal, so their order must follow the
    // enumerations. A cast would not do, because Qt numbers differently: db8bits is 0 but Data8 is
    // 8, and pOdd is 1 but OddParity is 3. An ordinal outside its table leaves that port setting
    // unchanged.
    static const QSerialPort::DataBits bits[DataBitsCount] = {QSerialPort::Data8, QSerialPort::Data7,
                                                              QSerialPort::Data6, QSerialPort::Data5};
    if (Settings.DataBits >= 0 && Settings.DataBits < DataBitsCount)
        Port->setDataBits(bits[Settings.DataBits]);
    static const QSerialPort::StopBits stops[StopBitsCount] = {QSerialPort::OneStop, QSerialPort::OneAndHalfStop,
                                                               QSerialPort::TwoStop};
    if (Settings.StopBits >= 0 && Settings.StopBits < StopBitsCount)
        Port->setStopBits(stops[Settings.StopBits]);
    static const QSerialPort::Parity parities[ParityCount] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                              QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                              QSerialPort::SpaceParity};
    if (Settings.Parity >= 0 && Settings.Parity < ParityCount)
        Port->setParity(parities[Settings.Parity]);
    // QSerialPort accepts a short name as well as a full device path and uses it at the next open,
    // so a new name does not move a port that is already open.
    Port->setPortName(Settings.Device);
    static const QSerialPort::FlowControl flows[FlowControlCount] = {QSerialPort::NoFlowControl,
                                                                     QSerialPort::SoftwareControl,
                                                                     QSerialPort::HardwareControl};
    if (Settings.FlowCtrl >= 0 && Settings.FlowCtrl < FlowControlCount)
        Port->setFlowControl(flows[Settings.FlowCtrl]);
}

void GetSerialSettings(TSerialSettings &Settings, const QSerialPort *Port)
{
    // The reverse of ApplySerialSettings. LineCrLf is not touched, as the port knows nothing about
    // it.
    if (!Port)
        return;
    // The port gives a device below /dev/ by its short name ("ttyS0" for "/dev/ttyS0"); the
    // stored path is kept when it names the same device.
    const QString name = Port->portName();
    // Compared without the "/dev/" prefix: a stored "/dev/ttyS0" becomes "ttyS0", equals the
    // port's name and stays as it is. A stored short name that matches is kept too.
    QString stored = Settings.Device;
    if (stored.startsWith(QLatin1String("/dev/")))
        stored = stored.mid(5);
    // Another device is stored with its full path: "ttyUSB0" becomes "/dev/ttyUSB0". A name that
    // starts with a slash, or an empty one, is taken unchanged.
    if (stored != name)
        Settings.Device = name.startsWith(QLatin1Char('/')) || name.isEmpty() ? name : QStringLiteral("/dev/") + name;
    const qint32 baud = Port->baudRate();
    // Searches the ordinal for the rate: 9600 bit/s gives br9600. A rate that is not in the
    // enumeration matches nothing, and the previous setting stays.
    for (int i = 0; i < BaudRateCount; ++i)
        if (BaudRateValue(static_cast<TBaudRate>(i)) == baud) {
            Settings.BaudRate = static_cast<TBaudRate>(i);
            break;
        }
    // This switch and the ones below undo the tables of ApplySerialSettings, so a new enumeration
    // value needs a change in both places. A port value without a counterpart keeps the old
    // setting.
    switch (Port->dataBits()) {
    case QSerialPort::Data8: Settings.DataBits = db8bits; break;
    case QSerialPort::Data7: Settings.DataBits = db7bits; break;
    case QSerialPort::Data6: Settings.DataBits = db6bits; break;
    case QSerialPort::Data5: Settings.DataBits = db5bits; break;
    default: break;
    }
    switch (Port->stopBits()) {
    case QSerialPort::OneStop: Settings.StopBits = sbOne; break;
    case QSerialPort::OneAndHalfStop: Settings.StopBits = sbOneAndHalf; break;
    case QSerialPort::TwoStop: Settings.StopBits = sbTwo; break;
    default: break;
    }
    switch (Port->parity()) {
    case QSerialPort::NoParity: Settings.Parity = pNone; break;
    case QSerialPort::OddParity: Settings.Parity = pOdd; break;
    case QSerialPort::EvenParity: Settings.Parity = pEven; break;
    case QSerialPort::MarkParity: Settings.Parity = pMark; break;
    case QSerialPort::SpaceParity: Settings.Parity = pSpace; break;
    default: break;
    }
    switch (Port->flowControl()) {
    case QSerialPort::NoFlowControl: Settings.FlowCtrl = fcNone; break;
    case QSerialPort::SoftwareControl: Settings.FlowCtrl = fcXonXoff; break;
    case QSerialPort::HardwareControl: Settings.FlowCtrl = fcHardware; break;
    default: break;
    }
}
