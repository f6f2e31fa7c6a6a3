// The HTTP server's settings record, the program's global copy of it and the running number
// that the HTTP server gives each of its connection threads.
#pragma once

#include <QString>
#include <QtGlobal>

// Settings of one HTTP/HTTPS server. The INI keys in the comments are those of the server
// program's settings file (section "General"); the defaults named there are applied by the
// readers of that file, a new record starts empty.
struct THttpServerConfig {
    qint32 iExtra1 = 0;       // not read or written by any settings code; copied with the record
    qint32 iIpPort = 0;       // listening port of a proxy HTTP receiver ("HttpIpPort", proxy setup)
    QString sRootDir;         // web root directory ("HttpRoot")
    QString sDefUri;          // default page ("HttpDefUri", "index.html" when missing)
    bool bHttps = false;      // serve HTTPS ("Https")
    QString sCAFile;          // certificate-authority file ("HttpCAFile")
    QString sCertFile;        // server certificate file ("HttpCertFile")
    QString sPrivKey;         // private-key file ("HttpPrivKey")
    QString sKeyPw;           // pass phrase of the private key ("HttpKeyPw"), a secret
    qint32 iExtra2 = 0;       // not read or written by any settings code
    void *pExtra = nullptr;   // handed unchanged to the HTTP server; no program sets it
    QString sUploadDir;       // directory that receives uploads ("HttpUploadDir")
    qint32 iUploadFiles = 0;  // max. number of files in the upload directory, 1..10000 ("HttpUploadFiles", 100)
    qint32 iUploadSize = 0;   // max. size of the upload directory in MB, 1..1000 ("HttpUploadSize", 10)
    bool bUploadAct = false;  // uploads enabled ("HttpUploadAct", 1)
    bool bUploadFull = false; // store the whole POST data, not only its content part ("HttpUploadFull", 1)
    bool bAuth = false;       // HTTP basic authentication required ("HttpAuth", 0)
    QString sUser;            // user name for basic authentication ("HttpUser")
    QString sPw;              // password for basic authentication ("HttpPw"), a secret
};

// The program's HTTP settings, read and replaced as a whole (safe from any thread).
THttpServerConfig GetHttpServerConfig();
void SetHttpServerConfig(const THttpServerConfig &config);

// Returns the running thread number and raises it by 1: 0, 1, 2 ... (safe from any thread).
qint32 NextThreadIndex();
